/*
 * Builds new signals from others: one after another, side by side, following the newest, cut off
 * or sampled by another signal, or joined into tuples and vectors. The work sits in the block each
 * returned signal holds: it makes state for that subscription, subscribes the sources and passes
 * results to the observer. Source callbacks own the state through a shared pointer, so it outlives
 * the block's return. In the states with a `terminated` flag, callbacks check it before sending
 * on, so what arrives after the end is dropped. Concatenation differs: its plain mutex covers just
 * its bookkeeping, and it calls the observer outside that lock.
 */
#pragma once

// Operators over several signals. Their sources may deliver on different threads, so each
// subscription's state sits behind one recursive lock (a delivery may come back into the same
// operator on the same thread), and every emission downstream happens under it.

#include <platform/reactive/signal.h>

#include <array>
#include <deque>
#include <optional>
#include <tuple>

namespace platform::reactive {

namespace detail {

// Subscribes to a list of signals one after another. A signal that completes while it is
// being subscribed hands over to the loop instead of recursing, so long lists stay flat.
template <typename T>
struct ConcatState : std::enable_shared_from_this<ConcatState<T>> {
    std::vector<Signal<T>> signals;
    ObserverPtr<T> observer;
    // The subscriber's disposable. Each signal's child is added to it while that signal runs, so
    // disposing it stops the current signal and keeps the loop from taking another.
    CompositeDisposable lifetime;
    std::mutex lock;
    // Position of the next signal to subscribe; it is moved on as a signal is taken, before that
    // signal runs.
    std::size_t index = 0;
    // True from when the loop takes a signal until its subscribe call has returned. A completion
    // in that span sets `again` and leaves the next step to the loop; a later one calls `drive`
    // itself. Exactly one of the two moves on, so no signal is skipped or started twice.
    bool subscribing = false;
    bool again = false;

    // Takes signals until one is still running, or has failed, when its subscribe call returns, or
    // until the list is used up. With three signals of which the first two complete at once and
    // the third waits, one call makes three turns and returns; the third's completion then calls
    // `drive` again, which finds `index` at 3 and completes the observer.
    void drive()
    {
        for (;;) {
            Signal<T> signal;
            CompositeDisposable child;
            {
                // The lock is released before subscribing: a signal that completes at once calls
                // `advance`, which takes this same non-recursive mutex and would deadlock.
                std::lock_guard guard(lock);
                if (lifetime.isDisposed())
                    return;
                if (index == signals.size()) {
                    subscribing = false;
                    break;
                }
                signal = signals[index++];
                subscribing = true;
                again = false;
            }
            // Added before subscribing, so a subscriber that disposes from inside a value callback
            // reaches this signal too.
            lifetime.add(child);
            auto self = this->shared_from_this();
            // An error goes straight to the observer and does not call `advance`, so the signals
            // after the failed one are not subscribed.
            signal.subscribeWith(makeObserver<T>([self](const T& value) { self->observer->next(value); },
                                     [self](const Error& error) { self->observer->error(error); },
                                     [self, child] {
                                         // Taken out of the lifetime first, so children of
                                         // finished signals do not pile up there until the whole
                                         // subscription ends.
                                         self->lifetime.remove(child);
                                         child.dispose();
                                         self->advance();
                                     }),
                child);
            // Clearing `subscribing` and reading `again` under one lock settles the race with a
            // completion on another thread: either it came earlier and left `again` set, or it
            // comes later, finds `subscribing` false and drives on itself.
            std::lock_guard guard(lock);
            subscribing = false;
            if (!again)
                return;
        }
        // Reached by the `break` alone, when every signal has completed. An empty list gets here
        // on the first turn.
        observer->completed();
    }

