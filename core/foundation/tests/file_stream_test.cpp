/*
 * Tests the standard file wrapper and the buffered stream on top of it, using real files in a
 * temporary folder. A FileStream works on a File it is given by reference, so the tests declare
 * the file first and let it outlive the stream. The buffer sizes are kept tiny so that reads cross
 * buffer ends, and SeekCounter stands between the two to show when a seek reaches the file.
 */
#include <kevra/foundation/file.h>
#include <kevra/foundation/file_stream.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace kevra;

namespace {
void WriteText(const std::filesystem::path& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the text is on disk when the
    // function returns.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the seeks that reach the real file underneath.
class SeekCounter final : public File {
public:
    explicit SeekCounter(std::unique_ptr<File> inner) : m_inner(std::move(inner)) {}
    int Read(void* buffer, int length) override { return m_inner->Read(buffer, length); }
    int Write(const void* data, int length) override { return m_inner->Write(data, length); }
    int64_t Length() override { return m_inner->Length(); }
    int64_t Position() override { return m_inner->Position(); }
    int64_t Seek(int64_t offset, int whence) override
    {
        // Counted before forwarding, so a seek that fails counts too.
        ++seeks;
        return m_inner->Seek(offset, whence);
    }
    void Flush() override { m_inner->Flush(); }
    int seeks = 0;

private:
    std::unique_ptr<File> m_inner;
};
} // namespace

TEST(FileStd, OpensInTheThreeModesAndRefusesOthers)
{
    testing::support::TempDir dir;
    auto path = (dir / "f.bin").string();
    EXPECT_EQ(FileStd::Open(path.c_str(), READ), nullptr);
    {
        // The inner scopes close each handle, so the next Open finds the finished bytes.
        auto file = FileStd::Open(path.c_str(), WRITE);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Write("hello", 5), 5);
    }
    {
        auto file = FileStd::Open(path.c_str(), APPEND);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Write("!", 1), 1);
        EXPECT_EQ(file->Length(), 6);
    }
    auto file = FileStd::Open(path.c_str(), READ);
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    // Eight bytes are asked for and six exist; the zeroed rest of the buffer terminates the string
    // compared next.
    EXPECT_EQ(file->Read(buffer, 8), 6);
    EXPECT_EQ(std::string(buffer), "hello!");
    EXPECT_EQ(file->Write("x", 1), 0);
    EXPECT_EQ(FileStd::Open(path.c_str(), static_cast<FileMode>(3)), nullptr);
}

TEST(FileStd, LengthKeepsThePositionAndAFailedSeekIsReported)
{
    testing::support::TempDir dir;
    WriteText(dir / "f.bin", "0123456789");
    auto file = FileStd::Open((dir / "f.bin").c_str(), READ);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Seek(3, 0), 3);
    EXPECT_EQ(file->Length(), 10);
    EXPECT_EQ(file->Position(), 3);
    // 3 - 20 lies before the start of the file, so the seek returns -1 and the position stays at
    // 3.
    EXPECT_EQ(file->Seek(-20, 1), -1);
    EXPECT_EQ(file->Position(), 3);
    EXPECT_EQ(file->Seek(-2, 2), 8);
}

TEST(FileStream, ReadsAcrossSeveralBufferFills)
{
    testing::support::TempDir dir;
    WriteText(dir / "f.bin", "0123456789");
    auto file = FileStd::Open((dir / "f.bin").c_str(), READ);
    FileStream stream(*file, 4);
    char buffer[20] = {};
    // Ten bytes do not fit the 4-byte buffer, and asking for 20 must return the short count rather
    // than fail.
    EXPECT_EQ(stream.Read(buffer, 20), 10);
    EXPECT_EQ(std::string(buffer), "0123456789");
    EXPECT_EQ(stream.Position(), 10);
    EXPECT_EQ(stream.Read(buffer, 20), 0);
    EXPECT_EQ(stream.Capacity(), -1);
    EXPECT_EQ(stream.Length(), 10);
}

