/*
 * Checks how the SWF parser decodes single tags. Each test writes a tag body by hand or through a
 * helper, and ParsedTag wraps it in a file and reads the first tag. The test then casts the result
 * to the expected tag type, where null means another type came out, and compares its fields.
 * Several tests read on from the tag's stream or from the parser to pin down where decoding
 * stopped. Both belong to the fixture, so it must stay in scope while they are used.
 */
#include "tag_fixture.h"

#include <xvg/swf/display_list_tags.h>

#include <gtest/gtest.h>

using namespace xvg;
using namespace xvg::swf;
using namespace xvg::testing;

TEST(DefineShape, VersionsReadTheirBoundsFlagsAndColours)
{
    {
        ParsedTag parsed(SquareShapeTag(7, 200));
        auto* shape = parsed.As<DEFINESHAPE>();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->version, 1);
        EXPECT_EQ(shape->id, 7);
        EXPECT_EQ(shape->bounds.xmax.Raw(), 200);
        ASSERT_EQ(shape->shape.fill_styles.styles.size(), 1u);
        // ToInt packs red into the top byte and alpha into the lowest. DefineShape stores colours
        // without alpha, so opaque is filled in as 0xFF.
        EXPECT_EQ(shape->shape.fill_styles.styles[0].color.ToInt(), 0xFF0000FFu);
        auto records = shape->shape.ReadRecords(parsed.stream());
        // The move and four edges; the end record shares the tag's last byte, which is the
        // shape's end position, so the shape ends there.
        ASSERT_EQ(records.size(), 5u);
        EXPECT_EQ(records[0]->type, SHAPE::STYLE);
        EXPECT_EQ(records.back()->type, SHAPE::STRAIGHT_EDGE);
    }
    {
        // DefineShape4: bounds, edge bounds, 5 reserved bits, winding, non-scaling, scaling.
        BitWriter w;
        w.U16(9).Rect(0, 100, 0, 100).Rect(10, 90, 10, 90).U(5, 0).U(1, 1).U(1, 0).U(1, 1);
        // One solid fill with an RGBA colour, no line styles, then one fill index bit and no line
        // index bits. The closing six zero bits are the end record, so this shape draws nothing.
        w.U8(1).U8(0x00).Raw({ 1, 2, 3, 4 }).U8(0).U(4, 1).U(4, 0).U(1, 0).U(5, 0);
        ParsedTag parsed(SwfTag { kTagDefineShape4, w.bytes() });
        auto* shape = parsed.As<DEFINESHAPE>();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->version, 4);
        EXPECT_EQ(shape->edge_bounds.xmin.Raw(), 10);
        EXPECT_TRUE(shape->fill_winding_rule);
        EXPECT_FALSE(shape->has_non_scaling_strokes);
        EXPECT_TRUE(shape->has_scaling_strokes);
        EXPECT_EQ(shape->shape.fill_styles.styles[0].color.ToInt(), 0x01020304u);
    }
}

// This version has no flag byte, so the parser must infer from the bytes left in the tag whether a
// colour transform follows. It sets flags itself: 0x0060 without the transform, 0x0070 with it.
TEST(PlaceObject, VersionOneColourTransformOnlyWhenBytesRemain)
{
    {
        BitWriter w;
        w.U16(3).U16(1).Matrix(40, 0);
        ParsedTag parsed(SwfTag { kTagPlaceObject, w.bytes() });
        auto* place = parsed.As<PLACEOBJECT>();
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->flags, 0x0060);
        EXPECT_EQ(place->id, 3);
        EXPECT_EQ(place->matrix.translate_x.Raw(), 40);
    }
    {
        BitWriter w;
        // No add terms, multiply terms present, nine bits each. Nine is the least that works,
        // since 128 does not fit a signed eight-bit field, which ends at 127.
        w.U16(3).U16(1).Matrix(0, 0).U(1, 0).U(1, 1).U(4, 9).S(9, 128).S(9, 64).S(9, 32);
        ParsedTag parsed(SwfTag { kTagPlaceObject, w.bytes() });
        auto* place = parsed.As<PLACEOBJECT>();
        EXPECT_EQ(place->flags, 0x0070);
        EXPECT_EQ(place->cxform.green_mul, 64);
    }
}

