/*
 * Runs SWFLoader on small movies built tag by tag and compares the frame it yields with values
 * worked out by hand. Most tests go through Convert, which writes the movie into the test's
 * temporary directory, loads it and returns the loader together with its result, where 0 means
 * success. Tests that check messages create LogLines before loading, so that it catches the lines.
 * Two larger generated decks are compared by checksum instead, which covers their outlines, styles
 * and bounds at once.
 */
#include "bitmap_tags.h"
#include "log_lines.h"
#include "swf_writer.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/renderer/jobs/jobs_codec.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/xvg/swf_loader.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include <jpeglib.h>

using namespace kevra;
using ::testing::support::TempDir;
using namespace kevra::xvg;
using namespace ::xvg::testing;
namespace fs = std::filesystem;

namespace {

Path P(const fs::path& path) { return Path(NONE, path.string()); }

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A flat grey JPEG made with libjpeg in memory.
Bytes GreyJPEG(int width, int height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // libjpeg's standard handler ends the process on a fatal error, so there is no error path to
    // write here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // Given a null buffer, jpeg_mem_dest allocates one with malloc and may replace it as the data
    // grows. buffer and size are final only after jpeg_finish_compress, and freeing the memory is
    // left to this function.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<size_t>(width) * 3, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Places the character at 200, -40 twips, which the loader turns into a translation of 10, -2
// pixels. The flag byte announces the fields that follow, and they have to keep this order:
// matrix, colour transform, clip depth.
SwfTag PlaceTag(uint16_t depth, uint16_t id, std::optional<uint16_t> clipDepth = std::nullopt, bool colour = false)
{
    BitWriter w;
    w.U8(static_cast<uint8_t>(0x06 | (colour ? 0x08 : 0) | (clipDepth ? 0x40 : 0))).U16(depth).U16(id).Matrix(200, -40);
    // Factors count in 256ths, so 128 halves a channel and 256 leaves it alone. Ten bits are
    // needed because a signed field of nine ends at 255.
    if (colour) // multiply red by 0.5, add 64/256 to alpha
        w.U(1, 1).U(1, 1).U(4, 10).S(10, 128).S(10, 256).S(10, 256).S(10, 256).S(10, 0).S(10, 0).S(10, 0).S(10, 64).Align();
    if (clipDepth)
        w.U16(*clipDepth);
    return { 26, w.bytes() };
}

// With alpha, the tag starts with the length of the JPEG, because the deflated alpha plane follows
// straight after it and its start could not be told otherwise. The plane holds one byte per pixel.
SwfTag JpegTag(uint16_t id, const Bytes& jpeg, std::optional<Bytes> alpha = std::nullopt)
{
    BitWriter w;
    w.U16(id);
    if (alpha)
        w.U32(static_cast<uint32_t>(jpeg.size()));
    w.Raw(jpeg);
    if (alpha)
        w.Raw(Deflate(*alpha));
    return { static_cast<uint16_t>(alpha ? 35 : 21), w.bytes(), true };
}

// Builds a button with a single action that opens url under the given condition. Depths count down
// from 10 in the order of the records, so the loader has to sort them.
SwfTag ButtonTag(uint16_t id, const std::vector<std::pair<uint8_t, uint16_t>>& records, uint16_t condition, const std::string& url)
{
    BitWriter actions;
    // The condition goes out high byte first: 0x0800 is written as 8, then 0.
    actions.U16(0).U8(static_cast<uint8_t>(condition >> 8)).U8(static_cast<uint8_t>(condition));
    BitWriter getUrl;
    getUrl.Str(url).Str("_blank");
    actions.U8(0x83).U16(static_cast<uint16_t>(getUrl.bytes().size())).Raw(getUrl.bytes()).U8(0);
    BitWriter body;
    uint16_t depth = 10;
    for (auto [flags, character] : records) {
        body.U8(flags).U16(character).U16(depth--).Matrix(0, 0);
        body.U(1, 0).U(1, 0).U(4, 1).Align(); // an empty colour transform
    }
    body.U8(0);
    BitWriter w;
    // The offset to the actions is counted from its own two bytes, hence the + 2.
    w.U16(id).U8(0).U16(static_cast<uint16_t>(body.bytes().size() + 2)).Raw(body.bytes()).Raw(actions.bytes());
    return { 34, w.bytes(), true };
}

SwfTag ScalingGridTag(uint16_t id)
{
    BitWriter w;
    w.U16(id).Rect(10, 20, 10, 20);
    return { 78, w.bytes() };
}

// frame() refers into the loader, so this object has to outlive any reference taken from it. A
// result of -1 means that Load has not run.
struct Converted {
    int result = -1;
    std::unique_ptr<SWFLoader> loader;
    FrameDef& frame() { return loader->GetFrameDefinition(); }
};

class SWFLoaderTest : public ::testing::Test {
protected:
    // Adds the end tag if the list lacks one. The name matters beyond the file itself, because it
    // becomes part of the font faces. Conversions within one test share the bitmaps directory, so
    // a second one meets the files of the first.
    Converted Convert(std::vector<SwfTag> tags, const std::string& name = "movie")
    {
        if (tags.empty() || tags.back().code != 0)
            tags.push_back(EndTag());
        fs::path file = dir / (name + ".swf");
        WriteFile(file, BuildSwf(tags));
        Converted c;
        c.loader = std::make_unique<SWFLoader>(P(dir / "bitmaps"));
        c.result = c.loader->Load(P(file));
        return c;
    }

    TempDir dir;
};

} // namespace

TEST_F(SWFLoaderTest, OnlyTheFirstFrameIsRead)
{
    // Shape 1 is placed at depths 5, 2 and 5 again. Shape 2 and its placement come after
    // ShowFrame, so they belong to the second frame and must leave no trace.
    Converted c = Convert({ SquareShapeTag(1), PlaceTag(5, 1), PlaceTag(2, 1, std::nullopt, true), PlaceTag(5, 1, 9),
        ShowFrameTag(), SquareShapeTag(2), PlaceTag(1, 2) });
    ASSERT_EQ(c.result, 0);
    FrameDef& frame = c.frame();
    EXPECT_EQ(frame.shapes.size(), 1u);
    ASSERT_EQ(frame.instances.size(), 3u);
    // Sorted by depth; the two at depth 5 keep their file order.
    EXPECT_EQ(frame.instances[0].depth, 2);
    EXPECT_EQ(frame.instances[1].clipDepth, 0);
    EXPECT_EQ(frame.instances[2].clipDepth, 9);
    for (const Instance& i : frame.instances) {
        EXPECT_EQ(i.kind, kKindShape);
        EXPECT_EQ(i.transform, glm::mat3(1, 0, 0, 0, 1, 0, 10, -2, 1));
    }
    EXPECT_FALSE(frame.instances[1].colorTransform);
    ASSERT_TRUE(frame.instances[0].colorTransform);
    // 128 / 256 gives the factor 0.5 and 64 / 256 the offset 0.25.
    EXPECT_EQ(*frame.instances[0].colorTransform, (ColorTransform { { 0.5f, 1, 1, 1 }, { 0, 0, 0, 0.25f } }));
    EXPECT_EQ(frame.bounds.Mins(), glm::vec2(0, 0));
    // The stage stays in twips: 11000 by 8000 is 550 by 400 pixels.
    EXPECT_EQ(frame.bounds.Maxs(), glm::vec2(11000, 8000));
    // The loader leaves this box alone; XVGMerger::Merge fills it in.
    EXPECT_TRUE(frame.modelBounds.IsCleared());
}

TEST_F(SWFLoaderTest, ShapesBecomeVectorShapesInPixels)
{
    ShapeBuilder b(3, { { 0xFF0000FF }, { { 40, 0x00FF00FF } } });
    b.Style({ .fill1 = 1, .line = 1 }).Square(200, 400, 100);
    Converted c = Convert({ b.Tag(3, 200, 300, 400, 500), PlaceTag(1, 3) });
    ASSERT_EQ(c.result, 0);
    const ShapeDef& def = c.frame().shapes.at(3);
    EXPECT_EQ(def.id, 3);
    EXPECT_EQ(def.bounds.Mins(), glm::vec2(200, 400));
    Rectangle bounds = def.shape->GetBounds();
    // In pixels the square starts at 200 / 20 = 10 and is 100 / 20 = 5 wide. Its line of 40 twips
    // is 2 pixels wide and reaches 1 beyond each side, so the box starts at 9 and is 7 wide.
    EXPECT_FLOAT_EQ(bounds.x, 10 - 1);
    EXPECT_FLOAT_EQ(bounds.width, 5 + 2);
    auto& shape = dynamic_cast<render::Shape2D&>(*def.shape);
    ASSERT_EQ(shape.GetLineStyles().size(), 1u);
    EXPECT_FLOAT_EQ(shape.GetLineStyles()[0].width, 2);
}

TEST_F(SWFLoaderTest, PlacementsOfUnknownIdsAreDropped)
{
    LogLines log;
    // Shape 40 does exist, but only after its placement. Ids are looked up as the tags are read,
    // so the order counts.
    Converted c = Convert({ PlaceTag(1, 40), SquareShapeTag(40) });
    ASSERT_EQ(c.result, 0);
    EXPECT_TRUE(c.frame().instances.empty());
    EXPECT_EQ(log.Messages(), (std::vector<std::string> { "No def found for ID 40 in swf" }));
}

TEST_F(SWFLoaderTest, StaticTextsPositionGlyphsAndShareTheirOutlines)
{
    LogLines log;
    // The runs of text 7 try, in turn, an index beyond the font's table, a run without a font of
    // its own, a third-version font, a font that does not exist and a font without a name. Text 8
    // uses an outline of font 1 once more.
    Converted c = Convert({ FontTag(1, 2, "Sans", 2), FontTag(2, 3, "Wide", 1), FontTag(4, 1, "", 1),
        TextTag(7, { { .font = 1, .height = 400, .rgb = 0x102030, .x = 100, .y = 300, .glyphs = { { 0, 50 }, { 1, 60 }, { 5, 10 } } },
                       { .glyphs = { { 0, 20 } } }, { .font = 2, .height = 800, .glyphs = { { 0, 0 } } },
                       { .font = 9, .height = 100, .glyphs = { { 0, 30 } } }, { .font = 4, .height = 20, .glyphs = { { 0, 0 } } } }),
        TextTag(8, { { .font = 1, .height = 200, .glyphs = { { 1, 0 } } } }) }, "deck");
    ASSERT_EQ(c.result, 0);
    FrameDef& frame = c.frame();
    const TextDef& text = frame.texts.at(7);
    EXPECT_EQ(text.transform, glm::mat3(1, 0, 0, 0, 1, 0, 2, 3, 1));
    ASSERT_EQ(text.shapes.fonts.size(), 3u);
    EXPECT_EQ(text.shapes.fonts[0], FontFaceId("swf_deck_1_Sans", 0x80));
    EXPECT_EQ(text.shapes.fonts[2], FontFaceId("swf_deck_4_", 0x80));
    const auto& glyphs = text.shapes.glyphs;
    // Three glyphs come from the first run and one each from the second, third and fifth; the run
    // in the missing font 9 yields none.
    ASSERT_EQ(glyphs.size(), 6u);
    // x is 100 / 20 = 5, y is 300 / 20 = 15 and the scale is 400 / 20 = 20. The advance of 50
    // twips then puts the next glyph at 5 + 2.5.
    EXPECT_EQ(glyphs[0], (TextShapes::Glyph { 5, 15, 0, 0x102030FF, 0, 20 }));
    EXPECT_EQ(glyphs[1].x, 7.5f);
    // An index beyond the font's table gets a glyph but no outline.
    EXPECT_EQ(glyphs[2].glyph, 5u);
    // The advances of the first run add up to 120 twips, or 6 pixels. This run gives neither
    // position nor colour, so it goes on from where the pen stands and in the colour last set.
    EXPECT_EQ(glyphs[3].x, 5 + 6);
    EXPECT_EQ(glyphs[3].colour, 0x102030FFu);
    EXPECT_EQ(glyphs[4].font, 1);
    // 800 / 20 gives 40, and the finer grid of this font version takes off another factor of 20.
    EXPECT_EQ(glyphs[4].scale, 2.0f); // third-version fonts are drawn at twenty times the size
    EXPECT_EQ(glyphs[4].x, 12); // the missing font's run did not move the pen
    EXPECT_EQ(log.Messages(), (std::vector<std::string> { "Could not find definefont id #9" }));

    const FontDef& sans = frame.fonts.at(1);
    // Outline ids start at 65536, just past the 16-bit ids a movie can use, and are given out as
    // the texts first name a glyph. Index 5 takes 65538 although it has no outline, so font 2 goes
    // on at 65539.
    EXPECT_EQ(sans.glyphs, (std::unordered_map<int32_t, int32_t> { { 0, 65536 }, { 1, 65537 }, { 5, 65538 } }));
    // The def carries the face its texts name, so that glyphs register under it.
    EXPECT_EQ(sans.face, FontFaceId("swf_deck_1_Sans", 0x80));
    EXPECT_EQ(sans.id, 1);
    EXPECT_TRUE(frame.shapes.count(65537));
    EXPECT_FALSE(frame.shapes.count(65538));
    EXPECT_EQ(frame.fonts.at(2).glyphs.at(0), 65539);
    EXPECT_EQ(frame.fonts.size(), 3u);
    // These are 65536, 65537, 65539 and the one glyph of font 4.
    EXPECT_EQ(frame.shapes.size(), 4u); // the second text reuses glyph 1 of font 1
    // Outlines are kept for an em of 1 and rise to negative y; the scale in each text glyph brings
    // them to size.
    Rectangle em = frame.shapes.at(65536).shape->GetBounds();
    EXPECT_FLOAT_EQ(em.y, -1);
    EXPECT_FLOAT_EQ(em.width, 1);
}

TEST_F(SWFLoaderTest, SpritesAndButtonsTakeTheirFirstState)
{
    // Sprite 3 has placements out of depth order, an unknown id and a second frame, while sprite 4
    // is empty. Button 5 has one record for state 0x01, one for 0x02 and one for both; buttons 6
    // and 7 vary the state and the condition.
    Converted c = Convert({ SquareShapeTag(1), SquareShapeTag(2),
        SpriteTag(3, { PlaceTag(2, 1), PlaceTag(1, 2), PlaceTag(3, 99), ShowFrameTag(), PlaceTag(4, 1) }, 2), SpriteTag(4, {}),
        ButtonTag(5, { { 0x01, 1 }, { 0x02, 2 }, { 0x03, 2 } }, 0x0800, "https://example.org/a"),
        ButtonTag(6, { { 0x02, 1 } }, 0x0400, "https://example.org/b"),
        ButtonTag(7, { { 0x01, 1 } }, 0x0100, "https://example.org/rollover") });
    ASSERT_EQ(c.result, 0);
    FrameDef& frame = c.frame();
    const SpriteDef& sprite = frame.sprites.at(3);
    ASSERT_EQ(sprite.instances.size(), 2u);
    // Shape 2 lies at depth 1 and so comes before shape 1 at depth 2, although it was placed
    // later.
    EXPECT_EQ(sprite.instances[0].id, 2);
    EXPECT_TRUE(frame.sprites.at(4).instances.empty());

    const SpriteDef& button = frame.sprites.at(5);
    EXPECT_EQ(button.url, "https://example.org/a");
    ASSERT_EQ(button.instances.size(), 2u);
    // Records sorted by depth (written 10, 9, 8); the depth is the sorted position.
    EXPECT_EQ(button.instances[0].id, 2);
    // The record at depth 9 belongs to state 0x02 alone and is left out, but it still takes up
    // position 1. The two that are kept therefore get 0 and 2.
    EXPECT_EQ(button.instances[0].depth, 0);
    EXPECT_EQ(button.instances[1].id, 1);
    EXPECT_EQ(button.instances[1].depth, 2);
    ASSERT_TRUE(button.instances[1].colorTransform);
    EXPECT_EQ(*button.instances[1].colorTransform, ColorTransform {});
    // Without a record for state 0x01 the button has nothing to show, yet it is kept along with
    // its url.
    EXPECT_TRUE(frame.sprites.at(6).instances.empty());
    EXPECT_EQ(frame.sprites.at(6).url, "https://example.org/b");
    // Conditions 0x0800 and 0x0400 yield a url; 0x0100 does not.
    EXPECT_EQ(frame.sprites.at(7).url, "");
}

TEST_F(SWFLoaderTest, ScalingGridsCountOnlyWhenTheMainTimelinePlacesThem)
{
    // Sprite 2 holds shape 1 but is itself placed nowhere, so without the extra placement the main
    // timeline does not show the shape that has the grid.
    auto gridTag = [&](bool placedAtTop) {
        std::vector<SwfTag> tags { SquareShapeTag(1), ScalingGridTag(1), SpriteTag(2, { PlaceTag(1, 1) }) };
        if (placedAtTop)
            tags.push_back(PlaceTag(1, 1));
        Converted c = Convert(tags);
        return c.loader->GetFeatures().GetTags().test(78);
    };
    EXPECT_FALSE(gridTag(false));
    EXPECT_TRUE(gridTag(true));
}

TEST_F(SWFLoaderTest, BitmapsAreWrittenOnceAndNamedByTheirFormat)
{
    Bytes jpeg = GreyJPEG(6, 4);
    // DefineBits: the tables and the image's own markers in separate tags.
    Bytes tables(jpeg.begin(), jpeg.begin() + 2);
    // The tables consist of a start and an end marker with nothing between, while the image tag
    // carries a whole JPEG.
    tables.insert(tables.end(), { 0xFF, 0xD9 });
    BitWriter bits;
    bits.U16(2).Raw(jpeg);
    // The 24 alpha values match the 6 by 4 pixels. JPEG has no alpha channel, which is why picture
    // 4 is expected as a PNG and no 4.jpg may be left behind.
    std::vector<SwfTag> tags { { 8, tables, true }, { 6, bits.bytes(), true }, JpegTag(3, jpeg),
        JpegTag(4, jpeg, Bytes(24, 200)), LosslessTag(5, 3, 2, 2) };
    Converted first = Convert(tags);
    ASSERT_EQ(first.result, 0);
    FrameDef& frame = first.frame();
    ASSERT_EQ(frame.images.size(), 4u);
    const std::pair<int, const char*> names[] = { { 2, "2.jpg" }, { 3, "3.jpg" }, { 4, "4.png" }, { 5, "5.png" } };
    for (auto [id, name] : names) {
        EXPECT_EQ(frame.images.at(id).path, P(dir / "bitmaps" / name)) << id;
        EXPECT_TRUE(fs::exists(dir / "bitmaps" / name)) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "bitmaps" / "4.jpg"));
    EXPECT_EQ(frame.images.at(2).width, 6);
    EXPECT_EQ(frame.images.at(4).height, 4);
    EXPECT_EQ(frame.images.at(5).width, 3);
    // Exactly the four pictures: a leftover from an intermediate step would be counted here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bitmaps"), fs::directory_iterator()), 4);

