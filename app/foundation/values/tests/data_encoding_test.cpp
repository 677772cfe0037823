/*
 * Checks the compression, PNG and data URI helpers against fixed bytes, round trips and other
 * tools. Compressed input comes from the helpers themselves, from zlib called directly through
 * gzipOf, and from streams damaged by hand. qv_gzipInflate reads both the zlib and the gzip
 * wrapper; a refusal shows as an optional without a value, while empty input gives empty data. The
 * data URI cases share one parameterised test, where an absent expected value means a refusal.
 */
#include <app/foundation/values/data_encoding.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

// The same text in the gzip wrapper, the way another tool would write it.
Data gzipOf(std::string_view text)
{
    // Window bits of 31 are 15 for the largest window plus 16, which makes zlib write the gzip
    // wrapper instead of its own.
    z_stream stream {};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflate has to finish in one call, so the buffer must hold the whole result. The gzip header
    // and trailer take 18 bytes, and the rest of the 64 covers short texts that do not shrink.
    Data out(text.size() + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(DataEncoding, DeflatesToTheZlibForm)
{
    auto compressed = qv_zlibDeflate(bytes("abc"));
    ASSERT_TRUE(compressed);
    // Two header bytes, five bytes of deflate data and four checksum bytes make 11, so the
    // checksum sits at index 7 to 10, highest byte first.
    ASSERT_EQ(compressed->size(), 11u);
    EXPECT_EQ((*compressed)[0], 0x78);
    EXPECT_EQ((*compressed)[1], 0x9c);
    // The inner call gives the start value 1. For "abc" the sum is 0x024d0127, so index 7 holds
    // 0x02 and index 10 holds 0x27.
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>("abc"), 3);
    EXPECT_EQ((*compressed)[7], (adler >> 24) & 0xff);
    EXPECT_EQ((*compressed)[10], adler & 0xff);
    EXPECT_EQ(qv_gzipInflate(*compressed), bytes("abc"));
    // Empty input stays empty in both directions: no header is written for it, and reading it is
    // not a failure.
    EXPECT_EQ(qv_zlibDeflate({}), Data {});
    EXPECT_EQ(qv_gzipInflate({}), Data {});
}

TEST(DataEncoding, GzipDeflateWritesWhatGunzipReads)
{
    auto text = bytes(std::string(2000, 'k') + "evra");
    auto compressed = qv_gzipDeflate(text);
    ASSERT_TRUE(compressed);
    ASSERT_GE(compressed->size(), 18u);
    EXPECT_EQ((*compressed)[0], 0x1f);
    EXPECT_EQ((*compressed)[1], 0x8b);
    EXPECT_EQ(qv_gzipInflate(*compressed), text);
    EXPECT_EQ(qv_gzipDeflate({}), Data {});

    ::testing::support::TempDir dir;
    auto file = dir / "text.gz";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // gunzip opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(compressed->data()), static_cast<std::streamsize>(compressed->size()));
    // gunzip replaces text.gz with a file named text, which is why the next read drops the suffix.
    ASSERT_EQ(std::system(("gunzip " + file.string()).c_str()), 0);
    std::ifstream in(dir / "text", std::ios::binary);
    std::string unpacked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes(unpacked), text);
}

