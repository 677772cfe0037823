/*
 * Calls the load job directly on small SWF files written to a temporary directory, then checks its
 * answer and that answer's byte form. Execute takes an SWF path and a bitmap directory and gives a
 * status, a supported flag and a merged frame. ToBytes and FromBytes carry such a result through a
 * memory stream and back. Three outcomes are told apart: a nonzero status with no frame, status 0
 * with an unsupported empty frame, and status 0 with a usable frame.
 */
#include "log_lines.h"
#include "swf_writer.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/xvg/xvg_loader_job.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kevra;
using namespace kevra::render;
using namespace ::xvg::testing;
using ::testing::support::TempDir;
namespace fs = std::filesystem;

namespace {

Path P(const fs::path& path) { return Path(NONE, path.string()); }

Path WriteSwf(const fs::path& path, const std::vector<SwfTag>& tags)
{
    Bytes bytes = BuildSwf(tags);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a job opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return P(path);
}

Bytes ToBytes(const XVGLoaderJobResult& result)
{
    MemoryStream stream(4096, 4096);
    EXPECT_TRUE(result.GetData(stream));
    // Copies the Length() bytes written, not the stream's 4096-byte capacity, so tests can compare
    // sizes and contents exactly.
    return Bytes(stream.Data(), stream.Data() + stream.Length());
}

XVGLoaderJobResult FromBytes(const Bytes& bytes)
{
    // The stream is built on the caller's buffer, which must live until Create returns. A
    // temporary argument does, since it lasts to the end of the calling expression.
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    return XVGLoaderJobResult::Create(stream, static_cast<int>(bytes.size()));
}

void ExpectSameInstances(const std::vector<kevra::xvg::Instance>& a, const std::vector<kevra::xvg::Instance>& b)
{
    // A fatal assertion returns from this helper alone, so the caller's later checks still run.
    // Here it keeps b[i] within range.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].transform, b[i].transform) << i;
        EXPECT_EQ(a[i].colorTransform, b[i].colorTransform) << i;
        EXPECT_EQ(a[i].id, b[i].id) << i;
        EXPECT_EQ(a[i].depth, b[i].depth) << i;
        EXPECT_EQ(a[i].clipDepth, b[i].clipDepth) << i;
        EXPECT_EQ(a[i].kind, b[i].kind) << i;
    }
}

std::vector<SwfTag> Deck()
{
    // The value 9 written in 4 bits is the width of the four signed terms after it, so the two
    // must change together. Nine signed bits reach from -256 to 255, just enough for the 255 used
    // here.
    BitWriter place;
    // A tinted placement of the sprite, so one record carries a colour transform.
    place.U8(0x0E).U16(9).U16(5).Matrix(0, 0).U(1, 1).U(1, 0).U(4, 9).S(9, 255).S(9, 0).S(9, 0).S(9, 0).Align();
    // Definitions come before what refers to them: the font before the text, shape 1 before the
    // sprite that places it. Shapes 1 and 2 sit at neighbouring depths so that they can merge, the
    // second shifted by 400 twips, which is 20 pixels.
    return { SquareShapeTag(1), SquareShapeTag(2), FontTag(3, 2, "Sans", 1),
        TextTag(4, { { .font = 3, .height = 400, .glyphs = { { 0, 100 } } } }), SpriteTag(5, { PlaceObject2Tag(1, 1) }),
        PlaceObject2Tag(1, 1), PlaceObject2Tag(2, 2, 400, 0), PlaceObject2Tag(3, 4), { 26, place.bytes() }, ShowFrameTag(), EndTag() };
}

class XVGLoaderJobTest : public ::testing::Test {
protected:
    TempDir dir;
};

} // namespace

TEST_F(XVGLoaderJobTest, AMissingFileFailsWithStatusAlone)
{
    XVGLoaderJobResult result = XVGLoaderJob::Execute(0, { P(dir / "none.swf"), P(dir / "bitmaps") });
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.frame.instances.empty());
    // A nonzero status is written as four bytes, lowest first, and nothing follows it. The reader
    // must therefore stop after the status and not expect a frame.
    EXPECT_EQ(ToBytes(result), (Bytes { 1, 0, 0, 0 }));
    EXPECT_EQ(FromBytes({ 1, 0, 0, 0 }).status, 1);
}

TEST_F(XVGLoaderJobTest, AnUnsupportedFileGivesAnEmptyFrame)
{
    LogLines log;
    // A morph shape (code 46) is beyond what the converter draws.
    Path swf = WriteSwf(dir / "morph.swf", { SquareShapeTag(1), PlaceObject2Tag(1, 1), { 46, { 1, 0 } }, ShowFrameTag(), EndTag() });
    // Shape 1 and its placement come before the morph tag and are fine by themselves, yet none of
    // it may remain in the result: one unsupported tag empties the whole frame. Status stays 0
    // because the file itself could be read.
    XVGLoaderJobResult result = XVGLoaderJob::Execute(0, { swf, P(dir / "bitmaps") });
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.supported);
    EXPECT_TRUE(result.frame.shapes.empty());
    EXPECT_TRUE(result.frame.instances.empty());
    EXPECT_TRUE(result.frame.bounds.IsCleared());
    bool said = false;
    for (const auto& line : log.Lines())
        said |= line.level == 2 && line.message == "SWF '" + swf.GetString() + "' is not supported";
    EXPECT_TRUE(said);
}

