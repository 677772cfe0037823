#pragma once

#include <xvg/swf/shape.h>
#include <xvg/swf/style_records.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace xvg {

// A point in the file's integer units (twips for shapes, font units for glyphs).
struct Point final {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
    struct Hash {
        std::size_t operator()(const Point& p) const
        {
            uint64_t v = uint64_t { static_cast<uint32_t>(p.x) } << 32 | static_cast<uint32_t>(p.y);
            v ^= v >> 33;
            v *= 0xff51afd7ed558ccdull;
            v ^= v >> 33;
            return static_cast<std::size_t>(v);
        }
    };
};

// One step of a path handed over whole: a move and a line take one point, a curve its
// control and then its anchor.
enum class PathStep : uint8_t { Move, Line, Curve };

// Receives an exported shape: per layer its fills (one path per fill style) and then its
// strokes (one group per line style). Never deleted through this interface.
class IShape {
public:
    virtual void BeginShape() = 0;
    virtual void BeginFill() = 0;
    virtual void BeginPath() = 0;
    virtual void SetFillStyle(const swf::FILLSTYLE& style) = 0;
    virtual void SetLineStyle(const swf::LINESTYLE2& style) = 0;
    virtual void MoveTo(const Point& p) = 0;
    virtual void CurveTo(const Point& control, const Point& anchor) = 0;
    virtual void LineTo(const Point& p) = 0;
    virtual void EndPath() = 0;
    virtual void EndFill() = 0;
    virtual void EndShape() = 0;
    virtual void Stroke() = 0;
    // The moves, lines and curves of the path about to be drawn, before its BeginPath or
    // style, so a sink can size its storage once; only a hint.
    virtual void ExpectPath(std::size_t /*moves*/, std::size_t /*lines*/, std::size_t /*curves*/) {}
    // The fill paths and strokes of the layer just begun; only a hint.
    virtual void ExpectShape(std::size_t /*fills*/, std::size_t /*strokes*/) {}
    // A path's moves, lines and curves at once, between its style and its end: the same as
    // calling MoveTo, LineTo and CurveTo for each step in turn, which is what this does
    // unless a sink draws them faster.
    virtual void DrawSteps(std::span<const PathStep> steps, std::span<const Point> points)
    {
        const Point* p = points.data();
        for (PathStep step : steps) {
            switch (step) {
            case PathStep::Move:
                MoveTo(*p++);
                break;
            case PathStep::Line:
                LineTo(*p++);
                break;
            case PathStep::Curve:
                CurveTo(p[0], p[1]);
                p += 2;
                break;
            }
        }
    }

    // The steps of the last DrawSteps once more, for the path begun since (a line drawn
    // along a fill's outline): the same as DrawSteps, unless a sink copies what it drew.
    virtual void DrawStepsAgain(std::span<const PathStep> steps, std::span<const Point> points) { DrawSteps(steps, points); }

protected:
    ~IShape() = default;
};

} // namespace xvg

namespace xvg::swf {

class SWFStream;

// Called once per layer with the styles its groups used; the pointers live only for the call.
using ShapeStylesCallback = std::function<void(const std::vector<const FILLSTYLE*>&, const std::vector<const LINESTYLE2*>&)>;

// Regroups a shape's edges by style and chains them into outlines, reading its records from
// the stream one at a time.
void ExportShape(IShape* sink, SHAPEWITHSTYLE& shape, SWFStream* stream, const ShapeStylesCallback& callback = {});
// One glyph outline as the font tags store it, filled with a zeroed solid style.
void ExportGlyph(IShape* sink, const std::vector<uint8_t>& glyph);

} // namespace xvg::swf
