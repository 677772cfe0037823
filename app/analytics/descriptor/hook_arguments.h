#pragma once

#include <app/analytics/osx_event_logger.h>

#include <platform/base/error.h>
#include <platform/base/hooks.h>

#include <any>
#include <cstdint>
#include <optional>
#include <string>

// Reading the arguments a hooked method passed: owners pass their own integer types and
// some pass nothing where the method has no value.
namespace qv_hook_arguments {

// The argument, or nothing for a missing one or one of another type.
template <typename T>
const T* argument(const platform::base::HookArguments& arguments, std::size_t index)
{
    return index < arguments.size() ? std::any_cast<T>(&arguments[index]) : nullptr;
}

// Any integer argument as a signed number.
inline std::optional<std::int64_t> integerArgument(const platform::base::HookArguments& arguments, std::size_t index)
{
    if (index >= arguments.size())
        return std::nullopt;
    const auto& value = arguments[index];
    if (const auto* v = std::any_cast<int>(&value))
        return *v;
    if (const auto* v = std::any_cast<long>(&value))
        return *v;
    if (const auto* v = std::any_cast<long long>(&value))
        return *v;
    if (const auto* v = std::any_cast<unsigned>(&value))
        return static_cast<std::int64_t>(*v);
    if (const auto* v = std::any_cast<unsigned long>(&value))
        return static_cast<std::int64_t>(*v);
    if (const auto* v = std::any_cast<unsigned long long>(&value))
        return static_cast<std::int64_t>(*v);
    return std::nullopt;
}

inline std::string errorText(const platform::base::HookArguments& arguments, std::size_t index)
{
    const auto* error = argument<platform::base::Error>(arguments, index);
    return error ? QVOSXEventLogger::errorCodeText(*error) : std::string();
}

inline const std::string* stringArgument(const platform::base::HookArguments& arguments, std::size_t index)
{
    const auto* text = argument<std::string>(arguments, index);
    return text && !text->empty() ? text : nullptr;
}

} // namespace qv_hook_arguments
