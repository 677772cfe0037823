#pragma once

#include <platform/base/error.h>
#include <platform/base/expected.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/scheduler.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::reactive {

// The value of signals that only tell that something happened.
struct Unit {
    bool operator==(const Unit&) const = default;
};

inline constexpr const char* kSignalErrorDomain = "SignalErrorDomain";
// `timeout` gave up waiting.
inline constexpr long kSignalErrorTimedOut = -1;
// `first` found the signal completed without a value.
inline constexpr long kSignalErrorNoValue = -2;

template <typename T>
class Signal;

template <typename T>
struct IsSignal : std::false_type {};
template <typename T>
struct IsSignal<Signal<T>> : std::true_type {};

// The value type of a signal of signals; Unit for anything else, so declarations stay valid.
template <typename T>
struct InnerValue {
    using type = Unit;
};
template <typename T>
struct InnerValue<Signal<T>> {
    using type = T;
};
template <typename T>
using InnerValueT = typename InnerValue<T>::type;

// The receiving end of one subscription. Whoever calls it serialises its calls, sends nothing
// after error or completed, and the one who receives the terminal event disposes the lifetime
// it handed out with the observer.
template <typename T>
class Observer {
public:
    virtual ~Observer() = default;
    virtual void next(const T& value) = 0;
    virtual void error(const Error& error) = 0;
    virtual void completed() = 0;
    // A value its producer gives up for good (see `Signal::subscribeTaking`): an observer that
    // keeps values may move it. Anything else treats it as `next`.
    virtual void nextHandedOver(T&& value) { next(value); }
};

template <typename T>
using ObserverPtr = std::shared_ptr<Observer<T>>;

namespace detail {

template <typename T, typename N, typename E, typename C>
class LambdaObserver final : public Observer<T> {
public:
    LambdaObserver(N n, E e, C c) : m_next(std::move(n)), m_error(std::move(e)), m_completed(std::move(c)) {}
    void next(const T& value) override { m_next(value); }
    void error(const Error& error) override { m_error(error); }
    void completed() override { m_completed(); }

private:
    N m_next;
    E m_error;
    C m_completed;
};

template <typename T, typename N, typename E, typename C>
ObserverPtr<T> makeObserver(N n, E e, C c)
{
    return std::make_shared<LambdaObserver<T, N, E, C>>(std::move(n), std::move(e), std::move(c));
}

// The end of a chain: the subscriber's own callbacks. Drops what arrives after the end or after
// disposal, and disposes the subscription's lifetime once the end has been handled.
template <typename T>
class Sink final : public Observer<T> {
public:
    Sink(std::function<void(const T&)> n, std::function<void(const Error&)> e, std::function<void()> c,
        CompositeDisposable lifetime)
        : m_next(std::move(n))
        , m_error(std::move(e))
        , m_completed(std::move(c))
        , m_lifetime(std::move(lifetime))
    {
    }

    void next(const T& value) override
    {
        if (m_next && !m_stopped.load(std::memory_order_acquire) && !m_lifetime.isDisposed())
            m_next(value);
    }
    void error(const Error& error) override
    {
        if (m_stopped.exchange(true) || m_lifetime.isDisposed())
            return;
        if (m_error)
            m_error(error);
        m_lifetime.dispose();
    }
    void completed() override
    {
        if (m_stopped.exchange(true) || m_lifetime.isDisposed())
            return;
        if (m_completed)
            m_completed();
        m_lifetime.dispose();
    }
    // Whether values are dropped now: after the end or after disposal.
    bool stopped() const { return m_stopped.load(std::memory_order_acquire) || m_lifetime.isDisposed(); }

private:
    std::function<void(const T&)> m_next;
    std::function<void(const Error&)> m_error;
    std::function<void()> m_completed;
    CompositeDisposable m_lifetime;
    std::atomic<bool> m_stopped { false };
};

// A sink whose subscriber takes each value as its own: a value handed over is moved to it,
// any other is copied first. Ends as `Sink` does.
template <typename T>
class TakingSink final : public Observer<T> {
public:
    TakingSink(std::function<void(T&&)> n, std::function<void(const Error&)> e, std::function<void()> c, CompositeDisposable lifetime)
        : m_take(std::move(n))
        , m_end(nullptr, std::move(e), std::move(c), std::move(lifetime))
    {
    }

    void next(const T& value) override
    {
        if (m_take && open())
            m_take(T(value));
    }
    void nextHandedOver(T&& value) override
    {
        if (m_take && open())
            m_take(std::move(value));
    }
    void error(const Error& error) override { m_end.error(error); }
    void completed() override { m_end.completed(); }

private:
    bool open() const { return !m_end.stopped(); }

