#pragma once

#include <kevra/text/font_face_id.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kevra {

// The positioned glyphs, bullets and underlines of a laid-out text: what the renderer draws.
struct TextShapes final {
    struct Glyph final {
        float x = 0;      // pen position on the baseline
        float y = 0;      // the baseline
        uint32_t glyph = 0;
        uint32_t colour = 0;
        int32_t font = 0; // index into fonts
        float scale = 1;  // from the face's 24-unit em outline to layout units

        bool operator==(const Glyph&) const = default;
    };

    // A filled circle.
    struct Bullet final {
        float x = 0;
        float y = 0;
        float radius = 0;
        uint32_t colour = 0;

        bool operator==(const Bullet&) const = default;
    };

    struct Underline final {
        float x = 0;
        // In TextShapes the lower edge, y down; in a paragraph view the offset from the baseline, up.
        float y = 0;
        float width = 0;
        float thickness = 0; // from y up to y - thickness
        uint32_t colour = 0;
        std::size_t line = 0;   // line in its paragraph
        std::size_t offset = 0; // paragraph offset of the run's first cluster
        bool url = false;

        bool operator==(const Underline&) const = default;
    };

    std::vector<FontFaceId> fonts; // each face once, in order of first use
    std::vector<Glyph> glyphs;
    std::vector<Bullet> bullets;
    std::vector<Underline> underlines;
};

} // namespace kevra
