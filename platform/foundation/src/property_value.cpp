/*
 * Turns property values into plain numbers and readable text. Both switches rest on the value's
 * kind, and describe calls itself for the elements of arrays and dictionaries, so nested values
 * come out as one line of text.
 */
#include <platform/foundation/property_value.h>

#include <sstream>

namespace platform::foundation {

std::optional<double> PropertyValue::number() const
{
    // Integers beyond 2^53 in magnitude may be rounded by the conversion. A boolean is not taken
    // as a number and gives nullopt.
    if (auto* i = integer())
        return static_cast<double>(*i);
    if (auto* r = real())
        return *r;
    return std::nullopt;
}

const char* kindName(PropertyValue::Kind kind)
{
    switch (kind) {
    case PropertyValue::Kind::Null: return "null";
    case PropertyValue::Kind::Boolean: return "boolean";
    case PropertyValue::Kind::Integer: return "integer";
    case PropertyValue::Kind::Real: return "real";
    case PropertyValue::Kind::String: return "string";
    case PropertyValue::Kind::Data: return "data";
    case PropertyValue::Kind::Date: return "date";
    case PropertyValue::Kind::Array: return "array";
    case PropertyValue::Kind::Dictionary: return "dictionary";
    }
    // Reached when the kind holds a value outside the enumerators.
    return "unknown";
}

std::string describe(const PropertyValue& value)
{
    // The kind is settled first, since each case dereferences its accessor's result without
    // testing it.
    switch (value.kind()) {
    case PropertyValue::Kind::Null: return "null";
    case PropertyValue::Kind::Boolean: return *value.boolean() ? "true" : "false";
    case PropertyValue::Kind::Integer: return std::to_string(*value.integer());
    case PropertyValue::Kind::Real: {
        std::ostringstream out;
        // Seventeen significant digits tell any two doubles apart, at the price of 0.1 printing as
        // 0.10000000000000001.
        out.precision(17);
        out << *value.real();
        return out.str();
    }
    case PropertyValue::Kind::String: return "\"" + *value.string() + "\"";
    case PropertyValue::Kind::Data: return "<" + std::to_string(value.data()->size()) + " bytes>";
    case PropertyValue::Kind::Date: {
        std::ostringstream out;
        out.precision(17);
        out << "date(" << value.date()->timeIntervalSinceReferenceDate() << ")";
        return out.str();
    }
    case PropertyValue::Kind::Array: {
        // A size above 1 means an element already follows the bracket, so the separator precedes
        // all but the first.
        std::string text = "[";
        for (auto& element : *value.array())
            text += (text.size() > 1 ? ", " : "") + describe(element);
        return text + "]";
    }
    case PropertyValue::Kind::Dictionary: {
        std::string text = "{";
        for (auto& [key, element] : *value.dictionary())
            text += (text.size() > 1 ? ", " : "") + key + ": " + describe(element);
        return text + "}";
    }
    }
    return "?";
}

} // namespace platform::foundation
