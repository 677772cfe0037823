#pragma once

namespace kevra::render {

// The five levels of detail of vector shapes, 0 the coarsest: from which on-screen scale
// each is used and how finely curves are flattened for it.
struct LODUtil final {
    struct Limits {
        float shape_scale;
        float glyph_scale;
        double angle_tolerance; // radians
        double approximation_scale;
    };

    static constexpr int kNumLevels = 5;
    static const Limits kLimits[kNumLevels];

    // The level clamped to 0 … 4.
    static const Limits& GetLimits(int level);
    // The highest level whose shape (glyph) scale is at most the scale; 0 when none is.
    static int GetShapeLevelForScale(float scale);
    static int GetGlyphLevelForScale(float scale);
};

} // namespace kevra::render