TEST_F(XVGLoaderJobTest, ASupportedFileIsMergedAndSurvivesItsByteForm)
{
    LogLines log;
    Path swf = WriteSwf(dir / "deck.swf", Deck());
    XVGLoaderJobResult result = XVGLoaderJob::Execute(0, { swf, P(dir / "bitmaps") });
    ASSERT_EQ(result.status, 0);
    ASSERT_TRUE(result.supported);
    EXPECT_EQ(log.Messages().back(), "SWF '" + swf.GetString() + "' is supported");
    const kevra::xvg::FrameDef& frame = result.frame;
    // Both squares in one merged shape, then the text, then the tinted sprite.
    ASSERT_EQ(frame.instances.size(), 3u);
    EXPECT_EQ(frame.instances[0].kind, kevra::xvg::kKindShape);
    EXPECT_EQ(frame.instances[1].kind, kevra::xvg::kKindText);
    ASSERT_TRUE(frame.instances[2].colorTransform);
    EXPECT_FALSE(frame.modelBounds.IsCleared());

    // From here on the frame that went through bytes is held against the one the job returned.
    XVGLoaderJobResult back = FromBytes(ToBytes(result));
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.supported);
    ExpectSameInstances(back.frame.instances, frame.instances);
    ASSERT_EQ(back.frame.shapes.size(), frame.shapes.size());
    for (const auto& [key, def] : frame.shapes) {
        const kevra::xvg::ShapeDef& other = back.frame.shapes.at(key);
        EXPECT_EQ(other.id, def.id);
        EXPECT_EQ(other.bounds.Mins(), def.bounds.Mins());
        EXPECT_EQ(other.bounds.Maxs(), def.bounds.Maxs());
        // Drawings are compared by command count, not point by point.
        EXPECT_EQ(other.shape->Size(), def.shape->Size());
    }
    ASSERT_EQ(back.frame.fonts.size(), 1u);
    EXPECT_EQ(back.frame.fonts.at(3).glyphs, frame.fonts.at(3).glyphs);
    EXPECT_EQ(back.frame.fonts.at(3).face, frame.fonts.at(3).face);
    ASSERT_EQ(back.frame.texts.size(), 1u);
    // Merging gives texts new ids, so the key is taken from the map. Font 3 and sprite 5 keep
    // theirs and are looked up by number.
    const auto& [textKey, text] = *frame.texts.begin();
    EXPECT_EQ(back.frame.texts.at(textKey).shapes.glyphs, text.shapes.glyphs);
    EXPECT_EQ(back.frame.texts.at(textKey).shapes.fonts, text.shapes.fonts);
    EXPECT_EQ(back.frame.texts.at(textKey).transform, text.transform);
    ExpectSameInstances(back.frame.sprites.at(5).instances, frame.sprites.at(5).instances);
    EXPECT_EQ(back.frame.bounds.Maxs(), frame.bounds.Maxs());
    EXPECT_EQ(back.frame.modelBounds.Mins(), frame.modelBounds.Mins());
}

TEST_F(XVGLoaderJobTest, PlacementRecordsHaveTheirFixedSizes)
{
    // Both results hold one default placement, so any difference in length comes from the colour
    // transform alone.
    XVGLoaderJobResult plain;
    plain.frame.instances.resize(1);
    XVGLoaderJobResult tinted;
    tinted.frame.instances.resize(1);
    tinted.frame.instances[0].colorTransform = ColorTransform {};
    // The two results differ only in their one placement.
    EXPECT_EQ(ToBytes(tinted).size() - ToBytes(plain).size(), 32u);
    XVGLoaderJobResult none;
    // Subtracting a result without placements removes the fixed part of the form and leaves the 37
    // bytes of one untinted record. A tinted one takes 37 + 32 = 69.
    EXPECT_EQ(ToBytes(plain).size() - ToBytes(none).size(), 37u);
    // An absent colour transform must come back absent, not as a default one.
    EXPECT_FALSE(FromBytes(ToBytes(plain)).frame.instances[0].colorTransform);
}

TEST_F(XVGLoaderJobTest, DataSurvivesItsByteForm)
{
    // The two paths have different bases, DOCUMENTS and NONE, so both the base and the text have
    // to survive.
    XVGLoaderJobData data(Path(DOCUMENTS, "decks/a.swf"), P(dir / "bitmaps"));
    MemoryStream stream(256, 256);
    ASSERT_TRUE(data.GetData(stream));
    // Writing leaves the position at the end, so reading has to start over from the front.
    stream.Rewind();
    XVGLoaderJobData back = XVGLoaderJobData::Create(stream, 0);
    EXPECT_EQ(back.swfPath, data.swfPath);
    EXPECT_EQ(back.bitmapDir, data.bitmapDir);
}
