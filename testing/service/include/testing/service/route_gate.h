#pragma once

#include <testing/service/service_double.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>

namespace testing::service {

// Holds the next request a test picks, to cut a change short at one point: before the
// service acts on it (on release it is dropped with a 503 the program no longer waits for, as
// a request that never left), after (its answer waits, as one lost on its way back), or before
// acting and then acted on once released (a slow service, whose later requests may overtake
// it). Every other request passes. Ten seconds at most, so a failed test leaves no request waiting.
// `cutActingLate` loses the answer at once (the connection drops after a part of it) while the
// service acts on the request only on release, as a service that carries a request out after
// its client gave up on it.
class RouteGate final {
public:
    enum class Hold { nothing, beforeActing, afterActing, actingLate, cutActingLate };

    // Once the request held last has been let go.
    void arm(Hold hold, std::function<bool(const httplib::Request&)> picks)
    {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_waiting == 0; });
        m_hold = hold;
        m_picks = std::move(picks);
        m_holding = false;
        m_released = false;
    }
    bool isHolding()
    {
        std::lock_guard guard(m_lock);
        return m_holding;
    }
    // Until every request held has been let go (and one acting late has acted).
    void settle()
    {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_waiting == 0; });
    }
    void release()
    {
        {
            std::lock_guard guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

    static RouteTable gated(RouteTable table, std::shared_ptr<RouteGate> gate)
    {
        for (auto& route : table) {
            route.handler = [inner = route.handler, pattern = route.pattern, gate](const httplib::Request& request, httplib::Response& response) {
                Hold hold = Hold::nothing;
                {
                    std::lock_guard guard(gate->m_lock);
                    if (gate->m_hold != Hold::nothing && gate->m_picks && gate->m_picks(request))
                        std::swap(hold, gate->m_hold);
                }
                if (hold == Hold::cutActingLate) {
                    actLate(inner, pattern, request, gate);
                    // Promises an answer, sends a part of it, then drops the connection.
                    response.set_content_provider(2, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset != 0)
                            return false;
                        sink.write("{", 1);
                        return true;
                    });
                    return;
                }
                if (hold == Hold::nothing || hold == Hold::afterActing)
                    inner(request, response);
                if (hold == Hold::nothing)
                    return;
                std::unique_lock guard(gate->m_lock);
                gate->m_holding = true;
                ++gate->m_waiting;
                gate->m_changed.notify_all();
                gate->m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return gate->m_released; });
                --gate->m_waiting;
                gate->m_changed.notify_all();
                if (hold == Hold::beforeActing)
                    response.status = 503;
                if (hold == Hold::actingLate) {
                    guard.unlock();
                    inner(request, response);
                }
            };
        }
        return table;
    }

private:
    // The request is copied (its captures matched again over the copy's path) and acted on, on
    // a thread of its own, once released.
    static void actLate(const httplib::Server::Handler& inner, const std::string& pattern, const httplib::Request& request,
        const std::shared_ptr<RouteGate>& gate)
    {
        auto late = std::make_shared<httplib::Request>(request);
        std::regex_match(late->path, late->matches, std::regex(pattern));
        {
            std::lock_guard guard(gate->m_lock);
            gate->m_holding = true;
            ++gate->m_waiting;
        }
        gate->m_changed.notify_all();
        std::thread([inner, late, gate] {
            {
                std::unique_lock guard(gate->m_lock);
                gate->m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return gate->m_released; });
            }
            httplib::Response ignored;
            inner(*late, ignored);
            {
                std::lock_guard guard(gate->m_lock);
                --gate->m_waiting;
            }
            gate->m_changed.notify_all();
        }).detach();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    Hold m_hold = Hold::nothing;
    std::function<bool(const httplib::Request&)> m_picks;
    bool m_holding = false;
    bool m_released = false;
    int m_waiting = 0;
};

} // namespace testing::service
