#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace testing::e2e {

// How long a window's program took to answer pings: each answer's time is how long the thread
// that reads the window's events was busy when the ping came (for an SDL program, its main loop).
struct PingFigures {
    int sent = 0;
    int answered = 0;
    // The longest wait for an answer, counting pings still unanswered by their age.
    std::chrono::microseconds worst { 0 };
    int over50ms = 0;  // answers (and unanswered pings) slower than 50 ms
    int over100ms = 0; // and slower than 100 ms
};

// Sends a window a window manager's ping (_NET_WM_PING, a WM_PROTOCOLS client message) every
// `interval` from its own connection and thread, and times the answers its program sends back
// to the root window. A window manager pings the same way to tell a hung program; this one pings
// far more often, to see every stretch the program's event loop did not run.
class WindowPing final {
public:
    WindowPing(const std::string& display, unsigned long window, std::chrono::milliseconds interval = std::chrono::milliseconds(20));
    ~WindowPing();
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    // Whether the window lists _NET_WM_PING in its WM_PROTOCOLS, so that it answers at all,
    // and the probe is running.
    bool answers() const { return m_answers; }

    // The figures since the start or the last restart; a restart drops the pings still out.
    PingFigures figures() const;
    void restart();
    // Stops pinging; the figures stay as they were then (a ping still out counts by its age at the stop).
    void stop();

private:
    void run(std::chrono::milliseconds interval);

    void* m_display = nullptr;
    unsigned long m_window = 0;
    bool m_answers = false;
    mutable std::mutex m_lock;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_stoppedAt = std::chrono::steady_clock::time_point::max();
    PingFigures m_figures;
    // The pings since the oldest still out, by the sequence number they carry in place of a
    // time stamp; an answer marks its own ping only, so one never answered stays out.
    unsigned long m_nextSequence = 1, m_firstOut = 1;
    std::chrono::steady_clock::time_point m_sentAt[4096];
    bool m_answered[4096] = {};
    std::thread m_thread;
};

} // namespace testing::e2e
