#include <platform/window/clipboard.h>
#include <platform/window/display.h>
#include <platform/window/input_event.h>
#include <platform/window/native_window.h>

#include <gtest/gtest.h>

#include <vector>

using namespace platform::window;

namespace {

#define REQUIRE_DISPLAY()                                      \
    do {                                                       \
        if (!displayAvailable())                               \
            GTEST_SKIP() << "no display (try xvfb-run)";       \
    } while (0)

TEST(Display, WithoutDisplayNothingIsCreated)
{
    if (displayAvailable())
        GTEST_SKIP() << "a display is available";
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
