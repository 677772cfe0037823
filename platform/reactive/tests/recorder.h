/*
 * Turns what a signal delivers into one line of text, so that a test can compare a whole run with
 * a string literal. The describe overloads render single values, Recorder appends them under a
 * mutex as its callbacks fire, and record wraps both for signals that deliver while being
 * subscribed to. The callbacks hold a bare pointer to the Recorder, so it must outlive the
 * deliveries.
 */
#pragma once

#include <platform/reactive/signal.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace reactive_test {

using platform::reactive::Disposable;
using platform::reactive::Signal;

inline std::string describe(const int& v) { return std::to_string(v); }
inline std::string describe(const bool& v) { return v ? "yes" : "no"; }
inline std::string describe(const std::string& v) { return v; }
inline std::string describe(const platform::reactive::Unit&) { return "()"; }
template <typename T>
std::string describe(const std::vector<T>& values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? "," : "") + describe(values[i]);
    return out + "]";
}
template <typename... Ts>
std::string describe(const std::tuple<Ts...>& t)
{
    std::string out = "(";
    std::apply([&](const auto&... v) {
        // The fold over the comma operator runs left to right and i counts along, so only the
        // first element goes without a comma: (1, true) gives "(1,yes)".
        std::size_t i = 0;
        ((out += (i++ ? "," : "") + describe(v)), ...);
    }, t);
    return out + ")";
}

// Records what a subscription receives as one line: values separated by blanks, then "|" for
// completion or "E<code>" for an error. Safe to feed from several threads.
template <typename T>
class Recorder {
public:
    Disposable subscribe(const Signal<T>& signal)
    {
        return signal.subscribe([this](const T& v) { add(describe(v), false); },
            [this](const Error& e) { add("E" + std::to_string(e.code()), true); },
            [this] { add("|", true); });
    }
    std::string events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    bool ended() const
    {
        std::lock_guard guard(m_lock);
        return m_ended;
    }

private:
    void add(const std::string& event, bool ending)
    {
        std::lock_guard guard(m_lock);
        if (!m_events.empty())
            m_events += " ";
        m_events += event;
        // Stays true once set. Events that come after an end are still appended, so a wrong late
        // delivery shows up in the text.
        m_ended = m_ended || ending;
    }
    mutable std::mutex m_lock;
    std::string m_events;
    bool m_ended = false;
};

// What `signal` delivers at once on subscribing; the subscription ends with the call.
template <typename T>
std::string record(const Signal<T>& signal)
{
    Recorder<T> recorder;
    auto subscription = recorder.subscribe(signal);
    // Taken before the dispose, so the text holds only what arrived during the subscribe call; a
    // signal that sends nothing gives an empty string.
    auto events = recorder.events();
    subscription.dispose();
    return events;
}

} // namespace reactive_test
