#pragma once

#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/fill_style.h>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>

namespace kevra::render {

// The stroker takes values above the last as the first (round caps and joins, even-odd).
enum LineCapType : int32_t { kCapRound = 0, kCapButt = 1, kCapSquare = 2 };
enum LineJoinType : int32_t { kJoinRound = 0, kJoinMiter = 1, kJoinSquare = 2 };
enum PathWindingType : int32_t { kWindingEvenOdd = 0, kWindingNonZero = 1, kWindingPositive = 2, kWindingNegative = 3 };

struct DashedLineStyleParams {
    int32_t dash_pattern_index = -1; // a dash material of the material manager; -1 draws a solid line
    float dash_offset = 0.0f;
    float dash_scale = 1.0f;
    bool operator==(const DashedLineStyleParams&) const = default;
};

// How every vector shape of the renderer is described: paths built by calls, with fill and
// line styles. Points are double vectors; the vector shape is the one implementation.
class DrawingInterface {
public:
    virtual ~DrawingInterface() = default;
    // Starts a path with the current styles, filled, so each sub-path closes on its first point.
    virtual void BeginPath() = 0;
    virtual void BeginPath(const FillStyle& fill) = 0;
    virtual void EndPath() = 0;
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void QuadraticCurveTo(double cx, double cy, double x, double y) = 0;
    virtual void CubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
    // Finishes the current path, like EndPath.
    virtual void Stroke() = 0;
    // Turns the current point about the centre by `angle` degrees; nothing for an angle of
    // 0 or a centre on the current point.
    virtual void ArcTo(double cx, double cy, double angle) = 0;
    // A closed sub-path through (x0, y0), (x1, y0), (x1, y1), (x0, y1).
    virtual void DrawRectangle(double x0, double y0, double x1, double y1) = 0;
    virtual void DrawLine(double x0, double y0, double x1, double y1) = 0;
    // Empty (index -1) when the current path has none.
    virtual FillStyle GetFillStyle() const = 0;
    virtual PathWindingType GetWinding() const = 0;
    virtual void SetFillStyle(const FillStyle& fill) = 0;
    // A scaling, solid line; the width is kept as a float.
    virtual void SetLineStyle2(const FillStyle& fill, double width, LineCapType startCap, LineCapType endCap, LineJoinType join,
        float miterLimit)
        = 0;
    // The current line's width stays in screen units.
    virtual void SetLineNonScaling(bool nonScaling) = 0;
    virtual void SetLineDashParams(const DashedLineStyleParams& params) = 0;
    virtual void SetWinding(PathWindingType winding) = 0;
    // Every path takes the first fill style (an empty one when there is none); every other
    // fill style and all line styles go.
    virtual void ResetStyles() = 0;
    // Widened by half the line width where a path has a scaling line style.
    virtual Rectangle GetBounds() const = 0;
    virtual void Transform(float a, float b, float c, float d) = 0;
    // Maps every point, the fills and the line fills, and scales the line widths.
    virtual void Transform(float a, float b, float c, float d, float tx, float ty) = 0;
    virtual bool IsStroked() const = 0;
    virtual bool IsEmpty() const = 0;
    // Commands over all paths, the first move of each path included.
    virtual int Size() const = 0;

    // A new, empty vector shape; a deep copy of this one; another shape's paths and styles
    // moved to the end of this one. They are the vector shape's own.
    static std::unique_ptr<DrawingInterface> Create();
    std::unique_ptr<DrawingInterface> Clone() const;
    void Append(DrawingInterface&& other);

    void MoveTo(const glm::dvec2& p) { MoveTo(p.x, p.y); }
    void LineTo(const glm::dvec2& p) { LineTo(p.x, p.y); }
    void QuadraticCurveTo(const glm::dvec2& c, const glm::dvec2& p) { QuadraticCurveTo(c.x, c.y, p.x, p.y); }
    void CubicCurveTo(const glm::dvec2& c1, const glm::dvec2& c2, const glm::dvec2& p) { CubicCurveTo(c1.x, c1.y, c2.x, c2.y, p.x, p.y); }
    void ArcTo(const glm::dvec2& centre, double angle) { ArcTo(centre.x, centre.y, angle); }
    void DrawRectangle(const glm::dvec2& p0, const glm::dvec2& p1) { DrawRectangle(p0.x, p0.y, p1.x, p1.y); }
    void DrawLine(const glm::dvec2& p0, const glm::dvec2& p1) { DrawLine(p0.x, p0.y, p1.x, p1.y); }
    // The same cap at both ends.
    void SetLineStyle(const FillStyle& fill, double width, LineCapType cap, LineJoinType join, float miterLimit)
    {
        SetLineStyle2(fill, width, cap, cap, join, miterLimit);
    }
};

} // namespace kevra::render