TEST(FileStream, SeekingInsideTheBufferLeavesTheFileAlone)
{
    testing::support::TempDir dir;
    WriteText(dir / "f.bin", "0123456789");
    SeekCounter file(FileStd::Open((dir / "f.bin").c_str(), READ));
    FileStream stream(file, 4);
    char buffer[4] = {};
    EXPECT_EQ(stream.Read(buffer, 3), 3);
    // Position 3 - 2 = 1 is still among the bytes already buffered, so no seek may reach the file.
    EXPECT_EQ(stream.Seek(-2, 1), 1);
    EXPECT_EQ(file.seeks, 0);
    EXPECT_EQ(stream.Position(), 1);
    uint8_t byte = 0;
    EXPECT_EQ(stream.ReadByte(byte), 1);
    EXPECT_EQ(byte, '1');

    // Offset 8 lies outside the buffered bytes and costs exactly one real seek.
    EXPECT_EQ(stream.Seek(8, 0), 8);
    EXPECT_EQ(file.seeks, 1);
    EXPECT_EQ(stream.ReadByte(byte), 1);
    EXPECT_EQ(byte, '8');
    EXPECT_EQ(stream.Seek(-1, 2), 9);
}

TEST(FileStream, AFailedSeekIsReportedAndChangesNothing)
{
    testing::support::TempDir dir;
    WriteText(dir / "f.bin", "0123456789");
    auto file = FileStd::Open((dir / "f.bin").c_str(), READ);
    FileStream stream(*file, 4);
    uint8_t byte = 0;
    stream.ReadByte(byte);
    EXPECT_EQ(stream.Seek(-50, 1), -1);
    EXPECT_EQ(stream.Position(), 1);
    // Reading '1' next shows that the failed seek disturbed neither the position nor the buffered
    // data.
    EXPECT_EQ(stream.ReadByte(byte), 1);
    EXPECT_EQ(byte, '1');
}

TEST(FileStream, WritesLandAtTheStreamPositionAndReadsAfterwardsSeeThem)
{
    testing::support::TempDir dir;
    WriteText(dir / "f.bin", "0123456789");
    {
        auto file = FileStd::Open((dir / "f.bin").c_str(), WRITE);
        // The same WRITE handle is read from below, so this mode has to allow reading as well.
        file->Write("0123456789", 10);
        file->Seek(0, 0);
        FileStream stream(*file, 8);
        char buffer[2] = {};
        EXPECT_EQ(stream.Read(buffer, 2), 2);
        // Filling the 8-byte buffer can move the file ahead of the stream. The write must still
        // land at stream position 2, not where the file stands.
        EXPECT_EQ(stream.Write("ab", 2), 2);
        EXPECT_EQ(stream.Position(), 4);
        uint8_t byte = 0;
        EXPECT_EQ(stream.ReadByte(byte), 1);
        EXPECT_EQ(byte, '4');
        // Going back over the written range catches a stale buffer, which would return "23".
        stream.Seek(2, 0);
        char back[3] = {};
        EXPECT_EQ(stream.Read(back, 2), 2);
        EXPECT_EQ(std::string(back), "ab");
        file->Flush();
    }
    EXPECT_EQ(ReadText(dir / "f.bin"), "01ab456789");
}

TEST(FileStream, TypedReadsWorkOverAFile)
{
    testing::support::TempDir dir;
    // The explicit length 9 keeps the zero bytes: 4 for the length, 3 of text, 2 for the number.
    // The literal is split because \x00 would otherwise take the letters abc as further hex
    // digits.
    WriteText(dir / "f.bin", std::string("\x03\x00\x00\x00" "abc\x01\x02", 9));
    auto file = FileStd::Open((dir / "f.bin").c_str(), READ);
    FileStream stream(*file, 3);
    std::string text;
    uint16_t value = 0;
    EXPECT_EQ(stream.ReadString(text), 7);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(stream.ReadBE16(value), 2);
    EXPECT_EQ(value, 0x0102);
    // At the end of the data the read returns 0 and leaves the variable as it was.
    EXPECT_EQ(stream.ReadBE16(value), 0);
    EXPECT_EQ(value, 0x0102);
}
