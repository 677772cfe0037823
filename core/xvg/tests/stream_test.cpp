/*
 * Exercises the stream readers and writers in stacks: a source over a byte vector, a
 * BufferedStreamReader on it, and a ZStreamReader or LzmaStreamReader on top. Each layer is built
 * from a pointer to the one below, so the objects are declared bottom up and destroyed top down.
 * Expected bytes come from Pattern, and ReadAll drains a reader until a read returns zero or less.
 * On the writing side VectorWriter collects the output and can be told to refuse it.
 */
#include "swf_writer.h"

#include <xvg/stream/buffered_stream_reader.h>
#include <xvg/stream/input_memory_stream.h>
#include <xvg/stream/lzma_stream_reader.h>
#include <xvg/stream/sub_stream.h>
#include <xvg/stream/z_stream_reader.h>
#include <xvg/stream/z_stream_writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

using namespace xvg;
using xvg::testing::Bytes;

namespace {

// A source that hands out at most `step` bytes per read and counts its calls.
class TrickleReader final : public IStreamReader {
public:
    TrickleReader(Bytes data, int step) : m_data(std::move(data)), m_step(step) {}
    int32_t Tell() override { return static_cast<int32_t>(m_pos); }
    int Read(void* dst, int count) override
    {
        ++calls;
        // The smallest of request, step and remaining bytes wins: with step 3000, a request for
        // 8192 gets 3000. A null destination skips, so the position moves although nothing is
        // copied.
        int n = std::min({ count, m_step, static_cast<int>(m_data.size() - m_pos) });
        if (dst && n > 0)
            std::memcpy(dst, m_data.data() + m_pos, static_cast<size_t>(n));
        m_pos += static_cast<size_t>(n);
        return n;
    }
    int calls = 0;

private:
    Bytes m_data;
    int m_step;
    size_t m_pos = 0;
};

// An append-only sink: Seek reports failure, and Write takes the whole block or, while `refuse` is
// set, none of it.
class VectorWriter final : public IStreamWriter {
public:
    int32_t Seek(int) override { return -1; }
    int Write(const void* src, int count) override
    {
        if (refuse)
            return 0;
        auto* p = static_cast<const uint8_t*>(src);
        data.insert(data.end(), p, p + count);
        return count;
    }
    Bytes data;
    bool refuse = false;
};

Bytes Pattern(size_t n)
{
    Bytes data(n);
    // i * 7 alone would repeat after 256 bytes; the i / 251 term shifts later stretches, so data
    // that lands in the wrong place shows. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return data;
}

Bytes ReadAll(IStreamReader& reader)
{
    Bytes out;
    uint8_t chunk[1000];
    int got;
    // A zero ends the loop, so a reader that returned 0 before its data was used up would give a
    // short result and fail the comparison with the input.
    while ((got = reader.Read(chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    return out;
}

} // namespace

TEST(BufferedStreamReader, ReadOfNothingLeavesTheSourceAlone)
{
    TrickleReader source(Pattern(100), 100);
    BufferedStreamReader reader(&source);
    uint8_t b;
    EXPECT_EQ(reader.Read(&b, 0), 0);
    EXPECT_EQ(reader.Read(&b, -4), 0);
    // Zero calls also shows that building the reader does not read ahead.
    EXPECT_EQ(source.calls, 0);
}

TEST(BufferedStreamReader, ReadsAcrossRefillsAndReportsTheEnd)
{
    Bytes data = Pattern(10000);
    TrickleReader source(data, 3000);
    BufferedStreamReader reader(&source);
    uint8_t first[5000];
    ASSERT_EQ(reader.Read(first, 5000), 5000);
    EXPECT_EQ(reader.Read(nullptr, 4000), 4000); // a skip
    uint8_t last[2000];
    // 5000 read and 4000 skipped leave 1000 of the 10000 bytes, so this request comes back short.
    EXPECT_EQ(reader.Read(last, 2000), 1000);
    EXPECT_EQ(reader.Tell(), 10000);
    EXPECT_EQ(reader.Read(last, 1), 0);
    EXPECT_EQ(0, std::memcmp(first, data.data(), 5000));
    EXPECT_EQ(0, std::memcmp(last, data.data() + 9000, 1000));
}

TEST(InputMemoryStream, ShortReadZeroFillsTheWholeRequest)
{
    const uint8_t data[3] = { 1, 2, 3 };
    InputMemoryStream stream(data, 3);
    // Filled with 9 so that zeros written past the three real bytes can be told from untouched
    // memory.
    uint8_t out[5] = { 9, 9, 9, 9, 9 };
    EXPECT_EQ(stream.Read(out, 5), 3);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes { 1, 2, 3, 0, 0 }));
    EXPECT_EQ(stream.Tell(), 3);
    EXPECT_EQ(stream.Read(out, 2), 0);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes { 0, 0 }));
}

