/*
 * Checks packing files into zip archives and extracting them again, on real files in a temporary
 * directory. Input archives with arbitrary entry names are built directly with libzip, which also
 * lists the packed results, so packing and extraction are not judged only by each other. Failure
 * cases look at the disk for leftovers, and several also compare the captured log messages. Paths
 * come in two forms for the same place: At for the tested functions, Real for the standard library
 * and libzip.
 */
#include "log_capture.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/zip_utils.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>

#include <sys/stat.h>

using namespace kevra;
namespace fs = std::filesystem;

namespace {
// Creates missing parent folders and replaces an existing file. The output stream is a temporary,
// so the text is flushed and the file closed before the function returns.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Entry {
    std::string name;
    std::string content; // ignored for names ending in '/'
};

// Builds an archive with exactly these entries, as other zip tools might write it.
void MakeArchive(const fs::path& path, const std::vector<Entry>& entries)
{
    int error = 0;
    // Truncating drops an earlier archive of the same name, which lets a test rebuild one path
    // with new entries.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT returns from this helper only, and the calling test carries on. The macro
    // also requires the helper to return void.
    ASSERT_NE(zip, nullptr);
    for (auto& e : entries) {
        // Names must not be empty, as back() needs a last character.
        if (e.name.back() == '/') {
            ASSERT_GE(zip_dir_add(zip, e.name.c_str(), 0), 0) << e.name;
            continue;
        }
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
        ASSERT_GE(zip_file_add(zip, e.name.c_str(), source, 0), 0) << e.name;
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// The defaulted comparison covers name, method and content, so whole listings can be compared in
// one expectation.
struct Listed {
    std::string name;
    uint16_t method;
    std::string content;
    bool operator==(const Listed&) const = default;
};

// Returns the entries in archive order, with their uncompressed content. An archive that cannot be
// opened gives an empty list, the same as one without entries.
std::vector<Listed> List(const fs::path& path)
{
    std::vector<Listed> out;
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        std::string content(st.size, '\0');
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, content.data(), st.size);
        zip_fclose(f);
        out.push_back({ st.name, st.comp_method, content });
    }
    // Closes the archive without writing anything back.
    zip_discard(zip);
    return out;
}

// GoogleTest builds a new fixture for each test, so no test works with the directory object or
// file system object of another.
class ZipTest : public ::testing::Test {
protected:
    Path At(const std::string& child) const { return Path(NONE, (m_dir / child).string()); }
    fs::path Real(const std::string& child) const { return m_dir / child; }

    testing::support::TempDir m_dir;
    std::unique_ptr<FileSystem> m_fs = FileSystem::Create(CreateOSFileSystemBackend());
};
} // namespace

TEST_F(ZipTest, FlatZipStoresEachFileUnderItsNameInOrder)
{
    WriteText(Real("a/x.png"), "xx");
    WriteText(Real("b/c/y.txt"), std::string(5000, 'y'));
    // The list puts y.txt before x.png, so the expected result shows that entries follow the
    // argument order, not the alphabet. Folder parts are dropped. The 5000 equal characters would
    // compress very well, which makes the stored method a real check.
    ASSERT_TRUE(ZipUtils::FlatZip(*m_fs, { At("b/c/y.txt"), At("a/x.png") }, At("out.zip")));
    EXPECT_EQ(List(Real("out.zip")), (std::vector<Listed> { { "y.txt", ZIP_CM_STORE, std::string(5000, 'y') }, { "x.png", ZIP_CM_STORE, "xx" } }));
}

