#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/color.h>
#include <kevra/foundation/path.h>
#include <kevra/text/font_face_id.h>
#include <kevra/text/text_shapes.h>

#include <glm/mat3x3.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kevra::render {
class DrawingInterface;
}

namespace kevra::xvg {

// Which of a frame's maps an instance's id refers to.
enum InstanceKind : uint8_t { kKindNone = 0, kKindShape = 1, kKindText = 2, kKindSprite = 3, kKindImage = 4 };

// One placement. The transform's translation is in pixels; the colour transform is absent
// (not identity) when the placement has none, so the parent's applies unchanged.
struct Instance final {
    glm::mat3 transform { 1 };
    std::optional<ColorTransform> colorTransform;
    int32_t id = 0;
    uint16_t depth = 0;
    uint16_t clipDepth = 0; // a mask for the depths above its own, up to this one
    uint8_t kind = kKindNone;
};

struct ShapeDef final {
    std::shared_ptr<render::DrawingInterface> shape; // in pixels (shapes) or em units (glyphs)
    int32_t id = 0;
    TBounds2D<float> bounds; // twips; empty for glyphs
};

struct ImageDef final {
    Path path { NONE };
    int32_t width = 0;
    int32_t height = 0;
};

struct FontDef final {
    std::unordered_map<int32_t, int32_t> glyphs; // glyph index -> ShapeDef id (which may not exist)
    FontFaceId face;
    int32_t id = 0;
};

struct TextDef final {
    TextShapes shapes;
    glm::mat3 transform { 1 };
    TBounds2D<float> bounds; // twips
    int32_t id = 0;
};

struct SpriteDef final {
    std::string url; // a button's first link
    std::vector<Instance> instances;
};

// The converted first frame of one SWF. Moved, never copied: its shapes are shared with the
// render models made from them.
struct FrameDef final {
    // Glyph shapes are numbered from here, above every 16-bit character id.
    static constexpr int32_t kFirstGlyphId = 65536;

    FrameDef() = default;
    FrameDef(FrameDef&& other) noexcept { *this = std::move(other); }
    FrameDef& operator=(FrameDef&& other) noexcept;
    FrameDef(const FrameDef&) = delete;
    FrameDef& operator=(const FrameDef&) = delete;
    ~FrameDef() = default;

    std::unordered_map<int32_t, ShapeDef> shapes;
    std::unordered_map<int32_t, FontDef> fonts;
    std::unordered_map<int32_t, TextDef> texts;
    std::unordered_map<int32_t, ImageDef> images;
    std::unordered_map<int32_t, SpriteDef> sprites;
    std::vector<Instance> instances; // ascending depth
    TBounds2D<float> bounds;         // the header's frame, twips
    TBounds2D<float> modelBounds;    // pixels; empty until merged
};

} // namespace kevra::xvg
