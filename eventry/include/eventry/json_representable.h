#pragma once

#include <eventry/export.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace eventry {

// A value that can be written as JSON text.
class EVENTRY_EXPORT JSONRepresentable {
public:
    virtual ~JSONRepresentable();
    virtual std::string jsonRepresentation() const = 0;
};

// A text as one quoted JSON string literal: quotation mark, reverse solidus, solidus and the
// control characters escaped, everything else written as it is. A text that is not valid
// UTF-8 cannot be written and comes out as an empty string literal.
EVENTRY_EXPORT std::string jsonRepresentation(std::string_view text);
inline std::string jsonRepresentation(const char* text) { return jsonRepresentation(std::string_view(text)); }

// Decimal digits, with a leading "-" when negative.
EVENTRY_EXPORT std::string jsonRepresentation(std::int64_t value);
template <std::signed_integral Integer>
    requires(!std::same_as<Integer, std::int64_t>)
std::string jsonRepresentation(Integer value)
{
    return jsonRepresentation(static_cast<std::int64_t>(value));
}

// The shortest decimal text that reads back as the same number; "0" for an infinity or a NaN,
// which JSON cannot hold.
EVENTRY_EXPORT std::string jsonRepresentation(double value);

// true or false.
EVENTRY_EXPORT std::string jsonRepresentation(bool value);

} // namespace eventry
