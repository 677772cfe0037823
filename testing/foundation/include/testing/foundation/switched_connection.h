/*
 * Serves as a connection manager whose reachability is one boolean the test sets: the check and
 * the signal both read the same subject, so they cannot disagree.
 */
#pragma once

#include <app/foundation/services/connection_manager.h>

#include <platform/reactive/subject.h>

// The connectivity seam: reachable exactly when the test says so.
class SwitchedConnection final : public QVConnectionManagerProtocol {
public:
    // Answers before returning, on the caller's thread.
    void checkReachability(std::function<void(bool)> callback) override { callback(reachable->value()); }
    const URL& checkURL() const override { return m_url; }
    platform::reactive::Signal<bool> isReachableSignal() const override { return reachable->signal(); }
    std::optional<std::string> ipAddress() const override { return std::nullopt; }

    // Starts unreachable until a test changes it.
    std::shared_ptr<platform::reactive::BehaviorSubject<bool>> reachable = platform::reactive::BehaviorSubject<bool>::create(false);

private:
    URL m_url = *URL::parse("https://127.0.0.1/");
};