TEST(PlaceObject, VersionTwoReadsOnlyFlaggedFields)
{
    BitWriter w;
    w.U8(0x05).U16(9).Matrix(20, 20); // has_matrix | has_move
    ParsedTag parsed(SwfTag { kTagPlaceObject2, w.bytes() });
    auto* place = parsed.As<PLACEOBJECT>();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->version, 2);
    EXPECT_EQ(place->flags, PLACEOBJECT::kHasMove | PLACEOBJECT::kHasMatrix);
    EXPECT_EQ(place->depth, 9);
    // The character bit is clear, so no id is in the body and the field keeps its zero.
    EXPECT_EQ(place->id, 0);
    EXPECT_EQ(place->matrix.translate_y.Raw(), 20);

    // 0x7E sets bits 1 to 6, leaving out move (0x01) and clip actions (0x80). After the depth, the
    // fields follow from the lowest bit up, so the body ends with the clip depth.
    BitWriter all;
    // clip depth, name, ratio, cxform, matrix, character.
    all.U8(0x7E).U16(2).U16(5).Matrix(0, 0).U(1, 0).U(1, 0).U(4, 0).U16(77).Str("mc").U16(4);
    ParsedTag full(SwfTag { kTagPlaceObject2, all.bytes() });
    auto* p = full.As<PLACEOBJECT>();
    EXPECT_EQ(p->id, 5);
    EXPECT_EQ(p->ratio, 77);
    EXPECT_EQ(p->name, "mc");
    EXPECT_EQ(p->clip_depth, 4);
}

struct PlaceObject3Case {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    uint8_t highFlags; // the second flag byte
    Bytes fields;      // after depth
    uint8_t visible;
    uint32_t background;
};

class PlaceObject3Test : public ::testing::TestWithParam<PlaceObject3Case> {};

TEST_P(PlaceObject3Test, ReadsVisibilityAndBackgroundByFlag)
{
    auto& c = GetParam();
    BitWriter w;
    // The first flag byte is zero, so nothing but the depth comes before the case's fields. 0xEE
    // is a marker behind them.
    w.U8(0x00).U8(c.highFlags).U16(1).Raw(c.fields).U8(0xEE);
    ParsedTag parsed({ SwfTag { kTagPlaceObject3, w.bytes() }, EndTag() });
    auto* place = parsed.As<PLACEOBJECT>();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->version, 3);
    EXPECT_EQ(place->visible, c.visible);
    EXPECT_EQ(place->background_color.ToInt(), c.background);
    // Reading the marker next proves that exactly the flagged fields were consumed; one byte too
    // many or too few would give another value.
    EXPECT_EQ(parsed.stream()->ReadU8(), 0xEE);
}

// 0x20 announces the visibility byte and 0x40 the background colour, so 0x60 reads 1 and then 9,
// 8, 7, 6 as 0x09080706. 0x06 announces blend mode and bitmap cache instead, which leaves the
// defaults: visible 1 and background 0.
INSTANTIATE_TEST_SUITE_P(Flags, PlaceObject3Test, ::testing::Values(
    PlaceObject3Case { "visible_only", 0x20, { 0 }, 0, 0 },
    PlaceObject3Case { "visible_and_background", 0x60, { 1, 9, 8, 7, 6 }, 1, 0x09080706 },
    PlaceObject3Case { "blend_and_cache", 0x06, { 3, 1 }, 1, 0 }),
    [](auto& info) { return std::string(info.param.name); });

TEST(PlaceObject, VersionThreeFiltersAndBlendMode)
{
    BitWriter w;
    // 0x03 announces a filter list and a blend mode. The list has two entries: id 1, a blur whose
    // body is nine bytes, and id 9, which has no body here.
    w.U8(0x00).U8(0x03).U16(1).U8(2).U8(1).Raw(Bytes(9, 0)).U8(9).U8(12);
    ParsedTag parsed(SwfTag { kTagPlaceObject3, w.bytes() });
    auto* place = parsed.As<PLACEOBJECT>();
    ASSERT_EQ(place->filters.size(), 2u);
    EXPECT_EQ(place->filters[0]->filter_id, FILTER::BLUR);
    EXPECT_EQ(place->filters[1], nullptr); // an unknown id leaves an empty entry
}

