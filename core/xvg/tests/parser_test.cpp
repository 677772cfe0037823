/*
 * Tests for SWFParser on files built in memory: header fields, tag positions and lengths, the end
 * of the data, and input that is short or overstates its size. Each test wraps the bytes in a
 * memory stream, constructs the parser, which reads the header at once, and then pulls tags with
 * ReadNextTag. A tag body may be left unread, because the next call skips to where the following
 * tag starts.
 */
#include "swf_writer.h"

#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/bitmap_tags.h>
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/swf_parser.h>
#include <xvg/swf/swf_stream.h>

#include <gtest/gtest.h>

using namespace xvg;
using namespace xvg::swf;
using namespace xvg::testing;

namespace {

// Three parallel lists with one entry per tag, including the End that stops the walk.
struct Parsed {
    std::vector<Tagcode> codes;
    std::vector<uint32_t> positions;
    std::vector<uint32_t> lengths;
};

Parsed ParseAll(const Bytes& file)
{
    InputMemoryStream source(file.data(), file.size());
    SWFParser parser(&source, nullptr);
    Parsed parsed;
    // Bounds the walk, so a parser that never yields End makes the test fail instead of hang.
    for (int guard = 0; guard < 1000; ++guard) {
        TagStream tag = parser.ReadNextTag();
        parsed.codes.push_back(tag.tag->code);
        parsed.positions.push_back(tag.tag->position);
        parsed.lengths.push_back(tag.tag->length);
        if (tag.tag->code == kTagEnd)
            break;
    }
    return parsed;
}

struct FormatCase {
    const char* name;
    Compression compression;
    uint8_t format;
    // 8 for an uncompressed file, whose positions include the signature, version and length, and 0
    // for compressed ones, whose positions start in the unpacked body.
    uint32_t bodyOffset; // where positions count from
};

class ParserFormatTest : public ::testing::TestWithParam<FormatCase> {};

} // namespace

TEST_P(ParserFormatTest, ReadsHeaderAndTagsOfEachSignature)
{
    auto& c = GetParam();
    SwfOptions options;
    options.compression = c.compression;
    options.version = 9;
    options.frameCount = 3;
    // Fixed point with 8 fraction bits: 0x18 is 24 and 0x80 is half, hence the 24.5 expected
    // below.
    options.frameRate = 0x1880;
    std::vector<SwfTag> tags = { SquareShapeTag(1), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() };
    Bytes file = BuildSwf(tags, options);
    Bytes body = SwfBody(tags, options);

    InputMemoryStream source(file.data(), file.size());
    SWFParser parser(&source, nullptr);
    ASSERT_TRUE(parser.IsSupportedFormat());
    EXPECT_EQ(parser.GetFormat(), c.format);
    EXPECT_EQ(parser.GetVersion(), 9);
    // The stated length is that of the unpacked file, so it is the same for all three signatures.
    EXPECT_EQ(parser.GetFileLength(), 8 + body.size());
    EXPECT_EQ(parser.GetHeader().frame_size.xmax.Raw(), 11000);
    EXPECT_EQ(parser.GetHeader().frame_size.ymax.Raw(), 8000);
    EXPECT_FLOAT_EQ(parser.GetHeader().frame_rate.ToFloat(), 24.5f);
    EXPECT_EQ(parser.GetHeader().frame_count, 3);

    // Frame rectangle (9 bytes for these sizes) and rate and count precede the first tag.
    uint32_t first = c.bodyOffset + 13;
    TagStream shape = parser.ReadNextTag();
    EXPECT_EQ(shape.tag->code, kTagDefineShape);
    // A tag's position is where its body starts, so the 2-byte short header is added to the offset
    // of the tag itself.
    EXPECT_EQ(shape.tag->position, first + 2);
    EXPECT_NE(dynamic_cast<DEFINESHAPE*>(shape.tag.get()), nullptr);
    TagStream place = parser.ReadNextTag();
    EXPECT_EQ(place.tag->code, kTagPlaceObject2);
    // The shape's fields were not read to the end, yet the next tag is found from the end of the
    // shape's body.
    EXPECT_EQ(place.tag->position, shape.tag->TagEndPosition() + 2);
    EXPECT_EQ(parser.ReadNextTag().tag->code, kTagShowFrame);
    EXPECT_EQ(parser.ReadNextTag().tag->code, kTagEnd);
    // Data that runs out reads as END tags from here on.
    EXPECT_EQ(parser.ReadNextTag().tag->code, kTagEnd);
}

INSTANTIATE_TEST_SUITE_P(Signatures, ParserFormatTest, ::testing::Values(
    FormatCase { "FWS", Compression::None, SWFParser::kUncompressed, 8 },
    FormatCase { "CWS", Compression::Zlib, SWFParser::kZlib, 0 },
    FormatCase { "ZWS", Compression::Lzma, SWFParser::kLzma, 0 }),
    [](auto& info) { return std::string(info.param.name); });

TEST(SWFParser, EofComesWithTheStatedLength)
{
    // 21 bytes of header, then one tag of 6 + 973 bytes: exactly 1000.
    Bytes file = BuildSwf({ SwfTag { 77, Bytes(973, 'x') } });
    ASSERT_EQ(file.size(), 1000u);
    InputMemoryStream source(file.data(), file.size());
    SWFParser parser(&source, nullptr);
    EXPECT_EQ(parser.GetFileLength(), 1000u);
    EXPECT_FALSE(parser.Eof());
    TagStream tag = parser.ReadNextTag();
    EXPECT_EQ(tag.tag->code, 77);
    // Reading the tag header is not enough to reach the end. The 973 body bytes still count as
    // unread until Flush consumes them.
    EXPECT_FALSE(parser.Eof());
    tag.Flush();
    EXPECT_TRUE(parser.Eof());
}

