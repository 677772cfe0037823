#include <platform/dispatch/queue.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace {

// The temporary folder the program was started with: TMPDIR when it names one, else /tmp.
std::string startingTemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

std::filesystem::path makeFolder(const std::string& parent, const char* name)
{
    std::string pattern = parent + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("kevra tests: no temporary folder");
        std::exit(EXIT_FAILURE);
    }
    return pattern;
}

// Each test program runs in a home of its own, made for the run and removed after it, so
// nothing a test writes (crash reports under the cache folder, settings, key files) reaches
// the real home. Set before any thread starts, since the environment is not thread-safe.
class TemporaryHome final {
public:
    explicit TemporaryHome(const std::string& temporary)
        : m_home(makeFolder(temporary, "kevra-test-home"))
    {
        ::setenv("HOME", m_home.c_str(), 1);
        const struct {
            const char* name;
            const char* folder;
        } folders[] = {
            { "XDG_CACHE_HOME", ".cache" },
            { "XDG_CONFIG_HOME", ".config" },
            { "XDG_DATA_HOME", ".local/share" },
            { "XDG_STATE_HOME", ".local/state" },
        };
        for (const auto& folder : folders) {
            auto path = m_home / folder.folder;
            std::filesystem::create_directories(path);
            ::setenv(folder.name, path.c_str(), 1);
        }
    }
    ~TemporaryHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    std::filesystem::path m_home;
};

// Every test runs with a temporary folder of its own as TMPDIR, made before its fixture and
// removed after it: whatever a test or the code under it puts in "the" temporary folder
// (std::filesystem::temp_directory_path, mkstemp patterns, the programs it starts) meets
// nothing of another test running beside it, in this process or another. TMPDIR is set in
// main before any thread starts and only ever replaced afterwards, never unset, so that the
// environment's table is not moved under a thread that reads it.
class TemporaryFolderPerTest final : public ::testing::EmptyTestEventListener {
public:
    explicit TemporaryFolderPerTest(std::string temporary)
        : m_temporary(std::move(temporary))
    {
    }

private:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_folder = makeFolder(m_temporary, "kevra-test");
        ::setenv("TMPDIR", m_folder.c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        ::setenv("TMPDIR", m_temporary.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        m_folder.clear();
    }

    const std::string m_temporary;
    std::filesystem::path m_folder;
};

} // namespace

// The test process's main thread is the main queue's thread, as in the application.
int main(int argc, char** argv)
{
    const std::string temporary = startingTemporaryFolder();
    ::setenv("TMPDIR", temporary.c_str(), 1);
    TemporaryHome home(temporary);
    platform::dispatch::mainQueue()->bindToCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporaryFolderPerTest(temporary));
    return RUN_ALL_TESTS();
}