    std::function<void(T&&)> m_take;
    Sink<T> m_end;
};

// The gate of a subscriber: one thread at a time, and the thread inside may enter again (a
// delivery that makes its producer send once more). Every value passes it, and most
// subscribers only ever hear from one thread, so the gate is biased to the first thread that
// enters: that thread goes in and out with plain loads and stores, no read-modify-write. A
// second thread revokes the bias once for good (an asymmetric barrier makes the first
// thread's plain store visible, then the second waits until it is out); from then on every
// thread enters with one compare-and-swap and leaves with a plain store. A thread that finds
// the gate taken sleeps until the holder wakes it; should that wake-up cross the holder's
// leaving unseen, the sleeper looks again after a millisecond, so it is late at worst, never
// stuck. Where the system has no asymmetric barrier the gate is never biased.
class ReentrantGate final {
public:
    void lock()
    {
        const void* self = threadTag();
        if (m_bias.load(std::memory_order_relaxed) == self) {
            if (m_biasDepth > 0) {
                ++m_biasDepth;
                return;
            }
            if (m_revocation.load(std::memory_order_relaxed) == kBiased) {
                m_biasInside.store(true, std::memory_order_relaxed);
                // Only the compiler is held back here; the revoking thread's barrier does the rest.
                std::atomic_signal_fence(std::memory_order_seq_cst);
                if (m_revocation.load(std::memory_order_relaxed) == kBiased) {
                    m_biasDepth = 1;
                    return;
                }
                m_biasInside.store(false, std::memory_order_release);
            }
        }
        lockUnbiased(self);
    }
    void unlock()
    {
        if (m_biasDepth > 0) {
            if (--m_biasDepth == 0)
                m_biasInside.store(false, std::memory_order_release);
            return;
        }
        if (--m_depth > 0)
            return;
        m_owner.store(nullptr, std::memory_order_relaxed);
        m_held.store(false, std::memory_order_release);
        if (m_waiters.load(std::memory_order_relaxed) > 0) {
            std::lock_guard guard(m_sleep);
            m_left.notify_all();
        }
    }

private:
    static constexpr int kBiased = 0;
    static constexpr int kRevoking = 1;
    static constexpr int kRevoked = 2;

    // The way in of every thread but the biased one: takes the bias when no thread has it yet,
    // otherwise revokes it and takes the gate with a compare-and-swap.
    void lockUnbiased(const void* self);
    // Makes `self` the thread the gate is biased to when no thread is yet; false otherwise.
    bool claimBias(const void* self);
    // Ends the bias for good: afterwards the biased thread is out and enters as every other does.
    void revokeBias();
    bool tryTake()
    {
        bool expected = false;
        return m_held.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    void waitAndTake();
    // An address unique to the calling thread while it runs.
    static const void* threadTag()
    {
        static thread_local char tag;
        return &tag;
    }

    // The thread the gate is biased to; set once, by the first thread that enters.
    std::atomic<const void*> m_bias { nullptr };
    std::atomic<int> m_revocation { kBiased };
    // Written by the biased thread only, with plain stores; the revoking thread reads it.
    std::atomic<bool> m_biasInside { false };
    // Only the biased thread reads or writes it.
    int m_biasDepth = 0;

    std::atomic<bool> m_held { false };
    // Only the holder writes it; another thread can find its own tag there only while it holds the gate.
    std::atomic<const void*> m_owner { nullptr };
    int m_depth = 0;
    std::atomic<int> m_waiters { 0 };
    std::mutex m_sleep;
    std::condition_variable m_left;
};

} // namespace detail

// What a producer of `Signal::create` sends through. Safe from any thread: calls are
// serialised (and may nest on one thread), and nothing passes after the end or after the
// subscription was disposed.
template <typename T>
class Subscriber final {
public:
    Subscriber(ObserverPtr<T> observer, CompositeDisposable lifetime)
        : m_observer(std::move(observer))
        , m_lifetime(std::move(lifetime))
    {
    }

    void sendNext(const T& value)
    {
        std::lock_guard guard(m_gate);
        if (m_terminated.load(std::memory_order_relaxed) || m_lifetime.isDisposed())
            return;
        m_observer->next(value);
    }
    void sendError(const Error& error)
    {
        std::lock_guard guard(m_gate);
        if (m_terminated.exchange(true) || m_lifetime.isDisposed())
            return;
        // Released once the end is through, so a finished subscription holds nothing downstream.
        auto observer = std::move(m_observer);
        observer->error(error);
    }
    void sendCompleted()
    {
        std::lock_guard guard(m_gate);
        if (m_terminated.exchange(true) || m_lifetime.isDisposed())
            return;
        auto observer = std::move(m_observer);
        observer->completed();
    }