TEST(SWFParser, UnrecognisedOrShortFilesAreNotSupported)
{
    const Bytes gif = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0 };
    const Bytes tiny = { 'F', 'W' };
    for (const Bytes* file : { &gif, &tiny }) {
        InputMemoryStream source(file->data(), file->size());
        SWFParser parser(&source, nullptr);
        EXPECT_FALSE(parser.IsSupportedFormat());
        EXPECT_EQ(parser.GetFormat(), SWFParser::kNotSWF);
        EXPECT_EQ(parser.GetFileLength(), 0u);
        // The source is left at its end even when the signature is refused: at 10 for the first
        // file and at 2 for the second.
        EXPECT_EQ(source.Tell(), static_cast<int32_t>(file->size()));
    }
}

TEST(SWFParser, ZeroLengthSkipsTheHeaderAndIsAtItsEnd)
{
    SwfOptions options;
    options.compression = Compression::Zlib;
    options.length = 0;
    Bytes file = BuildSwf({ ShowFrameTag() }, options);
    InputMemoryStream source(file.data(), file.size());
    SWFParser parser(&source, nullptr);
    EXPECT_TRUE(parser.IsSupportedFormat());
    // The header stays at its defaults although the file contains one, because a stated length of
    // 0 leaves nothing to read.
    EXPECT_EQ(parser.GetHeader().frame_count, 0);
    EXPECT_TRUE(parser.Eof());
}

TEST(SWFParser, LongTagHeaderAndSkippedBodies)
{
    // A DOACTION (a plain tag), a shape whose records nobody reads, a long-form tag 16 of 300
    // bytes (header 0x043F), then a ShowFrame: each tag still starts where the last one ended.
    Bytes file = BuildSwf({ DoActionTag(Bytes(40, 0x07)), SquareShapeTag(3), SwfTag { 16, Bytes(300, 0xEE) }, ShowFrameTag() });
    Parsed parsed = ParseAll(file);
    ASSERT_GE(parsed.codes.size(), 4u);
    EXPECT_EQ(parsed.codes[0], kTagDoAction);
    EXPECT_EQ(parsed.codes[1], kTagDefineShape);
    EXPECT_EQ(parsed.codes[2], 16);
    EXPECT_EQ(parsed.lengths[2], 300u);
    // A long-form header takes 6 bytes: 2 for code and marker, then 4 for the length. The
    // ShowFrame after it is back to 2.
    EXPECT_EQ(parsed.positions[2], parsed.positions[1] + parsed.lengths[1] + 6);
    EXPECT_EQ(parsed.codes[3], kTagShowFrame);
    EXPECT_EQ(parsed.positions[3], parsed.positions[2] + 300 + 2);
}

TEST(SWFParser, EmptyTagReadsNothingOfTheNextTag)
{
    // A PlaceObject2 of length 0 must not take the following ShowFrame as its fields.
    Bytes file = BuildSwf({ SwfTag { kTagPlaceObject2, {} }, ShowFrameTag(), EndTag() });
    InputMemoryStream source(file.data(), file.size());
    SWFParser parser(&source, nullptr);
    TagStream place = parser.ReadNextTag();
    auto* p = dynamic_cast<PLACEOBJECT*>(place.tag.get());
    ASSERT_NE(p, nullptr);
    // With an empty body the fields keep their zero defaults.
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(p->depth, 0);
    EXPECT_EQ(parser.ReadNextTag().tag->code, kTagShowFrame);
}

TEST(SWFParser, ClaimedLengthsAllocateOnlyWhatTheDataHolds)
{
    // A lossless bitmap claiming 4 GiB in a file of a few dozen bytes.
    BitWriter w;
    // A length field of 63 marks the long form, so the real length is the 32-bit value that
    // follows.
    w.U16(static_cast<uint16_t>(kTagDefineBitsLossless << 6 | 63)).U32(0xFFFFFFF0u);
    w.U16(1).U8(5).U16(100).U16(100).Raw(Bytes(10, 0x55));
    SwfOptions options;
    // Appended as raw bytes, since the claimed length does not match the body that is really
    // there.
    options.trailing = w.bytes();
    Bytes file = BuildSwf({}, options);
    InputMemoryStream source(file.data(), file.size());
    SWFParser parser(&source, nullptr);
    TagStream tag = parser.ReadNextTag();
    auto* bitmap = dynamic_cast<DEFINEBITSLOSSLESS*>(tag.tag.get());
    ASSERT_NE(bitmap, nullptr);
    // Seven bytes of fields come first (id, format, width, height), and the bitmap is the 10 bytes
    // left in the file.
    EXPECT_EQ(bitmap->ReadBitmap(tag.stream.get()), Bytes(10, 0x55));
    // The body starts at offset 27, and 27 + 0xFFFFFFF0 does not fit in 32 bits. A wrapped sum
    // would be 11, which points back into the header.
    EXPECT_EQ(tag.tag->TagEndPosition(), UINT32_MAX); // saturated, never wrapped
    EXPECT_EQ(parser.ReadNextTag().tag->code, kTagEnd);
}

// A code inside the known range can lack a name too: 27 gives "?" just like 200.
TEST(TagString, NamesTheCodes)
{
    EXPECT_STREQ(TagString(27), "?");
    EXPECT_STREQ(TagString(200), "?");
    EXPECT_STREQ(TagString(9), "SETBACKGROUND");
    EXPECT_STREQ(TagString(0), "END");
    EXPECT_STREQ(TagString(93), "ENABLETELEMETRY");
    EXPECT_STREQ(TagString(86), "DEFINESCENEANDFRAMELABELDATA");
}
