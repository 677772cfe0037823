#pragma once

#include <app/foundation/services/connection_manager.h>

#include <testing/foundation/log_capture.h>
#include <testing/foundation/service_fixture.h>
#include <testing/service/login_routes.h>
#include <testing/service/route_gate.h>

#include <platform/reactive/signal.h>

#include <json/value.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

// What a signal delivered by the time it ended.
template <typename T>
struct SignalOutcome {
    std::vector<T> values;
    std::optional<Error> error;
    bool completed = false;
    bool ended() const { return completed || error.has_value(); }
};

// Subscribes and pumps the main queue until the signal ends (or ten seconds pass).
template <typename T>
SignalOutcome<T> waitFor(const platform::reactive::Signal<T>& signal)
{
    auto outcome = std::make_shared<SignalOutcome<T>>();
    auto lock = std::make_shared<std::mutex>();
    signal.subscribe(
        [outcome, lock](const T& value) {
            std::lock_guard guard(*lock);
            outcome->values.push_back(value);
        },
        [outcome, lock](const Error& error) {
            std::lock_guard guard(*lock);
            outcome->error = error;
        },
        [outcome, lock] {
            std::lock_guard guard(*lock);
            outcome->completed = true;
        });
    EXPECT_TRUE(testing::support::runMainUntil([&] {
        std::lock_guard guard(*lock);
        return outcome->ended();
    }));
    std::lock_guard guard(*lock);
    return *outcome;
}

// The service's answer an error carries under "response".
inline std::optional<Json::Value> responseOf(const Error& error)
{
    const auto* value = error.value("response");
    const auto* any = value ? std::get_if<std::any>(value) : nullptr;
    const auto* json = any ? std::any_cast<Json::Value>(any) : nullptr;
    return json ? std::optional<Json::Value>(*json) : std::nullopt;
}

// The manager needs a connection manager but asks nothing of it.
class SilentConnectionManager final : public QVConnectionManagerProtocol {
public:
    void checkReachability(std::function<void(bool)> callback) override { callback(true); }
    const URL& checkURL() const override { return m_url; }
    platform::reactive::Signal<bool> isReachableSignal() const override { return platform::reactive::Signal<bool>::just(true); }
    std::optional<std::string> ipAddress() const override { return std::nullopt; }

private:
    URL m_url = *URL::parse("https://127.0.0.1/healthcheck/v1");
};

// A renewal answer the peer holds until the test lets it go: {"status":"OK"} with the
// session cookies it was given, as a renewal that lands late brings them.
class HeldRenewal final {
public:
    void setCookies(std::vector<std::string> setCookieHeaders)
    {
        std::lock_guard guard(m_lock);
        m_setCookies = std::move(setCookieHeaders);
    }
    bool arrived() const
    {
        std::lock_guard guard(m_lock);
        return m_arrived;
    }
    void release()
    {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    static testing::service::RouteTable routes(std::shared_ptr<HeldRenewal> held, const std::string& path)
    {
        return { { "GET", path, [held](const httplib::Request&, httplib::Response& response) {
                      std::unique_lock guard(held->m_lock);
                      held->m_arrived = true;
                      held->m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return held->m_released; });
                      for (const auto& header : held->m_setCookies)
                          response.set_header("Set-Cookie", header);
                      response.set_content(R"({"status":"OK"})", "application/json");
                  } } };
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_setCookies;
    bool m_arrived = false;
    bool m_released = false;
};

// The request stack against the sign-in family of the service double, with one user.
class LoginStackTest : public ServiceStackTest {
protected:
    static constexpr const char* kAccountJSON = R"({"user_id":"4711","email":"ada@example.com","firstname":"Ada","plan":"edu"})";

    void startLoginService(std::vector<testing::service::RouteTable> more = {})
    {
        desk = std::make_shared<testing::service::LoginDesk>();
        desk->addUser({ "ada@example.com", "s3cret", kAccountJSON });
        if (heldRenewal)
            more.insert(more.begin(), HeldRenewal::routes(heldRenewal, "/api/v2/auth/optional/"));
        auto login = testing::service::loginRoutes(desk);
        more.push_back(loginGate ? testing::service::RouteGate::gated(std::move(login), loginGate) : std::move(login));
        startService(more);
    }
    // Requests still under way finish first, so the double is not left waiting on their connections.
    void TearDown() override
    {
        if (heldRenewal)
            heldRenewal->release();
        if (loginGate)
            loginGate->release();
        if (httpManager)
            testing::support::runMainUntil([&] { return httpManager->tasks().empty(); });
        ServiceStackTest::TearDown();
    }
    bool jarHolds(const std::string& name) const
    {
        for (const auto& cookie : jar->cookies())
            if (cookie.name == name)
                return true;
        return false;
    }

    // The session's cookies as the service sets them, from what the jar holds now.
    std::vector<std::string> setCookieHeadersOfJar() const
    {
        std::vector<std::string> headers;
        for (const auto& cookie : jar->cookies())
            headers.push_back(cookie.name + "=" + cookie.value + (cookie.hostOnly ? "" : "; Domain=." + cookie.domain)
                + "; Path=/; Max-Age=86400");
        return headers;
    }

    std::shared_ptr<testing::service::LoginDesk> desk;
    // Set before the service starts: renewals wait for it.
    std::shared_ptr<HeldRenewal> heldRenewal;
    // Set before the service starts: the sign-in family's requests pass through it.
    std::shared_ptr<testing::service::RouteGate> loginGate;
};
