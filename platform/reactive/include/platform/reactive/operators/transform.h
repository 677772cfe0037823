/*
 * Builds one signal from another: each operator returns a new signal whose subscribe function
 * captures a copy of the source and of its arguments. Nothing reaches the source until someone
 * subscribes; then values run through the operator's handlers, or straight to the observer where
 * no handler is needed. Counters, last values and accumulators are made inside the subscribe
 * function, so two subscribers to one result don't share them. The subscriber's lifetime is handed
 * on to the source, so disposing it at the end of a chain reaches back through the operators.
 * Several operators are built on others here and inherit their rules.
 */
#pragma once

// Single-source operators over values and side effects. Their upstream serialises its calls,
// so their per-subscription state needs no lock.

#include <platform/reactive/signal.h>

namespace platform::reactive {

// The result type is decayed, so a function returning a reference still gives a signal of plain
// values. `f` is called as a non-const lvalue and may therefore keep state.
template <typename T>
template <typename F>
auto Signal<T>::map(F f) const -> Signal<std::decay_t<std::invoke_result_t<F&, const T&>>>
{
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    return Signal<U>([source = *this, f = std::move(f)](const ObserverPtr<U>& observer, const CompositeDisposable& lifetime) {
        // The value handler takes its own copy of `f`, so state kept inside `f` starts afresh with
        // each subscription.
        source.subscribeWith(detail::makeObserver<T>(
                                 [observer, f](const T& value) mutable { observer->next(f(value)); },
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer] { observer->completed(); }),
            lifetime);
    });
}

template <typename T>
template <typename U>
Signal<U> Signal<T>::mapReplace(U value) const
{
    // The stored value is copied out for each value received, since the same one must serve again
    // for the next.
    return map([value = std::move(value)](const T&) { return value; });
}

template <typename T>
template <typename F>
Signal<T> Signal<T>::filter(F predicate) const
{
    return Signal([source = *this, predicate = std::move(predicate)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        source.subscribeWith(detail::makeObserver<T>(
                                 [observer, predicate](const T& value) mutable {
                                     if (predicate(value))
                                         observer->next(value);
                                 },
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer] { observer->completed(); }),
            lifetime);
    });
}

// Passes on the first `count` values and then completes. A source that ends sooner passes on its
// own end.
template <typename T>
Signal<T> Signal<T>::take(std::size_t count) const
{
    return Signal([source = *this, count](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        // With nothing to take, the source is never subscribed, so its side effects don't happen
        // either.
        if (count == 0) {
            observer->completed();
            return;
        }
        // Shared by all three handlers: the two for the end must know whether the value handler
        // has already completed the observer.
        auto taken = std::make_shared<std::size_t>(0);
        source.subscribeWith(detail::makeObserver<T>(
                                 [observer, taken, count](const T& value) {
                                     // The source may still send before it is stopped. With a
                                     // count of 2 and values a, b, c, the observer gets a, then b
                                     // and completion, and c is dropped here.
                                     if (*taken >= count)
                                         return;
                                     ++*taken;
                                     observer->next(value);
                                     // The receiver of completion disposes the lifetime, which stops the source.
                                     if (*taken == count)
                                         observer->completed();
                                 },
                                 [observer, taken, count](const Error& error) {
                                     // Once the count is reached the observer has been completed,
                                     // so a late error is dropped rather than sent as a second
                                     // end.
                                     if (*taken < count)
                                         observer->error(error);
                                 },
                                 [observer, taken, count] {
                                     if (*taken < count)
                                         observer->completed();
                                 }),
            lifetime);
    });
}

// Drops the first `count` values; errors and completion pass even while values are still being
// dropped.
template <typename T>
Signal<T> Signal<T>::skip(std::size_t count) const
{
    return Signal([source = *this, count](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        auto skipped = std::make_shared<std::size_t>(0);
        source.subscribeWith(detail::makeObserver<T>(
                                 [observer, skipped, count](const T& value) {
                                     // The counter stops at `count`. For `skip(2)` with a, b, c it
                                     // goes 1, 2 and then c is passed on.
                                     if (*skipped < count)
                                         ++*skipped;
                                     else
                                         observer->next(value);
                                 },
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer] { observer->completed(); }),
            lifetime);
    });
}

// Compares only neighbours, using `==` on `T`: 1, 1, 2, 1 comes out as 1, 2, 1.
template <typename T>
Signal<T> Signal<T>::distinctUntilChanged() const
{
    return Signal([source = *this](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        // Empty until the first value arrives, so that one passes without a comparison, even if it
        // equals `T()`.
        auto last = std::make_shared<std::optional<T>>();
        source.subscribeWith(detail::makeObserver<T>(
                                 [observer, last](const T& value) {
                                     if (*last && **last == value)
                                         return;
                                     *last = value;
                                     observer->next(value);
                                 },
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer] { observer->completed(); }),
            lifetime);
    });
}

