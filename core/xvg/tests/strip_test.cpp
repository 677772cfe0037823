/*
 * Checks tag stripping at two levels: Strip, which works from stream to stream, and
 * kevra::swf::StripTags, which rewrites a file on disk. The Strip tests build a movie in memory,
 * run it through, then inflate the result and either split it back into tags or compare it with a
 * body built from the kept tags. A result of zero or more counts what was removed; a negative one
 * is a failure code. The StripTags tests work in a temporary directory and look at the files left
 * there, the returned value and the log messages.
 */
#include "log_lines.h"
#include "swf_writer.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/path.h>
#include <kevra/swf/strip_tags.h>

#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/strip.h>
#include <xvg/swf/swf_parser.h>
#include <xvg/swf/swf_stream.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace xvg::swf;
using namespace xvg::testing;
using kevra::swf::kScriptTagcodes;

namespace {

// A sink that can step back: bytes written below the current end replace old ones and the rest is
// appended, so a header can be corrected after the body is out. Seeking past the end fails, which
// keeps gaps from arising.
class VectorWriter final : public xvg::IStreamWriter {
public:
    int32_t Seek(int position) override
    {
        if (position < 0 || static_cast<size_t>(position) > data.size())
            return -1;
        m_pos = static_cast<size_t>(position);
        return 0;
    }
    int Write(const void* src, int count) override
    {
        // A write is taken whole or not at all, measured as bytes held plus `count`, even when it
        // would overwrite. With a limit of 4, a first write of 4 passes and the next byte is
        // refused; a negative limit turns this off.
        if (refuseAfter >= 0 && data.size() + static_cast<size_t>(count) > static_cast<size_t>(refuseAfter))
            return 0;
        auto* p = static_cast<const uint8_t*>(src);
        for (int i = 0; i < count; ++i) {
            if (m_pos < data.size())
                data[m_pos] = p[i];
            else
                data.push_back(p[i]);
            ++m_pos;
        }
        return count;
    }
    Bytes data;
    long refuseAfter = -1;

private:
    size_t m_pos = 0;
};

struct Stripped {
    int counted = 0;
    int written = 0;
    Bytes file;
};

// Runs Strip twice, first with a null writer, which counts without output, then into a sink. Each
// pass gets its own input stream, because the first one has used up the stream it read.
Stripped StripBytes(const Bytes& input, const std::vector<Tagcode>& codes = kScriptTagcodes)
{
    Stripped result;
    {
        xvg::InputMemoryStream in(input.data(), input.size());
        result.counted = Strip(&in, nullptr, codes);
    }
    xvg::InputMemoryStream in(input.data(), input.size());
    VectorWriter out;
    result.written = Strip(&in, &out, codes);
    result.file = out.data;
    return result;
}

// Each byte is widened to uint32_t before shifting; as an int, a top byte of 0x80 or more shifted
// by 24 would not fit. Needs four bytes from `at` on.
uint32_t LE32(const Bytes& b, size_t at)
{
    return uint32_t { b[at] } | uint32_t { b[at + 1] } << 8 | uint32_t { b[at + 2] } << 16 | uint32_t { b[at + 3] } << 24;
}

// The first eight bytes of a SWF, its signature, version and length, are not compressed; the zlib
// stream starts after them.
Bytes InflatedBody(const Bytes& file)
{
    return Inflate(file.data() + 8, file.size() - 8);
}

// The tags that follow `at` in a run of tags.
std::vector<SwfTag> SplitTags(const Bytes& bytes, size_t at)
{
    std::vector<SwfTag> tags;
    // The loop does not stop at an End tag, so bytes left behind one would turn up as extra tags.
    while (at + 2 <= bytes.size()) {
        // A tag header is 16 bits, low byte first, with the code in the upper ten and the length
        // in the lower six. Code 39 with length 5 is 39 * 64 + 5 = 2501, stored as C5 09. A length
        // of 63 says that the real one follows in 32 bits.
        uint16_t header = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        uint32_t length = header & 63;
        at += 2;
        if (length == 63) {
            length = LE32(bytes, at);
            at += 4;
        }
        tags.push_back({ static_cast<Tagcode>(header >> 6), Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length)) });
        at += length;
    }
    return tags;
}

