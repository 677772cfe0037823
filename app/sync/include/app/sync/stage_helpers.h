#pragma once

// What the download and upload stages share: a stage's signal carries only its end, and
// their error records go to the diagnostic log with the same tags.

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/error.h>
#include <platform/foundation/property_value.h>
#include <platform/reactive/signal.h>

#include <optional>
#include <string>

namespace sync_stages {

template <typename T>
platform::reactive::Signal<platform::reactive::Unit> asStage(const platform::reactive::Signal<T>& signal)
{
    return signal.map([](const T&) { return platform::reactive::Unit {}; }).ignoreValues();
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
