/*
 * Checks a byte stream that either owns a growing buffer or borrows one, the borrowed one being
 * writable or read-only. The kind of buffer decides what a write does: an owned buffer grows in
 * granularity steps, a borrowed one takes what fits, and a stream with nothing to write to answers
 * -1 and logs an error. Reads and writes share one position, so a test seeks back before it reads
 * what it wrote.
 */
#include "log_capture.h"

#include <kevra/foundation/memory_stream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kevra;

TEST(MemoryStream, OwnedBufferGrowsInWholeGranularitySteps)
{
    std::vector<char> bytes(40, 'x');
    MemoryStream stream(16, 16);
    // -1 stands for no fixed limit; BufferCapacity tells how much is allocated at the moment.
    EXPECT_EQ(stream.Capacity(), -1);
    EXPECT_EQ(stream.Write(bytes.data(), 16), 16);
    EXPECT_EQ(stream.BufferCapacity(), 16);
    // The 17th byte needs a second step of 16, hence 32.
    EXPECT_EQ(stream.Write(bytes.data(), 1), 1);
    EXPECT_EQ(stream.BufferCapacity(), 32);

    MemoryStream fresh(16, 16);
    // A single write may need several steps at once: 40 rounds up to 48, which is three times 16.
    EXPECT_EQ(fresh.Write(bytes.data(), 40), 40);
    EXPECT_EQ(fresh.BufferCapacity(), 48);
    EXPECT_EQ(fresh.Length(), 40);
}

TEST(MemoryStream, DefaultGranularityIs16384)
{
    MemoryStream stream(0, MemoryStream::DEFAULT_GRANULARITY);
    char byte = 1;
    stream.Write(&byte, 1);
    EXPECT_EQ(stream.BufferCapacity(), 16384);
    // The granularity is set even though this stream has no buffer.
    EXPECT_EQ(MemoryStream().GetGranularity(), 16384);
}

TEST(MemoryStream, WithoutABufferOrReadOnlyItRefusesWritesAndLogs)
{
    LogCapture capture;
    // A default-constructed stream does not allocate on its first write, unlike one constructed
    // with a size of 0 and a granularity.
    MemoryStream none;
    char byte = 1;
    EXPECT_EQ(none.Write(&byte, 1), -1);
    const unsigned char data[] = { 1, 2 };
    // The pointer to const selects the read-only form.
    MemoryStream readOnly(data, 2);
    EXPECT_EQ(readOnly.Capacity(), 2);
    EXPECT_EQ(readOnly.Write(&byte, 1), -1);
    EXPECT_EQ(readOnly.WritableData(), nullptr);
    MemoryStream source(data, 2);
    EXPECT_EQ(readOnly.WriteStream(source, 2), -1);
    // The lines follow the order of the calls. WriteStream reports under its own name, so it
    // refuses before it gets to Write.
    EXPECT_EQ(capture.Messages(), (std::vector<std::string> {
        "MemoryStream::Write: attempted to write to a read-only stream",
        "MemoryStream::Write: attempted to write to a read-only stream",
        "MemoryStream::WritableData: attempted to access read-only stream",
        "MemoryStream::WriteStream: attempted to write to a read-only stream" }));
    EXPECT_EQ(capture.Lines()[0].level, LOG_ERROR);
    EXPECT_EQ(capture.Lines()[0].channel, DEFAULT_LOG_CHANNEL);
}

TEST(MemoryStream, BorrowedWritableBufferTakesOnlyWhatFits)
{
    unsigned char room[8] = {};
    // The length comes before the capacity here: nothing valid yet, room for 8.
    MemoryStream stream(room, 0, 8);
    const char bytes[] = "0123456789";
    EXPECT_EQ(stream.Write(bytes, 10), 8);
    EXPECT_EQ(std::memcmp(room, "01234567", 8), 0);
    // A full buffer yields 0, a short count like the 8 above, and not the -1 of a read-only
    // stream.
    EXPECT_EQ(stream.Write(bytes, 1), 0);
    EXPECT_EQ(stream.Length(), 8);
    EXPECT_EQ(stream.WritableData(), room);
}

TEST(MemoryStream, SeekClampsBelowZeroAndPastABorrowedCapacity)
{
    struct Case {
        const char* name;
        bool owned;
        int64_t offset;
        // 0 counts from the start, 1 from the current position and 2 from the end, as for fseek.
        int whence;
        int64_t expected;
    };
    // The length is 6 and the position 4 at the start. From the end, 6 - 3 gives 3; relative, 4 +
    // 2 gives 6 and 4 - 5 is raised to 0. A borrowed buffer stops at its capacity of 10, not at
    // its length, while an owned one may go on to 100.
    const Case cases[] = {
        { "before the start", false, -5, 0, 0 },
        { "past a borrowed capacity", false, 100, 0, 10 },
        { "from the end", false, -3, 2, 3 },
        { "relative", false, 2, 1, 6 },
        { "owned past its capacity", true, 100, 0, 100 },
        { "owned before the start", true, -5, 1, 0 },
    };
    for (auto& c : cases) {
        unsigned char room[10] = {};
        MemoryStream borrowed(room, 6, 10);
        MemoryStream owned(10, 16);
        owned.Write(room, 6);
        MemoryStream& stream = c.owned ? owned : borrowed;
        stream.Seek(4, 0);
        EXPECT_EQ(stream.Seek(c.offset, c.whence), c.expected) << c.name;
        EXPECT_EQ(stream.Position(), c.expected) << c.name;
    }
}

