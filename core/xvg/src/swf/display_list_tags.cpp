/*
 * Reads the tags that define shapes, sprites and buttons and that place or remove objects by
 * depth. Each Read takes its fields strictly in file order, and where a tag has several versions
 * its code selects the layout. Optional fields follow flag bits or are detected from the bytes
 * left in the tag. DEFINESPRITE parses nested tags through SWFTagFactory, while DEFINEBUTTON
 * builds on the button and action records.
 */
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/swf_stream.h>
#include <xvg/swf/swf_tag_factory.h>

namespace xvg::swf {

namespace {
bool Before(SWFStream* stream, uint32_t end)
{
    return static_cast<uint32_t>(stream->Tell()) < end;
}
} // namespace

int DEFINESHAPE::Read(SWFStream* stream)
{
    switch (code) {
    case kTagDefineShape2: version = 2; break;
    case kTagDefineShape3: version = 3; break;
    case kTagDefineShape4: version = 4; break;
    default: version = 1; break;
    }
    id = stream->ReadU16("ID");
    bounds = RECT(stream);
    if (version == 4) {
        edge_bounds = RECT(stream);
        // A RECT is padded to whole bytes: the flags start on the next one.
        stream->Align();
        // Five reserved bits and three flags make up one byte.
        stream->ReadU(5, "reserved");
        fill_winding_rule = stream->ReadU1("fill_winding_rule");
        has_non_scaling_strokes = stream->ReadU1("has_non_scaling_strokes");
        has_scaling_strokes = stream->ReadU1("has_scaling_strokes");
    }
    shape = SHAPEWITHSTYLE(stream, version, static_cast<int>(TagEndPosition()));
    return 0;
}

int PLACEOBJECT::Read(SWFStream* stream)
{
    if (code == kTagPlaceObject) {
        version = 1;
        // This version has no flags in the file; they are set here so that Has works for it too.
        flags = kHasMatrix | kHasCharacterId;
        id = stream->ReadU16("ID");
        depth = stream->ReadU16("depth");
        matrix = MATRIX(stream);
        // The colour transform is optional and has no flag: bytes left before the tag's end mean
        // that it is present.
        if (Before(stream, TagEndPosition())) {
            flags |= kHasCxform;
            cxform = CXFORM(stream, false);
        }
        return 0;
    }
    if (code != kTagPlaceObject2 && code != kTagPlaceObject3)
        return 1;
    version = code == kTagPlaceObject2 ? 2 : 3;
    static const char* const kLowFlags[8] = { "has_clip_actions", "has_clip_depth", "has_name", "has_ratio",
        "has_cxform", "has_matrix", "has_character_id", "has_move" };
    // In file order, so has_clip_actions (read first) is flag bit 0.
    for (int i = 0; i < 8; ++i) {
        // has_matrix, read sixth, becomes 1 << 5 = 0x20. Bits are only added, so flags must be 0
        // on entry.
        if (stream->ReadU1(kLowFlags[i]))
            flags |= static_cast<uint16_t>(1u << i);
    }
    if (version == 3) {
        static const char* const kHighFlags[7] = { "has_opaque_bg", "has_visible", "has_image", "has_class_name",
            "has_cache_bitmap", "has_blend_mode", "has_filter_list" };
        // The reserved bit and the seven flags fill the second byte; the flags land in bits 8 to
        // 14, so has_filter_list becomes 0x4000.
        stream->ReadU(1, "reserved");
        for (int i = 0; i < 7; ++i) {
            if (stream->ReadU1(kHighFlags[i]))
                flags |= static_cast<uint16_t>(1u << (8 + i));
        }
    }
    depth = stream->ReadU16("depth");
    // The order of these tests is the order in the file. A field moved or left out would shift the
    // ones after it.
    if (Has(kHasClassName))
        class_name = stream->ReadSTRING("class_name");
    if (Has(kHasCharacterId))
        id = stream->ReadU16("ID");
    if (Has(kHasMatrix))
        matrix = MATRIX(stream);
    if (Has(kHasCxform))
        cxform = CXFORMALPHA(stream);
    if (Has(kHasRatio))
        ratio = stream->ReadU16("ratio");
    if (Has(kHasName))
        name = stream->ReadSTRING("name");
    if (Has(kHasClipDepth))
        clip_depth = stream->ReadU16("clip_depth");
    if (Has(kHasFilterList))
        filters = FILTERARRAY(stream).filters;
    if (Has(kHasBlendMode))
        blend_mode = stream->ReadU8("blend_mode");
    if (Has(kHasCacheBitmap))
        bitmap_cache = stream->ReadU8("bitmap_cache");
    if (Has(kHasVisible))
        visible = stream->ReadU8("visible");
    if (Has(kHasOpaqueBackground))
        background_color = RGBA(stream);
    return 0;
}

int REMOVEOBJECT::Read(SWFStream* stream)
{
    if (code == kTagRemoveObject)
        id = stream->ReadU16("ID");
    depth = stream->ReadU16("depth");
    return 0;
}

int DEFINESPRITE::Read(SWFStream* stream)
{
    id = stream->ReadU16("ID");
    frame_count = stream->ReadU16("frame_count");
    data_position = static_cast<uint32_t>(stream->Tell());
    // Nested sprites come back here through ParseTag, so this limit bounds the recursion. Past it
    // the sprite keeps its ID and frame count but no tags.
    if (stream->GetDepth() > kMaxNesting)
        return 0;
    uint32_t end = TagEndPosition();
    while (Before(stream, end) && !stream->ReadPastEnd()) {
        StreamSection section(stream, "<SPRITE_TAG>");
        TagStream nested = SWFTagFactory::ParseTag(stream);
        nested.Flush();
        // Read before std::move hands the tag over. The end tag itself is stored as well.
        bool isEnd = nested.tag->code == kTagEnd;
        tags.push_back(std::move(nested.tag));
        if (isEnd)
            break;
    }
    return 0;
}

int DEFINEBUTTON::Read(SWFStream* stream)
{
    if (code != kTagDefineButton && code != kTagDefineButton2)
        return 1;
    version = code == kTagDefineButton ? 1 : 2;
    id = stream->ReadU16("ID");
    if (version == 2) {
        stream->ReadU8("reserved");
        action_offset = stream->ReadU16("action_offset");
    }
    while (!stream->ReadPastEnd()) {
        BUTTONRECORD record(stream, version);
        if (record.flags == 0)
            break;
        records.push_back(record);
    }
    if (version == 1) {
        // Version 1 actions have no conditions in the file, so each gets its own entry with a
        // fixed one: three actions give three entries of one action.
        for (auto& action : ReadActionList(stream)) {
            BUTTONCONDACTION entry;
            entry.flags = CondOverDownToOverUp;
            entry.actions.push_back(std::move(action));
            actions.push_back(std::move(entry));
        }
    } else if (action_offset != 0) {
        // action_offset only tells that entries exist; they are read from where the button records
        // ended. An entry with size 0 is the last one and is kept.
        while (!stream->ReadPastEnd()) {
            BUTTONCONDACTION entry(stream);
            bool last = entry.cond_action_size == 0;
            actions.push_back(std::move(entry));
            if (last)
                break;
        }
    }
    return 0;
}

int SETBACKGROUNDCOLOR::Read(SWFStream* stream)
{
    color = RGB(stream);
    return 0;
}

int DEFINESCALINGGRID::Read(SWFStream* stream)
{
    id = stream->ReadU16("ID");
    splitter = RECT(stream);
    return 0;
}

int EXPORTASSETS::Read(SWFStream* stream)
{
    unsigned count = stream->ReadU16("count");
    for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i) {
        Asset asset;
        asset.id = stream->ReadU16("ID");
        asset.name = stream->ReadSTRING("name");
        assets.push_back(std::move(asset));
    }
    return 0;
}

} // namespace xvg::swf