// The top-level tags of a compressed file, split from its inflated body.
std::vector<SwfTag> TagsOf(const Bytes& file)
{
    Bytes body = InflatedBody(file);
    // The body opens with a rectangle: five bits that give a field width, then four fields of that
    // width, rounded up to whole bytes. Width 15 makes 65 bits, and (60 + 12) / 8 = 9 bytes. The
    // other 4 are frame rate and frame count.
    return SplitTags(body, static_cast<size_t>((4 * (body[0] >> 3) + 12) / 8 + 4));
}

// The tags of a sprite body as codes, a sprite's own tags in brackets after it:
// "39[12,0],0" for a sprite holding a DOACTION.
std::string Outline(const Bytes& sprite)
{
    std::string out;
    // Two bytes of id and two of frame count come first in a sprite body, so its tags begin at 4.
    for (const SwfTag& tag : SplitTags(sprite, 4)) {
        out += (out.empty() ? "" : ",") + std::to_string(tag.code);
        if (tag.code == kTagDefineSprite)
            out += "[" + Outline(tag.body) + "]";
    }
    return out;
}

std::vector<Tagcode> CodesOf(const std::vector<SwfTag>& tags)
{
    std::vector<Tagcode> codes;
    for (auto& t : tags)
        codes.push_back(t.code);
    return codes;
}

} // namespace

TEST(Strip, DropsScriptTagsAndWritesACompressedFile)
{
    SwfOptions options;
    options.version = 5;
    Bytes input = BuildSwf({ SquareShapeTag(1), DoActionTag(), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() }, options);
    Stripped s = StripBytes(input);
    EXPECT_EQ(s.counted, 1);
    EXPECT_EQ(s.written, 1);
    ASSERT_GT(s.file.size(), 8u);
    // The version goes from 5 to 6, the lowest that allows a zlib-compressed SWF.
    EXPECT_EQ(Bytes(s.file.begin(), s.file.begin() + 4), (Bytes { 'C', 'W', 'S', 6 }));
    Bytes body = InflatedBody(s.file);
    EXPECT_EQ(LE32(s.file, 4), 8 + body.size());
    EXPECT_EQ(body, SwfBody({ SquareShapeTag(1), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() }));
    // A newer version is kept.
    options.version = 11;
    Stripped newer = StripBytes(BuildSwf({ DoActionTag(), EndTag() }, options));
    EXPECT_EQ(newer.file[3], 11);
}

struct InputCase {
    const char* name;
    Compression compression;
};

class StripInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(StripInputTest, EveryInputComesOutZlibCompressed)
{
    SwfOptions options;
    options.compression = GetParam().compression;
    std::vector<SwfTag> kept = { SquareShapeTag(1), SwfTag { 77, Bytes(20000, 'm') }, ShowFrameTag(), EndTag() };
    std::vector<SwfTag> tags = kept;
    // The second index counts the first insert, giving shape, 82, 77, 76, ShowFrame, End. A
    // removed tag thus stands on both sides of the 20000-byte one.
    tags.insert(tags.begin() + 1, SwfTag { 82, Bytes(100, 0xAB) });
    tags.insert(tags.begin() + 3, SwfTag { 76, Bytes(10, 0xCD) });
    Stripped s = StripBytes(BuildSwf(tags, options));
    EXPECT_EQ(s.written, 2);
    EXPECT_EQ(s.file[0], 'C');
    EXPECT_EQ(InflatedBody(s.file), SwfBody(kept));
}