template <typename T>
Signal<T> Signal<T>::startWith(T value) const
{
    return Signal([source = *this, value = std::move(value)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        observer->next(value);
        // The observer may have had enough after the first value: in `startWith(v).take(1)`,
        // `take` completes on `v`, and if the lifetime is disposed then, the source must not be
        // started.
        if (!lifetime.isDisposed())
            source.subscribeWith(observer, lifetime);
    });
}

template <typename T>
Signal<T> Signal<T>::ignoreValues() const
{
    // Errors and completion still pass through `filter`, so the result tells how the source ended.
    return filter([](const T&) { return false; });
}

// Sends the running result after each value. The seed itself isn't sent: adding 1, 2, 3 to a seed
// of 0 gives 1, 3, 6.
template <typename T>
template <typename A, typename F>
Signal<A> Signal<T>::scan(A seed, F f) const
{
    return Signal<A>([source = *this, seed = std::move(seed), f = std::move(f)](const ObserverPtr<A>& observer,
                         const CompositeDisposable& lifetime) {
        // A copy, so the captured seed stays intact for the next subscription.
        auto accumulated = std::make_shared<A>(seed);
        source.subscribeWith(detail::makeObserver<T>(
                                 [observer, accumulated, f](const T& value) mutable {
                                     *accumulated = f(*accumulated, value);
                                     observer->next(*accumulated);
                                 },
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer] { observer->completed(); }),
            lifetime);
    });
}

// Sends one value, the final result, when the source completes. If the source fails, the partial
// result is dropped and only the error passes.
template <typename T>
template <typename A, typename F>
Signal<A> Signal<T>::fold(A seed, F f) const
{
    return Signal<A>([source = *this, seed = std::move(seed), f = std::move(f)](const ObserverPtr<A>& observer,
                         const CompositeDisposable& lifetime) {
        auto accumulated = std::make_shared<A>(seed);
        // The accumulator is moved into `f` and replaced by what it returns, so an `f` taking it
        // by value can grow a container without copying it at each step.
        source.subscribeWith(detail::makeObserver<T>(
                                 [accumulated, f](const T& value) mutable { *accumulated = f(std::move(*accumulated), value); },
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer, accumulated] {
                                     // A source that completes without values gets here with the
                                     // seed untouched, and the seed is sent.
                                     observer->next(*accumulated);
                                     observer->completed();
                                 }),
            lifetime);
    });
}

template <typename T>
Signal<std::vector<T>> Signal<T>::collect() const
{
    // The list moves into the function and back out, so earlier elements aren't copied again for
    // each new one. An empty source gives an empty vector.
    return fold(std::vector<T>(), [](std::vector<T> all, const T& value) {
        all.push_back(value);
        return all;
    });
}

template <typename T>
template <typename F>
Signal<T> Signal<T>::doNext(F f) const
{
    return Signal([source = *this, f = std::move(f)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        source.subscribeWith(detail::makeObserver<T>(
                                 [observer, f](const T& value) mutable {
                                     // Runs before the value is passed on, so the side effect is
                                     // done by the time the observer reacts.
                                     f(value);
                                     observer->next(value);
                                 },
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer] { observer->completed(); }),
            lifetime);
    });
}

template <typename T>
template <typename F>
Signal<T> Signal<T>::doError(F f) const
{
    return Signal([source = *this, f = std::move(f)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        source.subscribeWith(detail::makeObserver<T>([observer](const T& value) { observer->next(value); },
                                 [observer, f](const Error& error) mutable {
                                     // Runs first because the receiver of the error may dispose
                                     // the lifetime. The error is only watched here, not handled:
                                     // it still goes on.
                                     f(error);
                                     observer->error(error);
                                 },
                                 [observer] { observer->completed(); }),
            lifetime);
    });
}

template <typename T>
template <typename F>
Signal<T> Signal<T>::doCompleted(F f) const
{
    return Signal([source = *this, f = std::move(f)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        source.subscribeWith(detail::makeObserver<T>([observer](const T& value) { observer->next(value); },
                                 [observer](const Error& error) { observer->error(error); },
                                 [observer, f]() mutable {
                                     // Called on completion only; an error or a disposal by the
                                     // subscriber doesn't reach it. `finally` covers those.
                                     f();
                                     observer->completed();
                                 }),
            lifetime);
    });
}

template <typename T>
template <typename F>
Signal<T> Signal<T>::finally(F f) const
{
    return Signal([source = *this, f = std::move(f)](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        // Whoever receives the end disposes the lifetime, so one clean-up covers every way out.
        lifetime.add(Disposable::create(f));
        // Subscribing comes after the clean-up is registered, so a source that ends within this
        // call already finds it in the lifetime.
        source.subscribeWith(observer, lifetime);
    });
}

} // namespace platform::reactive
