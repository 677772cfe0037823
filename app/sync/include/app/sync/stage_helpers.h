#pragma once

// What the download and upload stages share: a stage's signal carries only its end, and
// their error records go to the diagnostic log with the same tags.

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/error.h>
#include <platform/foundation/property_value.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/signal.h>

#include <optional>
#include <string>

namespace sync_stages {

template <typename T>
platform::reactive::Signal<platform::reactive::Unit> asStage(const platform::reactive::Signal<T>& signal)
{
    return signal.map([](const T&) { return platform::reactive::Unit {}; }).ignoreValues();
}

// Subscribes a stage's work and keeps its subscription in `slot`, through a slot of the
// stage's own put there first. A stage can end before subscribe() returns (at once, or on the
// scheduler's thread while the subscribing thread is still inside the call) and so have
// started the next stage already: set into `slot` afterwards, this stage's spent subscription
// would dispose the next stage's and cancel its request, and the operation would never end.
template <typename T>
void subscribeStage(const platform::reactive::SerialDisposable& slot, const platform::reactive::Signal<T>& work,
    std::function<void(const Error&)> onError, std::function<void()> onCompleted)
{
    platform::reactive::SerialDisposable stage;
    slot.set(stage);
    // Once a later stage has taken `slot`, `stage` is disposed and disposes this at once.
    stage.set(work.subscribe(nullptr, std::move(onError), std::move(onCompleted)));
}

inline platform::foundation::PropertyValue optionalText(const std::optional<std::string>& text)
{
    return text ? platform::foundation::PropertyValue(*text) : platform::foundation::PropertyValue();
}

inline void logStageError(const std::string& message, const std::optional<Error>& error = std::nullopt,
    platform::foundation::PropertyDictionary facts = {})
{
    LogUserInfo info;
    if (error)
        info.emplace(KevraLogUserInfoKey::error, *error);
    if (!facts.empty())
        info.emplace(KevraLogUserInfoKey::additionalInfo, platform::foundation::PropertyValue(std::move(facts)));
    logError(message, { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }, std::move(info));
}

} // namespace sync_stages
