#pragma once

#include <app/foundation/values/date_provider.h>

#include <platform/dispatch/timer.h>

#include <functional>
#include <memory>

class ActiveTimeTrackerProtocol {
public:
    virtual ~ActiveTimeTrackerProtocol() = default;
};

// Adds up how long the user was active under one key: gaps between two activity reports
// count when shorter than a minute. The block receives the sum at each timer tick and at
// `stop()`; each hand-over starts a new period.
class ActiveTimeTracker final : public ActiveTimeTrackerProtocol, public std::enable_shared_from_this<ActiveTimeTracker> {
public:
    static constexpr double kMaximumActivityGap = 60;
    using Block = std::function<void(double seconds)>;

    // `interval` zero runs no timer: the block then only hears of `stop()`.
    static std::shared_ptr<ActiveTimeTracker> create(std::shared_ptr<DateProviderProtocol> dateProvider, Block block,
        platform::dispatch::Duration interval = {});
    ~ActiveTimeTracker() override;

    void reportActivity();
    void reportActiveTime();
    void stop();

    double activeTime() const { return m_activeTime; }
    platform::foundation::Date lastActivityDate() const { return m_lastActivityDate; }
    // Zero and now, without telling the block.
    void startNewPeriod();

private:
    ActiveTimeTracker(std::shared_ptr<DateProviderProtocol> dateProvider, Block block);

    std::shared_ptr<DateProviderProtocol> m_dateProvider;
    std::shared_ptr<platform::dispatch::Timer> m_timer;
    Block m_block;
    double m_activeTime = 0;
    platform::foundation::Date m_lastActivityDate;
};