    // Called when a signal completes. It calls `drive` after releasing the lock, because `drive`
    // locks the mutex again.
    void advance()
    {
        {
            std::lock_guard guard(lock);
            if (subscribing) {
                again = true;
                return;
            }
        }
        drive();
    }
};

} // namespace detail

template <typename T>
Signal<T> Signal<T>::concat(std::vector<Signal<T>> signals)
{
    return Signal([signals = std::move(signals)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        // Must be owned by a shared_ptr, since `drive` calls `shared_from_this`. Each subscription
        // copies the list and starts from its first signal.
        auto state = std::make_shared<detail::ConcatState<T>>();
        state->signals = signals;
        state->observer = observer;
        state->lifetime = lifetime;
        state->drive();
    });
}

template <typename T>
Signal<T> Signal<T>::concat(Signal<T> next) const
{
    return concat(std::vector<Signal<T>> { *this, std::move(next) });
}

template <typename T>
template <typename F>
auto Signal<T>::then(F factory) const -> std::invoke_result_t<F&>
{
    using Next = std::invoke_result_t<F&>;
    using U = typename Next::ValueType;
    // The factory is wrapped in a deferred signal, and that signal is subscribed only after this
    // one has completed. If this signal fails, it is not subscribed at all.
    return then(Signal<U>::defer(std::move(factory)));
}

// Runs this signal for its end alone: its values are dropped, its error is passed on, and its
// completion starts `next`, whose values become the result.
template <typename T>
template <typename U>
Signal<U> Signal<T>::then(Signal<U> next) const
{
    return Signal<U>([source = *this, next = std::move(next)](const ObserverPtr<U>& observer, const CompositeDisposable& lifetime) {
        // The source gets a child of its own so that it can be disposed when it ends while
        // `lifetime` stays live for `next`. Disposing the source through `lifetime` itself would
        // cancel `next` before it began.
        CompositeDisposable child;
        lifetime.add(child);
        source.subscribeWith(detail::makeObserver<T>([](const T&) {},
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer, next, lifetime, child] {
                                     lifetime.remove(child);
                                     child.dispose();
                                     // Handed the caller's own observer and lifetime, so `next`
                                     // reports its values and its end directly, with no state in
                                     // between.
                                     next.subscribeWith(observer, lifetime);
                                 }),
            child);
    });
}

namespace detail {

// Shared by `merge` and `flattenMap`: forwards the values of several sources to one observer,
// fails with the first error and completes when the count of live sources reaches zero.
template <typename U>
struct MergeState {
    std::recursive_mutex lock;
    ObserverPtr<U> observer;
    CompositeDisposable lifetime;
    // Sources that have not completed yet. A source has to be counted before it is subscribed,
    // since it may complete during that call and bring the count to zero too early.
    std::size_t active = 0;
    bool terminated = false;

    void next(const U& value)
    {
        std::lock_guard guard(lock);
        if (!terminated)
            observer->next(value);
    }
    // The first error ends the merge, whatever the other sources are doing; their later values,
    // errors and completions are then stopped by `terminated`.
    void error(const Error& error)
    {
        std::lock_guard guard(lock);
        if (terminated)
            return;
        terminated = true;
        observer->error(error);
    }
    // One source ended; the merge ends with the last.
    void finished(const CompositeDisposable& child)
    {
        // The child is released before this call takes the lock, and also when the merge has
        // already ended.
        lifetime.remove(child);
        child.dispose();
        std::lock_guard guard(lock);
        // The test for `terminated` comes first, so the count is left alone after an error. With
        // three sources running, completions take it from 3 to 2, 1 and 0, and only the last goes
        // past this line.
        if (terminated || --active > 0)
            return;
        terminated = true;
        observer->completed();
    }
    // The caller must have counted `signal` in `active` already. `self` is the pointer that owns
    // this state; the callbacks copy it, which keeps the state alive for as long as they are held.
    void subscribe(const Signal<U>& signal, const std::shared_ptr<MergeState>& self)
    {
        CompositeDisposable child;
        lifetime.add(child);
        signal.subscribeWith(makeObserver<U>([self](const U& value) { self->next(value); },
                                 [self](const Error& error) { self->error(error); },
                                 [self, child] { self->finished(child); }),
            child);
    }
};

} // namespace detail