INSTANTIATE_TEST_SUITE_P(Inputs, StripInputTest, ::testing::Values(
    InputCase { "FWS", Compression::None }, InputCase { "CWS", Compression::Zlib }, InputCase { "ZWS", Compression::Lzma }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Strip, KeepsLongHeadersAndDropsBytesAfterEnd)
{
    SwfOptions options;
    options.trailing = Bytes(500, 0x99);
    // Ten bytes would fit a short header, but the third field asks for the long form. A kept tag
    // must come out with its header as it was, not in the shortest form.
    SwfTag longShort { 77, Bytes(10, 'x'), true };
    Stripped s = StripBytes(BuildSwf({ longShort, DoActionTag(), EndTag() }, options));
    Bytes body = InflatedBody(s.file);
    EXPECT_EQ(body, SwfBody({ longShort, EndTag() }));
    EXPECT_EQ(LE32(s.file, 4), 8 + body.size());
}

TEST(Strip, RemovesScriptsInsideSpritesButtonsAndClipActions)
{
    // A sprite holding a DOACTION and a placement with clip actions.
    BitWriter clip;
    clip.U8(0x86).U16(1).U16(2).Matrix(0, 0); // clip actions, matrix, character
    Bytes clipActions = { 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x07, 0, 0, 0, 0, 0 };
    clip.Raw(clipActions);
    SwfTag sprite = SpriteTag(3, { SwfTag { kTagPlaceObject2, clip.bytes() }, DoActionTag(), ShowFrameTag(), EndTag() });
    // A DefineButton with one action, and a DefineButton2 with condition actions.
    BitWriter b1;
    b1.U16(4).U8(0x0F).U16(2).U16(1).Matrix(0, 0).U8(0).U8(0x07).U8(0);
    BitWriter b2;
    b2.U16(5).U8(0).U16(9).U8(0x01).U16(2).U16(1).Matrix(0, 0).U(1, 0).U(1, 0).U(4, 0).Align().U8(0);
    b2.U16(0).U8(0x08).U8(0).U8(0x07).U8(0);
    Bytes input = BuildSwf({ sprite, SwfTag { kTagDefineButton, b1.bytes() }, SwfTag { kTagDefineButton2, b2.bytes() },
        ShowFrameTag(), EndTag() });
    Stripped s = StripBytes(input);
    EXPECT_EQ(s.counted, 4); // the nested DOACTION, the clip actions, and both buttons' actions
    EXPECT_EQ(s.written, 4);

    Bytes out = s.file;
    std::vector<SwfTag> tags = TagsOf(out);
    ASSERT_EQ(CodesOf(tags), (std::vector<Tagcode> { kTagDefineSprite, kTagDefineButton, kTagDefineButton2, 1, 0 }));
    BitWriter placeWithout;
    // This is 0x86 without its top bit: dropping the clip actions must also clear the flag that
    // announces them, or a reader would look for them after the matrix.
    placeWithout.U8(0x06).U16(1).U16(2).Matrix(0, 0);
    EXPECT_EQ(tags[0].body, SpriteTag(3, { SwfTag { kTagPlaceObject2, placeWithout.bytes() }, ShowFrameTag(), EndTag() }).body);
    Bytes b1Without = b1.bytes();
    // The last two bytes are the action and the zero that ends the action list. The list stays but
    // is empty, so one zero is put back.
    b1Without.resize(b1Without.size() - 2);
    b1Without.push_back(0);
    EXPECT_EQ(tags[1].body, b1Without);
    Bytes b2Without = b2.bytes();
    // Bytes 3 and 4 hold the offset of the condition actions, counted from byte 3 itself. The body
    // is cut at 3 + 9 and the offset set to 0, which says that there are none.
    b2Without.resize(3 + 9);
    b2Without[3] = b2Without[4] = 0;
    EXPECT_EQ(tags[2].body, b2Without);
    EXPECT_EQ(LE32(out, 4), 8 + InflatedBody(out).size());

    // Stripped once, nothing is left to count.
    xvg::InputMemoryStream again(out.data(), out.size());
    EXPECT_EQ(Strip(&again, nullptr, kScriptTagcodes), 0);
    // Without DOACTION listed, actions of buttons and placements stay.
    xvg::InputMemoryStream other(input.data(), input.size());
    EXPECT_EQ(Strip(&other, nullptr, { 82 }), 0);
}

// Sprites nested `levels` deep, each holding a DOACTION; the innermost also shows a frame.
SwfTag NestedSprites(int levels)
{
    // Ids equal the level, with 1 outermost. The chain is built from the inside out in a loop, so
    // 3000 levels need no deep recursion here either.
    SwfTag sprite = SpriteTag(uint16_t(levels), { DoActionTag(), ShowFrameTag(), EndTag() });
    for (int level = levels - 1; level >= 1; --level)
        sprite = SpriteTag(uint16_t(level), { DoActionTag(), sprite, EndTag() });
    return sprite;
}

// The outline NestedSprites(levels) has once its scripts are gone.
std::string NestedOutline(int levels)
{
    std::string expected = "1,0";
    // The loop stops at 2 because Outline is given the outermost sprite's body, not its tag. For 3
    // levels the string grows from "1,0" to "39[1,0],0" to "39[39[1,0],0],0".
    for (int level = levels; level >= 2; --level)
        expected = "39[" + expected + "],0";
    return expected;
}

TEST(Strip, KeepsEveryOtherTagOfSpritesAtAnyDepth)
{
    // Nine levels is one past what the parser itself reads; the long chain would exhaust the
    // stack of a walk that called itself per level.
    for (int levels : { DEFINESPRITE::kMaxNesting + 1, 3000 }) {
        SCOPED_TRACE(levels);
        Bytes input = BuildSwf({ DoActionTag(), NestedSprites(levels), ShowFrameTag(), EndTag() });
        StripCounts counts;
        xvg::InputMemoryStream in(input.data(), input.size());
        VectorWriter out;
        ASSERT_EQ(Strip(&in, &out, kScriptTagcodes, &counts), 1 + levels);
        EXPECT_EQ(counts.tags, 1 + levels);
        std::vector<SwfTag> tags = TagsOf(out.data);
        ASSERT_EQ(CodesOf(tags), (std::vector<Tagcode> { kTagDefineSprite, 1, 0 }));
        // Outline calls itself for each level, so the long chain is left to the length check and
        // the second pass below.
        if (levels < 100) {
            EXPECT_EQ(Outline(tags[0].body), NestedOutline(levels));
        }
        EXPECT_EQ(LE32(out.data, 4), 8 + InflatedBody(out.data).size());
        xvg::InputMemoryStream again(out.data.data(), out.data.size());
        EXPECT_EQ(Strip(&again, nullptr, kScriptTagcodes), 0);
    }
}

TEST(Strip, EmptiesSpritesItCannotSplitAndStripsTheRest)
{
    // A sprite whose one tag claims more than it holds, at the top and inside another sprite.
    SwfTag broken = SpriteTag(40, { SwfTag { 77, Bytes(10, 'x') }, EndTag() });
    // body[4] is the low byte of the first tag's header, after id and frame count. Its top two
    // bits belong to the code and are kept, so 0x4A becomes 0x7E. 62 is the greatest short length,
    // as 63 would announce a long header. The change has to come before `holder` copies the
    // sprite.
    broken.body[4] = uint8_t((broken.body[4] & 0xC0) | 62); // claims 62 bytes where 10 stand
    SwfTag holder = SpriteTag(41, { DoActionTag(), broken, ShowFrameTag(), EndTag() });
    Bytes input = BuildSwf({ DoActionTag(), NestedSprites(3), broken, holder, ShowFrameTag(), EndTag() });
    StripCounts counts;
    xvg::InputMemoryStream in(input.data(), input.size());
    VectorWriter out;
    // The top DOACTION, three in the nested sprites, the broken sprite, and in `holder` its
    // DOACTION and its copy of the broken sprite.
    ASSERT_EQ(Strip(&in, &out, kScriptTagcodes, &counts), 1 + 3 + 1 + 2);
    EXPECT_EQ(counts.tags, 1 + 3 + 1 + 2); // the DOACTIONs, and each emptied sprite once
    EXPECT_EQ(counts.actionBlocks, 0);

    std::vector<SwfTag> tags = TagsOf(out.data);
    ASSERT_EQ(CodesOf(tags), (std::vector<Tagcode> { kTagDefineSprite, kTagDefineSprite, kTagDefineSprite, 1, 0 }));
    EXPECT_EQ(Outline(tags[0].body), NestedOutline(3));
    // An emptied sprite keeps its id and an End tag, so placements of it still find a definition.
    EXPECT_EQ(tags[1].body, SpriteTag(40, { EndTag() }).body);
    EXPECT_EQ(tags[2].body, SpriteTag(41, { SpriteTag(40, { EndTag() }), ShowFrameTag(), EndTag() }).body);
    xvg::InputMemoryStream again(out.data.data(), out.data.size());
    EXPECT_EQ(Strip(&again, nullptr, kScriptTagcodes), 0);
}

struct FailureCase {
    const char* name;
    Bytes input;
    long refuseAfter;
    int expected;
};

class StripFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StripFailureTest, StopsAtTheFirstFailure)
{
    auto& c = GetParam();
    xvg::InputMemoryStream in(c.input.data(), c.input.size());
    VectorWriter out;
    out.refuseAfter = c.refuseAfter;
    EXPECT_EQ(Strip(&in, &out, kScriptTagcodes), c.expected);
}