TEST(DataEncoding, InflatesLargeIncompressibleAndRepetitiveData)
{
    // A fixed seed gives the same noise on each run. Noise barely compresses, while the zeros
    // below shrink by more than 500 to 1, so the output may be about as large as the input or far
    // larger.
    std::mt19937 random(7);
    Data noise(300000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(qv_gzipInflate(*qv_zlibDeflate(noise)), noise);
    Data zeros(5'000'000, 0);
    auto compressed = qv_zlibDeflate(zeros);
    ASSERT_TRUE(compressed);
    EXPECT_LT(compressed->size(), 10000u);
    EXPECT_EQ(qv_gzipInflate(*compressed), zeros);
}

TEST(DataEncoding, InflatesGzipIncludingEveryMember)
{
    EXPECT_EQ(qv_gzipInflate(gzipOf("abc")), bytes("abc"));
    // Gzip allows several members in a row. The reader has to go on after the first trailer, or
    // only "first," would come back.
    Data twoMembers = gzipOf("first,");
    Data second = gzipOf("second");
    twoMembers.insert(twoMembers.end(), second.begin(), second.end());
    EXPECT_EQ(qv_gzipInflate(twoMembers), bytes("first,second"));
}

TEST(DataEncoding, RefusesTruncatedCorruptAndOversizedStreams)
{
    auto compressed = *qv_zlibDeflate(bytes(std::string(1000, 'x') + "end"));
    // One of the four checksum bytes remains, so the text itself is complete and only the
    // unfinished end gives the cut away.
    Data cut(compressed.begin(), compressed.end() - 3);
    EXPECT_FALSE(qv_gzipInflate(cut)) << "cut before the checksum";
    Data half(compressed.begin(), compressed.begin() + 5);
    EXPECT_FALSE(qv_gzipInflate(half));
    Data corrupt = compressed;
    corrupt[corrupt.size() - 1] ^= 0xff;
    EXPECT_FALSE(qv_gzipInflate(corrupt)) << "checksum mismatch";
    EXPECT_FALSE(qv_gzipInflate(bytes("not compressed at all")));

    Data bomb(10'000'000, 0);
    auto small = *qv_zlibDeflate(bomb);
    EXPECT_FALSE(qv_gzipInflate(small, 1'000'000)) << "output beyond the limit";
    EXPECT_EQ(qv_gzipInflate(small, 10'000'000), bomb) << "exactly at the limit";

    Data trailing = *qv_zlibDeflate(bytes("abc"));
    trailing.push_back('!');
    EXPECT_EQ(qv_gzipInflate(trailing), bytes("abc")) << "bytes after a zlib stream are ignored";
}

TEST(DataEncoding, PNGCompletenessLooksAtBothEnds)
{
    Data png { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    EXPECT_TRUE(qv_isValidPNG(png));
    Data truncated(png.begin(), png.end() - 1);
    EXPECT_FALSE(qv_isValidPNG(truncated));
    EXPECT_FALSE(qv_isValidPNG(Data(png.begin(), png.begin() + 11)));
    // The first four and the last eight bytes of the image above, joined. They pass, so the bytes
    // between those two ends are not required.
    Data twelve { 0x89, 0x50, 0x4e, 0x47, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    EXPECT_TRUE(qv_isValidPNG(twelve));
}

struct DataURICase {
    const char* name;
    std::optional<std::string> uri;
    std::optional<Data> expected;
};

class DataURITest : public ::testing::TestWithParam<DataURICase> {};

TEST_P(DataURITest, DecodesThePayload)
{
    const auto& uri = GetParam().uri;
    // Both branches of the conditional need one type, hence the explicit optional. The view points
    // into the test parameter, which outlives the call.
    EXPECT_EQ(qv_dataWithDataURIString(uri ? std::optional<std::string_view>(*uri) : std::nullopt), GetParam().expected);
}

// The charset decides the resulting bytes, not how the escapes are read. %C3%A9 is taken as the
// UTF-8 form of one accented letter and then encoded: UTF-8 keeps 0xc3 0xa9, ISO-8859-1 gives the
// single byte 0xe9, and without a charset the letter has no ASCII form and the URI is refused.
INSTANTIATE_TEST_SUITE_P(DataEncoding, DataURITest, ::testing::Values(
    DataURICase { "base64", "data:image/png;base64,AAEC", Data { 0, 1, 2 } },
    DataURICase { "base64_with_line_breaks", " \n data:;base64,AA\nEC", Data { 0, 1, 2 } },
    DataURICase { "capitals_no_header", "DATA:,A%20B", Data { 'A', ' ', 'B' } },
    DataURICase { "utf8_charset", "data:text/plain;charset=utf-8,%C3%A9", Data { 0xc3, 0xa9 } },
    DataURICase { "latin1_charset", "data:text/plain;charset=ISO-8859-1,%C3%A9", Data { 0xe9 } },
    DataURICase { "ascii_refuses_accent", "data:,%C3%A9", std::nullopt },
    DataURICase { "bad_escape", "data:,%zz", std::nullopt },
    DataURICase { "unknown_charset", "data:text/plain;charset=no-such-set,a", std::nullopt },
    DataURICase { "no_comma", "data:text/plain", std::nullopt },
    DataURICase { "other_scheme", "http://x/,a", std::nullopt },
    DataURICase { "none", std::nullopt, std::nullopt }),
    [](auto& info) { return std::string(info.param.name); });

TEST(DataEncoding, WritesDataURIs)
{
    EXPECT_EQ(qv_dataURIStringWithMIMEType(Data { 0, 1, 2 }, std::nullopt), "data:;base64,AAEC");
    EXPECT_EQ(qv_dataURIStringWithMIMEType(Data { 'h', 'i' }, "text/plain"), "data:text/plain;base64,aGk=");
}

} // namespace