// Makes a signal from each value and merges them all, with no limit on how many run at once and no
// order between them. An error from the outer signal or from an inner one ends the result.
template <typename T>
template <typename F>
auto Signal<T>::flattenMap(F f) const -> std::invoke_result_t<F&, const T&>
{
    using Inner = std::invoke_result_t<F&, const T&>;
    using U = typename Inner::ValueType;
    return Inner([source = *this, f = std::move(f)](const ObserverPtr<U>& observer, const CompositeDisposable& lifetime) mutable {
        auto state = std::make_shared<detail::MergeState<U>>();
        state->observer = observer;
        state->lifetime = lifetime;
        // Counting the outer signal keeps the result open while no inner one is running. If the
        // outer ends with two inner signals running, the count goes from 3 to 2, and the result
        // completes when both have ended.
        state->active = 1; // the outer signal
        CompositeDisposable outer;
        lifetime.add(outer);
        source.subscribeWith(detail::makeObserver<T>(
                                 [state, f](const T& value) mutable {
                                     // `f` runs before the lock is taken, so a slow block does not
                                     // hold up values from inner signals on other threads. It is a
                                     // copy that belongs to this subscription, so state it keeps
                                     // is not shared with other subscribers.
                                     Inner inner = f(value);
                                     {
                                         std::lock_guard guard(state->lock);
                                         // The merge may have ended while `f` ran; the new inner
                                         // signal is then dropped without being subscribed.
                                         if (state->terminated)
                                             return;
                                         // Counted before the subscription below: an inner signal
                                         // that completes at once would otherwise use up the outer
                                         // signal's count and end the result early.
                                         ++state->active;
                                     }
                                     state->subscribe(inner, state);
                                 },
                                 [state](const Error& error) { state->error(error); },
                                 [state, outer] { state->finished(outer); }),
            outer);
    });
}

template <typename T>
Signal<InnerValueT<T>> Signal<T>::flatten() const
    requires IsSignal<T>::value
{
    return flattenMap([](const T& inner) { return inner; });
}

// Every source is subscribed in list order and their values are passed on as they arrive, so a
// source that sends at once delivers before later ones are subscribed.
template <typename T>
Signal<T> Signal<T>::merge(std::vector<Signal<T>> signals)
{
    return Signal([signals = std::move(signals)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        // Without sources there would be no completion to bring the count to zero, so the empty
        // list is completed here.
        if (signals.empty()) {
            observer->completed();
            return;
        }
        auto state = std::make_shared<detail::MergeState<T>>();
        state->observer = observer;
        state->lifetime = lifetime;
        // Set to the full size before the loop. If it grew with each subscription, a first signal
        // that completes at once would end the merge before the second was subscribed.
        state->active = signals.size();
        for (const auto& signal : signals) {
            // A source that sends during its subscription may lead the subscriber to dispose; the
            // remaining sources are then not started.
            if (lifetime.isDisposed())
                return;
            state->subscribe(signal, state);
        }
    });
}

template <typename T>
Signal<T> Signal<T>::merge(Signal<T> other) const
{
    return merge(std::vector<Signal<T>> { *this, std::move(other) });
}

// Follows one inner signal at a time: each new one from the outer signal replaces the one before.
// The result completes when the outer signal has completed and the latest inner one has too, in
// either order; an error from the outer or the current inner signal ends it.
template <typename T>
Signal<InnerValueT<T>> Signal<T>::switchToLatest() const
    requires IsSignal<T>::value
{
    using U = InnerValueT<T>;
    struct State {
        std::recursive_mutex lock;
        ObserverPtr<U> observer;
        // Holds the current inner subscription. It is added to the lifetime once, and each
        // replacement goes through it.
        SerialDisposable inner;
        // Number of the current inner signal, raised for each new one. Callbacks keep the number
        // they were made with: if signal 1 sends a value on another thread after signal 2 has
        // arrived, 1 differs from 2 and the value is dropped. Disposing alone would not stop a
        // delivery already under way.
        std::uint64_t generation = 0;
        bool innerActive = false;
        bool outerDone = false;
        bool terminated = false;
    };
    return Signal<U>([source = *this](const ObserverPtr<U>& observer, const CompositeDisposable& lifetime) {
        auto state = std::make_shared<State>();
        state->observer = observer;
        lifetime.add(state->inner);
        CompositeDisposable outer;
        lifetime.add(outer);
        source.subscribeWith(
            detail::makeObserver<T>(
                [state](const Signal<U>& signal) {
                    std::uint64_t generation;
                    {
                        std::lock_guard guard(state->lock);
                        if (state->terminated)
                            return;
                        generation = ++state->generation;
                        // Marked active before subscribing, so an inner signal that completes at
                        // once clears the flag afterwards and not before.
                        state->innerActive = true;
                    }
                    CompositeDisposable child;
                    // Disposes the previous inner signal; anything it still sends is stale.
                    state->inner.set(child);
                    signal.subscribeWith(detail::makeObserver<U>(
                                             [state, generation](const U& value) {
                                                 std::lock_guard guard(state->lock);
                                                 if (!state->terminated && generation == state->generation)
                                                     state->observer->next(value);
                                             },
                                             [state, generation](const Error& error) {
                                                 std::lock_guard guard(state->lock);
                                                 if (state->terminated || generation != state->generation)
                                                     return;
                                                 state->terminated = true;
                                                 state->observer->error(error);
                                             },
                                             [state, generation] {
                                                 std::lock_guard guard(state->lock);
                                                 // A replaced signal's completion is ignored;
                                                 // otherwise it would clear `innerActive` while its
                                                 // successor is still running.
                                                 if (state->terminated || generation != state->generation)
                                                     return;
                                                 state->innerActive = false;
                                                 // While the outer signal is still live this
                                                 // completion is not the end, as another inner signal
                                                 // may follow.
                                                 if (state->outerDone) {
                                                     state->terminated = true;
                                                     state->observer->completed();
                                                 }
                                             }),
                        child);
                },
                [state](const Error& error) {
                    std::lock_guard guard(state->lock);
                    if (state->terminated)
                        return;
                    state->terminated = true;
                    state->observer->error(error);
                },
                [state, outer, lifetime] {
                    lifetime.remove(outer);
                    outer.dispose();
                    std::lock_guard guard(state->lock);
                    // Recorded for the inner signal's completion to read: if one is still running,
                    // it is the one that completes the result.
                    state->outerDone = true;
                    if (!state->terminated && !state->innerActive) {
                        state->terminated = true;
                        state->observer->completed();
                    }
                }),
            outer);
    });
}

