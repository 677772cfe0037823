#pragma once

#include <platform/foundation/user_defaults.h>
#include <platform/reactive/signal.h>

#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {

// One key's values as a signal: the current value at subscription, then the value after
// every change made through any object of the same file. Never completes; disposing ends
// the observation. Users link platform_reactive.
inline platform::reactive::Signal<std::optional<PropertyValue>> valuesForKey(std::shared_ptr<UserDefaults> defaults, std::string key)
{
    using Value = std::optional<PropertyValue>;
    return platform::reactive::Signal<Value>::create([defaults = std::move(defaults), key = std::move(key)](
                                                         platform::reactive::SubscriberPtr<Value> subscriber) {
        auto token = defaults->addObserverForKey(key, [subscriber](const Value& value) { subscriber->sendNext(value); });
        subscriber->sendNext(defaults->objectForKey(key));
        return platform::reactive::Disposable::create([defaults, token] { defaults->removeObserver(token); });
    });
}

} // namespace platform::foundation