TEST(RemoveObject, VersionTwoReadsOnlyTheDepth)
{
    ParsedTag one(SwfTag { kTagRemoveObject, { 4, 0, 6, 0 } });
    EXPECT_EQ(one.As<REMOVEOBJECT>()->id, 4);
    EXPECT_EQ(one.As<REMOVEOBJECT>()->depth, 6);
    ParsedTag two(SwfTag { kTagRemoveObject2, { 6, 0 } });
    EXPECT_EQ(two.As<REMOVEOBJECT>()->id, 0);
    EXPECT_EQ(two.As<REMOVEOBJECT>()->depth, 6);
}

TEST(DefineSprite, KeepsItsTagsUpToEndAndNoFurther)
{
    SwfTag sprite = SpriteTag(5, { PlaceObject2Tag(1, 2), ShowFrameTag(), ShowFrameTag(), EndTag() }, 2);
    // 0x40 0x00 is the little-endian header 0x0040: code 1 (ShowFrame) shifted left by six, length
    // 0. These are two valid tags, so only stopping at END keeps the count below at four.
    sprite.body.insert(sprite.body.end(), { 0x40, 0x00, 0x40, 0x00 }); // after the sprite's END
    ParsedTag parsed({ sprite, ShowFrameTag(), EndTag() });
    auto* s = parsed.As<DEFINESPRITE>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 5);
    EXPECT_EQ(s->frame_count, 2);
    // The id and the frame count take two bytes each before the nested tags.
    EXPECT_EQ(s->data_position, s->position + 4);
    ASSERT_EQ(s->tags.size(), 4u);
    EXPECT_EQ(s->tags[0]->code, kTagPlaceObject2);
    EXPECT_EQ(static_cast<PLACEOBJECT*>(s->tags[0].get())->id, 2);
    EXPECT_EQ(s->tags[3]->code, kTagEnd);
    EXPECT_EQ(parsed.parser.ReadNextTag().tag->code, kTagShowFrame);
}

TEST(DefineSprite, NestedTagsNeverReadPastTheSprite)
{
    // The nested tag claims 200 bytes; the sprite holds 6.
    SwfTag sprite { kTagDefineSprite, { 1, 0, 1, 0, 0xBF, 0x06, 200, 0, 0, 0, 1, 2 } };
    // The nested header 0x06BF is 26 << 6 | 63: code 26 is PlaceObject2, and length 63 means that
    // a 32-bit length follows, here 200.
    ParsedTag parsed({ sprite, ShowFrameTag(), EndTag() });
    auto* s = parsed.As<DEFINESPRITE>();
    ASSERT_EQ(s->tags.size(), 1u);
    EXPECT_EQ(s->tags[0]->code, kTagPlaceObject2);
    EXPECT_EQ(parsed.parser.ReadNextTag().tag->code, kTagShowFrame);
}

TEST(DefineSprite, DeepNestingStopsWithoutExhaustingTheStack)
{
    SwfTag sprite = SpriteTag(1, { ShowFrameTag(), EndTag() });
    for (int i = 0; i < 5000; ++i)
        sprite = SpriteTag(static_cast<uint16_t>(i + 2), { sprite, EndTag() });
    ParsedTag parsed({ sprite, ShowFrameTag(), EndTag() });
    int depth = 0;
    const DEFINESPRITE* s = parsed.As<DEFINESPRITE>();
    // Counts sprites that hold tags, following the first child. It ends at a sprite left empty or
    // at a first tag of another type, where the cast gives null. Without a limit the count would
    // be 5001: the innermost sprite and its 5000 wrappers.
    while (s && !s->tags.empty()) {
        s = dynamic_cast<const DEFINESPRITE*>(s->tags[0].get());
        ++depth;
    }
    EXPECT_EQ(depth, DEFINESPRITE::kMaxNesting);
    EXPECT_EQ(parsed.parser.ReadNextTag().tag->code, kTagShowFrame);
}

