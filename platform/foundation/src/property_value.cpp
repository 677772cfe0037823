#include <platform/foundation/property_value.h>

namespace platform::foundation {

std::optional<double> PropertyValue::number() const
{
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
    return "unknown";
}

} // namespace platform::foundation
