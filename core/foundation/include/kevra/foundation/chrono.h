#pragma once

namespace kevra {

// A wall-clock stopwatch in milliseconds. The elapsed time is read while running: after
// Stop it is 0.
class Chrono final {
public:
    void Start();
    void Stop();
    double GetElapsedTime();
    bool IsRunning() const { return m_running; }

    static double Now();
    static double GetTime() { return Now(); }

private:
    double m_start = 0;
    double m_end = 0;
    bool m_running = false;
};

} // namespace kevra