TEST(DefineButton, VersionOneActionsBecomeReleaseConditions)
{
    BitWriter w;
    w.U16(8).U8(0x0F).U16(2).U16(1).Matrix(0, 0).U8(0);
    // GetURL with a four-byte body, two one-letter strings with their terminators, then Stop
    // (0x07) and the end marker. Each action gets an entry of its own, hence two entries with one
    // action each.
    w.U8(0x83).U16(4).Str("u").Str("t").U8(0x07).U8(0);
    ParsedTag parsed(SwfTag { kTagDefineButton, w.bytes() });
    auto* button = parsed.As<DEFINEBUTTON>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->version, 1);
    ASSERT_EQ(button->records.size(), 1u);
    EXPECT_EQ(button->records[0].character_id, 2);
    EXPECT_FALSE(button->records[0].has_cxform);
    ASSERT_EQ(button->actions.size(), 2u);
    for (auto& entry : button->actions) {
        EXPECT_EQ(entry.flags, 0x0800);
        EXPECT_EQ(entry.cond_action_size, 0);
        EXPECT_EQ(entry.actions.size(), 1u);
    }
    EXPECT_NE(dynamic_cast<GETURL_ACTIONRECORD*>(button->actions[0].actions[0].get()), nullptr);
}

TEST(DefineButton, VersionTwoConditionActionsByOffset)
{
    auto record = [](BitWriter& w) { w.U8(0x01).U16(2).U16(1).Matrix(0, 0).U(1, 0).U(1, 0).U(4, 0).Align(); };
    {
        BitWriter w;
        w.U16(8).U8(0).U16(0);
        record(w);
        // These bytes would form a valid condition action, but the zero action offset above says
        // there is none, so they must be ignored.
        w.U8(0).U16(0).U8(0x08).U8(0).U8(0x07).U8(0);
        ParsedTag parsed(SwfTag { kTagDefineButton2, w.bytes() });
        EXPECT_TRUE(parsed.As<DEFINEBUTTON>()->actions.empty());
    }
    {
        BitWriter w;
        w.U16(8).U8(0).U16(9);
        record(w);
        w.U8(0);
        // The size 6 covers the entry itself: two bytes of size, two of conditions, Stop and the
        // end marker. It leads to the next entry, whose size 0 marks it as the last.
        w.U16(6).U8(0x04).U8(0).U8(0x07).U8(0);
        w.U16(0).U8(0x08).U8(0).U8(0x07).U8(0x07).U8(0);
        ParsedTag parsed(SwfTag { kTagDefineButton2, w.bytes() });
        auto* button = parsed.As<DEFINEBUTTON>();
        ASSERT_EQ(button->records.size(), 1u);
        EXPECT_TRUE(button->records[0].has_cxform);
        ASSERT_EQ(button->actions.size(), 2u);
        // The first condition byte is the high one, so 0x04 0x00 reads as 0x0400.
        EXPECT_EQ(button->actions[0].flags, 0x0400);
        EXPECT_EQ(button->actions[1].flags, 0x0800);
        EXPECT_EQ(button->actions[1].actions.size(), 2u);
    }
}

TEST(ControlTags, BackgroundScalingGridAndExports)
{
    ParsedTag background(SwfTag { kTagSetBackgroundColor, { 1, 2, 3 } });
    EXPECT_EQ(background.As<SETBACKGROUNDCOLOR>()->color.ToInt(), 0x010203FFu);

    BitWriter g;
    g.U16(4).Rect(20, 80, 20, 80);
    ParsedTag grid(SwfTag { kTagDefineScalingGrid, g.bytes() });
    EXPECT_EQ(grid.As<DEFINESCALINGGRID>()->id, 4);
    EXPECT_EQ(grid.As<DEFINESCALINGGRID>()->splitter.xmax.Raw(), 80);

    BitWriter e;
    e.U16(2).U16(1).Str("one").U16(2).Str("two");
    ParsedTag exports(SwfTag { kTagExportAssets, e.bytes() });
    auto& assets = exports.As<EXPORTASSETS>()->assets;
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[1].name, "two");
    ParsedTag none(SwfTag { kTagExportAssets, { 0, 0 } });
    EXPECT_TRUE(none.As<EXPORTASSETS>()->assets.empty());
}
