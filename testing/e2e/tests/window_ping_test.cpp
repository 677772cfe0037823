/*
 * Checks the figures WindowPing gives for a window that answers _NET_WM_PING at once, late, not at
 * all or with one gap. Each test runs on a virtual display of its own, where PingClient creates a
 * window and serves it from its own thread while a WindowPing watches it over a separate
 * connection. The timing tests let pings run for a fixed time and stop the WindowPing before they
 * read its figures. Their bounds are lower or upper limits with slack, since the exact number of
 * pings depends on scheduling.
 */
#include <testing/e2e/window_ping.h>
#include <testing/support/virtual_display.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using testing::e2e::PingFigures;
using testing::e2e::WindowPing;

namespace {

// A small X client with a window of its own that answers a window manager's pings as a
// program's event loop does, on a connection and thread of its own.
class PingClient {
public:
    enum class Answers {
        Every,
        AllButTheFifth, // the fifth ping is skipped, the later ones answered
        HoldingTheFifth, // the loop is busy for 300 ms when the fifth ping comes
        Never,
    };

    // If the display can't be opened, m_x stays null, no thread starts and window() returns 0. The
    // ping atom stands last in the list, so passing a count of 1 announces WM_DELETE_WINDOW alone.
    PingClient(const std::string& display, Answers answers, bool listsPing = true) : m_answers(answers)
    {
        m_x = XOpenDisplay(display.c_str());
        if (!m_x)
            return;
        m_window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 40, 30, 0, 0, 0);
        Atom protocols[] = { XInternAtom(m_x, "WM_DELETE_WINDOW", False), XInternAtom(m_x, "_NET_WM_PING", False) };
        XSetWMProtocols(m_x, m_window, protocols, listsPing ? 2 : 1);
        // Waits until the server has handled the window and its protocol list, so another
        // connection finds both as soon as the constructor returns.
        XSync(m_x, False);
        m_thread = std::thread([this] { run(); });
    }
    ~PingClient()
    {
        // The thread must have ended before the display closes, because run() uses m_x until it
        // sees this flag.
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_x)
            XCloseDisplay(m_x);
    }

    unsigned long window() const { return m_window; }

private:
    void run()
    {
        const Atom protocols = XInternAtom(m_x, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(m_x, "_NET_WM_PING", False);
        const Window root = DefaultRootWindow(m_x);
        int pings = 0;
        while (!m_stopping) {
            // XNextEvent would block with no event queued and m_stopping would go unseen. Polling
            // for at most 10 ms at a time bounds how long the destructor waits for an idle client.
            if (XPending(m_x) == 0) {
                pollfd wait { ConnectionNumber(m_x), POLLIN, 0 };
                poll(&wait, 1, 10);
                continue;
            }
            XEvent event;
            XNextEvent(m_x, &event);
            if (event.type != ClientMessage || event.xclient.message_type != protocols || Atom(event.xclient.data.l[0]) != ping)
                continue;
            ++pings;
            if (m_answers == Answers::Never || (m_answers == Answers::AllButTheFifth && pings == 5))
                continue;
            // Sleeping in the event loop itself also delays the pings that arrive meanwhile: they
            // queue on the connection and are answered one after another once the 300 ms are over.
            if (m_answers == Answers::HoldingTheFifth && pings == 5)
                std::this_thread::sleep_for(300ms);
            // As a window manager expects: the same message, sent back to the root window.
            event.xclient.window = root;
            // Only the window field has changed, so the rest of the ping's data goes back as it
            // came and the sender can tell which ping is answered.
            XSendEvent(m_x, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
            XFlush(m_x);
        }
    }

    Answers m_answers;
    Display* m_x = nullptr;
    Window m_window = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

class WindowPingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no client is started without a
        // display.
        if (m_display.Name().empty())
            GTEST_SKIP() << "Xvfb is not available";
    }
    testing::support::VirtualDisplay m_display;
};

} // namespace