// Passes this signal's values on until the trigger sends a value or completes. The trigger's error
// is ignored and the source carries on.
template <typename T>
template <typename U>
Signal<T> Signal<T>::takeUntil(Signal<U> trigger) const
{
    struct State {
        std::recursive_mutex lock;
        ObserverPtr<T> observer;
        bool terminated = false;
        // The common end for a trigger value, the trigger's completion and the source's
        // completion; the first to arrive completes the observer and the others do nothing.
        void end()
        {
            std::lock_guard guard(lock);
            if (terminated)
                return;
            terminated = true;
            observer->completed();
        }
    };
    return Signal([source = *this, trigger = std::move(trigger)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto state = std::make_shared<State>();
        state->observer = observer;
        CompositeDisposable triggerLifetime;
        lifetime.add(triggerLifetime);
        // The trigger is subscribed before the source: if it fires during this call, `terminated`
        // is set before the source can deliver its first value.
        trigger.subscribeWith(detail::makeObserver<U>([state](const U&) { state->end(); }, [](const Error&) {},
                                  [state] { state->end(); }),
            triggerLifetime);
        if (lifetime.isDisposed())
            return;
        source.subscribeWith(detail::makeObserver<T>(
                                 [state](const T& value) {
                                     std::lock_guard guard(state->lock);
                                     if (!state->terminated)
                                         state->observer->next(value);
                                 },
                                 [state](const Error& error) {
                                     std::lock_guard guard(state->lock);
                                     if (state->terminated)
                                         return;
                                     state->terminated = true;
                                     state->observer->error(error);
                                 },
                                 [state] { state->end(); }),
            lifetime);
    });
}

// Sends the source's latest value each time the sampler sends one. The value is kept after
// sending, so it can repeat: source 1, 2, then two samples, source 3 and one more sample give 2,
// 2, 3. Either signal's completion or error ends the result.
template <typename T>
template <typename U>
Signal<T> Signal<T>::sample(Signal<U> sampler) const
{
    struct State {
        std::recursive_mutex lock;
        ObserverPtr<T> observer;
        std::optional<T> latest;
        bool terminated = false;
        void error(const Error& error)
        {
            std::lock_guard guard(lock);
            if (terminated)
                return;
            terminated = true;
            observer->error(error);
        }
        void completed()
        {
            std::lock_guard guard(lock);
            if (terminated)
                return;
            terminated = true;
            observer->completed();
        }
    };
    return Signal([source = *this, sampler = std::move(sampler)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto state = std::make_shared<State>();
        state->observer = observer;
        // The source goes first, so a value it sends on subscription is already stored if the
        // sampler also fires at once.
        source.subscribeWith(detail::makeObserver<T>(
                                 [state](const T& value) {
                                     std::lock_guard guard(state->lock);
                                     state->latest = value;
                                 },
                                 [state](const Error& error) { state->error(error); }, [state] { state->completed(); }),
            lifetime);
        if (lifetime.isDisposed())
            return;
        sampler.subscribeWith(detail::makeObserver<U>(
                                  [state](const U&) {
                                      std::lock_guard guard(state->lock);
                                      // A sample taken before the source's first value sends
                                      // nothing.
                                      if (!state->terminated && state->latest)
                                          state->observer->next(*state->latest);
                                  },
                                  [state](const Error& error) { state->error(error); }, [state] { state->completed(); }),
            lifetime);
    });
}

