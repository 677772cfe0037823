/*
 * Shares one subscription to a source among many observers through a ReplaySubject. replay and
 * replayLast subscribe to the source as soon as they are called, while replayLazily waits for its
 * first subscriber.
 */
#pragma once

#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

namespace platform::reactive {

template <typename T>
Signal<T> Signal<T>::replay() const
{
    auto subject = ReplaySubject<T>::create();
    subject->subscribeTo(*this);
    return subject->signal();
}

template <typename T>
Signal<T> Signal<T>::replayLast() const
{
    auto subject = ReplaySubject<T>::create(1);
    subject->subscribeTo(*this);
    return subject->signal();
}

template <typename T>
Signal<T> Signal<T>::replayLazily() const
{
    struct Shared {
        Signal<T> source;
        std::shared_ptr<ReplaySubject<T>> subject = ReplaySubject<T>::create();
        std::atomic<bool> connected { false };
    };
    auto shared = std::make_shared<Shared>();
    shared->source = *this;
    return Signal([shared](const ObserverPtr<T>& observer, const CompositeDisposable& lifetime) {
        // The first subscriber starts the one subscription; it runs until the source ends.
        if (!shared->connected.exchange(true))
            shared->subject->subscribeTo(shared->source);
        // Attached after connecting, so whatever the source sent during subscribeTo reaches this
        // observer by replay. The lifetime covers this observer's link to the subject, not the
        // shared source subscription.
        shared->subject->signal().subscribeWith(observer, lifetime);
    });
}

} // namespace platform::reactive