TEST_F(ZipTest, FlatZipOfNoFilesIsAnEmptyArchive)
{
    // By default libzip leaves no file behind when an archive without entries is closed, so this
    // case cannot rely on a plain open and close. The file must exist and open with 0 entries.
    ASSERT_TRUE(ZipUtils::FlatZip(*m_fs, {}, At("empty.zip")));
    int error = 0;
    zip_t* zip = zip_open(Real("empty.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip_get_num_entries(zip, 0), 0);
    zip_discard(zip);
}

TEST_F(ZipTest, FlatZipFailuresLeaveNoArchive)
{
    WriteText(Real("a/x.png"), "x");
    WriteText(Real("b/x.png"), "other");
    WriteText(Real("c/d:e.txt"), "colon");
    struct Case {
        const char* name;
        std::vector<Path> files;
        std::string message;
    };
    // In the first case one file has already been added when the missing one is met, and the
    // single expected message shows that the third, which would fail too, is not tried. In the
    // last case both paths flatten to x.png, so the second is refused.
    const Case cases[] = {
        { "missing in the middle", { At("a/x.png"), At("gone.txt"), At("c/d:e.txt") }, "source file does not exist: " + Real("gone.txt").string() },
        { "name with a colon", { At("c/d:e.txt") }, "archiving file " + Real("c/d:e.txt").string() + " failed" },
        { "name twice", { At("a/x.png"), At("b/x.png") }, "archiving file " + Real("b/x.png").string() + " failed" },
    };
    for (auto& c : cases) {
        // A new capture in each round keeps the messages of one case out of the next.
        LogCapture capture;
        EXPECT_FALSE(ZipUtils::FlatZip(*m_fs, c.files, At("out.zip"))) << c.name;
        EXPECT_FALSE(fs::exists(Real("out.zip"))) << c.name;
        EXPECT_EQ(capture.Messages(), (std::vector<std::string> { c.message })) << c.name;
    }
}

TEST_F(ZipTest, FileSystemFlatZipRefusesAnExistingArchive)
{
    WriteText(Real("x.txt"), "x");
    WriteText(Real("out.zip"), "not yet a zip");
    LogCapture capture;
    EXPECT_FALSE(m_fs->FlatZip({ At("x.txt") }, At("out.zip")));
    // The old content shows that the target was refused before being opened for writing.
    EXPECT_EQ(ReadText(Real("out.zip")), "not yet a zip");
    EXPECT_EQ(capture.Messages(), (std::vector<std::string> {
        "Re-writing or extending already existing archive files is currently not supported. " + Real("out.zip").string() + " already exists" }));
}

TEST_F(ZipTest, UnzipGivesBackWhatFlatZipStored)
{
    WriteText(Real("src/one.txt"), "1");
    // The explicit length keeps the leading NUL byte, which a plain literal would cut off.
    WriteText(Real("src/two.bin"), std::string("\0\1\2", 3));
    ASSERT_TRUE(m_fs->FlatZip({ At("src/one.txt"), At("src/two.bin") }, At("pkg.zip")));
    // Neither out nor deep exists yet, so extraction has to create the whole path. The names were
    // flattened when packed, so no src folder appears below it.
    ASSERT_TRUE(m_fs->Unzip(At("pkg.zip"), At("out/deep")));
    EXPECT_EQ(ReadText(Real("out/deep/one.txt")), "1");
    EXPECT_EQ(ReadText(Real("out/deep/two.bin")), std::string("\0\1\2", 3));
}

TEST_F(ZipTest, UnzipCreatesFoldersWithOrWithoutTheirEntries)
{
    // Folder d has an entry of its own, while e and e/g are known only from a file name and must
    // be created from it. The backslash counts as a separator, so the last entry lands in folder
    // x.
    MakeArchive(Real("tree.zip"), { { "d/", "" }, { "d/f.txt", "f" }, { "e/g/h.txt", "h" }, { "x\\y.txt", "y" } });
    ASSERT_TRUE(ZipUtils::Unzip(*m_fs, At("tree.zip"), At("out")));
    EXPECT_EQ(ReadText(Real("out/d/f.txt")), "f");
    EXPECT_EQ(ReadText(Real("out/e/g/h.txt")), "h");
    EXPECT_EQ(ReadText(Real("out/x/y.txt")), "y");
}

TEST_F(ZipTest, UnzipOverwritesEarlierExtraction)
{
    MakeArchive(Real("a.zip"), { { "f.txt", "first" } });
    ASSERT_TRUE(ZipUtils::Unzip(*m_fs, At("a.zip"), At("out")));
    MakeArchive(Real("a.zip"), { { "f.txt", "second" } });
    ASSERT_TRUE(ZipUtils::Unzip(*m_fs, At("a.zip"), At("out")));
    EXPECT_EQ(ReadText(Real("out/f.txt")), "second");
    // Exactly one item in the directory means that no temporary or backup file was left next to
    // f.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(Real("out")), fs::directory_iterator()), 1);
}

TEST_F(ZipTest, UnzipRefusesEntriesThatLeaveTheDirectory)
{
    // The names cover climbing up directly, climbing out after entering a folder, backslashes, an
    // absolute path, a drive prefix and a folder entry. "a/.." resolves to the output directory
    // itself and is refused as well, although it does not leave it.
    const char* names[] = { "../evil.txt", "a/../../evil.txt", "..\\evil.txt", "/tmp/evil.txt", "C:evil.txt", "a/..", "../" };
    for (const char* name : names) {
        fs::remove_all(Real("out"));
        MakeArchive(Real("bad.zip"), { { "ok.txt", "ok" }, { name, "evil" } });
        LogCapture capture;
        EXPECT_FALSE(ZipUtils::Unzip(*m_fs, At("bad.zip"), At("out"))) << name;
        EXPECT_FALSE(fs::exists(Real("evil.txt"))) << name;
        // ASSERT guards the index access in the next check, which would otherwise read past the
        // end of an empty list.
        ASSERT_EQ(capture.Messages().size(), 1u) << name;
        // With start position 0, rfind can match only at the very beginning, so a result of 0
        // means that the message has this prefix.
        EXPECT_EQ(capture.Messages()[0].rfind("Error extracting zip file " + ToString(At("bad.zip")) + " to ", 0), 0u) << name;
    }
}

TEST_F(ZipTest, UnzipRefusesLinksAndPathsThroughLinksInTheDirectory)
{
    fs::create_directories(Real("outside"));
    // A link entry as a Unix zip tool stores it: its content is the target.
    {
        int error = 0;
        zip_t* zip = zip_open(Real("link.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        // The archive keeps a pointer to this string, and to evil below, so both must live until
        // zip_close.
        std::string target = Real("outside").string();
        zip_int64_t index = zip_file_add(zip, "escape", zip_source_buffer(zip, target.data(), target.size(), 0), 0);
        ASSERT_GE(index, 0);
        // For Unix entries the file mode sits in the upper 16 bits of the external attributes,
        // hence the shift. S_IFLNK is what makes the entry a symbolic link and not a file
        // containing a path.
        ASSERT_EQ(zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16), 0);
        std::string evil = "evil";
        // If the first entry became a real link, this one would be written through it to
        // outside/evil.txt.
        ASSERT_GE(zip_file_add(zip, "escape/evil.txt", zip_source_buffer(zip, evil.data(), evil.size(), 0), 0), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    LogCapture capture;
    EXPECT_FALSE(ZipUtils::Unzip(*m_fs, At("link.zip"), At("out")));
    // symlink_status looks at the link itself, so even a link with a missing target would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Real("out/escape"))));
    EXPECT_TRUE(fs::is_empty(Real("outside")));

    // A link already in the directory, which entries would pass through.
    struct Case {
        const char* name;
        bool folder;
    };
    // The link is met in different roles: as the direct parent of a file, as a higher parent of a
    // folder still to be made, as the parent of a folder entry, and as the folder entry itself.
    const Case cases[] = { { "escape/evil.txt", false }, { "escape/deeper/evil.txt", false }, { "escape/sub/", true },
        { "escape/", true } };
    for (const Case& c : cases) {
        // remove_all deletes the link from the previous round without following it, so the folder
        // outside stays in place.
        fs::remove_all(Real("out"));
        fs::create_directories(Real("out"));
        fs::create_directory_symlink(Real("outside"), Real("out/escape"));
        MakeArchive(Real("through.zip"), { { c.name, "evil" } });
        EXPECT_FALSE(ZipUtils::Unzip(*m_fs, At("through.zip"), At("out"))) << c.name;
        EXPECT_TRUE(fs::is_empty(Real("outside"))) << c.name;
    }
    // A link as the file's own name is replaced, not followed.
    fs::remove_all(Real("out"));
    fs::create_directories(Real("out"));
    WriteText(Real("outside/kept.txt"), "kept");
    fs::create_symlink(Real("outside/kept.txt"), Real("out/a.txt"));
    MakeArchive(Real("plain.zip"), { { "a.txt", "new" } });
    EXPECT_TRUE(ZipUtils::Unzip(*m_fs, At("plain.zip"), At("out")));
    // Writing through the link would have changed kept.txt. The extracted text must be in a.txt,
    // which is no longer a link.
    EXPECT_EQ(ReadText(Real("outside/kept.txt")), "kept");
    EXPECT_EQ(ReadText(Real("out/a.txt")), "new");
    EXPECT_FALSE(fs::is_symlink(Real("out/a.txt")));
}

TEST_F(ZipTest, UnzipWithoutFilesOrArchiveFails)
{
    MakeArchive(Real("dirs.zip"), { { "a/", "" }, { "a/b/", "" } });
    // An archive with nothing but folders counts as a failure, yet its folders are still created,
    // so a false result does not mean an untouched directory.
    EXPECT_FALSE(ZipUtils::Unzip(*m_fs, At("dirs.zip"), At("out")));
    EXPECT_TRUE(fs::is_directory(Real("out/a/b")));
    ASSERT_TRUE(ZipUtils::FlatZip(*m_fs, {}, At("empty.zip")));
    EXPECT_FALSE(ZipUtils::Unzip(*m_fs, At("empty.zip"), At("out")));

    // Capturing starts only here, so messages from the calls above cannot enter the comparison at
    // the end.
    LogCapture capture;
    EXPECT_FALSE(ZipUtils::Unzip(*m_fs, At("missing.zip"), At("out")));
    WriteText(Real("blocker"), "file");
    // The archive itself is readable, but a plain file occupies the output path, so the message is
    // about the folder and not about the zip.
    EXPECT_FALSE(ZipUtils::Unzip(*m_fs, At("dirs.zip"), At("blocker")));
    EXPECT_EQ(capture.Messages(), (std::vector<std::string> {
        "Error reading zip file " + ToString(At("missing.zip")), "Error creating folder: " + ToString(At("blocker")) }));
}
