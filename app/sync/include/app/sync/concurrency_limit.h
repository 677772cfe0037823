#pragma once

#include <platform/reactive/signal.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Lets at most `maximum` of the signals it guards run at once: a guarded signal subscribes to
// its work only when a slot is free, else it waits, in order of subscription, for one. A slot
// frees when the work ends (value stream done, failed) or its subscription is disposed, and a
// disposed waiter never starts. Safe from any thread.
class QVConcurrencyLimit final : public std::enable_shared_from_this<QVConcurrencyLimit> {
public:
    static std::shared_ptr<QVConcurrencyLimit> create(std::size_t maximum);

    template <typename T>
    platform::reactive::Signal<T> limited(platform::reactive::Signal<T> work);

    std::size_t maximum() const { return m_maximum; }

private:
    using Start = std::function<void()>;
    explicit QVConcurrencyLimit(std::size_t maximum) : m_maximum(maximum) {}
    // Runs `start` at once when a slot is free, else when one frees; the ticket withdraws it.
    std::uint64_t acquire(Start start);
    void withdraw(std::uint64_t ticket);
    // Hands the slot to the first waiter, or frees it.
    void release();

    const std::size_t m_maximum;
    std::mutex m_lock;
    std::size_t m_running = 0;
    std::uint64_t m_nextTicket = 0;
    std::deque<std::pair<std::uint64_t, Start>> m_waiting;
};

template <typename T>
platform::reactive::Signal<T> QVConcurrencyLimit::limited(platform::reactive::Signal<T> work)
{
    using platform::reactive::Disposable;
    auto self = shared_from_this();
    return platform::reactive::Signal<T>::create([self, work](platform::reactive::SubscriberPtr<T> subscriber) -> Disposable {
        struct Slot {
            std::mutex lock;
            bool disposed = false;
            bool holding = false;
            Disposable inner;
        };
        auto slot = std::make_shared<Slot>();
        auto releaseOnce = [self, slot] {
            bool held = false;
            {
                std::lock_guard guard(slot->lock);
                std::swap(held, slot->holding);
            }
            if (held)
                self->release();
        };
        auto start = [self, slot, work, subscriber, releaseOnce] {
            bool disposedBefore = false;
            {
                std::lock_guard guard(slot->lock);
                disposedBefore = slot->disposed;
                slot->holding = !disposedBefore;
            }
            if (disposedBefore) {
                self->release();
                return;
            }
            auto inner = work.subscribe([subscriber](const T& value) { subscriber->sendNext(value); },
                [subscriber, releaseOnce](const platform::base::Error& error) {
                    releaseOnce();
                    subscriber->sendError(error);
                },
                [subscriber, releaseOnce] {
                    releaseOnce();
                    subscriber->sendCompleted();
                });
            bool disposed = false;
            {
                std::lock_guard guard(slot->lock);
                slot->inner = inner;
                disposed = slot->disposed;
            }
            if (disposed) {
                inner.dispose();
                releaseOnce();
            }
        };
        auto ticket = self->acquire(start);
        return Disposable::create([self, slot, ticket, releaseOnce] {
            Disposable inner;
            {
                std::lock_guard guard(slot->lock);
                slot->disposed = true;
                inner = slot->inner;
            }
            self->withdraw(ticket);
            inner.dispose();
            releaseOnce();
        });
    });
}