    // Producers doing long work poll this and stop.
    bool isDisposed() const { return m_terminated.load(std::memory_order_acquire) || m_lifetime.isDisposed(); }
    // Clean-up added here runs when the subscription ends or is disposed.
    const CompositeDisposable& lifetime() const { return m_lifetime; }

private:
    detail::ReentrantGate m_gate;
    std::atomic<bool> m_terminated { false };
    ObserverPtr<T> m_observer;
    CompositeDisposable m_lifetime;
};

template <typename T>
using SubscriberPtr = std::shared_ptr<Subscriber<T>>;

// A cold signal: a recipe that runs its work once for every subscription and delivers values,
// then at most one error or completion. Copies are cheap and refer to the same recipe.
template <typename T>
class Signal final {
public:
    using ValueType = T;
    // How operators subscribe: the producer sends to `observer` and adds its clean-up to `lifetime`.
    using Producer = std::function<void(const ObserverPtr<T>& observer, const CompositeDisposable& lifetime)>;

    // The empty signal.
    Signal();
    explicit Signal(Producer producer);
    // The same with the producer kept in the signal's own block instead of behind a
    // `std::function`: one allocation fewer, for signals made on every call of a hot path.
    template <typename F>
    static Signal withProducer(F producer)
    {
        return Signal(std::shared_ptr<Core>(std::make_shared<ProducerCore<F>>(std::move(producer))));
    }

    // --- making signals

    // `producer(SubscriberPtr<T>)` runs on each subscription, on the subscribing thread; it may
    // return a Disposable that stops its work (a request, a timer) when the subscription ends.
    template <typename F>
    static Signal create(F producer);
    static Signal just(T value);
    static Signal error(Error error);
    static Signal empty();
    static Signal never();
    // The signal `factory()` makes, made anew on each subscription.
    template <typename F>
    static Signal defer(F factory);
    // The values in order, at once on the subscribing thread, then completion.
    static Signal sequence(std::vector<T> values);

    // --- subscribing

    Disposable subscribe(std::function<void(const T&)> next = nullptr, std::function<void(const Error&)> error = nullptr,
        std::function<void()> completed = nullptr) const;
    Disposable subscribeError(std::function<void(const Error&)> error) const { return subscribe(nullptr, std::move(error)); }
    Disposable subscribeCompleted(std::function<void()> completed) const
    {
        return subscribe(nullptr, nullptr, std::move(completed));
    }
    // Subscribes through this handle as its last use, `next` taking each value as its own. A
    // signal of one kept value (`just`) hands that value over, moved, when no other handle to
    // it is left, since no later subscription could see it; every other value comes as a copy.
    // The handle is empty afterwards.
    Disposable subscribeTaking(std::function<void(T&&)> next, std::function<void(const Error&)> error = nullptr,
        std::function<void()> completed = nullptr) &&;
    void subscribeWith(const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) const
    {
        m_core->produce(observer, lifetime);
    }
    // Waits on the calling thread for the first value, the error, or completion without a value
    // (kSignalErrorNoValue). The signal must not need the calling thread to deliver.
    Expected<T> first() const;
    // The value of a signal made by `just`, which every subscription would be given at once and
    // then completion; none for any other signal, whatever it would send. Lets a caller that
    // would subscribe only to take that value skip the subscription.
    const T* justValue() const
    {
        auto* just = dynamic_cast<const JustCore*>(m_core.get());
        return just ? &just->value : nullptr;
    }

    // --- naming (diagnostics only); `named` changes this very signal and returns it
    Signal named(std::string name) const;
    std::string name() const;
    bool operator==(const Signal& other) const { return m_core == other.m_core; }

    // --- values
    template <typename F>
    auto map(F f) const -> Signal<std::decay_t<std::invoke_result_t<F&, const T&>>>;
    template <typename U>
    Signal<U> mapReplace(U value) const;
    template <typename F>
    Signal filter(F predicate) const;
    Signal take(std::size_t count) const;
    Signal skip(std::size_t count) const;
    Signal distinctUntilChanged() const;
    Signal startWith(T value) const;
    Signal ignoreValues() const;
    // Every running result of `f(accumulated, value)`, starting from `seed`.
    template <typename A, typename F>
    Signal<A> scan(A seed, F f) const;
    // The one final result of `f(accumulated, value)` when the signal completes.
    template <typename A, typename F>
    Signal<A> fold(A seed, F f) const;
    Signal<std::vector<T>> collect() const;

