/*
 * Keeps a subscription going after its source fails. catchError moves the observer to another
 * signal chosen from the error, and catchTo does the same with a fixed signal. Both retry
 * overloads build one shared RetryState per subscription and call drive(), which subscribes to the
 * same source again until it completes, the retries run out or the lifetime is disposed.
 */
#pragma once

#include <platform/reactive/signal.h>

namespace platform::reactive {

// The handler runs at most once per subscription: the replacement gets the observer directly, so
// an error of its own goes straight through.
template <typename T>
template <typename F>
Signal<T> Signal<T>::catchError(F handler) const
{
    return Signal([source = *this, handler = std::move(handler)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        CompositeDisposable child;
        lifetime.add(child);
        source.subscribeWith(detail::makeObserver<T>([observer](const T& value) { observer->next(value); },
                                 [observer, lifetime, child, handler](const Error& error) mutable {
                                     // The failed subscription is let go before the handler runs,
                                     // so the replacement starts after it is disposed and the
                                     // lifetime stops holding the spent child.
                                     lifetime.remove(child);
                                     child.dispose();
                                     Signal<T> replacement = handler(error);
                                     replacement.subscribeWith(observer, lifetime);
                                 },
                                 [observer] { observer->completed(); }),
            child);
    });
}

template <typename T>
Signal<T> Signal<T>::catchTo(Signal<T> replacement) const
{
    return catchError([replacement = std::move(replacement)](const Error&) { return replacement; });
}

namespace detail {

// Resubscribes after errors. A source that fails while it is being subscribed hands over to
// the loop instead of recursing.
template <typename T>
struct RetryState : std::enable_shared_from_this<RetryState<T>> {
    Signal<T> source;
    ObserverPtr<T> observer;
    CompositeDisposable lifetime;
    int remaining = 0; // negative: without limit
    // Guards subscribing and again. It is not recursive, so it is released before subscribing or
    // calling the observer.
    std::mutex lock;
    bool subscribing = false;
    bool again = false;

    void drive()
    {
        for (;;) {
            CompositeDisposable child;
            {
                std::lock_guard guard(lock);
                if (lifetime.isDisposed())
                    return;
                subscribing = true;
                again = false;
            }
            lifetime.add(child);
            auto self = this->shared_from_this();
            source.subscribeWith(makeObserver<T>([self](const T& value) { self->observer->next(value); },
                                     [self, child](const Error& error) {
                                         self->lifetime.remove(child);
                                         child.dispose();
                                         // With retry(2), the first error leaves 1, the second
                                         // leaves 0 and the third is passed on, so the source is
                                         // subscribed at most three times.
                                         if (self->remaining == 0) {
                                             self->observer->error(error);
                                             return;
                                         }
                                         if (self->remaining > 0)
                                             --self->remaining;
                                         self->resubscribe();
                                     },
                                     [self] { self->observer->completed(); }),
                child);
            std::lock_guard guard(lock);
            subscribing = false;
            // Checked under the same lock that clears subscribing: a failure either set again
            // before this point or sees subscribing false and calls drive() itself, so no retry is
            // lost.
            if (!again)
                return;
        }
    }

    void resubscribe()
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
Signal<T> Signal<T>::retry(int count) const
{
    return Signal([source = *this, count](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto state = std::make_shared<detail::RetryState<T>>();
        state->source = source;
        state->observer = observer;
        state->lifetime = lifetime;
        // A negative count becomes 0, since a negative remaining would retry without end.
        state->remaining = count < 0 ? 0 : count;
        state->drive();
    });
}

template <typename T>
Signal<T> Signal<T>::retry() const
{
    return Signal([source = *this](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto state = std::make_shared<detail::RetryState<T>>();
        state->source = source;
        state->observer = observer;
        state->lifetime = lifetime;
        state->remaining = -1;
        state->drive();
    });
}

} // namespace platform::reactive
