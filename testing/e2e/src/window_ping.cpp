/*
 * Measures how quickly a program's window answers _NET_WM_PING messages. The constructor opens an
 * X connection of its own and, if the window lists that protocol, starts a thread in run, which
 * sends pings at the given interval and times the answers arriving at the root window. Pings are
 * numbered; those from m_firstOut up to m_nextSequence are tracked, with their send times and
 * answered flags in a ring of kOut slots. m_lock guards this state between the thread and the
 * callers of figures, restart and stop.
 */
#include <testing/e2e/window_ping.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <cstddef>

namespace testing::e2e {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kOut = 4096; // the size of WindowPing::m_sentAt

Display* display(void* handle) { return static_cast<Display*>(handle); }

} // namespace

// If the display can't be opened or the window doesn't list the ping, no thread starts and nothing
// is sent.
WindowPing::WindowPing(const std::string& name, unsigned long window, std::chrono::milliseconds interval)
    : m_window(window)
{
    Display* x = XOpenDisplay(name.c_str());
    if (!x)
        return;
    m_display = x;
    Atom* protocols = nullptr;
    int count = 0;
    const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
    if (XGetWMProtocols(x, window, &protocols, &count)) {
        m_answers = std::find(protocols, protocols + count, ping) != protocols + count;
        XFree(protocols);
    }
    if (!m_answers)
        return;
    // The answers go to the root window, to whoever listens for its children's changes.
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    // The round trip makes sure the server has the selection before the first ping goes out, or an
    // early answer could be missed. From here until the join the connection is the thread's alone.
    XSync(x, False);
    m_thread = std::thread([this, interval] { run(interval); });
}

WindowPing::~WindowPing()
{
    // The thread uses the connection, so it has to end before the connection is closed.
    stop();
    if (m_display)
        XCloseDisplay(display(m_display));
}

void WindowPing::stop()
{
    {
        std::lock_guard lock(m_lock);
        // Only the first call sets the time, so a later one, such as the destructor's, doesn't
        // make unanswered pings look older.
        if (!m_stopping)
            m_stoppedAt = Clock::now();
        m_stopping = true;
    }
    // Joined with m_lock released, since run takes it to see m_stopping. Nothing here wakes the
    // thread's poll, so the join can take about one interval.
    if (m_thread.joinable())
        m_thread.join();
}

void WindowPing::restart()
{
    std::lock_guard lock(m_lock);
    m_figures = {};
    // Pings sent so far leave the tracked range. The numbering goes on instead of starting at 0,
    // so their late answers can't pass for answers to new pings.
    m_firstOut = m_nextSequence;
}

PingFigures WindowPing::figures() const
{
    std::lock_guard lock(m_lock);
    PingFigures figures = m_figures;
    // A ping still out has waited at least this long: a program stuck now counts as well.
    const auto now = std::min(Clock::now(), m_stoppedAt);
    for (unsigned long sequence = m_firstOut; sequence < m_nextSequence; ++sequence) {
        if (m_answered[sequence % kOut])
            continue;
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(now - m_sentAt[sequence % kOut]);
        figures.worst = std::max(figures.worst, waited);
        // The two counts overlap: a ping waiting 120 ms adds to both.
        figures.over50ms += waited > std::chrono::milliseconds(50) ? 1 : 0;
        figures.over100ms += waited > std::chrono::milliseconds(100) ? 1 : 0;
    }
    return figures;
}

void WindowPing::run(std::chrono::milliseconds interval)
{
    Display* x = display(m_display);
    const Window root = DefaultRootWindow(x);
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
    auto next = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return;
        }
        const auto now = Clock::now();
        if (now >= next) {
            // Counted from now rather than from the time that was due, so a loop that was held up
            // doesn't send a burst to catch up.
            next = now + interval;
            std::unique_lock lock(m_lock);
            // Past the ring's size the oldest ping out still counts by its age; no more are sent.
            if (m_nextSequence - m_firstOut < kOut) {
                const unsigned long sequence = m_nextSequence++;
                m_sentAt[sequence % kOut] = now;
                m_answered[sequence % kOut] = false;
                ++m_figures.sent;
                // The slot is filled by now; the lock is let go so that figures doesn't wait on
                // traffic with the X server.
                lock.unlock();
                XEvent event {};
                event.xclient.type = ClientMessage;
                event.xclient.window = m_window;
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = long(ping);
                event.xclient.data.l[1] = long(sequence); // the time stamp's place, sent back as it came
                event.xclient.data.l[2] = long(m_window);
                XSendEvent(x, m_window, False, NoEventMask, &event);
                XFlush(x);
            }
        }
        pollfd wait { ConnectionNumber(x), POLLIN, 0 };
        // The cast drops fractions: with 7.6 ms left it gives 7, and the 1 added below makes poll
        // wait 8, past the due time, instead of spinning just before it. Events already in Xlib's
        // queue would not wake poll, hence the XPending test first.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (XPending(x) == 0)
            poll(&wait, 1, int(std::max<long long>(left, 0)) + 1);
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            // An answer is the ping itself sent on to the root window, with the pinged window
            // still in l[2]; that tells it from the answers of other windows.
            if (event.type != ClientMessage || event.xclient.message_type != protocols || Atom(event.xclient.data.l[0]) != ping
                || event.xclient.window != root || (unsigned long)(event.xclient.data.l[2]) != m_window)
                continue;
            const auto answered = Clock::now();
            const unsigned long sequence = (unsigned long)(event.xclient.data.l[1]);
            std::lock_guard lock(m_lock);
            if (sequence < m_firstOut || sequence >= m_nextSequence || m_answered[sequence % kOut])
                continue; // sent before a restart, or answered twice
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(answered - m_sentAt[sequence % kOut]);
            // A later answer does not answer an earlier ping: one the program skipped stays out
            // and counts by its age.
            m_answered[sequence % kOut] = true;
            // With 5, 6 and 7 out, an answer to 6 only marks its slot; the answer to 5 then moves
            // m_firstOut on to 7.
            while (m_firstOut < m_nextSequence && m_answered[m_firstOut % kOut])
                ++m_firstOut;
            ++m_figures.answered;
            m_figures.worst = std::max(m_figures.worst, took);
            m_figures.over50ms += took > std::chrono::milliseconds(50) ? 1 : 0;
            m_figures.over100ms += took > std::chrono::milliseconds(100) ? 1 : 0;
        }
    }
}

} // namespace testing::e2e