    // --- side effects
    template <typename F>
    Signal doNext(F f) const;
    template <typename F>
    Signal doError(F f) const;
    template <typename F>
    Signal doCompleted(F f) const;
    // Runs `f` once when a subscription ends: completed, failed or disposed.
    template <typename F>
    Signal finally(F f) const;

    // --- combining
    Signal concat(Signal next) const;
    static Signal concat(std::vector<Signal> signals);
    // Drops this signal's values; when it completes, subscribes to `factory()` (or `next`).
    template <typename F>
    auto then(F factory) const -> std::invoke_result_t<F&>;
    template <typename U>
    Signal<U> then(Signal<U> next) const;
    // Maps each value to a signal and merges them all.
    template <typename F>
    auto flattenMap(F f) const -> std::invoke_result_t<F&, const T&>;
    template <typename F>
    auto flatMap(F f) const -> std::invoke_result_t<F&, const T&>
    {
        return flattenMap(std::move(f));
    }
    // For a signal of signals: merges every inner signal.
    Signal<InnerValueT<T>> flatten() const
        requires IsSignal<T>::value;
    // For a signal of signals: follows only the latest inner signal, disposing the one before.
    Signal<InnerValueT<T>> switchToLatest() const
        requires IsSignal<T>::value;
    Signal merge(Signal other) const;
    static Signal merge(std::vector<Signal> signals);
    // Completes when `trigger` sends a value or completes.
    template <typename U>
    Signal takeUntil(Signal<U> trigger) const;
    // The latest value of this signal at each value of `sampler`.
    template <typename U>
    Signal sample(Signal<U> sampler) const;

    // --- errors
    // On an error, continues with the signal `handler(error)` returns.
    template <typename F>
    Signal catchError(F handler) const;
    Signal catchTo(Signal replacement) const;
    // Subscribes again after each error, at most `count` times; then passes the error on.
    Signal retry(int count) const;
    Signal retry() const;

    // --- time; without a scheduler, the one the subscribing code runs on, else the background one
    // Each value and the completion `interval` later; an error at once.
    Signal delay(Duration interval, std::shared_ptr<Scheduler> scheduler = nullptr) const;
    // A value passes only when `interval` goes by without a newer one, and the latest wins;
    // completion lets a waiting value through first.
    Signal throttle(Duration interval, std::shared_ptr<Scheduler> scheduler = nullptr) const;
    // The same operation under the name other code knows it by.
    Signal debounce(Duration interval, std::shared_ptr<Scheduler> scheduler = nullptr) const
    {
        return throttle(interval, std::move(scheduler));
    }
    // Fails with kSignalErrorTimedOut and disposes the work when it has not ended within `interval`.
    Signal timeout(Duration interval, std::shared_ptr<Scheduler> scheduler = nullptr) const;

    // --- threads
    Signal deliverOn(std::shared_ptr<Scheduler> scheduler) const;
    // Handled at once when produced on the main thread with nothing else waiting, otherwise on a
    // later turn of the main queue.
    Signal deliverOnMainThread() const;
    // Subscribes (and disposes) on `scheduler`.
    Signal subscribeOn(std::shared_ptr<Scheduler> scheduler) const;

