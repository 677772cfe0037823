/*
 * Tests for the SWF loading driver and for the check that decides whether a movie is supported.
 * The driver tests build SWF bytes in memory or on disk, run them through AbstractSWFLoader with
 * an implementation that records what reaches it, and compare result codes and tag lists. The
 * feature tests parse single built tags or fill records by hand, pass them to SWFFeatures and
 * compare the names CheckSwfSupport returns. Where logging is checked, a LogLines object has to be
 * alive before the call that logs.
 */
#include "log_lines.h"
#include "swf_writer.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/foundation/path.h>
#include <kevra/xvg/abstract_swf_loader.h>
#include <kevra/xvg/swf_features.h>

#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/swf_stream.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace xvg::swf;
using namespace xvg::testing;
using kevra::xvg::AbstractSWFLoader;
using kevra::xvg::SWFFeatures;

namespace {

// Kept outside the implementation because the loader owns that one and may already be destroyed
// when a test compares the counts.
struct Calls {
    int headers = 0;
    int finishes = 0;
    std::vector<Tagcode> loaded;
};

// Records what the driver hands it and answers each tag with the code's entry in `answers`.
class RecordingImpl final : public AbstractSWFLoader::Impl {
public:
    // Keeps a reference to `calls`, so the Calls object has to outlive the loader that owns this
    // implementation.
    RecordingImpl(Calls& calls, std::map<Tagcode, int> answers = {}) : m_calls(calls), m_answers(std::move(answers)) {}
    int Load(TagStream tag) override
    {
        // Recorded before the answer is looked up, so a tag that makes the load fail still shows
        // up: the impl_fails row expects { 2 }.
        m_calls.loaded.push_back(tag.tag->code);
        // Reading the body here, as the converter does, must leave the loop in step.
        tag.Flush();
        // A code without an entry answers 0, which lets the walk go on to the next tag.
        auto found = m_answers.find(tag.tag->code);
        return found == m_answers.end() ? 0 : found->second;
    }
    void Finish() override { ++m_calls.finishes; }
    void ProcessHeader(const SWFHeader&) override { ++m_calls.headers; }

private:
    Calls& m_calls;
    std::map<Tagcode, int> m_answers;
};

// The loader and its implementation are gone on return, so the caller judges a load by the result
// code and by what was written to `calls`.
int LoadBytes(const Bytes& file, Calls& calls, std::map<Tagcode, int> answers = {})
{
    AbstractSWFLoader loader(std::make_unique<RecordingImpl>(calls, std::move(answers)));
    kevra::MemoryStream stream(file.data(), static_cast<int>(file.size()));
    return loader.Load(&stream);
}

struct DriverCase {
    // Becomes the suffix of the test's name, so it has to be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    Bytes file;
    std::map<Tagcode, int> answers;
    int result;
    int headers;
    int finishes;
    // Codes in order of arrival. ShowFrame (1) and End (0) are in no expected list, because the
    // driver acts on them itself and does not pass them to Load.
    std::vector<Tagcode> loaded;
};

class LoadDriverTest : public ::testing::TestWithParam<DriverCase> {};

Bytes Truncated()
{
    // The header's length ends right after the shape: no ShowFrame or End before it.
    Bytes body = SwfBody({ SquareShapeTag(1) });
    SwfOptions options;
    // The stated length also counts the 8 bytes of signature, version and length that SwfBody
    // leaves out. The ShowFrame built below is present in the data but lies past this length.
    options.length = static_cast<uint32_t>(8 + body.size());
    return BuildSwf({ SquareShapeTag(1), ShowFrameTag() }, options);
}

Bytes Compressed(Compression c)
{
    SwfOptions options;
    options.compression = c;
    // The second shape comes after ShowFrame, so a driver that ran past the first frame would
    // record { 2, 26, 2 } instead of { 2, 26 }.
    return BuildSwf({ SquareShapeTag(1), PlaceObject2Tag(1, 1), ShowFrameTag(), SquareShapeTag(2), EndTag() }, options);
}

} // namespace

TEST_P(LoadDriverTest, WalksTheFirstFrame)
{
    auto& c = GetParam();
    Calls calls;
    EXPECT_EQ(LoadBytes(c.file, calls, c.answers), c.result);
    EXPECT_EQ(calls.headers, c.headers);
    EXPECT_EQ(calls.finishes, c.finishes);
    EXPECT_EQ(calls.loaded, c.loaded);
}

