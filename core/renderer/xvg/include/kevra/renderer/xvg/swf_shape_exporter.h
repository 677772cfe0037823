#pragma once

#include <kevra/renderer/fill_style.h>
#include <kevra/renderer/xvg/frame_def.h>

#include <xvg/swf/geometry_records.h>
#include <xvg/swf/shape_export.h>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include <memory>
#include <optional>
#include <unordered_map>

namespace kevra::render {
class Shape2D;
}

namespace kevra::xvg {

// Draws an exported SWF shape or glyph into a new vector shape, which it stores in the
// definition; coordinates are divided by the divisor (20 for twips, 1024 for font units).
class SWFShapeExporter final : public ::xvg::IShape {
public:
    // `fills` and `lines`: the style counts the shape declares first, which size the vector
    // shape from the outset (capped: a file may declare styles it never draws).
    SWFShapeExporter(ShapeDef& def, const std::unordered_map<int32_t, ImageDef>& images, double divisor,
        std::size_t fills = 0, std::size_t lines = 0);

    void BeginShape() override {}
    void BeginFill() override {}
    void BeginPath() override;
    void SetFillStyle(const ::xvg::swf::FILLSTYLE& style) override;
    void SetLineStyle(const ::xvg::swf::LINESTYLE2& style) override;
    void MoveTo(const ::xvg::Point& p) override;
    void CurveTo(const ::xvg::Point& control, const ::xvg::Point& anchor) override;
    void LineTo(const ::xvg::Point& p) override;
    void EndPath() override;
    void EndFill() override {}
    void EndShape() override { EndPending(); }
    void Stroke() override;
    void ExpectPath(std::size_t moves, std::size_t lines, std::size_t curves) override;
    void ExpectShape(std::size_t fills, std::size_t strokes) override;
    void DrawSteps(std::span<const ::xvg::PathStep> steps, std::span<const ::xvg::Point> points) override;
    void DrawStepsAgain(std::span<const ::xvg::PathStep> steps, std::span<const ::xvg::Point> points) override;

    render::FillStyle GetFillStyle(const ::xvg::swf::FILLSTYLE& style) const;

private:
    // A path's end is held back until the next path's size is known, so that the path it
    // starts is allocated once; every other call ends it first.
    void EndPending()
    {
        if (m_ended)
            EndHeldPath();
    }
    void EndHeldPath();

    // Where the last DrawSteps drew, when it began on a lone move and moved at most at its
    // start: the path's commands and points from its start are then all it drew.
    struct Drawn {
        std::size_t path;
        std::size_t commands;
        std::size_t points;
        bool moved;
    };

    ShapeDef& m_def;
    std::shared_ptr<render::Shape2D> m_drawing; // the one implementation, called directly
    double m_divisor;
    const std::unordered_map<int32_t, ImageDef>& m_images;
    bool m_ended = false;
    std::optional<Drawn> m_drawn;
};

// Scale and skew as they are; the translation divided by the divisor.
glm::mat3 TransformFromMatrix(const ::xvg::swf::MATRIX& m, float divisor);
// Back from a pixel translation to twips.
glm::mat3 TwipsMatrix(const glm::mat3& m);
bool HasUniformScaling(const glm::dmat4& m);
float TruncToTwips(float x);
float RoundToTwips(float x);
float Untwips(float x);

} // namespace kevra::xvg
