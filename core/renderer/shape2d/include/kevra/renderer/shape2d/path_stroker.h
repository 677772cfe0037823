#pragma once

#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape2d/tessellator.h>

#include <polyclipping/clipper.hpp>

#include <glm/vec2.hpp>

#include <vector>

namespace kevra::render {

// Outlines of strokes, offset in 64-bit integer coordinates of S units across a stroke's
// width (at least 4 and at most 2^30 per drawing unit), so round joins and caps stay
// within a quarter unit of the true arc. The outlines are filled even-odd.
class PathStroker final {
public:
    using Contour = std::vector<glm::dvec2>;
    using Contours = std::vector<Contour>;

    explicit PathStroker(double precision) : m_precision(precision) {}

    double GetNormalizedScale(const LineStyle& style) const;
    // Open centre lines; empty for a width of 0 or less.
    Contours GetStroke(const Contours& contours, const LineStyle& style) const;
    Contours GetStroke(const ClipperLib::Paths& paths, const LineStyle& style) const;
    // The boundary rings of a fill; dashed, non-scaling and zero-width styles get the centre lines back.
    Contours GetStroke(const Tessellator::Boundary& boundary, const LineStyle& style) const;
    static Contours GetHairlineStroke(const Tessellator::Boundary& boundary);

    static ClipperLib::JoinType GetJoinType(LineJoinType join);
    static ClipperLib::EndType GetCapType(LineCapType cap);
    static ClipperLib::PolyFillType GetWindingType(PathWindingType winding);

private:
    double m_precision;
};

} // namespace kevra::render