    // Setting the times back by an hour makes a rewrite show even where the file system's clock is
    // coarse.
    auto written = fs::last_write_time(dir / "bitmaps" / "5.png");
    fs::last_write_time(dir / "bitmaps" / "5.png", written - std::chrono::hours(1));
    fs::last_write_time(dir / "bitmaps" / "3.jpg", written - std::chrono::hours(1));
    Converted second = Convert(tags);
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(fs::last_write_time(dir / "bitmaps" / "5.png"), written - std::chrono::hours(1));
    EXPECT_EQ(fs::last_write_time(dir / "bitmaps" / "3.jpg"), written - std::chrono::hours(1));
    // The size has to be known even when the file is not written again.
    EXPECT_EQ(second.frame().images.at(3).width, 6);
}

TEST_F(SWFLoaderTest, BitmapsThatCannotBeWrittenFailTheConversion)
{
    struct Case {
        const char* name;
        SwfTag tag;
        std::vector<std::string> log;
    };
    Bytes jpeg = GreyJPEG(2, 2);
    fs::create_directories(dir / "blocked");
    std::string target = (dir / "blocked" / "bitmaps" / "3.jpg").string();
    // The second case gives 2 of its 4 rows and expects no message with the loader's prefix. The
    // third declares 65535 * 65535 * 4 = 17179344900 bytes but carries no pixels, so the count in
    // the message can only come from the declared size.
    const Case cases[] = {
        { "unwritable JPEG", JpegTag(3, jpeg), { "SWFLoader::Load Couldn't save 3 to " + target + "'" } },
        { "rows missing", LosslessTag(5, 3, 4, 2), {} },
        { "beyond the byte cap", LosslessTag(6, 65535, 65535, 0), { "SWFLoader::Load Bitmap 6 is too large (17179344900 bytes)" } },
    };
    for (const Case& c : cases) {
        LogLines log;
        // Clears whatever the case before left at this path, be it a file or a directory.
        fs::remove_all(dir / "blocked" / "bitmaps");
        // A file where the bitmap directory should be: nothing can be written into it.
        if (std::string(c.name) == "unwritable JPEG")
            WriteFile(dir / "blocked" / "bitmaps", { 1 });
        WriteFile(dir / "blocked" / "movie.swf", BuildSwf({ c.tag, EndTag() }));
        SWFLoader loader(P(dir / "blocked" / "bitmaps"));
        EXPECT_EQ(loader.Load(P(dir / "blocked" / "movie.swf")), 1) << c.name;
        std::vector<std::string> errors;
        // Only lines of this level and prefix are compared, so other lines may appear without
        // failing a case.
        for (const auto& line : log.Lines())
            if (line.level == 4 && line.message.rfind("SWFLoader::Load", 0) == 0)
                errors.push_back(line.message);
        EXPECT_EQ(errors, c.log) << c.name;
        EXPECT_TRUE(loader.GetFrameDefinition().images.empty()) << c.name;
        // In the first case the path is a plain file and there is nothing to look into. In the
        // others, no half-written picture may remain.
        if (fs::is_directory(dir / "blocked" / "bitmaps")) {
            EXPECT_TRUE(fs::is_empty(dir / "blocked" / "bitmaps")) << c.name;
        }
    }
}