// Results are 0 for a finished first frame, 1 when the implementation fails, 2 when the stated
// length is used up first and 3 for an unsupported file. Finish runs only with result 0, and the
// header is processed in each row but the bad signature. A stated length of 5000 is never reached:
// the data runs out earlier, the parser then yields End, and the load succeeds. An answer of 3 is
// not a failure, so the walk continues to tag 26.
INSTANTIATE_TEST_SUITE_P(Results, LoadDriverTest, ::testing::Values(
    DriverCase { "first_tag_showframe", BuildSwf({ ShowFrameTag(), SquareShapeTag(1) }), {}, 0, 1, 1, {} },
    DriverCase { "stops_at_the_first_frame", Compressed(Compression::None), {}, 0, 1, 1, { 2, 26 } },
    DriverCase { "zlib_body", Compressed(Compression::Zlib), {}, 0, 1, 1, { 2, 26 } },
    DriverCase { "lzma_body", Compressed(Compression::Lzma), {}, 0, 1, 1, { 2, 26 } },
    DriverCase { "end_tag_ends_too", BuildSwf({ SquareShapeTag(1), EndTag() }), {}, 0, 1, 1, { 2 } },
    DriverCase { "data_running_out_reads_as_end", BuildSwf({ SquareShapeTag(1) }, SwfOptions { .length = 5000 }), {}, 0, 1, 1, { 2 } },
    DriverCase { "stated_length_reached", Truncated(), {}, 2, 1, 0, { 2 } },
    DriverCase { "impl_fails", Compressed(Compression::Zlib), { { 2, 1 } }, 1, 1, 0, { 2 } },
    DriverCase { "impl_not_handled_goes_on", Compressed(Compression::Zlib), { { 2, 3 } }, 0, 1, 1, { 2, 26 } },
    DriverCase { "bad_signature", Bytes { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0 }, {}, 3, 0, 0, {} }),
    [](auto& info) { return std::string(info.param.name); });

