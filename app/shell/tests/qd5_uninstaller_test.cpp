/*
 * Runs the uninstaller against temporary folders and judges it by the lines it prints and by what
 * is left on disk. It handles a log, a cache and a preferences folder, in that order; a folder it
 * removes gives no line, and one that is missing or kept gives one. The folder URLs derive from
 * the library URL and stay fixed once read, so a test has to choose its library before the first
 * read or set a folder explicitly.
 */
#include <app/shell/qd5_uninstaller.h>

#include <platform/foundation/files.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so each starts with an empty library and folder
// URLs that have not been read yet.
class QD5UninstallerTest : public ::testing::Test {
protected:
    void SetUp() override { uninstaller.setLibraryURL(URL::fileURL(library.path(), true)); }

    // Runs the uninstaller; the lines it wrote.
    std::vector<std::string> run()
    {
        ::testing::internal::CaptureStdout();
        // Standard output is captured only around this call. A silent run gives an empty list,
        // since the first getline already fails.
        uninstaller.run();
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);)
            lines.push_back(line);
        return lines;
    }
    void makeFolder(const fs::path& relative)
    {
        // The file inside makes the folder non-empty, so removing it has to take its contents
        // along.
        fs::create_directories(library / relative);
        std::ofstream(library / relative / "file.txt") << "x";
    }

    testing::support::TempDir library;
    QVQD5Uninstaller uninstaller { std::make_shared<QVFileManager>() };
    const std::string id = QVQD5Uninstaller::kPreviousBundleIdentifier;
};

} // namespace

TEST_F(QD5UninstallerTest, ACleanMachineGetsThreeErrorLinesAndNoChange)
{
    std::ofstream(library / "keep.txt") << "x";
    auto lines = run();
    // Stops the test on a wrong count, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_EQ(line.rfind("Error: ", 0), 0u) << line;
    EXPECT_NE(lines[0].find("Logs/Kevra"), std::string::npos);
    EXPECT_NE(lines[1].find("Caches/" + id), std::string::npos);
    EXPECT_NE(lines[2].find("Preferences/" + id), std::string::npos);
    EXPECT_TRUE(fs::exists(library / "keep.txt"));
}

TEST_F(QD5UninstallerTest, RemovesWhatIsThereWithItsContents)
{
    makeFolder(fs::path("Caches") / id / "deep");
    makeFolder("Caches/com.other.App");
    // Only the cache folder exists, so the log and preferences folders give the two lines. The
    // neighbour with another identifier has to survive.
    auto lines = run();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_FALSE(fs::exists(library / "Caches" / id));
    EXPECT_TRUE(fs::exists(library / "Caches/com.other.App/file.txt"));

    makeFolder("Logs/Kevra");
    makeFolder(fs::path("Preferences") / id);
    makeFolder(fs::path("Caches") / id);
    EXPECT_TRUE(run().empty());
    EXPECT_FALSE(fs::exists(library / "Logs/Kevra"));
    EXPECT_FALSE(fs::exists(library / "Preferences" / id));
    EXPECT_TRUE(fs::exists(library / "Logs"));
}

TEST_F(QD5UninstallerTest, FolderURLsFollowTheLibraryUntilFirstRead)
{
    testing::support::TempDir other;
    uninstaller.setLibraryURL(URL::fileURL(other.path(), true));
    EXPECT_EQ(uninstaller.logDirectoryURL().filePath(), other / "Logs/Kevra");
    EXPECT_EQ(uninstaller.cacheDirectoryURL().filePath(), other / "Caches" / id);
    EXPECT_EQ(uninstaller.preferencesDirectoryURL().filePath(), other / "Preferences" / id);

    uninstaller.setLibraryURL(URL::fileURL(library.path(), true));
    // The URLs were read while the library was `other`, so going back to the first library no
    // longer moves them.
    EXPECT_EQ(uninstaller.logDirectoryURL().filePath(), other / "Logs/Kevra");
    EXPECT_EQ(uninstaller.cacheDirectoryURL().filePath(), other / "Caches" / id);

    // One set explicitly is used as it is.
    const auto explicitFolder = library / "elsewhere";
    fs::create_directories(explicitFolder);
    uninstaller.setLogDirectoryURL(URL::fileURL(explicitFolder, true));
    // The explicit log folder is removed silently; the cache and preferences URLs still point into
    // `other`, where nothing was created, which makes two lines.
    EXPECT_EQ(run().size(), 2u);
    EXPECT_FALSE(fs::exists(explicitFolder));
}

TEST_F(QD5UninstallerTest, NeverRemovesAFolderThisApplicationUses)
{
    // The application's folders under a temporary home for the test.
    testing::support::TempDir home;
    const char* variables[] = { "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME" };
    std::vector<std::optional<std::string>> saved;
    for (const char* name : variables) {
        // The value is copied into a string before setenv replaces it, since the pointer from
        // getenv may not survive that change.
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
        ::setenv(name, (home / name).c_str(), 1);
    }
    // Restores the variables in its destructor, so this also happens when an ASSERT leaves the
    // test early. It refers to `variables` and `saved`, which are declared before it and therefore
    // outlive it.
    struct Restore {
        const char* const* names;
        std::vector<std::optional<std::string>>& values;
        ~Restore()
        {
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] ? ::setenv(names[i], values[i]->c_str(), 1) : ::setenv(names[i], "", 1);
        }
    } restore { variables, saved };

    // Asked for only after the variables point into the temporary home.
    const auto own = QVQD5Uninstaller::ownFolders();
    ASSERT_FALSE(own.empty());
    // The application's log folder, and the folder above it, named as folders to remove.
    fs::create_directories(own.front());
    std::ofstream(own.front() / "not-uploaded.log") << "x";
    uninstaller.setLogDirectoryURL(URL::fileURL(own.front(), true));
    // The parent is tested as well because removing it would take the application's own folder
    // with it.
    uninstaller.setCacheDirectoryURL(URL::fileURL(own.front().parent_path(), true));
    auto lines = run();
    // Two lines report the kept folders; the third is for the preferences folder, which does not
    // exist in the library.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("is kept"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("is kept"), std::string::npos) << lines[1];
    EXPECT_TRUE(fs::exists(own.front() / "not-uploaded.log"));
}
