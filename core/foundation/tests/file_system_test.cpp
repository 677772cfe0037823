/*
 * Tests FileSystem and its POSIX backend against real files. The fixture points the XDG variables,
 * HOME and TMPDIR into a temporary folder and then calls Init, which turns those folders into the
 * roots that a Path is resolved against. Most tests act through a root such as CACHE and check the
 * result on disk with plain library calls, so a fault in the code under test cannot hide itself.
 * The tests before Init use the shared FileSystem::Get() instead and depend on it not having been
 * initialised.
 */
#include "log_capture.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/posix_file_system_backend.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kevra;
namespace fs = std::filesystem;

namespace {
void WriteText(const fs::path& path, const std::string& text)
{
    // Creates the parents first, since opening an output stream does not make folders.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points the XDG folders and TMPDIR into a temporary folder for one test.
class ScopedEnvironment final {
public:
    void Set(const char* name, const std::string& value)
    {
        Remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    // Empty, which the code takes for unset: once threads may run the environment is only
    // replaced, never unset.
    void Unset(const char* name)
    {
        Remember(name);
        ::setenv(name, "", 1);
    }
    // Puts the remembered values back; a variable that did not exist before is left empty, in line
    // with Unset.
    ~ScopedEnvironment()
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::setenv(name.c_str(), "", 1);
        }
    }

private:
    void Remember(const char* name)
    {
        // Keeps the first value seen. XDG_CACHE_HOME, for instance, is set in SetUp and again in a
        // test, and saving it twice would restore the fixture's folder instead of the original.
        if (m_saved.count(name))
            return;
        const char* value = std::getenv(name);
        // Copied into a string because a later setenv may invalidate the pointer from getenv.
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Gives each test its own folder, environment and file system. Members are destroyed in reverse
// order: the file system goes first, then the variables are restored, and the folder is removed
// last.
class FileSystemTest : public ::testing::Test {
protected:
    // The variables must be set before Init, because that is when the backend's folders are read.
    // The empty paths passed to Init leave the choice of folders to the backend.
    void SetUp() override
    {
        m_env.Set("HOME", (m_dir / "home").string());
        m_env.Set("XDG_DATA_HOME", (m_dir / "data").string());
        m_env.Set("XDG_CACHE_HOME", (m_dir / "cache").string());
        m_env.Set("XDG_DOCUMENTS_DIR", (m_dir / "docs").string());
        // The trailing slash is deliberate input: the TEMPORARY root must come out without it.
        m_env.Set("TMPDIR", (m_dir / "tmp").string() + "/");
        m_fs = FileSystem::Create(std::make_unique<PosixFileSystemBackend>((m_dir / "resources").string()));
        m_fs->Init({});
    }
    std::string In(const std::string& child) const { return (m_dir / child).string(); }

    testing::support::TempDir m_dir;
    ScopedEnvironment m_env;
    std::unique_ptr<FileSystem> m_fs;
};
} // namespace

TEST(FileSystemBeforeInit, EveryRootButNoneResolvesToTheTextAlone)
{
    FileSystem& fs = FileSystem::Get();
    EXPECT_EQ(fs.BuildOSPath(Path(DOCUMENTS, "a/b")), "a/b");
    EXPECT_EQ(fs.BuildOSPath(Path(NONE, "/x/y")), "/x/y");
    // Walks the ids as consecutive numbers from NONE to WORKERFS, so a root added outside that
    // range would go unchecked.
    for (int id = NONE; id <= WORKERFS; ++id)
        EXPECT_EQ(fs.GetPathByID(static_cast<PathID>(id)), Path(DEFAULT)) << id;
}

TEST(FileSystemBeforeInit, ReadsADocumentByItsCompletePath)
{
    testing::support::TempDir dir;
    WriteText(dir / "doc.xml", "<kevra/>");
    int size = 0;
    // A NONE path is used as it stands, which is why a complete path loads without any roots.
    auto data = FileSystem::Get().LoadFile(Path(NONE, (dir / "doc.xml").string()), size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 8);
    // Comparing as a C string relies on the zero byte that LoadFile places after the data.
    EXPECT_STREQ(reinterpret_cast<const char*>(data.get()), "<kevra/>");
}

TEST_F(FileSystemTest, InitResolvesRootsToTheXdgFolders)
{
    struct Case {
        PathID root;
        std::string expected;
    };
    // NONE and WORKERFS add no folder. DEFAULT shares the data folder with APPDATA, while APPROOT
    // and RESOURCES share the cache folder.
    const Case cases[] = {
        { NONE, "f" },
        { DEFAULT, In("data") + "/f" },
        { APPDATA, In("data") + "/f" },
        { APPROOT, In("cache") + "/f" },
        { RESOURCES, In("cache") + "/f" },
        { CACHE, In("cache") + "/f" },
        { DOCUMENTS, In("docs") + "/f" },
        { TEMPORARY, In("tmp") + "/f" },
        { WORKERFS, "f" },
    };
    for (auto& c : cases)
        EXPECT_EQ(m_fs->BuildOSPath(Path(c.root, "f")), c.expected) << c.root;
    // A leading slash in the text neither escapes the root nor gets doubled.
    EXPECT_EQ(m_fs->BuildOSPath(Path(DOCUMENTS, "/a")), In("docs") + "/a");
    EXPECT_EQ(m_fs->BuildAbsolutePath(Path(CACHE, "x")), Path(NONE, In("cache") + "/x"));
    // Ids outside the known roots fall back to DEFAULT instead of reading past the table of roots.
    EXPECT_EQ(m_fs->GetPathByID(static_cast<PathID>(9)), m_fs->GetPathByID(DEFAULT));
    EXPECT_EQ(m_fs->GetPathByID(static_cast<PathID>(-1)), m_fs->GetPathByID(DEFAULT));
}

TEST_F(FileSystemTest, FallsBackToTheHomeFolderAndUserDirsFile)
{
    m_env.Unset("XDG_DATA_HOME");
    m_env.Unset("XDG_DOCUMENTS_DIR");
    // A relative XDG folder is not accepted, so the cache falls back to .cache under HOME.
    m_env.Set("XDG_CACHE_HOME", "relative/ignored");
    // With this one empty, the configuration folder becomes .config under HOME, where
    // user-dirs.dirs is written below.
    m_env.Unset("XDG_CONFIG_HOME");
    m_env.Unset("TMPDIR");
    WriteText(m_dir / "home/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The fixture has already called Init; the second call reads the changed environment and
    // replaces the roots.
    m_fs->Init({});
    EXPECT_EQ(m_fs->BuildOSPath(Path(APPDATA)), In("home") + "/.local/share");
    EXPECT_EQ(m_fs->BuildOSPath(Path(CACHE)), In("home") + "/.cache");
    EXPECT_EQ(m_fs->BuildOSPath(Path(DOCUMENTS)), In("home") + "/Dokumente");
    EXPECT_EQ(m_fs->BuildOSPath(Path(TEMPORARY)), "/tmp");
}

TEST_F(FileSystemTest, GivenFoldersOverrideTheBackendWithoutTrailingSeparators)
{
    FileSystemPaths paths;
    paths.documents = "/given/docs/";
    paths.appData = "/given/data//";
    m_fs->Init(paths);
    // GetPaths returns the text as it was given, while the resolved roots have lost their trailing
    // slashes, even a double one. The cache folder was left empty and still comes from the
    // backend.
    EXPECT_EQ(m_fs->GetPaths().documents, "/given/docs/");
    EXPECT_EQ(m_fs->GetPathByID(DOCUMENTS), Path(NONE, "/given/docs"));
    EXPECT_EQ(m_fs->BuildOSPath(Path(DEFAULT, "f")), "/given/data/f");
    EXPECT_EQ(m_fs->BuildOSPath(Path(CACHE, "f")), In("cache") + "/f");
}

TEST_F(FileSystemTest, SetDefaultPathIgnoresPathsThatResolveToNothing)
{
    // This path resolves to empty text, so the call is ignored and DEFAULT stays on the data
    // folder.
    m_fs->SetDefaultPath(Path(NONE, ""));
    EXPECT_EQ(m_fs->BuildOSPath(Path(DEFAULT, "f")), In("data") + "/f");
    m_fs->SetDefaultPath(Path(CACHE, "sub"));
    EXPECT_EQ(m_fs->BuildOSPath(Path(DEFAULT, "f")), In("cache") + "/sub/f");
}

TEST_F(FileSystemTest, WriteFileCreatesFoldersAndLoadFileReadsItBack)
{
    EXPECT_EQ(m_fs->WriteFile(Path(CACHE, "a/b/c.txt"), "hello", 5), 5);
    EXPECT_EQ(ReadText(In("cache/a/b/c.txt")), "hello");
    int size = 0;
    auto data = m_fs->LoadFile(Path(CACHE, "a/b/c.txt"), size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5);
    // The buffer holds one byte more than the reported size, a terminating zero.
    EXPECT_EQ(data[5], 0);
    EXPECT_EQ(m_fs->GetFileSize(Path(CACHE, "a/b/c.txt")), 5);
    EXPECT_EQ(m_fs->GetFileSize(Path(CACHE, "missing")), -1);
}

TEST_F(FileSystemTest, EmptyAndMissingFiles)
{
    EXPECT_EQ(m_fs->WriteFile(Path(CACHE, "empty"), "", 0), 0);
    // Starts at a value that neither call may report, so that a size left unwritten shows up.
    int size = 7;
    auto data = m_fs->LoadFile(Path(CACHE, "empty"), size);
    // An empty file gives a buffer with just the terminator and size 0; a missing one gives null
    // and size -1. Callers can tell the two apart.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(data[0], 0);
    auto missing = m_fs->LoadFile(Path(CACHE, "missing"), size);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(size, -1);
}

TEST_F(FileSystemTest, WriteFileReplacesTheWholeFileAndKeepsItsPermissions)
{
    // The old text is longer than the new one, so overwriting without dropping the rest would
    // leave a visible tail.
    WriteText(In("cache/r.txt"), "a much longer old content");
    ::chmod(In("cache/r.txt").c_str(), 0640);
    EXPECT_EQ(m_fs->WriteFile(Path(CACHE, "r.txt"), "new", 3), 3);
    EXPECT_EQ(ReadText(In("cache/r.txt")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(In("cache/r.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing of the replacement is left beside the file.
    int entries = 0;
    // The iterator skips "." and "..", so r.txt alone makes a count of 1.
    for (auto& entry : fs::directory_iterator(In("cache"))) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(FileSystemTest, WriteFileFailuresAreLoggedWithThePathsOwnText)
{
    // Must exist before the calls whose messages it collects.
    LogCapture capture;
    EXPECT_EQ(m_fs->WriteFile(Path(CACHE, "x"), nullptr, 3), -1);
    // A regular file where a folder is needed makes creating the parent fail. The message then
    // names "file/below", without the root's folder.
    WriteText(In("cache/file"), "f");
    EXPECT_EQ(m_fs->WriteFile(Path(CACHE, "file/below"), "x", 1), -1);
    EXPECT_EQ(capture.Messages(), (std::vector<std::string> { "FileSystemImpl::WriteFile: NULL buffer", "Failed to open file/below for writing\n" }));
    EXPECT_EQ(capture.Lines()[1].level, LOG_ERROR);
}

TEST_F(FileSystemTest, OpenFileInAppendModeStartsAtTheEnd)
{
    WriteText(In("cache/log.txt"), "abc");
    auto file = m_fs->OpenFile(Path(CACHE, "log.txt"), APPEND);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Position(), 3);
    file->Write("d", 1);
    // Closes the file so that the appended byte is on disk before it is read back.
    file.reset();
    EXPECT_EQ(ReadText(In("cache/log.txt")), "abcd");
    EXPECT_NE(m_fs->OpenFile(Path(CACHE, "new/dir/w.bin"), WRITE), nullptr);
    EXPECT_TRUE(fs::exists(In("cache/new/dir/w.bin")));
    EXPECT_EQ(m_fs->OpenFile(Path(CACHE, "log.txt"), static_cast<FileMode>(7)), nullptr);
}

TEST_F(FileSystemTest, CreateDirectoryPathMakesParentsAndRefusesFiles)
{
    EXPECT_TRUE(m_fs->CreateDirectoryPath(Path(CACHE, "x/y/z")));
    EXPECT_TRUE(fs::is_directory(In("cache/x/y/z")));
    // A folder that already exists counts as success, whereas a file in its place, a path below a
    // file and an empty path are refused.
    EXPECT_TRUE(m_fs->CreateDirectoryPath(Path(CACHE, "x/y")));
    WriteText(In("cache/plain"), "p");
    EXPECT_FALSE(m_fs->CreateDirectoryPath(Path(CACHE, "plain")));
    EXPECT_FALSE(m_fs->CreateDirectoryPath(Path(CACHE, "plain/below")));
    EXPECT_FALSE(m_fs->CreateDirectoryPath(Path(NONE, "")));
    EXPECT_TRUE(m_fs->CreateFilePath(Path(CACHE, "f/g/file.txt")));
    EXPECT_TRUE(fs::is_directory(In("cache/f/g")));
}

TEST_F(FileSystemTest, ReadDirListsEveryEntryWithItsKind)
{
    WriteText(In("cache/d/file"), "f");
    fs::create_directories(In("cache/d/sub"));
    // The link leads to a folder but is expected as a non-folder: entries are described by their
    // own kind, not by their target's.
    fs::create_directory_symlink(In("cache/d/sub"), In("cache/d/link"));
    auto entries = m_fs->ReadDir(Path(CACHE, "d"));
    // Directory order is unspecified, so the list is sorted by name; the dots come before the
    // letters.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(entries, (std::vector<DirEntry> { { ".", true }, { "..", true }, { "file", false }, { "link", false }, { "sub", true } }));

    LogCapture capture;
    EXPECT_TRUE(m_fs->ReadDir(Path(CACHE, "missing")).empty());
    // Unlike the WriteFile message, this one carries the complete resolved path.
    EXPECT_EQ(capture.Messages(), (std::vector<std::string> { "Could not open directory " + In("cache/missing") }));
}

TEST_F(FileSystemTest, DeleteRemovesFilesAndWholeTrees)
{
    WriteText(In("cache/t/a/b/c.txt"), "c");
    WriteText(In("cache/t/d.txt"), "d");
    // The target does not exist. Deleting must remove the link itself; a check that follows links
    // would take it for missing and leave the folder non-empty.
    fs::create_symlink(In("cache/keep"), In("cache/t/dangling"));
    WriteText(In("cache/single"), "s");
    EXPECT_TRUE(m_fs->Delete(Path(CACHE, "single")));
    EXPECT_TRUE(m_fs->Delete(Path(CACHE, "t")));
    EXPECT_FALSE(fs::exists(In("cache/t")));
    EXPECT_FALSE(m_fs->Delete(Path(CACHE, "t")));
    EXPECT_TRUE(m_fs->Exists(Path(CACHE)));
}

TEST_F(FileSystemTest, CopyCarriesDataModeTimesAndAttributesIntoNewTrees)
{
    WriteText(In("cache/src/a.txt"), "alpha");
    WriteText(In("cache/src/sub/b.txt"), "beta");
    fs::create_symlink("a.txt", In("cache/src/ln"));
    ::chmod(In("cache/src/a.txt").c_str(), 0604);
    // Not every file system takes user attributes, so the attribute check further down runs only
    // if this call succeeds.
    bool xattrs = ::setxattr(In("cache/src/a.txt").c_str(), "user.kevra", "v1", 2, 0) == 0;
    // Access and modification time. They are set after all files are written, since adding b.txt
    // changes the time of its folder.
    timespec old[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ::utimensat(AT_FDCWD, In("cache/src/a.txt").c_str(), old, 0);
    ::utimensat(AT_FDCWD, In("cache/src/sub").c_str(), old, 0);

    EXPECT_TRUE(m_fs->Copy(Path(CACHE, "src"), Path(CACHE, "dst")));
    EXPECT_EQ(ReadText(In("cache/dst/a.txt")), "alpha");
    EXPECT_EQ(ReadText(In("cache/dst/sub/b.txt")), "beta");
    // The link is copied as a link with its relative text, so in the new tree it leads to the new
    // a.txt.
    EXPECT_EQ(fs::read_symlink(In("cache/dst/ln")), "a.txt");
    struct stat st {};
    ASSERT_EQ(::stat(In("cache/dst/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    ASSERT_EQ(::stat(In("cache/dst/sub").c_str(), &st), 0);
    // Creating b.txt in the new folder updates its time, so the old time has to be applied after
    // the folder is filled.
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    if (xattrs) {
        char value[8] = {};
        // The attribute is two bytes without a terminator; the zeroed array supplies it for the
        // string comparison.
        EXPECT_EQ(::getxattr(In("cache/dst/a.txt").c_str(), "user.kevra", value, sizeof(value)), 2);
        EXPECT_STREQ(value, "v1");
    }
}

TEST_F(FileSystemTest, CopyNeverTouchesAnExistingOrMissingDestination)
{
    WriteText(In("cache/a.txt"), "new");
    WriteText(In("cache/b.txt"), "old");
    EXPECT_FALSE(m_fs->Copy(Path(CACHE, "a.txt"), Path(CACHE, "b.txt")));
    EXPECT_EQ(ReadText(In("cache/b.txt")), "old");
    EXPECT_FALSE(m_fs->Copy(Path(CACHE, "missing"), Path(CACHE, "c.txt")));
    EXPECT_FALSE(fs::exists(In("cache/c.txt")));
}

TEST_F(FileSystemTest, TheBaseCopyNeitherCreatesNorTruncatesWhenTheSourceIsMissing)
{
    PosixFileSystemBackend backend;
    WriteText(In("target"), "keep me");
    // The qualified name calls the base class version, not the backend's override. Were the target
    // opened for writing before the source is known to exist, its text would be lost here.
    EXPECT_FALSE(backend.FileSystemBackendBase::Copy(In("missing").c_str(), In("target").c_str()));
    EXPECT_EQ(ReadText(In("target")), "keep me");
    EXPECT_FALSE(backend.FileSystemBackendBase::Copy(In("missing").c_str(), In("fresh").c_str()));
    EXPECT_FALSE(fs::exists(In("fresh")));

    std::string big(20000, 'z');
    WriteText(In("big"), big);
    // The base version does replace an existing target, unlike Copy through the file system. The
    // 20000 bytes also have to arrive complete.
    EXPECT_TRUE(backend.FileSystemBackendBase::Copy(In("big").c_str(), In("target").c_str()));
    EXPECT_EQ(ReadText(In("target")), big);
}

TEST_F(FileSystemTest, MoveRenamesOverAnExistingFile)
{
    WriteText(In("cache/a"), "a");
    WriteText(In("cache/b"), "b");
    // An existing file at the destination is replaced, where Copy would refuse.
    EXPECT_TRUE(m_fs->Move(Path(CACHE, "a"), Path(CACHE, "b")));
    EXPECT_EQ(ReadText(In("cache/b")), "a");
    EXPECT_FALSE(m_fs->Exists(Path(CACHE, "a")));
    EXPECT_FALSE(m_fs->Move(Path(CACHE, "a"), Path(CACHE, "c")));
}

TEST_F(FileSystemTest, ResourceFilesComeFromTheResourceFolder)
{
    WriteText(In("resources/shaders/fill.glsl"), "void main() {}");
    // The backend is used directly here, so the resource name is resolved against the
    // constructor's folder and no root is involved.
    PosixFileSystemBackend backend(In("resources"));
    int size = 0;
    auto data = backend.LoadResourceFile("shaders/fill.glsl", size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 14);
    EXPECT_STREQ(reinterpret_cast<const char*>(data.get()), "void main() {}");

    LogCapture capture;
    EXPECT_EQ(backend.LoadResourceFile("none.txt", size), nullptr);
    EXPECT_EQ(capture.Messages(), (std::vector<std::string> { "Resource file " + In("resources/none.txt") + " not found" }));
    // A missing resource is a warning, whereas a failed WriteFile is an error.
    EXPECT_EQ(capture.Lines()[0].level, LOG_WARN);
}

TEST_F(FileSystemTest, SwapBackendHandsBackThePreviousOne)
{
    auto replacement = std::make_unique<PosixFileSystemBackend>(In("other"));
    // Kept just for comparing, because ownership moves into the file system on the next line.
    IFileSystemBackend* raw = replacement.get();
    auto previous = m_fs->SwapBackend(std::move(replacement));
    ASSERT_NE(previous, nullptr);
    EXPECT_NE(previous.get(), raw);
    // Getting the replacement back shows that the first swap really installed it.
    auto back = m_fs->SwapBackend(std::move(previous));
    EXPECT_EQ(back.get(), raw);
}
