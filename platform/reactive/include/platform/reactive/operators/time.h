/*
 * Shifts signals in time or moves them between threads. delay, throttle and timeout build a State
 * for each subscription, pick their scheduler through timerScheduler, and use a terminated flag so
 * that a late timer or event is dropped once the subscription has ended. deliverOn and
 * deliverOnMainThread move the events to another thread, subscribeOn moves the act of subscribing
 * and disposing, and interval makes a signal out of a repeating timer. Nothing is scheduled until
 * someone subscribes.
 */
#pragma once

// Operators over time and threads. Timers come from the scheduler, so their time is the
// scheduler's clock; timer callbacks and upstream deliveries may race, so each subscription's
// state sits behind one recursive lock.

#include <platform/reactive/signal.h>

#include <map>

namespace platform::reactive {

namespace detail {

// The operators call this while subscribing, so the current scheduler is the one of the
// subscribing code, not of the code that built the signal. An explicit scheduler wins, and the
// background one is the last resort.
inline std::shared_ptr<Scheduler> timerScheduler(std::shared_ptr<Scheduler> given)
{
    if (given)
        return given;
    if (auto current = Scheduler::current())
        return current;
    return Scheduler::background();
}

inline Error timedOutError()
{
    return Error(kSignalErrorDomain, kSignalErrorTimedOut,
        platform::base::ErrorUserInfo { { platform::base::kLocalizedDescriptionKey, platform::base::ErrorValue(std::string("The signal timed out.")) } });
}

} // namespace detail

// Values and completion arrive one interval late, but an error passes at once and drops what still
// waits. With an interval of 2 s, values at 0 s and 1 s and completion at 1.5 s come out at 2 s, 3
// s and 3.5 s; an error at 1.5 s instead comes out at 1.5 s and neither value is delivered.
template <typename T>
Signal<T> Signal<T>::delay(Duration interval, std::shared_ptr<Scheduler> given) const
{
    struct State {
        std::recursive_mutex lock;
        ObserverPtr<T> observer;
        // Timers that have not fired yet, by id. Each callback erases its own entry, so
        // cancelAll() finds just the ones still waiting.
        std::map<std::uint64_t, Disposable> pending;
        std::uint64_t nextID = 0;
        bool terminated = false;

        // Runs `deliver` `interval` from now unless the subscription ended meanwhile.
        void later(const std::shared_ptr<State>& self, Scheduler& scheduler, Duration interval, std::function<void()> deliver)
        {
            std::lock_guard guard(lock);
            if (terminated)
                return;
            auto id = nextID++;
            // Entered before the timer exists, because a callback that runs inside after() erases
            // its id. Inserting afterwards would leave a spent timer in the map.
            pending.emplace(id, Disposable());
            auto timer = scheduler.after(interval, [self, id, deliver = std::move(deliver)] {
                // Held during the delivery, so deliveries do not overlap and a cancelAll() from
                // another thread waits for the running one. The lock is recursive, so the observer
                // may dispose the subscription from inside its own callback.
                std::lock_guard guard(self->lock);
                self->pending.erase(id);
                if (!self->terminated)
                    deliver();
            });
            // A timer that fired at once has already removed its placeholder.
            if (auto it = pending.find(id); it != pending.end())
                it->second = timer;
        }
        void cancelAll()
        {
            std::map<std::uint64_t, Disposable> taken;
            {
                std::lock_guard guard(lock);
                // Set together with the swap: a later() that comes after it adds no timer that
                // this call would miss.
                terminated = true;
                taken.swap(pending);
            }
            for (auto& [id, timer] : taken)
                timer.dispose();
        }
    };
    return Signal([source = *this, interval, given](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto scheduler = detail::timerScheduler(given);
        auto state = std::make_shared<State>();
        state->observer = observer;
        // Weak, so an unfinished subscription whose source went away holds no cycle through it.
        std::weak_ptr<State> weak = state;
        lifetime.add(Disposable::create([weak] {
            if (auto s = weak.lock())
                s->cancelAll();
        }));
        source.subscribeWith(detail::makeObserver<T>(
                                 [state, scheduler, interval](const T& value) {
                                     state->later(state, *scheduler, interval, [state, value] { state->observer->next(value); });
                                 },
                                 [state](const Error& error) {
                                     std::lock_guard guard(state->lock);
                                     if (state->terminated)
                                         return;
                                     // Waiting timers stay scheduled; when they fire they see this
                                     // flag and deliver nothing.
                                     state->terminated = true;
                                     state->observer->error(error);
                                 },
                                 [state, scheduler, interval] {
                                     // Completion waits the same interval as the values, or it
                                     // would overtake those still pending. The callback runs under
                                     // the lock taken in later(), so setting the flag there is
                                     // guarded.
                                     state->later(state, *scheduler, interval, [state] {
                                         state->terminated = true;
                                         state->observer->completed();
                                     });
                                 }),
            lifetime);
    });
}

// Sends a value once the source has been quiet for the whole interval. With 300 ms, A at 0, B at
// 100 and C at 500 give B at 400 and C at 800, and A is dropped. Completion sends a waiting value
// at once, while an error discards it.
template <typename T>
Signal<T> Signal<T>::throttle(Duration interval, std::shared_ptr<Scheduler> given) const
{
    struct State {
        std::recursive_mutex lock;
        ObserverPtr<T> observer;
        std::optional<T> pending;
        SerialDisposable timer;
        std::uint64_t generation = 0;
        bool terminated = false;
    };
    return Signal([source = *this, interval, given](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto scheduler = detail::timerScheduler(given);
        auto state = std::make_shared<State>();
        state->observer = observer;
        // Added once for the whole subscription: the serial disposable holds whichever timer was
        // set last, so disposing the lifetime cancels the current one.
        lifetime.add(state->timer);
        source.subscribeWith(detail::makeObserver<T>(
                                 [state, scheduler, interval](const T& value) {
                                     std::lock_guard guard(state->lock);
                                     if (state->terminated)
                                         return;
                                     state->pending = value;
                                     // A newer value restarts the wait; a timer already firing
                                     // for an older one finds its generation outdated.
                                     auto generation = ++state->generation;
                                     state->timer.set(scheduler->after(interval, [state, generation] {
                                         std::lock_guard guard(state->lock);
                                         if (state->terminated || !state->pending || generation != state->generation)
                                             return;
                                         // Taken out before the observer is called. If the
                                         // observer makes the source send another value right
                                         // away, that value lands in an empty slot and is not
                                         // wiped by this callback.
                                         T due = std::move(*state->pending);
                                         state->pending.reset();
                                         // Lets go of this timer, which holds the state.
                                         state->timer.set(Disposable());
                                         state->observer->next(due);
                                     }));
                                 },
                                 [state](const Error& error) {
                                     std::lock_guard guard(state->lock);
                                     if (state->terminated)
                                         return;
                                     state->terminated = true;
                                     state->timer.set(Disposable());
                                     state->observer->error(error);
                                 },
                                 [state] {
                                     std::lock_guard guard(state->lock);
                                     if (state->terminated)
                                         return;
                                     // Set before the last value goes out, so anything the
                                     // observer causes the source to send in response is ignored
                                     // and completion follows directly.
                                     state->terminated = true;
                                     state->timer.set(Disposable());
                                     if (state->pending)
                                         state->observer->next(*state->pending);
                                     state->pending.reset();
                                     state->observer->completed();
                                 }),
            lifetime);
    });
}

// The limit covers the whole subscription and values do not extend it. With 5 s, values at 1 s and
// 4 s pass, but the error still comes at 5 s unless the source has ended by then.
template <typename T>
Signal<T> Signal<T>::timeout(Duration interval, std::shared_ptr<Scheduler> given) const
{
    struct State {
        std::recursive_mutex lock;
        ObserverPtr<T> observer;
        Disposable timer;
        bool terminated = false;
        // True when this call ends the subscription.
        bool end()
        {
            // Callers hold the lock, so of the timer, an error and a completion racing each other,
            // one gets true and sends the final event.
            if (terminated)
                return false;
            terminated = true;
            timer.dispose();
            return true;
        }
    };
    return Signal([source = *this, interval, given](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto scheduler = detail::timerScheduler(given);
        auto state = std::make_shared<State>();
        state->observer = observer;
        {
            // Held while the timer is stored, so a callback firing early on another thread waits
            // and end() then works on the stored timer.
            std::lock_guard guard(state->lock);
            state->timer = scheduler->after(interval, [state] {
                std::lock_guard guard(state->lock);
                // The receiver of the error disposes the lifetime, which stops the work.
                if (state->end())
                    state->observer->error(detail::timedOutError());
            });
        }
        // The clock is already running when the source is subscribed, so time spent inside
        // subscribeWith counts towards the limit.
        lifetime.add(state->timer);
        source.subscribeWith(detail::makeObserver<T>(
                                 [state](const T& value) {
                                     std::lock_guard guard(state->lock);
                                     if (!state->terminated)
                                         state->observer->next(value);
                                 },
                                 [state](const Error& error) {
                                     std::lock_guard guard(state->lock);
                                     if (state->end())
                                         state->observer->error(error);
                                 },
                                 [state] {
                                     std::lock_guard guard(state->lock);
                                     if (state->end())
                                         state->observer->completed();
                                 }),
            lifetime);
    });
}

// Every event goes through perform(), even when the sender is already on that scheduler, and
// events come out in the order in which the scheduler runs its work.
template <typename T>
Signal<T> Signal<T>::deliverOn(std::shared_ptr<Scheduler> scheduler) const
{
    return Signal([source = *this, scheduler](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        source.subscribeWith(detail::makeObserver<T>(
                                 [observer, scheduler, lifetime](const T& value) {
                                     scheduler->perform([observer, lifetime, value] {
                                         // Checked when the work runs, not when it is queued, so
                                         // events still waiting at the time of disposal are
                                         // dropped.
                                         if (!lifetime.isDisposed())
                                             observer->next(value);
                                     });
                                 },
                                 [observer, scheduler, lifetime](const Error& error) {
                                     scheduler->perform([observer, lifetime, error] {
                                         if (!lifetime.isDisposed())
                                             observer->error(error);
                                     });
                                 },
                                 [observer, scheduler, lifetime] {
                                     scheduler->perform([observer, lifetime] {
                                         if (!lifetime.isDisposed())
                                             observer->completed();
                                     });
                                 }),
            lifetime);
    });
}

namespace detail {

// Per-subscription state that saves a trip through the queue when the sender is already on the
// main thread. If A was queued from a background thread and B is then sent on the main thread,
// queued is 1, so B is queued behind A. Once both have run the count is 0 and the next main-thread
// event runs inline.
template <typename T>
struct MainThreadDelivery {
    std::atomic<int> queued { 0 };
    ObserverPtr<T> observer;
    CompositeDisposable lifetime;
    template <typename F>
    void deliver(const std::shared_ptr<MainThreadDelivery>& self, F event)
    {
        // Inline only while nothing of this subscription waits on the queue, so order holds.
        if (queued.load(std::memory_order_acquire) == 0 && platform::dispatch::isMainThread()) {
            event();
            return;
        }
        // Raised before the event is handed over, so the main thread cannot see 0 while this event
        // is on its way and run a later one ahead of it.
        queued.fetch_add(1, std::memory_order_acq_rel);
        Scheduler::mainThread()->perform([self, event = std::move(event)]() mutable {
            if (!self->lifetime.isDisposed())
                event();
            // Lowered after the event has run, or been skipped for a disposed lifetime. Until
            // then, an event sent from inside this one is queued rather than nested in it.
            self->queued.fetch_sub(1, std::memory_order_acq_rel);
        });
    }
};

} // namespace detail

// Ordering is kept within one subscription, because each subscriber gets its own counter.
template <typename T>
Signal<T> Signal<T>::deliverOnMainThread() const
{
    return Signal([source = *this](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto state = std::make_shared<detail::MainThreadDelivery<T>>();
        state->observer = observer;
        state->lifetime = lifetime;
        source.subscribeWith(detail::makeObserver<T>(
                                 [state](const T& value) { state->deliver(state, [state, value] { state->observer->next(value); }); },
                                 [state](const Error& error) {
                                     state->deliver(state, [state, error] { state->observer->error(error); });
                                 },
                                 [state] { state->deliver(state, [state] { state->observer->completed(); }); }),
            lifetime);
    });
}

// Moves the subscribing and disposing of the source to the scheduler. The observer is handed over
// as it is, so events arrive on whatever thread the source sends them from.
template <typename T>
Signal<T> Signal<T>::subscribeOn(std::shared_ptr<Scheduler> scheduler) const
{
    return Signal([source = *this, scheduler](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        // Kept apart from the lifetime, which may be disposed on any thread. Disposing the
        // lifetime only triggers the callback below, which disposes this one on the scheduler.
        CompositeDisposable upstream;
        lifetime.add(Disposable::create([scheduler, upstream] {
            if (scheduler->isCurrent())
                upstream.dispose();
            else
                scheduler->perform([upstream] { upstream.dispose(); });
        }));
        scheduler->perform([source, observer, upstream, lifetime] {
            // The subscriber may have left before the scheduler got to this work; the source is
            // then not subscribed at all.
            if (!lifetime.isDisposed())
                source.subscribeWith(observer, upstream);
        });
    });
}

// Each subscriber gets its own timer, and each tick sends the scheduler's time at that moment. The
// signal does not complete by itself; disposing the lifetime stops it. The scheduler must not be
// null, as there is no fallback here.
inline Signal<TimePoint> interval(Duration period, std::shared_ptr<Scheduler> scheduler)
{
    return Signal<TimePoint>([period, scheduler](const ObserverPtr<TimePoint>& observer, const CompositeDisposable& lifetime) {
        lifetime.add(scheduler->every(period, [observer, scheduler] { observer->next(scheduler->now()); }));
    });
}

} // namespace platform::reactive