TEST(SubStream, LimitsTheBytesButReportsTheInnerPosition)
{
    Bytes data = Pattern(50);
    InputMemoryStream inner(data.data(), data.size());
    uint8_t skip[20];
    inner.Read(skip, 20);
    // The window opens where the inner stream stands, at 20, so its ten bytes end at 30 and the
    // second request for 8 gets 2.
    SubStream window(&inner, 10);
    uint8_t out[8];
    EXPECT_EQ(window.Read(out, 8), 8);
    EXPECT_EQ(window.Tell(), 28);
    EXPECT_EQ(window.Read(out, 8), 2);
    EXPECT_EQ(window.Read(out, 8), 0);
    EXPECT_EQ(window.Tell(), 30);

    // A limit of 0 means no limit to the constructor, while Exact takes it literally. The inner
    // stream stands at 30 of 50 here, so the unlimited window can give its 8 bytes.
    SubStream empty = SubStream::Exact(&inner, 0);
    EXPECT_EQ(empty.Read(out, 8), 0);
    SubStream unlimited(&inner, 0);
    EXPECT_EQ(unlimited.Read(out, 8), 8);
}

// The decompressors see their input one byte per refill, so zlib and LZMA often consume a
// whole refill without producing output: that must not read as the end of the data.
struct DecompressCase {
    const char* name;
    int inputStep;
    size_t size;
};

class ZStreamReaderTest : public ::testing::TestWithParam<DecompressCase> {};

TEST_P(ZStreamReaderTest, InflatesWhateverTheInputRefillSize)
{
    Bytes plain = Pattern(GetParam().size);
    Bytes file = { 'H', 'E', 'A', 'D' };
    Bytes packed = xvg::testing::Deflate(plain);
    file.insert(file.end(), packed.begin(), packed.end());
    TrickleReader source(file, GetParam().inputStep);
    BufferedStreamReader buffered(&source);
    uint8_t head[4];
    // Reading the header through the buffer may already pull compressed bytes into it, so the
    // inflater has to be built on `buffered`; on `source` it would miss them.
    ASSERT_EQ(buffered.Read(head, 4), 4);
    ZStreamReader z(&buffered);
    EXPECT_EQ(z.GetInputStream(), &buffered);
    EXPECT_EQ(ReadAll(z), plain);
}

class LzmaStreamReaderTest : public ::testing::TestWithParam<DecompressCase> {};

TEST_P(LzmaStreamReaderTest, DecodesWhateverTheInputRefillSize)
{
    Bytes plain = Pattern(GetParam().size);
    uint8_t props[5];
    Bytes packed = xvg::testing::LzmaCompress(plain, props);
    // Nothing reads these four bytes before the LZMA reader is built, so it must pass them itself
    // to reach the five property bytes.
    Bytes file = { 0, 0, 0, 0 };
    file.insert(file.end(), props, props + 5);
    file.insert(file.end(), packed.begin(), packed.end());
    TrickleReader source(file, GetParam().inputStep);
    BufferedStreamReader buffered(&source);
    LzmaStreamReader lzma(&buffered, plain.size());
    EXPECT_EQ(ReadAll(lzma), plain);
}

