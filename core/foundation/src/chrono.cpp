#include <kevra/foundation/chrono.h>

#include <sys/time.h>

namespace kevra {

void Chrono::Start()
{
    m_running = true;
    m_start = Now();
}

void Chrono::Stop()
{
    m_running = false;
    m_end = Now();
}

double Chrono::GetElapsedTime()
{
    if (!m_running)
        return 0;
    m_end = Now();
    return m_end - m_start;
}

double Chrono::Now()
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
}

} // namespace kevra
