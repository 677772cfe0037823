#pragma once

#include <platform/foundation/date.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform::foundation {

class PropertyValue;
using Data = std::vector<std::uint8_t>;
using PropertyArray = std::vector<PropertyValue>;
using PropertyDictionary = std::map<std::string, PropertyValue>;

// One value of a property list, a settings file or an archive: null, a boolean, an
// integer, a real, a text, bytes, a date, an array or a dictionary with text keys.
// Integers and reals are distinct kinds: 1 and 1.0 are not equal.
class PropertyValue final {
public:
    enum class Kind { Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

    PropertyValue() = default;
    PropertyValue(std::nullptr_t) {}
    PropertyValue(bool value) : m_value(value) {}
    template <typename I, typename = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>>
    PropertyValue(I value) : m_value(static_cast<std::int64_t>(value)) {}
    PropertyValue(double value) : m_value(value) {}
    PropertyValue(const char* value) : m_value(std::string(value)) {}
    PropertyValue(std::string value) : m_value(std::move(value)) {}
    PropertyValue(std::string_view value) : m_value(std::string(value)) {}
    PropertyValue(Data value) : m_value(std::move(value)) {}
    PropertyValue(Date value) : m_value(value) {}
    PropertyValue(PropertyArray value) : m_value(std::move(value)) {}
    PropertyValue(PropertyDictionary value) : m_value(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Typed views; null when the value is of another kind.
    const bool* boolean() const { return std::get_if<bool>(&m_value); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&m_value); }
    const double* real() const { return std::get_if<double>(&m_value); }
    const std::string* string() const { return std::get_if<std::string>(&m_value); }
    const Data* data() const { return std::get_if<Data>(&m_value); }
    const Date* date() const { return std::get_if<Date>(&m_value); }
    const PropertyArray* array() const { return std::get_if<PropertyArray>(&m_value); }
    const PropertyDictionary* dictionary() const { return std::get_if<PropertyDictionary>(&m_value); }
    PropertyArray* array() { return std::get_if<PropertyArray>(&m_value); }
    PropertyDictionary* dictionary() { return std::get_if<PropertyDictionary>(&m_value); }

    // An integer or a real as a double.
    std::optional<double> number() const;

    bool operator==(const PropertyValue& other) const { return m_value == other.m_value; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, PropertyArray, PropertyDictionary> m_value;
};

const char* kindName(PropertyValue::Kind kind);
// A one-line text of the value for logs and test failures.
std::string describe(const PropertyValue& value);

} // namespace platform::foundation
