#include <platform/window/clipboard.h>
#include <platform/window/display.h>
#include <platform/window/input_event.h>
#include <platform/window/native_window.h>

#include <testing/support/virtual_display.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

using namespace platform::window;

namespace {

// The process's display: an Xvfb of the tests' own, started before SDL first looks (SDL reads
// $DISPLAY once); the surrounding display only when Xvfb cannot start.
bool useOwnDisplay()
{
    static std::unique_ptr<testing::support::VirtualDisplay> own = [] {
        auto display = std::make_unique<testing::support::VirtualDisplay>();
        if (!display->Name().empty()) {
            setenv("DISPLAY", display->Name().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
        }
        return display;
    }();
    return displayAvailable();
}

#define REQUIRE_DISPLAY()                                      \
    do {                                                       \
        if (!useOwnDisplay())                                  \
            GTEST_SKIP() << "no display and no Xvfb";          \
    } while (0)

constexpr const char* kNoDisplayMarker = "KEVRA_WINDOW_TEST_WITHOUT_DISPLAY";

// Runs one test of this program again in a child whose environment names no display.
int RunWithoutDisplay(const std::string& test)
{
    std::vector<std::string> texts = { "/proc/self/exe", "--gtest_filter=" + test };
    std::vector<std::string> environment = { std::string(kNoDisplayMarker) + "=1" };
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0)
            environment.push_back(text);
    }
    auto pointers = [](std::vector<std::string>& list) {
        std::vector<char*> result;
        for (auto& text : list)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argv = pointers(texts);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Display, WithoutDisplayNothingIsCreated)
{
    if (!std::getenv(kNoDisplayMarker)) {
        ASSERT_EQ(RunWithoutDisplay("Display.WithoutDisplayNothingIsCreated"), 0);
        return;
    }
    ASSERT_FALSE(displayAvailable());
    EXPECT_TRUE(displays().empty());
    EXPECT_EQ(NativeWindow::create({}), nullptr);
    EXPECT_FALSE(setClipboardText("x"));
    EXPECT_EQ(clipboardText(), std::nullopt);
    InputEvent event;
    EXPECT_FALSE(pollEvent(event));
}

TEST(Display, ReportsAtLeastOneDisplay)
{
    REQUIRE_DISPLAY();
    auto list = displays();
    ASSERT_FALSE(list.empty());
    EXPECT_GT(list[0].width, 0);
    EXPECT_GT(list[0].usableHeight, 0);
}

TEST(NativeWindow, PresentsPixelsAtItsSize)
{
    REQUIRE_DISPLAY();
    auto window = NativeWindow::create({ .title = "test", .width = 64, .height = 48 });
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    window->size(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 0xff);
    window->present(pixels.data(), 64, 48, 64 * 4);
    window->setSize(80, 60);
    window->size(w, h);
    EXPECT_EQ(w, 80);
    EXPECT_GE(window->scale(), 1.0);
}

TEST(Clipboard, RoundTripsText)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE(setClipboardText("kevra \xE2\x9C\x93"));
    EXPECT_EQ(clipboardText(), "kevra \xE2\x9C\x93");
}

} // namespace
