#include <platform/dispatch/queue.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Each test program runs in a home of its own, made for the run and removed after it, so
// nothing a test writes (crash reports under the cache folder, settings, key files) reaches
// the real home. Set before any thread starts, since the environment is not thread-safe.
class TemporaryHome final {
public:
    TemporaryHome()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kevra-test-home-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("kevra tests: no temporary home");
            std::exit(EXIT_FAILURE);
        }
        m_home = pattern;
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

} // namespace

// The test process's main thread is the main queue's thread, as in the application.
int main(int argc, char** argv)
{
    TemporaryHome home;
    platform::dispatch::mainQueue()->bindToCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