const DecompressCase kDecompressCases[] = {
    { "whole_buffers", 8192, 100000 },
    { "one_byte_refills", 1, 30000 },
    { "odd_refills", 77, 50000 },
};
INSTANTIATE_TEST_SUITE_P(Refills, ZStreamReaderTest, ::testing::ValuesIn(kDecompressCases), [](auto& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Refills, LzmaStreamReaderTest, ::testing::ValuesIn(kDecompressCases), [](auto& i) { return std::string(i.param.name); });

TEST(ZStreamReader, TruncatedDataYieldsWhatWasDecodedThenTheEnd)
{
    Bytes plain = Pattern(200000);
    Bytes packed = xvg::testing::Deflate(plain);
    packed.resize(packed.size() / 2);
    InputMemoryStream source(packed.data(), packed.size());
    BufferedStreamReader buffered(&source);
    ZStreamReader z(&buffered);
    Bytes got = ReadAll(z);
    ASSERT_GT(got.size(), 0u);
    ASSERT_LT(got.size(), plain.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
    uint8_t b;
    EXPECT_EQ(z.Read(&b, 1), 0);
}

TEST(ZStreamReader, GarbageReadsAsTheEnd)
{
    // zlib needs 8 in the low four bits of the first byte; 0xAB has 11 there, so inflating fails
    // at the header, before any output.
    Bytes garbage(100, 0xAB);
    InputMemoryStream source(garbage.data(), garbage.size());
    BufferedStreamReader buffered(&source);
    ZStreamReader z(&buffered);
    EXPECT_TRUE(ReadAll(z).empty());
}

// `expected` is the smaller of `claimed` and `uncompressed`, capped at kMaxDictionarySize; an
// `uncompressed` of 0 sets no bound.
struct DictionaryCase {
    const char* name;
    uint32_t claimed;
    uint64_t uncompressed;
    uint32_t expected;
};

class LzmaDictionaryTest : public ::testing::TestWithParam<DictionaryCase> {};

// The dictionary named in the file is allocated only as far as the output can use it.
TEST_P(LzmaDictionaryTest, IsBoundByTheStatedLength)
{
    auto& c = GetParam();
    Bytes plain = Pattern(2000);
    uint8_t props[5];
    // The data is packed with a 4096-byte dictionary and the claimed size is patched in
    // afterwards. Matches in 2000 bytes of output cannot reach back further than that, so a
    // 2000-byte dictionary is enough to decode them.
    Bytes packed = xvg::testing::LzmaCompress(plain, props, 4096);
    // Property bytes 1 to 4 hold the dictionary size, lowest byte first: 16 MiB, 0x01000000,
    // becomes 0, 0, 0, 1. Byte 0 stays as the compressor wrote it.
    for (int i = 0; i < 4; ++i)
        props[1 + i] = static_cast<uint8_t>(c.claimed >> (8 * i));
    Bytes file = { 0, 0, 0, 0 };
    file.insert(file.end(), props, props + 5);
    file.insert(file.end(), packed.begin(), packed.end());
    InputMemoryStream source(file.data(), file.size());
    BufferedStreamReader buffered(&source);
    LzmaStreamReader lzma(&buffered, c.uncompressed);
    EXPECT_EQ(lzma.GetDictionarySize(), c.expected);
    // Two cases state far more than 2000 bytes, and the reader must still end where the data ends.
    EXPECT_EQ(ReadAll(lzma), plain);
}

INSTANTIATE_TEST_SUITE_P(Lzma, LzmaDictionaryTest, ::testing::Values(
    DictionaryCase { "sixteen_mib_for_2000_bytes", 16u << 20, 2000, 2000 },
    DictionaryCase { "smaller_than_the_output", 8192, 1u << 20, 8192 },
    DictionaryCase { "four_gib_without_a_size", 0xFFFFFFFFu, 0, LzmaStreamReader::kMaxDictionarySize },
    DictionaryCase { "four_gib_with_a_huge_size", 0xFFFFFFFFu, 0xFFFFFFFFu, LzmaStreamReader::kMaxDictionarySize }),
    [](auto& i) { return std::string(i.param.name); });

TEST(LzmaStreamReader, TruncatedOrMissingDataEndsQuietly)
{
    Bytes plain = Pattern(100000);
    uint8_t props[5];
    Bytes packed = xvg::testing::LzmaCompress(plain, props);
    Bytes file = { 0, 0, 0, 0 };
    file.insert(file.end(), props, props + 5);
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    {
        InputMemoryStream source(file.data(), file.size());
        BufferedStreamReader buffered(&source);
        LzmaStreamReader lzma(&buffered, plain.size());
        Bytes got = ReadAll(lzma);
        ASSERT_GT(got.size(), 0u);
        ASSERT_LT(got.size(), plain.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
    }
    {
        // Too short for the properties: the reader only ever reports the end.
        InputMemoryStream source(file.data(), 6);
        BufferedStreamReader buffered(&source);
        LzmaStreamReader lzma(&buffered, plain.size());
        // Six bytes are the leading four and two of the five property bytes, so there is no
        // dictionary size to read.
        EXPECT_EQ(lzma.GetDictionarySize(), 0u);
        EXPECT_TRUE(ReadAll(lzma).empty());
    }
}

TEST(ZStreamWriter, CompressesUntilFinishedAndCannotSeek)
{
    Bytes plain = Pattern(70000);
    VectorWriter sink;
    {
        // Finish is not called here; leaving the scope destroys the writer, which must push out
        // the tail of the zlib stream before `sink` is inflated below. Level -1 is zlib's default.
        ZStreamWriter writer(&sink, -1);
        EXPECT_EQ(writer.Seek(0), -1);
        EXPECT_EQ(writer.Write(plain.data(), 30000), 30000);
        EXPECT_EQ(writer.Write(plain.data() + 30000, 40000), 40000);
    }
    EXPECT_EQ(xvg::testing::Inflate(sink.data.data(), sink.data.size()), plain);
}

TEST(ZStreamWriter, ReportsADestinationThatRefuses)
{
    Bytes plain = Pattern(70000);
    VectorWriter sink;
    sink.refuse = true;
    ZStreamWriter writer(&sink, 0); // level 0 emits at once
    EXPECT_EQ(writer.Write(plain.data(), static_cast<int>(plain.size())), 0);
    EXPECT_FALSE(writer.Finish());

    VectorWriter late;
    ZStreamWriter lateWriter(&late, -1);
    // At the default level zlib holds 100 bytes back, so this write succeeds and the refusal shows
    // when Finish pushes out the rest.
    EXPECT_EQ(lateWriter.Write(plain.data(), 100), 100);
    late.refuse = true;
    EXPECT_FALSE(lateWriter.Finish());
}
