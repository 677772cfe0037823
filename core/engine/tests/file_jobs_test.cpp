/*
 * Runs the delete, unzip and copy jobs by calling their static Execute directly, without a job
 * system, and checks the files they leave behind. The fixture gives each test its own temporary
 * directory and turns short names into full paths inside it. Other tests write job data to a
 * memory stream, rewind it and read it back, which fixes the byte layout as well as the values.
 * Failures are checked by return value, log level and what must not appear on disk.
 */
#include "log_capture.h"

#include <kevra/engine/file_jobs.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/memory_stream.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using kevra::NONE;
using kevra::Path;

namespace {

class FileJobsTest : public ::testing::Test {
protected:
    // The root NONE leaves the path as given, so the jobs work on the temporary directory and not
    // below one of the configured roots.
    Path At(const std::string& name) const { return Path(NONE, (dir / name).string()); }

    // Creates parent directories first, because ofstream does not. The temporary stream closes at
    // the end of its statement, so the content is on disk before the job under test opens the
    // file.
    void Write(const std::string& name, const std::string& content) const
    {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << content;
    }

    // Gives an empty string for a missing file as well as for an empty one, so a test that must
    // tell them apart has to ask Exists.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

    testing::support::TempDir dir;
};

TEST_F(FileJobsTest, DeleteRemovesTheFileAndCountsAMissingOneAsDeleted)
{
    Write("a.bin", "x");
    EXPECT_TRUE(kevra::FileDeleteJob::Execute(1, kevra::FileDeleteJobData(At("a.bin"))));
    EXPECT_FALSE(Exists("a.bin"));
    // The goal is that the file is gone, so a file that was not there counts as success and a
    // repeated delete does not fail.
    EXPECT_TRUE(kevra::FileDeleteJob::Execute(2, kevra::FileDeleteJobData(At("never.bin"))));
}

TEST_F(FileJobsTest, UnzipDeletesTheArchiveOnlyAfterItWasUnzipped)
{
    Write("src/one.txt", "first");
    Write("src/two.txt", "second");
    ASSERT_TRUE(kevra::FileSystem::Get().FlatZip({ At("src/one.txt"), At("src/two.txt") }, At("good.zip")));
    EXPECT_TRUE(kevra::UnzipJob::Execute(1, kevra::UnzipJobData(At("good.zip"), At("out"), true)));
    EXPECT_EQ(Read("out/one.txt"), "first");
    EXPECT_EQ(Read("out/two.txt"), "second");
    EXPECT_FALSE(Exists("good.zip"));

    // Starts with the ZIP local header signature, so looking at the first four bytes is not enough
    // to reject it.
    Write("broken.zip", "PK\x03\x04 this is no archive");
    // Deletion is requested here too, yet a failed unzip has to keep the archive.
    EXPECT_FALSE(kevra::UnzipJob::Execute(2, kevra::UnzipJobData(At("broken.zip"), At("out2"), true)));
    EXPECT_EQ(Read("broken.zip"), "PK\x03\x04 this is no archive") << "the only copy of what did not arrive";
}

TEST_F(FileJobsTest, UnzipOfAMissingArchiveWarns)
{
    LogCapture log;
    Path missing = At("missing.zip");
    EXPECT_FALSE(kevra::UnzipJob::Execute(1, kevra::UnzipJobData(missing, At("out"), true)));
    EXPECT_EQ(log.LevelOf("UnzipJob::Execute: zip file: '" + missing.GetString() + "' not existing, cannot unzip"), kevra::LOG_WARN);
    // The check for the archive comes before any work on the destination, so no empty directory is
    // left behind.
    EXPECT_FALSE(Exists("out"));
}

TEST_F(FileJobsTest, CopyLoadedFromAFileCarriesItsContent)
{
    // The explicit length of 16 is needed: 5 letters, the nul and 10 more characters. Built from
    // the literal alone, the string would end after "bytes".
    Write("source.bin", std::string("bytes\0with a nul", 16));
    kevra::FileCopyJobData data;
    ASSERT_TRUE(data.LoadFromFile(At("source.bin")));
    EXPECT_EQ(data.GetFileSize(), 16);
    EXPECT_EQ(data.GetFileContent().size(), 16u);
    // Only the target changes; the content was loaded before. The directory "copies" does not
    // exist yet, so the job has to create it.
    data.path = At("copies/target.bin");
    EXPECT_TRUE(kevra::FileCopyJob::Execute(1, data));
    EXPECT_EQ(Read("copies/target.bin"), std::string("bytes\0with a nul", 16));
}

TEST_F(FileJobsTest, CopyOfAnEmptyFileWritesAnEmptyFile)
{
    // Size 0 is a valid file and must not be mistaken for a failed load, which a negative size
    // stands for.
    Write("empty.bin", "");
    kevra::FileCopyJobData data;
    ASSERT_TRUE(data.LoadFromFile(At("empty.bin")));
    data.path = At("empty-copy.bin");
    EXPECT_TRUE(kevra::FileCopyJob::Execute(1, data));
    EXPECT_TRUE(Exists("empty-copy.bin"));
}

TEST_F(FileJobsTest, LoadingAnUnreadableFileFails)
{
    LogCapture log;
    kevra::FileCopyJobData data;
    EXPECT_FALSE(data.LoadFromFile(At("missing.bin")));
    EXPECT_EQ(log.LevelOf("FileCopyJobData::FileCopyJobData: can't open the file: " + At("missing.bin").GetString()), kevra::LOG_ERROR);
}

TEST_F(FileJobsTest, CopyStreamFormIsPathSizeAndTheBytes)
{
    std::string content;
    // The pattern repeats after 26 bytes, which does not divide 4096. A block of that size written
    // twice or left out would therefore change the content.
    for (int i = 0; i < 10000; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    Write("big.bin", content);
    kevra::FileCopyJobData data;
    ASSERT_TRUE(data.LoadFromFile(At("big.bin")));

    kevra::MemoryStream stream(0, 4096);
    ASSERT_TRUE(data.GetData(stream));
    stream.Rewind();
    EXPECT_EQ(kevra::ReadFilePath(stream), At("big.bin"));
    int32_t size = 0;
    ASSERT_EQ(stream.ReadInt(size), 4);
    EXPECT_EQ(size, 10000);
    std::string bytes(10000, '\0');
    ASSERT_EQ(stream.Read(bytes.data(), 10000), 10000);
    EXPECT_EQ(bytes, content);
    // Nothing may follow the bytes, since the next reader of the stream starts right there.
    EXPECT_EQ(stream.Remaining(), 0);

    stream.Rewind();
    kevra::FileCopyJobData read = kevra::FileCopyJobData::Create(stream, 0);
    EXPECT_EQ(read.GetFilePath(), At("big.bin"));
    EXPECT_EQ(read.GetFileSize(), 10000);
    EXPECT_EQ(std::string(read.GetFileContent().begin(), read.GetFileContent().end()), content);
}

TEST_F(FileJobsTest, CopyFromACutStreamWritesNothing)
{
    Write("small.bin", "0123456789");
    kevra::FileCopyJobData data;
    ASSERT_TRUE(data.LoadFromFile(At("small.bin")));
    data.path = At("cut.bin");
    kevra::MemoryStream full(0, 64);
    kevra::WriteFilePath(full, data.path);
    // Announces 10 bytes but supplies 5. Create must report this with a negative size, and Execute
    // must then refuse instead of writing a half file.
    full.WriteInt(10);
    full.Write("01234", 5);
    kevra::MemoryStream cut(full.Data(), static_cast<int>(full.Length()));
    kevra::FileCopyJobData read = kevra::FileCopyJobData::Create(cut, 0);
    EXPECT_LT(read.GetFileSize(), 0);
    EXPECT_FALSE(kevra::FileCopyJob::Execute(1, read));
    EXPECT_FALSE(Exists("cut.bin"));
}

TEST_F(FileJobsTest, GetDataOfAMissingFileFails)
{
    LogCapture log;
    kevra::FileCopyJobData data;
    // Sets just the path and loads nothing: GetData opens the file itself and has to fail when it
    // is not there.
    data.path = At("gone.bin");
    kevra::MemoryStream stream(0, 64);
    EXPECT_FALSE(data.GetData(stream));
    EXPECT_EQ(log.LevelOf("FileCopyJobData::GetData: can't open the file: " + At("gone.bin").GetString()), kevra::LOG_ERROR);
}

TEST_F(FileJobsTest, DeleteAndUnzipDataRoundTripThroughTheirStreamForms)
{
    kevra::MemoryStream stream(0, 256);
    // Both forms go into one stream, so reading the second correctly also proves that the first
    // consumed exactly its own bytes.
    ASSERT_TRUE(kevra::FileDeleteJobData(Path(kevra::CACHE, "a/b.png")).GetData(stream));
    ASSERT_TRUE(kevra::UnzipJobData(Path(kevra::DOCUMENTS, "x.zip"), Path(kevra::TEMPORARY, "out"), true).GetData(stream));
    stream.Rewind();
    EXPECT_EQ(kevra::FileDeleteJobData::Create(stream, 0).GetFilePath(), Path(kevra::CACHE, "a/b.png"));
    int64_t before = stream.Position();
    kevra::UnzipJobData unzip = kevra::UnzipJobData::Create(stream, 0);
    EXPECT_EQ(unzip.GetZipFile(), Path(kevra::DOCUMENTS, "x.zip"));
    EXPECT_EQ(unzip.GetDestinationDir(), Path(kevra::TEMPORARY, "out"));
    EXPECT_TRUE(unzip.ShouldDeleteArchive());
    // Two paths (root, length, text) and the flag as one byte.
    EXPECT_EQ(stream.Position() - before, (4 + 4 + 5) + (4 + 4 + 3) + 1);
}

TEST_F(FileJobsTest, HoldersSizeAndCarryTheirStreamForms)
{
    using Holder = kevra::detail::JobHolder<kevra::FileDeleteJob>;
    // The delete data is one path, "abc": 4 bytes root, 4 bytes length and 3 of text, 11 in all.
    Holder holder(0, kevra::FileDeleteJobData(Path(kevra::CACHE, "abc")), nullptr);
    EXPECT_EQ(holder.GetDataSize(), 4 + 4 + 3);
    EXPECT_EQ(holder.GetResultSize(), 1) << "a truth value is one byte";

    kevra::MemoryStream result(0, 16);
    result.WriteByte(1);
    result.Rewind();
    // Set by hand to stand for a result still awaited; SetResult has to clear it once the byte is
    // read.
    holder.result_pending = true;
    ASSERT_TRUE(holder.SetResult(result, 0));
    EXPECT_FALSE(holder.result_pending);
    kevra::MemoryStream back(0, 16);
    ASSERT_TRUE(holder.GetResult(back));
    EXPECT_EQ(back.Length(), 1);
    EXPECT_EQ(back.Data()[0], 1);
}

} // namespace
