/*
 * Turns a thrown JavaScript value into a QVJSException by gathering its fields in a dictionary and
 * handing that to modelWithDictionary. Any value can be thrown, so missing or mistyped fields get
 * defaults instead of failing the conversion.
 */
#include <app/foundation/values/js_exception.h>

std::optional<QVJSException> QVJSException::fromExceptionValue(const std::optional<PropertyValue>& exception)
{
    if (!exception)
        return std::nullopt;
    // Null for a thrown string or number. Both lambdas then give their defaults, and the value
    // survives only under "exceptionObject".
    const PropertyDictionary* object = exception->dictionary();
    auto text = [&](const char* key) -> PropertyValue {
        if (!object)
            return PropertyValue();
        auto it = object->find(key);
        return it != object->end() && it->second.string() ? it->second : PropertyValue();
    };
    auto number = [&](const char* key) -> PropertyValue {
        if (object) {
            auto it = object->find(key);
            if (it != object->end() && it->second.number())
                return static_cast<std::int64_t>(*it->second.number());
        }
        // Stands for an unknown line or column.
        return static_cast<std::int64_t>(-1);
    };
    PropertyDictionary dictionary {
        { "name", text("name") },
        { "message", text("message") },
        { "line", number("line") },
        { "column", number("column") },
        { "exceptionObject", *exception },
    };
    auto record = modelWithDictionary(dictionary);
    // The model may still refuse the dictionary, and the caller then gets none.
    if (!record)
        return std::nullopt;
    return std::move(*record);
}