// --- combineLatest and zip

namespace detail {

template <typename... Ts>
struct CombineLatestState {
    std::recursive_mutex lock;
    ObserverPtr<std::tuple<Ts...>> observer;
    std::tuple<std::optional<Ts>...> latest;
    // How many slots of `latest` are filled. It rises only when an empty slot gets its first
    // value, so it reaches the number of sources once and stays there.
    std::size_t withValue = 0;
    std::size_t completed = 0;
    bool terminated = false;

    // Requires every slot to be filled, because each optional is dereferenced unchecked; callers
    // compare `withValue` with the number of sources first. The values are copied, since the slots
    // are needed for the next tuple.
    template <std::size_t... Is>
    std::tuple<Ts...> values(std::index_sequence<Is...>) const
    {
        return std::tuple<Ts...>(*std::get<Is>(latest)...);
    }
};

// Holds one queue per source for values that still wait for partners. A tuple is taken as soon as
// every queue has a front value, so between deliveries at least one queue is empty and a single
// new value can complete at most one tuple.
template <typename... Ts>
struct ZipState {
    std::recursive_mutex lock;
    ObserverPtr<std::tuple<Ts...>> observer;
    std::tuple<std::deque<Ts>...> queues;
    std::array<bool, sizeof...(Ts)> done {};
    bool terminated = false;

    // True when every queue has a value, which `pop` needs before it may read the fronts.
    template <std::size_t... Is>
    bool allReady(std::index_sequence<Is...>) const
    {
        return (!std::get<Is>(queues).empty() && ...);
    }
    // Moves the front out of each queue and then removes it. Calling it with an empty queue would
    // read a front that does not exist.
    template <std::size_t... Is>
    std::tuple<Ts...> pop(std::index_sequence<Is...>)
    {
        std::tuple<Ts...> values(std::move(std::get<Is>(queues).front())...);
        (std::get<Is>(queues).pop_front(), ...);
        return values;
    }
    // No further tuple can form once a finished source has nothing queued.
    template <std::size_t... Is>
    bool exhausted(std::index_sequence<Is...>) const
    {
        return ((done[Is] && std::get<Is>(queues).empty()) || ...);
    }
};

} // namespace detail

// Once every source has sent a value, the latest values of all at each value of any; completes
// when all have completed.
template <typename... Ts>
Signal<std::tuple<Ts...>> combineLatest(Signal<Ts>... signals)
{
    using Tuple = std::tuple<Ts...>;
    return Signal<Tuple>([signals = std::make_tuple(std::move(signals)...)](const ObserverPtr<Tuple>& observer,
                             const CompositeDisposable& lifetime) {
        auto state = std::make_shared<detail::CombineLatestState<Ts...>>();
        state->observer = observer;
        // The index comes in as a type so that `I` is a constant inside, as `std::get<I>`
        // requires. The references it captures are used only during this call; the observer
        // callbacks outlive it and so capture by value.
        auto subscribeOne = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            using V = std::tuple_element_t<I, Tuple>;
            if (lifetime.isDisposed())
                return;
            CompositeDisposable child;
            lifetime.add(child);
            std::get<I>(signals).subscribeWith(
                detail::makeObserver<V>(
                    [state](const V& value) {
                        std::lock_guard guard(state->lock);
                        if (state->terminated)
                            return;
                        auto& slot = std::get<I>(state->latest);
                        // Sources A and B sending A1, A2, B1, A3 give (2, 1) and (3, 1): A2
                        // replaces A1 in its slot without raising the count, and nothing is sent
                        // until B's slot is filled.
                        if (!slot)
                            ++state->withValue;
                        slot = value;
                        if (state->withValue == sizeof...(Ts))
                            state->observer->next(state->values(std::index_sequence_for<Ts...>()));
                    },
                    [state](const Error& error) {
                        std::lock_guard guard(state->lock);
                        if (state->terminated)
                            return;
                        state->terminated = true;
                        state->observer->error(error);
                    },
                    [state, child, lifetime] {
                        lifetime.remove(child);
                        child.dispose();
                        std::lock_guard guard(state->lock);
                        // A completed source leaves its last value in its slot, where it still
                        // goes into later tuples. The result ends only with the last completion,
                        // even if some source ended without a value and no tuple can form.
                        if (state->terminated || ++state->completed < sizeof...(Ts))
                            return;
                        state->terminated = true;
                        state->observer->completed();
                    }),
                child);
        };
        // Expands the indices in order, so the sources are subscribed from first to last.
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (subscribeOne(std::integral_constant<std::size_t, Is>()), ...);
        }(std::index_sequence_for<Ts...>());
    });
}

