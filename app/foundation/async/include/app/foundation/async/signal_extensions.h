#pragma once

#include <app/foundation/diagnostics/leveled_log.h>
#include <platform/base/assert.h>
#include <platform/reactive/command.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>

#include <any>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The application's additions to signals, commands and sequences.

// The elements in order, at once on the subscribing thread, then completion; none: completes at once.
template <typename T>
platform::reactive::Signal<T> qv_returnAll(const std::optional<std::vector<T>>& elements)
{
    if (!elements)
        return platform::reactive::Signal<T>::empty();
    return platform::reactive::Signal<T>::sequence(*elements);
}

// The pairs folded left to right; a later key replaces the earlier value.
template <typename K, typename V>
std::map<K, V> qv_dictionary(const std::vector<std::pair<K, V>>& pairs)
{
    std::map<K, V> dictionary;
    for (const auto& [key, value] : pairs)
        dictionary.insert_or_assign(key, value);
    return dictionary;
}

// One dictionary of the pairs when the receiver completes; its failure is passed on.
template <typename K, typename V>
platform::reactive::Signal<std::map<K, V>> qv_collectDictionary(const platform::reactive::Signal<std::pair<K, V>>& pairs)
{
    return pairs.fold(std::map<K, V> {}, [](std::map<K, V> dictionary, const std::pair<K, V>& pair) {
        dictionary.insert_or_assign(pair.first, pair.second);
        return dictionary;
    });
}

// Each value converted to T; a value of another type, or none, is a broken precondition.
template <typename T>
platform::reactive::Disposable subscribeNextAs(const platform::reactive::Signal<std::any>& signal, std::function<void(const T&)> next)
{
    return signal.subscribe([next = std::move(next)](const std::any& value) {
        const T* typed = std::any_cast<T>(&value);
        KEVRA_ASSERT(typed, "a value of the expected type");
        next(*typed);
    });
}

// The same, passing a missing value on as none.
template <typename T>
platform::reactive::Disposable subscribeNextAsOptional(const platform::reactive::Signal<std::any>& signal,
    std::function<void(const std::optional<T>&)> next)
{
    return signal.subscribe([next = std::move(next)](const std::any& value) {
        if (!value.has_value()) {
            next(std::nullopt);
            return;
        }
        const T* typed = std::any_cast<T>(&value);
        KEVRA_ASSERT(typed, "a value of the expected type");
        next(*typed);
    });
}

// Sets the signal's debugging name and returns the very same signal.
template <typename T>
platform::reactive::Signal<T> qv_named(const platform::reactive::Signal<T>& signal, const std::string& name)
{
    return signal.named(name);
}

// Resubscribes after failures, at most `count` times, waiting `interval` seconds before each
// new attempt; with `cumulative` the wait after the k-th failure (k ≥ 2) is (k − 1) × interval.
// The counters are shared by every subscription of the returned signal; the failure that ends
// the retries is passed on after its wait too.
template <typename T>
platform::reactive::Signal<T> qv_retry(const platform::reactive::Signal<T>& signal, std::int32_t count, double interval,
    bool cumulative, std::shared_ptr<platform::reactive::Scheduler> scheduler = nullptr)
{
    struct Counters {
        std::mutex lock;
        std::int32_t attempts = 0;
        double delay = 0;
    };
    auto counters = std::make_shared<Counters>();
    counters->delay = interval;
    using platform::reactive::Signal;
    using platform::reactive::Unit;
    return signal
        .catchError([counters, count, interval, cumulative, scheduler](const Error& error) {
            double wait;
            {
                std::lock_guard guard(counters->lock);
                wait = counters->delay;
            }
            auto counted = Signal<Unit>::empty().doCompleted([counters, count, interval, cumulative] {
                std::int32_t attempts;
                double delay;
                {
                    std::lock_guard guard(counters->lock);
                    attempts = ++counters->attempts;
                    if (cumulative)
                        counters->delay = attempts * interval;
                    delay = counters->delay;
                }
                char line[96];
                std::snprintf(line, sizeof line, "retry: %d/%d, interval: %f", attempts, count, delay);
                LeveledLog::shared()->log(true, QVLogFlagVerbose, QVLogFlagVerbose, line);
            });
            return counted.delay(platform::dispatch::seconds(wait), scheduler).then(Signal<T>::error(error));
        })
        .retry(count);
}

// A command that does nothing: its executions complete at once without a value.
template <typename In = platform::reactive::Unit, typename Out = platform::reactive::Unit>
std::shared_ptr<platform::reactive::Command<In, Out>> qv_emptyCommand()
{
    return platform::reactive::Command<In, Out>::create([](const In&) { return platform::reactive::Signal<Out>::empty(); });
}

// A command with a disposable attached, so whoever owns the command can cancel the work it
// started. Set and cancel on one thread.
template <typename In, typename Out>
class QVCommandCancellable final {
public:
    explicit QVCommandCancellable(std::shared_ptr<platform::reactive::Command<In, Out>> command) : m_command(std::move(command)) {}

    const std::shared_ptr<platform::reactive::Command<In, Out>>& command() const { return m_command; }
    const std::optional<platform::reactive::Disposable>& qv_disposable() const { return m_disposable; }
    void setQv_disposable(platform::reactive::Disposable disposable) { m_disposable = std::move(disposable); }
    void qv_cancel()
    {
        if (m_disposable)
            m_disposable->dispose();
    }

private:
    std::shared_ptr<platform::reactive::Command<In, Out>> m_command;
    std::optional<platform::reactive::Disposable> m_disposable;
};
