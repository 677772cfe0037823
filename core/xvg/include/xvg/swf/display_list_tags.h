#pragma once

#include <xvg/swf/action_records.h>
#include <xvg/swf/button_records.h>
#include <xvg/swf/color_records.h>
#include <xvg/swf/filter_records.h>
#include <xvg/swf/geometry_records.h>
#include <xvg/swf/shape.h>
#include <xvg/swf/tag.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xvg::swf {

// DefineShape 1 to 4. Read leaves the shape records in the tag's stream: the caller pulls
// them with shape.ReadNextRecord or ReadRecords on that same stream.
class DEFINESHAPE final : public Tag {
public:
    int Read(SWFStream* stream) override;

    RECT bounds;
    SHAPEWITHSTYLE shape;
    uint8_t version = 1;
    uint16_t id = 0;
    RECT edge_bounds;
    bool fill_winding_rule = false;
    bool has_scaling_strokes = false;
    bool has_non_scaling_strokes = false;
};

class PLACEOBJECT final : public Tag {
public:
    enum Flags : uint16_t {
        kHasClipActions = 0x0001,
        kHasClipDepth = 0x0002,
        kHasName = 0x0004,
        kHasRatio = 0x0008,
        kHasCxform = 0x0010,
        kHasMatrix = 0x0020,
        kHasCharacterId = 0x0040,
        kHasMove = 0x0080,
        kHasOpaqueBackground = 0x0100,
        kHasVisible = 0x0200,
        kHasImage = 0x0400,
        kHasClassName = 0x0800,
        kHasCacheBitmap = 0x1000,
        kHasBlendMode = 0x2000,
        kHasFilterList = 0x4000,
    };

    int Read(SWFStream* stream) override;
    bool Has(uint16_t flag) const { return (flags & flag) != 0; }

    uint8_t version = 1;
    uint16_t id = 0;
    uint16_t depth = 0;
    uint16_t flags = 0;
    MATRIX matrix;
    CXFORM cxform;
    uint16_t ratio = 0;
    uint16_t clip_depth = 0;
    std::string name;
    std::vector<std::unique_ptr<FILTER>> filters;
    RGBA background_color;
    uint8_t blend_mode = 0;
    uint8_t bitmap_cache = 0;
    uint8_t visible = 1;
    std::string class_name;
};

class REMOVEOBJECT final : public Tag {
public:
    int Read(SWFStream* stream) override;

    uint16_t id = 0;
    uint16_t depth = 0;
};

// A sprite's control tags are parsed in full through the sprite's own stream, so they never
// read past the sprite's end. Sprites nested deeper than kMaxNesting keep no tags: the format
// has no nested sprite definitions, and a chain of them must not exhaust the stack.
class DEFINESPRITE final : public Tag {
public:
    static constexpr int kMaxNesting = 8;

    int Read(SWFStream* stream) override;

    uint16_t id = 0;
    uint16_t frame_count = 0;
    uint32_t data_position = 0;
    std::vector<std::unique_ptr<Tag>> tags;
};

class DEFINEBUTTON final : public Tag {
public:
    int Read(SWFStream* stream) override;

    uint16_t id = 0;
    uint8_t version = 1;
    uint16_t action_offset = 0;
    std::vector<BUTTONRECORD> records;
    std::vector<BUTTONCONDACTION> actions;
};

class SETBACKGROUNDCOLOR final : public Tag {
public:
    int Read(SWFStream* stream) override;

    RGB color;
};

class DEFINESCALINGGRID final : public Tag {
public:
    int Read(SWFStream* stream) override;

    uint16_t id = 0;
    RECT splitter;
};

class EXPORTASSETS final : public Tag {
public:
    struct Asset {
        uint16_t id = 0;
        std::string name;
    };

    int Read(SWFStream* stream) override;

    std::vector<Asset> assets;
};

} // namespace xvg::swf