TEST_F(WindowPingTest, AnsweredPingsAreTimedAndABusyLoopShowsAsItsWorst)
{
    // The clients are declared before the WindowPings and so are destroyed after them; each window
    // outlives the object that pings it.
    PingClient quick(m_display.Name(), PingClient::Answers::Every);
    PingClient busy(m_display.Name(), PingClient::Answers::HoldingTheFifth);
    WindowPing quickPing(m_display.Name(), quick.window());
    WindowPing busyPing(m_display.Name(), busy.window());
    ASSERT_TRUE(quickPing.answers());
    ASSERT_TRUE(busyPing.answers());
    std::this_thread::sleep_for(900ms);
    quickPing.stop();
    busyPing.stop();

    const PingFigures q = quickPing.figures();
    EXPECT_GE(q.sent, 20);
    EXPECT_GE(q.answered, q.sent - 1) << "at most the last ping may still be out";
    EXPECT_LT(q.worst, 250ms) << "a program that answers at once was timed as busy";

    const PingFigures b = busyPing.figures();
    EXPECT_GE(b.sent, 20);
    // The held ping alone takes at least the 300 ms sleep, which also puts it in both the over50ms
    // and over100ms counts.
    EXPECT_GE(b.worst, 300ms);
    EXPECT_LT(b.worst, 900ms);
    EXPECT_GE(b.over100ms, 1);
    EXPECT_GE(b.over50ms, b.over100ms);
    EXPECT_GE(b.answered, b.sent - 1) << "the pings that waited behind the busy one are answered too";
}

TEST_F(WindowPingTest, UnansweredPingsCountByTheirAgeAndALaterAnswerDoesNotAnswerThem)
{
    PingClient silent(m_display.Name(), PingClient::Answers::Never);
    PingClient skipping(m_display.Name(), PingClient::Answers::AllButTheFifth);
    WindowPing silentPing(m_display.Name(), silent.window());
    WindowPing skippingPing(m_display.Name(), skipping.window());
    ASSERT_TRUE(silentPing.answers());
    ASSERT_TRUE(skippingPing.answers());
    std::this_thread::sleep_for(800ms);
    silentPing.stop();
    skippingPing.stop();

    const PingFigures s = silentPing.figures();
    EXPECT_GE(s.sent, 20);
    EXPECT_EQ(s.answered, 0);
    // The run lasts 800 ms, so a first ping sent within the first 200 ms is at least 600 ms old at
    // the stop.
    EXPECT_GE(s.worst, 600ms) << "the first ping's age at the stop";
    // Every ping counts as slow but those sent in the last 100 ms.
    EXPECT_GE(s.over100ms, s.sent - 6);

    const PingFigures k = skippingPing.figures();
    EXPECT_GE(k.sent, 20);
    // Two pings may lack an answer: the skipped fifth and the last one, still under way at the
    // stop.
    EXPECT_GE(k.answered, k.sent - 2);
    EXPECT_LT(k.answered, k.sent) << "the skipped ping was counted as answered";
    EXPECT_GE(k.worst, 500ms) << "the skipped ping counts by its age";
    EXPECT_GE(k.over100ms, 1);
}

TEST_F(WindowPingTest, FiguresStayAsTheyWereAtTheStop)
{
    PingClient silent(m_display.Name(), PingClient::Answers::Never);
    WindowPing ping(m_display.Name(), silent.window());
    ASSERT_TRUE(ping.answers());
    std::this_thread::sleep_for(300ms);
    ping.stop();
    const PingFigures atStop = ping.figures();
    std::this_thread::sleep_for(300ms);
    const PingFigures later = ping.figures();
    EXPECT_GT(atStop.sent, 0);
    // The silent client leaves every ping open, so any figure still computed from the current time
    // would differ after the second 300 ms.
    EXPECT_EQ(later.sent, atStop.sent);
    EXPECT_EQ(later.answered, atStop.answered);
    EXPECT_EQ(later.worst, atStop.worst) << "a ping still out went on ageing after the stop";
    EXPECT_EQ(later.over50ms, atStop.over50ms);
    EXPECT_EQ(later.over100ms, atStop.over100ms);
}

TEST_F(WindowPingTest, AWindowThatDoesNotListThePingIsNotPinged)
{
    PingClient deaf(m_display.Name(), PingClient::Answers::Every, false);
    WindowPing ping(m_display.Name(), deaf.window());
    EXPECT_FALSE(ping.answers());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ping.figures().sent, 0);
}