    // --- sharing: one subscription to this signal serves every subscriber of the result
    // Subscribes now and replays everything to each subscriber.
    Signal replay() const;
    // Subscribes now and replays the latest value.
    Signal replayLast() const;
    // Subscribes with the first subscriber and replays everything.
    Signal replayLazily() const;

private:
    template <typename>
    friend class Signal;
    struct Core {
        virtual ~Core() = default;
        virtual void produce(const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) const = 0;
        // The subscription that holds the signal's last handle: no other can follow it.
        virtual void produceLast(const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) { produce(observer, lifetime); }
        mutable std::mutex nameLock;
        std::string name;
    };
    template <typename F>
    struct ProducerCore final : Core {
        explicit ProducerCore(F p) : producer(std::move(p)) {}
        void produce(const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) const override { producer(observer, lifetime); }
        F producer;
    };
    struct JustCore final : Core {
        explicit JustCore(T v) : value(std::move(v)) {}
        void produce(const ObserverPtr<T>& observer, const CompositeDisposable&) const override
        {
            observer->next(value);
            observer->completed();
        }
        void produceLast(const ObserverPtr<T>& observer, const CompositeDisposable&) override
        {
            observer->nextHandedOver(std::move(value));
            observer->completed();
        }
        T value;
    };
    explicit Signal(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
    std::shared_ptr<Core> m_core;
};

// Fires every `interval` on `scheduler` with the scheduler's time; never completes.
Signal<TimePoint> interval(Duration period, std::shared_ptr<Scheduler> scheduler);

// --- core definitions

template <typename T>
Signal<T>::Signal()
    : Signal([](const ObserverPtr<T>& observer, const CompositeDisposable&) { observer->completed(); })
{
}

template <typename T>
Signal<T>::Signal(Producer producer) : m_core(std::make_shared<ProducerCore<Producer>>(std::move(producer)))
{
}

template <typename T>
template <typename F>
Signal<T> Signal<T>::create(F producer)
{
    return Signal([producer = std::move(producer)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto subscriber = std::make_shared<Subscriber<T>>(observer, lifetime);
        if constexpr (std::is_void_v<std::invoke_result_t<const F&, SubscriberPtr<T>>>) {
            producer(std::move(subscriber));
        } else {
            Disposable cleanup = producer(std::move(subscriber));
            lifetime.add(cleanup);
        }
    });
}

template <typename T>
Signal<T> Signal<T>::just(T value)
{
    return Signal(std::shared_ptr<Core>(std::make_shared<JustCore>(std::move(value))));
}

template <typename T>
Signal<T> Signal<T>::error(Error error)
{
    return Signal([error = std::move(error)](const ObserverPtr<T>& observer, const CompositeDisposable&) {
        observer->error(error);
    });
}

template <typename T>
Signal<T> Signal<T>::empty()
{
    return Signal();
}

template <typename T>
Signal<T> Signal<T>::never()
{
    return Signal([](const ObserverPtr<T>&, const CompositeDisposable&) {});
}

template <typename T>
template <typename F>
Signal<T> Signal<T>::defer(F factory)
{
    return Signal([factory = std::move(factory)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        Signal<T> made = factory();
        made.subscribeWith(observer, lifetime);
    });
}

template <typename T>
Signal<T> Signal<T>::sequence(std::vector<T> values)
{
    return Signal([values = std::move(values)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        for (const auto& value : values) {
            if (lifetime.isDisposed())
                return;
            observer->next(value);
        }
        observer->completed();
    });
}

template <typename T>
Disposable Signal<T>::subscribe(std::function<void(const T&)> next, std::function<void(const Error&)> error,
    std::function<void()> completed) const
{
    CompositeDisposable lifetime;
    auto sink = std::make_shared<detail::Sink<T>>(std::move(next), std::move(error), std::move(completed), lifetime);
    subscribeWith(sink, lifetime);
    return lifetime;
}

template <typename T>
Disposable Signal<T>::subscribeTaking(std::function<void(T&&)> next, std::function<void(const Error&)> error,
    std::function<void()> completed) &&
{
    CompositeDisposable lifetime;
    auto sink = std::make_shared<detail::TakingSink<T>>(std::move(next), std::move(error), std::move(completed), lifetime);
    // Held here until the producer returns; whoever else still has a handle can subscribe again.
    auto core = std::move(m_core);
    if (core.use_count() == 1)
        core->produceLast(sink, lifetime);
    else
        core->produce(sink, lifetime);
    return lifetime;
}

template <typename T>
Expected<T> Signal<T>::first() const
{
    struct Wait {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::optional<T> value;
        std::optional<Error> error;
    };
    auto wait = std::make_shared<Wait>();
    auto finish = [wait](auto&& store) {
        std::lock_guard guard(wait->lock);
        if (wait->finished)
            return;
        store(*wait);
        wait->finished = true;
        wait->done.notify_all();
    };
    take(1).subscribe([finish](const T& value) { finish([&](Wait& w) { w.value = value; }); },
        [finish](const Error& error) { finish([&](Wait& w) { w.error = error; }); },
        [finish] { finish([](Wait&) {}); });
    std::unique_lock lock(wait->lock);
    wait->done.wait(lock, [&] { return wait->finished; });
    if (wait->value)
        return std::move(*wait->value);
    if (wait->error)
        return *wait->error;
    return Error(kSignalErrorDomain, kSignalErrorNoValue);
}

template <typename T>
Signal<T> Signal<T>::named(std::string name) const
{
    std::lock_guard guard(m_core->nameLock);
    m_core->name = std::move(name);
    return *this;
}

template <typename T>
std::string Signal<T>::name() const
{
    std::lock_guard guard(m_core->nameLock);
    return m_core->name;
}

} // namespace platform::reactive

#include <platform/reactive/operators/transform.h>
#include <platform/reactive/operators/combine.h>
#include <platform/reactive/operators/errors.h>
#include <platform/reactive/operators/time.h>
#include <platform/reactive/subject.h>
#include <platform/reactive/operators/share.h>
