#pragma once

#include <platform/reactive/signal.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

namespace platform::reactive {

namespace detail {

// The shared state of every kind of subject. Plain subjects deliver outside their lock (each
// subscriber serialises its own calls); replaying subjects deliver under it, so a new
// subscriber's replay and the live values that follow it can neither overlap nor be missed.
template <typename T>
struct SubjectState {
    struct Entry {
        std::uint64_t id;
        SubscriberPtr<T> subscriber;
    };
    using Entries = std::vector<Entry>;

    explicit SubjectState(std::size_t c, bool r) : capacity(c), replays(r) {}

    std::recursive_mutex lock;
    // Guards `buffer` alone, held only while it is read or changed: a behaviour subject's value
    // is read without waiting for a delivery under `lock`, which may itself be waiting for a lock
    // the reader holds.
    std::mutex bufferLock;
    // In order of subscription, so by id. Deliveries iterate a snapshot taken under the lock.
    std::shared_ptr<Entries> entries = std::make_shared<Entries>();
    std::uint64_t nextID = 1;
    bool terminated = false;
    std::optional<Error> failure;
    const std::size_t capacity;
    const bool replays;
    // A vector, not a deque: every value type a subject carries instantiates its buffer, and
    // the capacities in use are one or unlimited, so dropping from the front stays cheap.
    std::vector<T> buffer;

    template <typename F>
    void each(const std::shared_ptr<const Entries>& snapshot, F&& f)
    {
        for (const auto& entry : *snapshot)
            f(*entry.subscriber);
    }

    void sendNext(const T& value)
    {
        std::unique_lock guard(lock);
        if (terminated)
            return;
        // A copy: subscribers that come or go while this value is delivered replace `entries`.
        std::shared_ptr<const Entries> snapshot = entries;
        if (replays) {
            std::lock_guard held(bufferLock);
            buffer.push_back(value);
            if (buffer.size() > capacity)
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() - capacity));
        } else {
            guard.unlock();
        }
        each(snapshot, [&](Subscriber<T>& s) { s.sendNext(value); });
    }

    // Decided under the lock, so late subscribers learn the end that actually won.
    void end(std::optional<Error> error)
    {
        std::unique_lock guard(lock);
        if (terminated)
            return;
        terminated = true;
        failure = std::move(error);
        std::shared_ptr<const Entries> snapshot = std::exchange(entries, std::make_shared<Entries>());
        if (!replays)
            guard.unlock();
        each(snapshot, [&](Subscriber<T>& s) {
            if (failure)
                s.sendError(*failure);
            else
                s.sendCompleted();
        });
    }

    void subscribe(const std::shared_ptr<SubjectState>& self, const ObserverPtr<T>& observer, const CompositeDisposable& lifetime)
    {
        auto subscriber = std::make_shared<Subscriber<T>>(observer, lifetime);
        std::lock_guard guard(lock);
        // Replayed from a copy: a value sent from inside the replay (by this very subscriber,
        // say) is appended to the buffer and reaches the subscriber live, once.
        std::vector<T> replay;
        if (replays) {
            std::lock_guard held(bufferLock);
            replay = buffer;
        }
        if (!terminated) {
            auto id = nextID++;
            writableEntries().push_back({ id, subscriber });
            std::weak_ptr<SubjectState> weak = self;
            lifetime.add(Disposable::create([weak, id] {
                if (auto state = weak.lock())
                    state->remove(id);
            }));
        }
        for (const auto& value : replay) {
            if (subscriber->isDisposed())
                return;
            subscriber->sendNext(value);
        }
        // Late subscribers learn how the subject ended instead of waiting forever.
        if (terminated) {
            if (failure)
                subscriber->sendError(*failure);
            else
                subscriber->sendCompleted();
        }
    }

    void remove(std::uint64_t id)
    {
        std::lock_guard guard(lock);
        const auto at = std::lower_bound(entries->begin(), entries->end(), id, [](const Entry& entry, std::uint64_t wanted) { return entry.id < wanted; });
        if (at == entries->end() || at->id != id)
            return;
        const auto index = at - entries->begin();
        auto& writable = writableEntries();
        writable.erase(writable.begin() + index);
    }

    // The entries to change, under the lock. A delivery under way holds a snapshot and goes on
    // iterating it, so then they are copied; otherwise they change in place. Copying on every
    // change made a subject with thousands of subscribers (one per card, say) cost the square
    // of their number to fill and to empty.
    Entries& writableEntries()
    {
        if (entries.use_count() != 1)
            entries = std::make_shared<Entries>(*entries);
        else
            std::atomic_thread_fence(std::memory_order_acquire); // the last snapshot's reads came before
        return *entries;
    }

    std::size_t subscriberCount()
    {
        std::lock_guard guard(lock);
        return entries->size();
    }
};

} // namespace detail

// A signal its owner sends into by hand; every subscriber receives what is sent after it
// subscribed. After an error or completion nothing more is sent, and later subscribers
// receive that end at once.
template <typename T>
class Subject {
public:
    static std::shared_ptr<Subject> create() { return std::shared_ptr<Subject>(new Subject(0, false)); }
    virtual ~Subject() = default;

    void sendNext(const T& value) { m_state->sendNext(value); }
    void sendError(const Error& error) { m_state->end(error); }
    void sendCompleted() { m_state->end(std::nullopt); }

    Signal<T> signal() const
    {
        return Signal<T>([state = m_state](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
            state->subscribe(state, observer, lifetime);
        });
    }

    // Sends what `source` sends into the subject; the returned disposable ends that.
    Disposable subscribeTo(const Signal<T>& source)
    {
        CompositeDisposable lifetime;
        auto self = m_state;
        source.subscribeWith(detail::makeObserver<T>([self](const T& value) { self->sendNext(value); },
                                 [self, lifetime](const Error& error) {
                                     self->end(error);
                                     lifetime.dispose();
                                 },
                                 [self, lifetime] {
                                     self->end(std::nullopt);
                                     lifetime.dispose();
                                 }),
            lifetime);
        return lifetime;
    }

    std::size_t subscriberCount() const { return m_state->subscriberCount(); }

protected:
    Subject(std::size_t capacity, bool replays) : m_state(std::make_shared<detail::SubjectState<T>>(capacity, replays)) {}
    std::shared_ptr<detail::SubjectState<T>> m_state;
};

// Replays up to `capacity` of the latest values (and how it ended) to each new subscriber.
template <typename T>
class ReplaySubject final : public Subject<T> {
public:
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
    static std::shared_ptr<ReplaySubject> create(std::size_t capacity = kUnlimited)
    {
        return std::shared_ptr<ReplaySubject>(new ReplaySubject(capacity));
    }

private:
    explicit ReplaySubject(std::size_t capacity) : Subject<T>(capacity, true) {}
};

// Holds a current value: each new subscriber receives it first, then every later value.
template <typename T>
class BehaviorSubject final : public Subject<T> {
public:
    static std::shared_ptr<BehaviorSubject> create(T initial)
    {
        return std::shared_ptr<BehaviorSubject>(new BehaviorSubject(std::move(initial)));
    }

    // The latest value sent, even while its delivery is still under way.
    T value() const
    {
        std::lock_guard guard(this->m_state->bufferLock);
        return this->m_state->buffer.back();
    }

private:
    explicit BehaviorSubject(T initial) : Subject<T>(1, true) { this->m_state->buffer.push_back(std::move(initial)); }
};

} // namespace platform::reactive
