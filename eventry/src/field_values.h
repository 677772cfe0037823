#pragma once

#include <eventry/kevra_facts.h>
#include <eventry/log_field_base.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// How the field classes turn what they are made from into the value they hold.
namespace eventry::detail {

using OptionalValue = std::optional<LogFieldBase::Value>;

// Each value is made in place in the optional a field takes, so a text moves once on its way.
inline OptionalValue textValue(std::string&& text)
{
    return OptionalValue(std::in_place, std::in_place_type<std::string>, std::move(text));
}

inline OptionalValue textValue(std::string_view text)
{
    return OptionalValue(std::in_place, std::in_place_type<std::string>, text);
}

inline OptionalValue integerValue(std::int64_t value)
{
    return OptionalValue(std::in_place, std::in_place_type<std::int64_t>, value);
}

inline OptionalValue booleanValue(bool value)
{
    return OptionalValue(std::in_place, std::in_place_type<bool>, value);
}

inline OptionalValue optionalTextValue(std::optional<std::string>&& text)
{
    if (!text)
        return std::nullopt;
    return textValue(std::move(*text));
}

inline OptionalValue optionalIntegerValue(std::optional<std::int64_t> value)
{
    if (!value)
        return std::nullopt;
    return integerValue(*value);
}

std::string_view factText(KevraOwnership ownership);
std::string_view factText(KevraPrivacy privacy);
std::string_view factText(KevraType type);
std::string_view factText(KevraUserRights rights);

} // namespace eventry::detail