namespace {

// FNV-1a over every converted shape in id order: its styles and paths as the job codec writes
// them, its points bit for bit as doubles and its bounds.
uint64_t ShapesChecksum(const FrameDef& frame)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&hash](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001b3ull;
    };
    // Sorting keeps the map's own order from affecting the hash.
    std::vector<int32_t> ids;
    for (const auto& [id, def] : frame.shapes)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (int32_t id : ids) {
        const ShapeDef& def = frame.shapes.at(id);
        add(&id, sizeof id);
        auto& shape = dynamic_cast<const render::Shape2D&>(*def.shape);
        MemoryStream stream(4096, 4096);
        render::jobs::WriteShape(stream, shape);
        add(stream.Data(), static_cast<size_t>(stream.Length()));
        // Points go in byte by byte, so even a change in the last bit of a coordinate, or a 0 that
        // turns into -0, gives another checksum.
        for (const render::Path2D& path : shape.GetPaths())
            for (const glm::dvec2& p : path.GetPoints())
                add(&p, sizeof p);
        // The array fixes the order of the four values, whatever the layout of TBounds2D.
        float bounds[4] = { def.bounds.Mins().x, def.bounds.Mins().y, def.bounds.Maxs().x, def.bounds.Maxs().y };
        add(bounds, sizeof bounds);
    }
    return hash;
}