Bytes Noise(size_t n)
{
    Bytes data(n);
    // A fixed seed gives the same bytes on each run. They hardly compress, which the 9000-byte
    // limit relies on: 100000 equal bytes would deflate to far less and the refusal would not
    // come.
    uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

Bytes CutInATag()
{
    Bytes file = BuildSwf({ SquareShapeTag(1), SwfTag { 77, Bytes(300, 'x') }, EndTag() });
    // In an uncompressed file the last 150 bytes are the two of the End tag and 148 of the 300
    // payload bytes, so tag 77 claims more than is there.
    file.resize(file.size() - 150);
    return file;
}

// Two bytes are too few to judge the signature and count as a failed read, while XWS is complete
// but not a SWF. Running out of input before an End tag is a failed read too. An output limit of 4
// cannot hold the 8-byte header.
INSTANTIATE_TEST_SUITE_P(Failures, StripFailureTest, ::testing::Values(
    FailureCase { "not_a_swf", Bytes { 'X', 'W', 'S', 9, 0, 0, 0, 0 }, -1, kStripNotSWF },
    FailureCase { "two_bytes", Bytes { 'F', 'W' }, -1, kStripReadFailed },
    FailureCase { "cut_in_a_tag", CutInATag(), -1, kStripReadFailed },
    FailureCase { "no_end_tag", BuildSwf({ SquareShapeTag(1) }), -1, kStripReadFailed },
    FailureCase { "header_write_refused", BuildSwf({ EndTag() }), 4, kStripWriteFailed },
    FailureCase { "body_write_refused", BuildSwf({ SwfTag { 77, Noise(100000) }, EndTag() }), 9000, kStripWriteFailed }),
    [](auto& info) { return std::string(info.param.name); });

namespace {

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the caller goes on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

kevra::Path P(const std::filesystem::path& path)
{
    return kevra::Path(kevra::NONE, path.string());
}

// The real backend with a rename that always fails: the one fault a test cannot provoke otherwise.
class NoMoveBackend final : public kevra::IFileSystemBackend {
public:
    explicit NoMoveBackend(std::unique_ptr<kevra::IFileSystemBackend> real) : m_real(std::move(real)) {}
    std::string GetAppRootPath() override { return m_real->GetAppRootPath(); }
    std::string GetResourcesPath() override { return m_real->GetResourcesPath(); }
    std::string GetAppDataDir() override { return m_real->GetAppDataDir(); }
    std::string GetDocumentsDir() override { return m_real->GetDocumentsDir(); }
    std::string GetCacheDir() override { return m_real->GetCacheDir(); }
    std::string GetTempDir() override { return m_real->GetTempDir(); }
    std::unique_ptr<kevra::File> Open(const char* path, kevra::FileMode mode) override { return m_real->Open(path, mode); }
    std::unique_ptr<kevra::File> OpenResource(const char* r, const char* p, kevra::FileMode m) override { return m_real->OpenResource(r, p, m); }
    bool Exists(const char* path) override { return m_real->Exists(path); }
    bool Mkdir(const char* path) override { return m_real->Mkdir(path); }
    bool Delete(const char* path) override { return m_real->Delete(path); }
    bool Copy(const char* from, const char* to) override { return m_real->Copy(from, to); }
    bool Move(const char*, const char*) override { return false; }
    std::vector<kevra::DirEntry> ReadDir(const char* path) override { return m_real->ReadDir(path); }
    std::unique_ptr<unsigned char[]> LoadResourceFile(const char* name, int& size) override { return m_real->LoadResourceFile(name, size); }
    int64_t GetFileSize(const char* path) override { return m_real->GetFileSize(path); }
    // Hands the real backend back. The forwarding methods must not be called after this, as m_real
    // is then null.
    std::unique_ptr<kevra::IFileSystemBackend> Release() { return std::move(m_real); }

private:
    std::unique_ptr<kevra::IFileSystemBackend> m_real;
};

} // namespace

TEST(StripTags, RewritesTheFileInPlaceAndLogsIt)
{
    ::testing::support::TempDir dir;
    Bytes input = BuildSwf({ SquareShapeTag(1), DoActionTag(), SwfTag { 59, Bytes(5, 1) }, ShowFrameTag(), EndTag() });
    WriteFile(dir / "movie.swf", input);
    LogLines log;
    EXPECT_EQ(kevra::swf::StripTags(P(dir / "movie.swf"), kScriptTagcodes), 2);
    Bytes out = ReadFile(dir / "movie.swf");
    EXPECT_EQ(out[0], 'C');
    EXPECT_EQ(InflatedBody(out), SwfBody({ SquareShapeTag(1), ShowFrameTag(), EndTag() }));
    // The new content goes to movie.tmp first and is then moved over the movie, so no temporary
    // may remain.
    EXPECT_FALSE(std::filesystem::exists(dir / "movie.tmp"));
    std::string path = (dir / "movie.swf").string();
    EXPECT_EQ(log.Messages(), (std::vector<std::string> { "Stripping tags from swf: " + path,
        "Saved swf: " + path + " (" + std::to_string(out.size()) + " bytes, 2 tags stripped)" }));
}

TEST(StripTags, LeavesFilesWithoutScriptsAlone)
{
    ::testing::support::TempDir dir;
    Bytes input = BuildSwf({ SquareShapeTag(1), ShowFrameTag(), EndTag() });
    WriteFile(dir / "plain.swf", input);
    LogLines log;
    // With nothing to remove the file is not even recompressed: it stays byte for byte as it was,
    // and nothing is logged.
    EXPECT_EQ(kevra::swf::StripTags(P(dir / "plain.swf"), kScriptTagcodes), 0);
    EXPECT_EQ(ReadFile(dir / "plain.swf"), input);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(StripTags, ReportsFilesItCannotOpenOrParse)
{
    ::testing::support::TempDir dir;
    LogLines log;
    std::string missing = (dir / "missing.swf").string();
    // A file that is not there gives 0, the same as one without scripts; the log message tells the
    // two apart.
    EXPECT_EQ(kevra::swf::StripTags(P(missing), kScriptTagcodes), 0);
    WriteFile(dir / "bad.swf", { 'G', 'I', 'F', '8', '9', 'a', 0, 0 });
    std::string bad = (dir / "bad.swf").string();
    // A file that is no SWF is deleted, not left as it was; the removal accounts for the third log
    // line.
    EXPECT_EQ(kevra::swf::StripTags(P(bad), kScriptTagcodes), -1);
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.Lines()[0], (LogLines::Line { 4, "kevra_log:default", "Could not open " + missing }));
    EXPECT_EQ(log.Lines()[1], (LogLines::Line { 4, "kevra_log:default", "Could not parse " + bad + " (code: -1)" }));
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.swf"));
}

TEST(StripTags, TemporaryFileThatCannotBeMadeRemovesTheFile)
{
    ::testing::support::TempDir dir;
    Bytes input = BuildSwf({ DoActionTag(), EndTag() });
    WriteFile(dir / "movie.swf", input);
    // A directory under the temporary's name makes opening it for writing fail.
    std::filesystem::create_directory(dir / "movie.tmp");
    LogLines log;
    // The result is 0 although the movie is gone: it says that no tags were stripped, not that the
    // file is still there.
    EXPECT_EQ(kevra::swf::StripTags(P(dir / "movie.swf"), kScriptTagcodes), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "movie.swf"));
    std::vector<std::string> messages = log.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Could not open output file " + (dir / "movie.tmp").string());
    EXPECT_EQ(messages.back(), "Removed swf that could not be stripped: " + (dir / "movie.swf").string());
}

