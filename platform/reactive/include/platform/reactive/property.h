#pragma once

#include <platform/base/log_sink.h>
#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace platform::reactive {

// An observable value, owned as a member of its object. Observing delivers the current value
// at once and then every value set, also one equal to the one before; observers are told on
// the thread that sets it, before `setValue` returns. Ends its observers when it goes away.
template <typename T>
class Property final {
public:
    explicit Property(T initial = T()) : m_subject(BehaviorSubject<T>::create(std::move(initial))) {}
    ~Property()
    {
        m_bindings.dispose();
        m_subject->sendCompleted();
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    T value() const { return m_subject->value(); }
    void setValue(const T& value) { m_subject->sendNext(value); }

    Signal<T> signal() const { return m_subject->signal(); }
    // Only the values set after subscribing.
    Signal<T> changes() const { return signal().skip(1); }

    // Sets each value `source` sends, until it ends or the property goes away. An error ends
    // the binding and is logged: a bound signal is expected not to fail.
    Disposable bind(const Signal<T>& source)
    {
        CompositeDisposable lifetime;
        m_bindings.add(lifetime);
        std::weak_ptr<BehaviorSubject<T>> weak = m_subject;
        auto bindings = m_bindings;
        source.subscribeWith(detail::makeObserver<T>(
                                 [weak](const T& value) {
                                     if (auto subject = weak.lock())
                                         subject->sendNext(value);
                                 },
                                 [bindings, lifetime](const Error& error) {
                                     platform::base::logMessage(platform::base::LogLevel::Error,
                                         "A property binding received an error: " + error.description());
                                     bindings.remove(lifetime);
                                     lifetime.dispose();
                                 },
                                 [bindings, lifetime] {
                                     bindings.remove(lifetime);
                                     lifetime.dispose();
                                 }),
            lifetime);
        return lifetime;
    }

private:
    std::shared_ptr<BehaviorSubject<T>> m_subject;
    CompositeDisposable m_bindings;
};

namespace detail {

// A lock of one byte, for values held by the ten thousand; a waiter sleeps (atomic wait)
// rather than spins.
class ByteLock final {
public:
    void lock() noexcept
    {
        while (m_held.test_and_set(std::memory_order_acquire))
            m_held.wait(true, std::memory_order_relaxed);
    }
    void unlock() noexcept
    {
        m_held.clear(std::memory_order_release);
        m_held.notify_one();
    }

private:
    std::atomic_flag m_held;
};

} // namespace detail

// The same observable value for objects made by the thousand of which few are ever watched:
// until something asks for `signal()` it is a plain value behind a one-byte lock and a null
// pointer, and the subject that tells observers is made at the first subscription. Observers
// get the current value at once and then every value set, on the setting thread before
// `setValue` returns; it ends its observers when it goes away. A signal subscribed after that
// only ends.
template <typename T>
class LazyProperty final {
public:
    explicit LazyProperty(T initial = T()) : m_value(std::move(initial)) {}
    ~LazyProperty()
    {
        std::shared_ptr<Shared> shared;
        {
            std::lock_guard guard(m_lock);
            shared = m_shared;
        }
        if (!shared)
            return;
        // Cut first, so no subscription can make a subject once this one is ended.
        {
            std::lock_guard guard(shared->lock);
            shared->owner = nullptr;
        }
        // Let go too: a signal kept after the property holds no subject.
        std::shared_ptr<BehaviorSubject<T>> subject;
        {
            std::lock_guard guard(m_lock);
            subject = std::move(shared->subject);
        }
        if (subject)
            subject->sendCompleted();
    }
    LazyProperty(const LazyProperty&) = delete;
    LazyProperty& operator=(const LazyProperty&) = delete;

    T value() const
    {
        std::unique_lock guard(m_lock);
        if (!m_shared || !m_shared->subject)
            return m_value;
        auto subject = m_shared->subject;
        guard.unlock();
        return subject->value();
    }

    // Decided under the lock whether the value is plain or already the subject's, so a set
    // racing with the first subscription is either in the value it starts from or sent to it.
    void setValue(const T& value)
    {
        std::unique_lock guard(m_lock);
        if (!m_shared || !m_shared->subject) {
            // The old value goes after the lock: its end may reach other properties.
            [[maybe_unused]] T old = std::exchange(m_value, value);
            guard.unlock();
            return;
        }
        auto subject = m_shared->subject;
        guard.unlock();
        subject->sendNext(value);
    }