// Ids run on without a gap: 1 is the font, 2 to 201 are the shapes and 202 to 221 the texts. The
// content follows from the loop index alone. A change to it also changes the checksum expected
// below.
std::vector<SwfTag> DrawnDeck()
{
    std::vector<SwfTag> tags { FontTag(1, 3, "Sans", 60) };
    uint16_t id = 2;
    for (int i = 0; i < 200; ++i, ++id) {
        tags.push_back(DrawnShapeTag(id, static_cast<uint32_t>(i)));
        tags.push_back(PlaceObject2Tag(id, id, i * 7 % 4000, i * 13 % 4000));
    }
    for (int i = 0; i < 20; ++i, ++id) {
        TextRun run { .font = 1, .height = 240, .rgb = 0x202020, .x = 0, .y = 200 };
        // Text i draws glyphs i to i + 23, so neighbouring texts share most of their outlines. The
        // highest index is 19 + 23 = 42, well within the 60 of the font.
        for (int g = 0; g < 24; ++g)
            run.glyphs.emplace_back(static_cast<uint8_t>((i + g) % 60), 100);
        tags.push_back(TextTag(id, { run }));
        tags.push_back(PlaceObject2Tag(id, id, 0, i * 20));
    }
    return tags;
}

// Shapes of random styles on a coarse grid, so that outlines meet themselves and each other:
// both fills, lines, moves, new styles, cleared styles (new layers), squares and curves, in
// every shape version; glyphs of the first two font versions.
std::vector<SwfTag> RandomDeck()
{
    // One fixed seed feeds the whole deck, and each pick takes the next number. Adding, removing
    // or moving a call therefore changes what comes after it, and the checksum too.
    std::mt19937 random(7);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    std::vector<SwfTag> tags { FontTag(1, 1, "", 4), FontTag(2, 2, "Serif", 6) };
    uint16_t id = 3;
    for (int i = 0; i < 300; ++i, ++id) {
        int version = 1 + i % 3;
        ShapeStyles styles { { 0xFF0000FF, 0x00FF0080, 0x0000FFFF }, { { 20, 0x000000FF }, { 60, 0x808080FF } } };
        ShapeBuilder b(version, styles);
        // These counts follow the style table in force, so that the picks below name only styles
        // that exist. Index 0 means none: with three fills, pick(4) gives 0 to 3.
        size_t fills = styles.fills.size(), lines = styles.lines.size();
        int records = 4 + pick(40);
        for (int r = 0; r < records; ++r) {
            // Of the twelve values, 0 and 1 change the style, 4 draws a square, 5 to 7 a curve and
            // 8 to 11 an edge. 2 and 3 depend on a further condition and end as a curve when it
            // fails.
            int what = pick(12);
            if (what < 2) {
                StyleChange change;
                if (pick(2))
                    change.fill0 = static_cast<uint32_t>(pick(static_cast<int>(fills) + 1));
                if (pick(2))
                    change.fill1 = static_cast<uint32_t>(pick(static_cast<int>(fills) + 1));
                if (pick(2))
                    change.line = static_cast<uint32_t>(pick(static_cast<int>(lines) + 1));
                if (pick(2))
                    change.move = std::pair { 100 * pick(8), 100 * pick(8) };
                b.Style(change);
            } else if (what == 2 && version >= 2 && pick(3) == 0) {
                ShapeStyles more { { 0x123456FF, 0xABCDEFFF }, { { 30, 0xFF00FFFF } } };
                fills = more.fills.size();
                lines = more.lines.size();
                b.Style({ .fill0 = 1, .fill1 = 2, .line = 1, .move = std::pair { 0, 0 }, .newStyles = more });
            } else if (what == 3 && pick(4) == 0) {
                b.Style({ .fill0 = 0, .fill1 = 0, .line = 0 });
            } else if (what == 4) {
                b.Square(100 * pick(6), 100 * pick(6), 100 * (1 + pick(3)));
            } else if (what < 8) {
                b.Curve(100 * (pick(5) - 2), 100 * (pick(5) - 2), 100 * (pick(5) - 2), 100 * (pick(5) - 2));
            } else {
                b.Edge(100 * (pick(5) - 2), 100 * (pick(5) - 2));
            }
        }
        // The tag declares the same box for each shape, whatever its outline covers.
        tags.push_back(b.Tag(id, 0, 1000, 0, 1000));
        tags.push_back(PlaceObject2Tag(id, id));
    }
    // The text is placed nowhere, because defining it is enough for its glyphs to become shapes.
    // It draws two outlines from each font, among them the last of font 2.
    tags.push_back(TextTag(id, { { .font = 1, .height = 100, .glyphs = { { 0, 10 }, { 3, 10 } } },
                                   { .font = 2, .height = 300, .glyphs = { { 1, 0 }, { 5, 20 } } } }));
    return tags;
}

} // namespace