// The same over a list of signals of one type; an empty list completes at once.
template <typename T>
Signal<std::vector<T>> combineLatest(std::vector<Signal<T>> signals)
{
    struct State {
        std::recursive_mutex lock;
        ObserverPtr<std::vector<T>> observer;
        std::vector<std::optional<T>> latest;
        std::size_t withValue = 0;
        std::size_t completed = 0;
        bool terminated = false;
    };
    return Signal<std::vector<T>>([signals = std::move(signals)](const ObserverPtr<std::vector<T>>& observer,
                                      const CompositeDisposable& lifetime) {
        // With no sources no completion handler would run, so the end is sent here.
        if (signals.empty()) {
            observer->completed();
            return;
        }
        auto state = std::make_shared<State>();
        state->observer = observer;
        // Sized before any subscription, because the handlers index into it and compare the counts
        // with its size. With three signals, a first one that sends at once makes `withValue` 1 of
        // 3 and waits.
        state->latest.resize(signals.size());
        for (std::size_t i = 0; i < signals.size() && !lifetime.isDisposed(); ++i) {
            CompositeDisposable child;
            lifetime.add(child);
            signals[i].subscribeWith(detail::makeObserver<T>(
                                         [state, i](const T& value) {
                                             std::lock_guard guard(state->lock);
                                             if (state->terminated)
                                                 return;
                                             if (!state->latest[i])
                                                 ++state->withValue;
                                             state->latest[i] = value;
                                             if (state->withValue < state->latest.size())
                                                 return;
                                             std::vector<T> values;
                                             values.reserve(state->latest.size());
                                             // Each optional holds a value here, as the count just
                                             // checked covers the whole list. The values come out
                                             // in the order of the signals, not of their arrival.
                                             for (auto& v : state->latest)
                                                 values.push_back(*v);
                                             state->observer->next(values);
                                         },
                                         [state](const Error& error) {
                                             std::lock_guard guard(state->lock);
                                             if (state->terminated)
                                                 return;
                                             state->terminated = true;
                                             state->observer->error(error);
                                         },
                                         [state, child, lifetime] {
                                             lifetime.remove(child);
                                             child.dispose();
                                             std::lock_guard guard(state->lock);
                                             if (state->terminated || ++state->completed < state->latest.size())
                                                 return;
                                             state->terminated = true;
                                             state->observer->completed();
                                         }),
                child);
        }
    });
}