    Signal<T> signal() const
    {
        std::shared_ptr<Shared> shared;
        {
            std::lock_guard guard(m_lock);
            if (!m_shared)
                m_shared = std::make_shared<Shared>(this);
            shared = m_shared;
        }
        return Signal<T>([shared](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
            std::shared_ptr<BehaviorSubject<T>> subject;
            {
                std::lock_guard guard(shared->lock);
                if (shared->owner)
                    subject = shared->owner->subject();
            }
            if (!subject) {
                observer->completed();
                return;
            }
            subject->signal().subscribeWith(observer, lifetime);
        });
    }
    // Only the values set after subscribing.
    Signal<T> changes() const { return signal().skip(1); }

private:
    // Made at the first `signal()` and held by every signal: the property while it lives, and
    // its subject once someone subscribes.
    struct Shared {
        explicit Shared(const LazyProperty* o) : owner(o) {}
        std::mutex lock; // guards `owner`
        const LazyProperty* owner;
        std::shared_ptr<BehaviorSubject<T>> subject; // under the property's lock
    };

    std::shared_ptr<BehaviorSubject<T>> subject() const
    {
        std::lock_guard guard(m_lock);
        if (!m_shared->subject)
            m_shared->subject = BehaviorSubject<T>::create(std::move(m_value));
        return m_shared->subject;
    }

    mutable detail::ByteLock m_lock;
    // The value until the subject is made; the subject's from then on.
    mutable T m_value;
    mutable std::shared_ptr<Shared> m_shared;
};

// A read-only value computed from others: observers get it at once and again whenever one of
// its triggers sends (a trigger is usually another property's `changes()`). Like any derived
// value it is told of every input change, equal results included.
template <typename T>
class DerivedProperty final {
public:
    template <typename... S>
    explicit DerivedProperty(std::function<T()> compute, const Signal<S>&... triggers)
        : DerivedProperty(std::move(compute), std::vector<Signal<Unit>> { triggers.mapReplace(Unit {})... })
    {
    }
    DerivedProperty(std::function<T()> compute, std::vector<Signal<Unit>> triggers)
        : m_state(std::make_shared<State>())
    {
        m_state->compute = std::move(compute);
        m_state->triggers = Signal<Unit>::merge(std::move(triggers));
    }
    ~DerivedProperty() { m_gone->sendCompleted(); }
    DerivedProperty(const DerivedProperty&) = delete;
    DerivedProperty& operator=(const DerivedProperty&) = delete;

    T value() const { return m_state->compute(); }

    Signal<T> signal() const
    {
        struct Subscription {
            std::recursive_mutex lock;
            bool started = false;
        };
        std::weak_ptr<State> weak = m_state;
        return Signal<T>([weak](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
                   auto state = weak.lock();
                   if (!state) {
                       observer->completed();
                       return;
                   }
                   auto subscription = std::make_shared<Subscription>();
                   // Triggers are watched before the first value is computed, so no change falls
                   // between the two; one racing in only repeats the computation.
                   std::lock_guard guard(subscription->lock);
                   state->triggers.subscribeWith(detail::makeObserver<Unit>(
                                                     [weak, observer, subscription](const Unit&) {
                                                         std::lock_guard guard(subscription->lock);
                                                         auto state = weak.lock();
                                                         if (state && subscription->started)
                                                             observer->next(state->compute());
                                                     },
                                                     [observer, subscription](const Error& error) {
                                                         std::lock_guard guard(subscription->lock);
                                                         observer->error(error);
                                                     },
                                                     [] {}),
                       lifetime);
                   observer->next(state->compute());
                   subscription->started = true;
               })
            .takeUntil(m_gone->signal());
    }
    Signal<T> changes() const { return signal().skip(1); }

private:
    struct State {
        std::function<T()> compute;
        Signal<Unit> triggers;
    };
    std::shared_ptr<State> m_state;
    std::shared_ptr<ReplaySubject<Unit>> m_gone = ReplaySubject<Unit>::create();
};

} // namespace platform::reactive