// The checksums were kept from the converter's output before its drawing was made faster: a
// change of speed must leave every path, point and style as it was.
TEST_F(SWFLoaderTest, ConvertedShapesKeepTheirOutput)
{
    struct Case {
        const char* name;
        std::vector<SwfTag> tags;
        SwfOptions options;
        uint64_t checksum;
    };
    // A mismatch tells only that something changed, not where. The first deck is compressed with
    // zlib, so reading a compressed movie is covered as well.
    const Case cases[] = {
        { "drawn", DrawnDeck(), { .compression = Compression::Zlib }, 0x7aa502b386d48a72ull },
        { "random", RandomDeck(), {}, 0x0e05883ebf64bcaaull },
    };
    for (const Case& c : cases) {
        std::vector<SwfTag> tags = c.tags;
        tags.push_back(ShowFrameTag());
        tags.push_back(EndTag());
        fs::path file = dir / (std::string(c.name) + ".swf");
        WriteFile(file, BuildSwf(tags, c.options));
        SWFLoader loader(P(dir / "bitmaps"));
        ASSERT_EQ(loader.Load(P(file)), 0) << c.name;
        EXPECT_EQ(ShapesChecksum(loader.GetFrameDefinition()), c.checksum) << c.name;
    }
}

TEST(BitmapDirectory, FollowsTheFilesContent)
{
    TempDir dir;
    WriteFile(dir / "a.swf", BuildSwf({ SquareShapeTag(1), EndTag() }));
    // The same bytes lead to the same directory, and a square of another size to a new one. Since
    // the loader leaves existing pictures as they are, a changed movie must not meet those of its
    // earlier content.
    Path first = GetBitmapDirectory(P(dir / "cache"), P(dir / "a.swf"));
    EXPECT_EQ(first.ExtractFileName().rfind("bitmaps-", 0), 0u);
    EXPECT_EQ(GetBitmapDirectory(P(dir / "cache"), P(dir / "a.swf")), first);
    WriteFile(dir / "a.swf", BuildSwf({ SquareShapeTag(1, 300), EndTag() }));
    EXPECT_NE(GetBitmapDirectory(P(dir / "cache"), P(dir / "a.swf")), first);
    // A missing file has no content to derive a name from, so the path comes back empty.
    EXPECT_TRUE(GetBitmapDirectory(P(dir / "cache"), P(dir / "none.swf")).IsEmpty());
}