TEST(StripTags, AFileItCannotParseIsRemovedAndActionBlocksAreCountedApart)
{
    ::testing::support::TempDir dir;
    Bytes cut = BuildSwf({ DoActionTag(), SwfTag { 77, Bytes(300, 'x') }, EndTag() });
    cut.resize(cut.size() - 150);
    WriteFile(dir / "cut.swf", cut);
    LogLines log;
    EXPECT_EQ(kevra::swf::StripTags(P(dir / "cut.swf"), kScriptTagcodes), kStripReadFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.swf"));
    EXPECT_EQ(log.Messages().back(), "Removed swf that could not be stripped: " + (dir / "cut.swf").string());

    BitWriter button;
    button.U16(4).U8(0x0F).U16(2).U16(1).Matrix(0, 0).U8(0).U8(0x07).U8(0);
    WriteFile(dir / "movie.swf", BuildSwf({ DoActionTag(), SwfTag { kTagDefineButton, button.bytes() }, EndTag() }));
    // One DOACTION and the button's action block: the result and the log line add both together.
    EXPECT_EQ(kevra::swf::StripTags(P(dir / "movie.swf"), kScriptTagcodes), 2);
    std::string path = (dir / "movie.swf").string();
    EXPECT_EQ(log.Messages().back(), "Saved swf: " + path + " (" + std::to_string(ReadFile(dir / "movie.swf").size())
            + " bytes, 2 tags stripped)") << "the count is the pass's result";
}

TEST(StripTags, AFileNamedTmpIsNotItsOwnTemporary)
{
    ::testing::support::TempDir dir;
    // For movie.swf the temporary is movie.tmp; here that name is the input itself. Opening it for
    // output would empty it before it was read, so another name must be used.
    WriteFile(dir / "movie.tmp", BuildSwf({ SquareShapeTag(1), DoActionTag(), EndTag() }));
    EXPECT_EQ(kevra::swf::StripTags(P(dir / "movie.tmp"), kScriptTagcodes), 1);
    EXPECT_EQ(InflatedBody(ReadFile(dir / "movie.tmp")), SwfBody({ SquareShapeTag(1), EndTag() }));
}

TEST(StripTags, AFailedRenameIsAFailure)
{
    ::testing::support::TempDir dir;
    Bytes input = BuildSwf({ DoActionTag(), EndTag() });
    WriteFile(dir / "movie.swf", input);
    auto& fs = kevra::FileSystem::Get();
    // Swapping in null hands over the real backend so that it can be wrapped. Until the next swap
    // no backend is installed, so nothing may use kevra's file system in between.
    auto real = fs.SwapBackend(nullptr);
    fs.SwapBackend(std::make_unique<NoMoveBackend>(std::move(real)));
    LogLines log;
    int result = kevra::swf::StripTags(P(dir / "movie.swf"), kScriptTagcodes);
    // The real backend goes back before the checks, because a failed ASSERT leaves the test at
    // once and later tests share this FileSystem. The cast holds since the backend taken out is
    // the one installed above.
    auto wrapped = fs.SwapBackend(nullptr);
    fs.SwapBackend(static_cast<NoMoveBackend*>(wrapped.get())->Release());
    EXPECT_EQ(result, kStripWriteFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "movie.swf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "movie.tmp")); // the unplaced copy goes too
    std::vector<std::string> messages = log.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Could not strip swf: " + (dir / "movie.swf").string() + " (result: -4)");
    EXPECT_EQ(messages.back(), "Removed swf that could not be stripped: " + (dir / "movie.swf").string());
}