TEST(AbstractSWFLoader, LoadsAFileAndNamesTheImpl)
{
    ::testing::support::TempDir dir;
    Bytes file = BuildSwf({ SquareShapeTag(1), ShowFrameTag() }, SwfOptions { .compression = Compression::Zlib });
    // The temporary stream closes the file at the end of this statement, so the bytes are on disk
    // before the loader opens it.
    std::ofstream(dir / "movie.swf", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    Calls calls;
    auto impl = std::make_unique<RecordingImpl>(calls);
    // Taken before the move. The pointer stays valid because the loader keeps the implementation
    // alive to the end of the test.
    auto* raw = impl.get();
    AbstractSWFLoader loader(std::move(impl));
    EXPECT_EQ(loader.Load(kevra::Path(kevra::NONE, (dir / "movie.swf").string())), 0);
    // The name is the file name without its directory and extension.
    EXPECT_EQ(raw->name, "movie");
    EXPECT_EQ(calls.loaded, std::vector<Tagcode> { 2 });
}

TEST(AbstractSWFLoader, MissingFileFailsAndSaysSo)
{
    ::testing::support::TempDir dir;
    LogLines log;
    Calls calls;
    AbstractSWFLoader loader(std::make_unique<RecordingImpl>(calls));
    std::string path = (dir / "absent.swf").string();
    EXPECT_EQ(loader.Load(kevra::Path(kevra::NONE, path)), 1);
    // An ASSERT, because the next check indexes the first line and must not run on an empty list.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], (LogLines::Line { 4, "kevra_log:default", "SWFLoader::Load Could not open " + path }));
    EXPECT_EQ(calls.headers, 0);
}

namespace {

// Parses the first tag of a file and lets the features look at it.
template <typename T>
SWFFeatures FeaturesOf(const SwfTag& tag)
{
    Bytes file = BuildSwf({ tag, EndTag() });
    xvg::InputMemoryStream memory(file.data(), file.size());
    SWFParser parser(&memory, nullptr);
    // Held in a local so that the record outlives the call below, which gets only a plain pointer
    // into it.
    TagStream parsed = parser.ReadNextTag();
    SWFFeatures features;
    // T picks the ExtractFeatures overload at compile time, so it has to be the record type that
    // the parser creates for this tag code.
    features.ExtractFeatures(dynamic_cast<T*>(parsed.tag.get()));
    return features;
}

// Builds a placement at depth 1 whose first flag byte is 0: no character, matrix or name, so
// `fields` follows the depth directly. In `high`, 0x01 announces a filter list and 0x02 a blend
// mode.
SwfTag PlaceObject3(uint8_t high, const Bytes& fields)
{
    BitWriter w;
    w.U8(0x00).U8(high).U16(1).Raw(fields);
    return { kTagPlaceObject3, w.bytes() };
}

std::vector<std::string> Names(const SWFFeatures& features)
{
    return kevra::xvg::CheckSwfSupport(features);
}

} // namespace

TEST(SWFFeatures, PlacementFeatures)
{
    EXPECT_TRUE(Names(FeaturesOf<PLACEOBJECT>(PlaceObject3(0x02, { 1 }))).empty()); // normal blend
    EXPECT_EQ(Names(FeaturesOf<PLACEOBJECT>(PlaceObject3(0x02, { 3 }))), std::vector<std::string> { "HAS_PLACEOBJECT_BLEND_MULTIPLY" });
    EXPECT_EQ(Names(FeaturesOf<PLACEOBJECT>(PlaceObject3(0x02, { 14 }))), std::vector<std::string> { "HAS_PLACEOBJECT_BLEND_HARDLIGHT" });
    EXPECT_EQ(Names(FeaturesOf<PLACEOBJECT>(PlaceObject3(0x02, { 200 }))), std::vector<std::string> { "HAS_PLACEOBJECT_BLEND_UNKNOWN" });
    // A blur and an id-9 filter.
    Bytes filters = { 2, 1 };
    // The list starts with a count of 2 and id 1 for the blur. A blur body is 9 bytes (two 4-byte
    // radii and a byte of passes), so the next id sits at index 11.
    filters.resize(2 + 9, 0);
    filters.push_back(9);
    EXPECT_EQ(Names(FeaturesOf<PLACEOBJECT>(PlaceObject3(0x01, filters))),
        (std::vector<std::string> { "HAS_PLACEOBJECT_FILTER_BLUR", "HAS_PLACEOBJECT_FILTER_UNKNOWN" }));
    // Clip depth with bitmap caching is an alpha mask.
    BitWriter w;
    // 0x40 in the first byte announces a clip depth and 0x04 in the second bitmap caching. The
    // fields are then depth 1, clip depth 3 and the cache byte.
    w.U8(0x40).U8(0x04).U16(1).U16(3).U8(1);
    EXPECT_EQ(Names(FeaturesOf<PLACEOBJECT>(SwfTag { kTagPlaceObject3, w.bytes() })), std::vector<std::string> { "HAS_ALPHA_MASK" });
    // A PlaceObject2 has no blend mode whatever its bytes.
    EXPECT_TRUE(Names(FeaturesOf<PLACEOBJECT>(PlaceObject2Tag(1, 1))).empty());
}

TEST(SWFFeatures, SpriteCountsOnlyItsFirstFrame)
{
    Bytes blur = { 2, 1 };
    blur.resize(2 + 9, 0);
    SwfTag blurred = PlaceObject3(0x01, { 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    // ShowFrame comes first, so neither the blur nor tag 37 behind it may count. ToString lists
    // ShowFrame alone, which shows that counting stops after that tag, not before it.
    SWFFeatures late = FeaturesOf<DEFINESPRITE>(SpriteTag(1, { ShowFrameTag(), blurred, SwfTag { 37, {} }, EndTag() }));
    EXPECT_TRUE(Names(late).empty());
    EXPECT_EQ(late.ToString(), "SHOWFRAME\n");
    // The same tags moved ahead of ShowFrame now count. The tag name is reported before the
    // placement feature although the placement comes first in the sprite.
    SWFFeatures early = FeaturesOf<DEFINESPRITE>(SpriteTag(1, { blurred, SwfTag { 37, {} }, ShowFrameTag(), EndTag() }));
    EXPECT_EQ(Names(early), (std::vector<std::string> { "DEFINEEDITTEXT", "HAS_PLACEOBJECT_FILTER_BLUR" }));
}

TEST(SWFFeatures, ButtonAndLineStyleFeatures)
{
    BitWriter w;
    // Button id 8, a flag byte and an action offset of 0, which means no actions follow the
    // records.
    w.U16(8).U8(0).U16(0);
    // The low bits of a record's first byte are button states, 0x20 announces a blend mode and
    // 0x10 a filter list. The three U calls write an empty colour transform, and Align ends its
    // last partial byte.
    w.U8(0x21).U16(2).U16(1).Matrix(0, 0).U(1, 0).U(1, 0).U(4, 0).Align().U8(1); // blend 1: normal
    // The filter flag alone sets the feature, even with a count of 0, while the normal blend above
    // reports nothing.
    w.U8(0x11).U16(2).U16(2).Matrix(0, 0).U(1, 0).U(1, 0).U(4, 0).Align().U8(0); // empty filter list
    w.U8(0);
    EXPECT_EQ(Names(FeaturesOf<DEFINEBUTTON>(SwfTag { kTagDefineButton2, w.bytes() })), std::vector<std::string> { "HAS_BUTTONRECORD_FILTERS" });

    LINESTYLE2 style;
    SWFFeatures features;
    features.ExtractFeatures(style);
    EXPECT_TRUE(Names(features).empty());
    style.no_vscale = true;
    LINESTYLEARRAY array;
    array.styles = { LINESTYLE2 {}, style };
    // One matching style in the array is enough: the first element is a default style, which was
    // just shown to add nothing.
    features.ExtractFeatures(array);
    EXPECT_EQ(Names(features), std::vector<std::string> { "HAS_LINESTYLE_NON_SCALING_STROKES" });
}

TEST(SWFFeatures, DisallowedTagsAreTheComplementOfTheList)
{
    const std::vector<int> disallowed = { 3, 16, 23, 27, 29, 30, 31, 37, 38, 42, 44, 46, 47, 49, 50, 51, 52, 53, 54, 55, 60, 61,
        67, 68, 72, 78, 79, 80, 81, 84, 85, 90, 91, 92 };
    // Equal counts plus every listed code being set prove that the two sets are the same, provided
    // the list holds no duplicates. A change to the allowed tags has to be repeated here.
    EXPECT_EQ(kevra::xvg::kDisallowedTags.count(), disallowed.size());
    for (int code : disallowed)
        EXPECT_TRUE(kevra::xvg::kDisallowedTags.test(static_cast<size_t>(code))) << code;
    // These two checks pin the upper bound: 93 is the last valid code and 94 the first one
    // refused.
    EXPECT_TRUE(SWFFeatures::IsValidTagcode(93));
    EXPECT_FALSE(SWFFeatures::IsValidTagcode(94));
}

struct VerdictCase {
    const char* name;
    std::vector<Tagcode> tags;
    // Feature numbers to set. The test body knows how to produce only 15 and the non-scaling
    // stroke feature, so another number needs its own branch there or it adds nothing.
    std::vector<int> features;
    bool supported;
    std::vector<std::string> log;
};

class SupportVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SupportVerdictTest, JudgesAndLogsWhatItRejects)
{
    auto& c = GetParam();
    SWFFeatures features;
    for (Tagcode code : c.tags)
        features.ExtractFeatures(code);
    // Features are set the way the converter sets them: through the records.
    for (int feature : c.features) {
        if (feature == SWFFeatures::HAS_LINESTYLE_NON_SCALING_STROKES) {
            LINESTYLE2 style;
            style.no_hscale = true;
            features.ExtractFeatures(style);
        } else if (feature == 15) {
            PLACEOBJECT place;
            place.filters.push_back(std::make_unique<BLURFILTER>());
            features.ExtractFeatures(&place);
        }
    }
    // Created after the features are filled in, so the list holds just the lines that
    // IsSWFSupported writes.
    LogLines log;
    EXPECT_EQ(kevra::xvg::IsSWFSupported(features), c.supported);
    EXPECT_EQ(log.Messages(), c.log);
    for (auto& line : log.Lines()) {
        EXPECT_EQ(line.level, 2u);
        EXPECT_EQ(line.channel, "kevra_log:default");
    }
}

// Tags are logged before features, each group under its own heading, and a group with no entries
// has no heading. Codes come out in ascending order whatever the input order: { 92, 3, 60 } logs
// 3, 60, then 92, which has no name and prints as "?".
INSTANTIATE_TEST_SUITE_P(Verdicts, SupportVerdictTest, ::testing::Values(
    VerdictCase { "scripts_alone_are_fine", { 0, 1, 2, 12, 82, 76 }, {}, true, {} },
    VerdictCase { "edit_text", { 2, 37 }, {}, false, { "SWF has unsupported tags:", "  DEFINEEDITTEXT" } },
    VerdictCase { "freeall_and_blur", { 31 }, { 15 }, false,
        { "SWF has unsupported tags:", "  FREEALL", "SWF has unsupported tag features:", "  HAS_PLACEOBJECT_FILTER_BLUR" } },
    VerdictCase { "non_scaling_strokes", { 2 }, { 25 }, false,
        { "SWF has unsupported tag features:", "  HAS_LINESTYLE_NON_SCALING_STROKES" } },
    VerdictCase { "unknown_codes_in_order", { 92, 3, 60 }, {}, false,
        { "SWF has unsupported tags:", "  FREECHARACTER", "  DEFINEVIDEOSTREAM", "  ?" } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(SWFFeatures, UnsetForgivesACode)
{
    SWFFeatures features;
    features.ExtractFeatures(Tagcode { 78 });
    EXPECT_EQ(kevra::xvg::CheckSwfSupport(features), std::vector<std::string> { "DEFINESCALINGGRID" });
    features.UnsetFeature(78);
    EXPECT_TRUE(kevra::xvg::CheckSwfSupport(features).empty());
    features.ExtractFeatures(Tagcode { 500 }); // out of range: neither allows nor forbids
    // Holds only because 78 was unset above; the out-of-range code must leave no bit behind.
    EXPECT_TRUE(features.GetTags().none());
}