TEST(MemoryStream, AWriteAfterSeekingPastTheEndExtendsTheLengthAndZeroesTheGap)
{
    MemoryStream stream(0, 16);
    stream.Write("ab", 2);
    stream.Seek(100, 0);
    // One byte at position 100 makes the length 101, and bytes 2 to 99 must read as zero instead
    // of leftover memory.
    EXPECT_EQ(stream.Write("z", 1), 1);
    EXPECT_EQ(stream.Length(), 101);
    stream.Seek(0, 0);
    std::vector<char> back(101);
    // Asks for more than the vector holds; the read has to stop at the length of 101.
    EXPECT_EQ(stream.Read(back.data(), 200), 101);
    EXPECT_EQ(back[0], 'a');
    EXPECT_EQ(back[50], 0);
    EXPECT_EQ(back[100], 'z');
}

TEST(MemoryStream, ReadStopsAtTheLength)
{
    const char data[] = "hello";
    MemoryStream stream(data, 5);
    char out[8] = {};
    EXPECT_EQ(stream.Read(out, 3), 3);
    EXPECT_EQ(stream.Read(out, 8), 2);
    EXPECT_EQ(stream.Read(out, 8), 0);
    // The third read copied nothing, so the "lo" of the second is still at the front.
    EXPECT_EQ(std::memcmp(out, "lo", 2), 0);
}

TEST(MemoryStream, CopyDuplicatesAnOwnedBufferAndSharesABorrowedOne)
{
    MemoryStream owned(4, 4);
    owned.Write("abc", 3);
    MemoryStream copy(owned);
    // Two owners must not share storage; the write to the copy further down leaves the original's
    // length alone.
    EXPECT_NE(copy.Data(), owned.Data());
    EXPECT_EQ(copy.Length(), 3);
    EXPECT_EQ(copy.Position(), 3);
    EXPECT_TRUE(copy.IsWritable());
    copy.Write("d", 1);
    EXPECT_EQ(owned.Length(), 3);

    const char data[] = "xyz";
    MemoryStream borrowed(data, 3);
    MemoryStream shared;
    shared = borrowed;
    // A borrowed buffer is not duplicated, so it must outlive both streams.
    EXPECT_EQ(shared.Data(), borrowed.Data());
    EXPECT_FALSE(shared.IsWritable());
}

TEST(MemoryStream, MoveLeavesTheSourceWithoutABufferButWithItsGranularity)
{
    MemoryStream source(8, 32);
    source.Write("abc", 3);
    const unsigned char* data = source.Data();
    MemoryStream moved(std::move(source));
    // The same address shows that the buffer was handed over and not copied.
    EXPECT_EQ(moved.Data(), data);
    EXPECT_EQ(moved.Length(), 3);
    EXPECT_EQ(source.Data(), nullptr);
    EXPECT_EQ(source.Length(), 0);
    EXPECT_FALSE(source.IsWritable());
    EXPECT_EQ(source.GetGranularity(), 32);

    MemoryStream target(4, 4);
    target = std::move(moved);
    EXPECT_EQ(target.Data(), data);
    EXPECT_EQ(target.GetGranularity(), 32);
}

TEST(MemoryStream, SetBufferAndFreeDataReturnToTheirStates)
{
    MemoryStream stream(8, 8);
    stream.Write("abcdef", 6);
    const unsigned char data[] = { 9, 8, 7 };
    // Replaces an owned buffer and resets the position, which stood at 6.
    stream.SetBuffer(data, 3);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Length(), 3);
    EXPECT_EQ(stream.Capacity(), 3);
    EXPECT_FALSE(stream.IsWritable());
    unsigned char room[4] = {};
    // The capacity comes before the length here, the reverse of the constructor's order.
    stream.SetWritableBuffer(room, 2, 1);
    EXPECT_EQ(stream.Capacity(), 2);
    EXPECT_TRUE(stream.IsWritable());
    stream.FreeData();
    EXPECT_EQ(stream.Data(), nullptr);
    EXPECT_EQ(stream.Length(), 0);
    EXPECT_FALSE(stream.IsWritable());
}

TEST(MemoryStream, WriteStreamFromItselfSkipsAndFromAnotherCopiesOnlyWhatIsThere)
{
    MemoryStream stream(0, 16);
    stream.Write("abcdef", 6);
    stream.Seek(1, 0);
    // The bytes are already in place, so the position simply moves from 1 to 4.
    EXPECT_EQ(stream.WriteStream(stream, 3), 3);
    EXPECT_EQ(stream.Position(), 4);

    const char data[] = "0123456789";
    MemoryStream source(data, 10);
    source.Seek(7, 0);
    MemoryStream target(0, 16);
    // A count far beyond what the source holds must not size the buffer.
    EXPECT_EQ(target.WriteStream(source, 1 << 30), 3);
    EXPECT_EQ(target.BufferCapacity(), 16);
    EXPECT_EQ(std::memcmp(target.Data(), "789", 3), 0);
    // The previous call used up the source, so nothing is left to copy.
    EXPECT_EQ(target.WriteStream(source, 5), 0);
}