// Pairs the n-th values of every source; completes when a finished source has no value left to pair.
template <typename... Ts>
Signal<std::tuple<Ts...>> zip(Signal<Ts>... signals)
{
    using Tuple = std::tuple<Ts...>;
    return Signal<Tuple>([signals = std::make_tuple(std::move(signals)...)](const ObserverPtr<Tuple>& observer,
                             const CompositeDisposable& lifetime) {
        auto state = std::make_shared<detail::ZipState<Ts...>>();
        state->observer = observer;
        auto subscribeOne = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            using V = std::tuple_element_t<I, Tuple>;
            if (lifetime.isDisposed())
                return;
            CompositeDisposable child;
            lifetime.add(child);
            std::get<I>(signals).subscribeWith(
                detail::makeObserver<V>(
                    [state](const V& value) {
                        std::lock_guard guard(state->lock);
                        if (state->terminated)
                            return;
                        std::get<I>(state->queues).push_back(value);
                        // The tuple is popped before `next` is entered, so a value that comes back
                        // in from the subscriber finds the queues already moved on.
                        if (state->allReady(std::index_sequence_for<Ts...>()))
                            state->observer->next(state->pop(std::index_sequence_for<Ts...>()));
                        // Checked after a value as well as on completion: when a finished source
                        // had one value left and this delivery used it, no completion is still to
                        // come from that source to end the result.
                        if (state->exhausted(std::index_sequence_for<Ts...>())) {
                            state->terminated = true;
                            state->observer->completed();
                        }
                    },
                    [state](const Error& error) {
                        std::lock_guard guard(state->lock);
                        if (state->terminated)
                            return;
                        state->terminated = true;
                        state->observer->error(error);
                    },
                    [state, child, lifetime] {
                        lifetime.remove(child);
                        child.dispose();
                        std::lock_guard guard(state->lock);
                        if (state->terminated)
                            return;
                        state->done[I] = true;
                        // If A sent 1, 2, 3 and B sent x and then completes, (1, x) is already out
                        // and B's queue is empty, so the result ends and 2 and 3 are dropped. If A
                        // completes instead, its queued 2 and 3 keep the result open for B.
                        if (state->exhausted(std::index_sequence_for<Ts...>())) {
                            state->terminated = true;
                            state->observer->completed();
                        }
                    }),
                child);
        };
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (subscribeOne(std::integral_constant<std::size_t, Is>()), ...);
        }(std::index_sequence_for<Ts...>());
    });
}

// The same over a list of signals of one type; an empty list completes at once.
template <typename T>
Signal<std::vector<T>> zip(std::vector<Signal<T>> signals)
{
    struct State {
        std::recursive_mutex lock;
        ObserverPtr<std::vector<T>> observer;
        std::vector<std::deque<T>> queues;
        std::vector<bool> done;
        bool terminated = false;
        // True when some finished source has an empty queue. `done` and `queues` are read by the
        // same index and must have the same length.
        bool exhausted() const
        {
            for (std::size_t i = 0; i < queues.size(); ++i)
                if (done[i] && queues[i].empty())
                    return true;
            return false;
        }
    };
    return Signal<std::vector<T>>([signals = std::move(signals)](const ObserverPtr<std::vector<T>>& observer,
                                      const CompositeDisposable& lifetime) {
        if (signals.empty()) {
            observer->completed();
            return;
        }
        auto state = std::make_shared<State>();
        state->observer = observer;
        // Both lists get their full length before the first subscription: a signal that sends at
        // once must see the empty queues of the others, or its value would count as a complete
        // set.
        state->queues.resize(signals.size());
        state->done.assign(signals.size(), false);
        for (std::size_t i = 0; i < signals.size() && !lifetime.isDisposed(); ++i) {
            CompositeDisposable child;
            lifetime.add(child);
            signals[i].subscribeWith(detail::makeObserver<T>(
                                         [state, i](const T& value) {
                                             std::lock_guard guard(state->lock);
                                             if (state->terminated)
                                                 return;
                                             state->queues[i].push_back(value);
                                             // A set is ready only when every queue holds a value;
                                             // until then the new value stays queued.
                                             bool ready = true;
                                             for (auto& q : state->queues)
                                                 ready = ready && !q.empty();
                                             if (ready) {
                                                 std::vector<T> values;
                                                 // Takes one value from the front of each queue, in
                                                 // the order of the signals, so the n-th vector holds
                                                 // the n-th value of each.
                                                 for (auto& q : state->queues) {
                                                     values.push_back(std::move(q.front()));
                                                     q.pop_front();
                                                 }
                                                 state->observer->next(values);
                                             }
                                             if (state->exhausted()) {
                                                 state->terminated = true;
                                                 state->observer->completed();
                                             }
                                         },
                                         [state](const Error& error) {
                                             std::lock_guard guard(state->lock);
                                             if (state->terminated)
                                                 return;
                                             state->terminated = true;
                                             state->observer->error(error);
                                         },
                                         [state, i, child, lifetime] {
                                             lifetime.remove(child);
                                             child.dispose();
                                             std::lock_guard guard(state->lock);
                                             if (state->terminated)
                                                 return;
                                             // Marked even while values are still queued; the
                                             // result then stays open until other sources have
                                             // used them up.
                                             state->done[i] = true;
                                             if (state->exhausted()) {
                                                 state->terminated = true;
                                                 state->observer->completed();
                                             }
                                         }),
                child);
        }
    });
}

} // namespace platform::reactive
