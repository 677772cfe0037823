// The main loop with the SDL backend on a real X server (an Xvfb of the test's own): with a
// window on screen it sleeps in the window system's wait, and a post from another thread, a
// timer, a click or a change to draw ends the sleep at once; any number of changes made together
// are drawn in one pass, and nothing is drawn while nothing changes.
#include <platform/ui/application.h>
#include <platform/ui/backend.h>
#include <platform/ui/testing.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>

#include <testing/support/thread_sleeps.h>
#include <testing/support/virtual_display.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ui = platform::ui;
using namespace std::chrono_literals;
using std::chrono::steady_clock;

namespace {

constexpr int kSleepScreenWidth = 1280, kSleepScreenHeight = 800;

// One Xvfb for the process: SDL reads $DISPLAY once.
const std::string& sleepTestDisplay()
{
    static std::unique_ptr<testing::support::VirtualDisplay> own = [] {
        auto display = std::make_unique<testing::support::VirtualDisplay>(
            std::to_string(kSleepScreenWidth) + "x" + std::to_string(kSleepScreenHeight) + "x24");
        if (!display->Name().empty()) {
            setenv("DISPLAY", display->Name().c_str(), 1);
            setenv("WAYLAND_DISPLAY", "", 1);
        }
        return display;
    }();
    return own->Name();
}

// Counts its passes through drawRect and the clicks it takes, with when the last came.
class CountingView final : public ui::View {
public:
    using View::View;
    void drawRect(ui::GraphicsContext&, const ui::Rect&) override { ++draws; }
    void mouseDown(const ui::Event&) override
    {
        clickedAt = steady_clock::now();
        clicked = true;
    }
    bool acceptsFirstMouse(const ui::Event*) const override { return true; }

    std::atomic<int> draws { 0 };
    std::atomic<bool> clicked { false };
    steady_clock::time_point clickedAt;
};

// Waits on the calling thread (not the main one) until `done` holds, within a bound.
bool awaitOffMain(const std::function<bool()>& done)
{
    const auto end = steady_clock::now() + 5s;
    while (!done() && steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return done();
}

// How late a due block, timer or click may be handled on a machine busy with other tests.
constexpr auto kSleepLateness = 150ms;

class SDLMainLoopSleep : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // As the other window system tests: the dev build only (SDL, Xlib and the GL driver keep
        // process-wide state the leak checker would report).
        GTEST_SKIP() << "the window system's tests run in the dev build";
#endif
        if (sleepTestDisplay().empty())
            GTEST_SKIP() << "Xvfb did not start";
        ui::testing::resetUI();
        ASSERT_TRUE(ui::useSDLBackend());
        // At (100, 300) from the top-left of the bare server's screen, 300 x 200.
        m_window = ui::Window::create({ 100, double(kSleepScreenHeight - 500), 300, 200 }, ui::WindowStyleMask::Titled);
        m_window->setTitle("Sleeping");
        m_view = std::make_shared<CountingView>(ui::Rect { 0, 0, 300, 200 });
        m_window->contentView()->addSubview(m_view);
        m_window->makeKeyAndOrderFront();
        auto main = platform::dispatch::mainQueue();
        ASSERT_TRUE(main->runUntil([&] { return m_view->draws > 0; }, platform::dispatch::seconds(10))) << "the window was never drawn";
        // The window system's first events (mapping, exposure, focus) over.
        main->runUntil([] { return false; }, platform::dispatch::seconds(0.5));
    }
    void TearDown() override
    {
        if (m_window)
            m_window->close();
        platform::dispatch::mainQueue()->runUntil([] { return false; }, platform::dispatch::seconds(0.05));
        ui::testing::resetUI();
    }

    // Runs the main loop while `script` runs on a thread of its own; the loop ends after it.
    void runMainLoopWhile(const std::function<void()>& script)
    {
        auto main = platform::dispatch::mainQueue();
        std::thread thread([&] {
            script();
            main->async([main] { main->quit(); });
        });
        main->run();
        thread.join();
    }

    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<CountingView> m_view;
};

TEST_F(SDLMainLoopSleep, SleepsWithAWindowOnScreenUntilSomethingIsDue)
{
    auto main = platform::dispatch::mainQueue();
    const pid_t mainThread = testing::support::currentThreadID();
    long long idleWakeUps = -1;
    int idleDraws = -1, drawsForFiveChanges = -1;
    steady_clock::duration postLatency {}, timerLateness {}, clickLatency {};
    std::atomic<bool> ran { false }, fired { false };
    steady_clock::time_point ranAt, firedAt;
    runMainLoopWhile([&] {
        // Nothing due: the loop sleeps and nothing is drawn.
        std::this_thread::sleep_for(100ms);
        const int draws = m_view->draws;
        const long long sleeps = testing::support::sleepsOf(mainThread);
        std::this_thread::sleep_for(500ms);
        idleWakeUps = testing::support::sleepsOf(mainThread) - sleeps;
        idleDraws = m_view->draws - draws;

        const auto posted = steady_clock::now();
        main->async([&] {
            ranAt = steady_clock::now();
            ran = true;
        });
        if (awaitOffMain([&] { return ran.load(); }))
            postLatency = ranAt - posted;

        constexpr auto due = 200ms;
        const auto armed = steady_clock::now();
        auto timer = platform::dispatch::Timer::scheduled(main, due, false, [&] {
            firedAt = steady_clock::now();
            fired = true;
        }, platform::dispatch::Clock::system());
        if (awaitOffMain([&] { return fired.load(); }))
            timerLateness = firedAt - armed - due;

        // A click from another client of the server reaches the window at once.
        if (Display* x = XOpenDisplay(sleepTestDisplay().c_str())) {
            XTestFakeMotionEvent(x, -1, 250, 400, 0);
            const auto pressed = steady_clock::now();
            XTestFakeButtonEvent(x, 1, True, 0);
            XFlush(x);
            if (awaitOffMain([&] { return m_view->clicked.load(); }))
                clickLatency = m_view->clickedAt - pressed;
            XTestFakeButtonEvent(x, 1, False, 0);
            XCloseDisplay(x);
        }

        // Five changes in one block: one display pass.
        std::this_thread::sleep_for(100ms);
        const int before = m_view->draws;
        main->async([&] {
            for (int i = 0; i < 5; ++i)
                m_view->setNeedsDisplay(true);
        });
        std::this_thread::sleep_for(300ms);
        drawsForFiveChanges = m_view->draws - before;
    });
    // The sleep it is in and a stray wake-up at most.
    EXPECT_LE(idleWakeUps, 2) << "the idle main loop woke";
    EXPECT_EQ(idleDraws, 0) << "drawn while nothing changed";
    EXPECT_TRUE(ran);
    EXPECT_LT(postLatency, kSleepLateness);
    EXPECT_TRUE(fired);
    EXPECT_GE(timerLateness, steady_clock::duration::zero());
    EXPECT_LT(timerLateness, kSleepLateness);
    EXPECT_TRUE(m_view->clicked) << "the click did not reach the window";
    EXPECT_LT(clickLatency, kSleepLateness);
    EXPECT_EQ(drawsForFiveChanges, 1);
}

} // namespace
