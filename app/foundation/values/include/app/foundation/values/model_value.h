#pragma once

#include <app/foundation/values/string_convertible.h>

#include <platform/foundation/date.h>
#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>

#include <json/value.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using platform::foundation::PropertyArray;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;

class QVModelBase;

// How one property type crosses the two forms of a model: the dictionary form (a
// PropertyValue, where null is the marker of "no value") and JSON. A type without a
// specialisation cannot be declared as a model property. `read` never sees the null
// marker at the top: a null resets the property to its default before a trait is asked.
template <typename T, typename Enable = void>
struct QVModelValue;

inline std::size_t qv_hashCombine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t qv_hashPropertyValue(const PropertyValue& value);
// Plain JSON of a dictionary-form value: bytes as Base64 text, dates as seconds since 1970,
// or, when `strict`, no form for either. False for a real that JSON cannot hold.
bool qv_jsonFromPropertyValue(const PropertyValue& value, Json::Value& out, bool strict = false);
PropertyValue qv_propertyValueFromJSON(const Json::Value& json);

template <>
struct QVModelValue<bool> {
    static PropertyValue toProperty(bool v) { return v; }
    static std::optional<bool> fromProperty(const PropertyValue& p)
    {
        if (auto b = p.boolean())
            return *b;
        if (auto n = p.number())
            return *n != 0;
        return std::nullopt;
    }
    static Json::Value toJSON(bool v) { return v; }
    static std::optional<bool> fromJSON(const Json::Value& j)
    {
        if (j.isBool())
            return j.asBool();
        if (j.isNumeric())
            return j.asDouble() != 0;
        return std::nullopt;
    }
    static bool hasValue(bool) { return true; }
    static bool isTrue(bool v) { return v; }
    static std::size_t hash(bool v) { return v ? 1 : 0; }
};

// Integers, including the one-byte integers that stand for booleans in records that
// write them as 0 and 1. A number out of the type's range is refused; a real is cut
// toward zero.
template <typename T>
struct QVModelValue<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::optional<T> fitted(long double v)
    {
        v = std::trunc(v);
        if (!std::isfinite(v) || v < static_cast<long double>(std::numeric_limits<T>::min())
            || v > static_cast<long double>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(v);
    }
    static PropertyValue toProperty(T v) { return static_cast<std::int64_t>(v); }
    static std::optional<T> fromProperty(const PropertyValue& p)
    {
        if (auto b = p.boolean())
            return static_cast<T>(*b ? 1 : 0);
        if (auto i = p.integer())
            return fitted(static_cast<long double>(*i));
        if (auto r = p.real())
            return fitted(*r);
        return std::nullopt;
    }
    static Json::Value toJSON(T v)
    {
        if constexpr (std::is_unsigned_v<T>)
            return Json::Value(static_cast<Json::UInt64>(v));
        else
            return Json::Value(static_cast<Json::Int64>(v));
    }
    static std::optional<T> fromJSON(const Json::Value& j)
    {
        if (j.isBool())
            return static_cast<T>(j.asBool() ? 1 : 0);
        if (j.isInt64())
            return fitted(static_cast<long double>(j.asInt64()));
        if (j.isUInt64())
            return fitted(static_cast<long double>(j.asUInt64()));
        if (j.isDouble())
            return fitted(j.asDouble());
        return std::nullopt;
    }
    static bool hasValue(T) { return true; }
    static bool isTrue(T v) { return v != 0; }
    static std::size_t hash(T v) { return std::hash<T>()(v); }
};

template <typename T>
struct QVModelValue<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static PropertyValue toProperty(T v) { return QVModelValue<U>::toProperty(static_cast<U>(v)); }
    static std::optional<T> fromProperty(const PropertyValue& p)
    {
        auto u = QVModelValue<U>::fromProperty(p);
        return u ? std::optional<T>(static_cast<T>(*u)) : std::nullopt;
    }
    static Json::Value toJSON(T v) { return QVModelValue<U>::toJSON(static_cast<U>(v)); }
    static std::optional<T> fromJSON(const Json::Value& j)
    {
        auto u = QVModelValue<U>::fromJSON(j);
        return u ? std::optional<T>(static_cast<T>(*u)) : std::nullopt;
    }
    static bool hasValue(T) { return true; }
    static bool isTrue(T v) { return static_cast<U>(v) != 0; }
    static std::size_t hash(T v) { return std::hash<U>()(static_cast<U>(v)); }
};

template <>
struct QVModelValue<double> {
    static PropertyValue toProperty(double v) { return v; }
    static std::optional<double> fromProperty(const PropertyValue& p) { return p.number(); }
    // JSON has no form for a non-finite number; such a value is written as null.
    static Json::Value toJSON(double v) { return std::isfinite(v) ? Json::Value(v) : Json::Value(Json::nullValue); }
    static std::optional<double> fromJSON(const Json::Value& j)
    {
        if (!j.isNumeric() || j.isBool())
            return std::nullopt;
        return j.asDouble();
    }
    static bool hasValue(double) { return true; }
    static bool isTrue(double v) { return v != 0; }
    static std::size_t hash(double v) { return std::hash<double>()(v); }
};

template <>
struct QVModelValue<std::string> {
    static PropertyValue toProperty(const std::string& v) { return v; }
    static std::optional<std::string> fromProperty(const PropertyValue& p)
    {
        if (auto s = p.string())
            return *s;
        return std::nullopt;
    }
    static Json::Value toJSON(const std::string& v) { return Json::Value(v); }
    static std::optional<std::string> fromJSON(const Json::Value& j)
    {
        if (!j.isString())
            return std::nullopt;
        const char* begin = nullptr;
        const char* end = nullptr;
        j.getString(&begin, &end);
        return std::string(begin, end);
    }
    static bool hasValue(const std::string&) { return true; }
    static bool isTrue(const std::string& v) { return !v.empty(); }
    static std::size_t hash(const std::string& v) { return std::hash<std::string>()(v); }
};

// Dates: dictionary form a date; JSON seconds since 1970.
template <>
struct QVModelValue<platform::foundation::Date> {
    using Date = platform::foundation::Date;
    static PropertyValue toProperty(Date v) { return v; }
    static std::optional<Date> fromProperty(const PropertyValue& p)
    {
        if (auto d = p.date())
            return *d;
        return std::nullopt;
    }
    static Json::Value toJSON(Date v) { return Json::Value(v.timeIntervalSince1970()); }
    static std::optional<Date> fromJSON(const Json::Value& j)
    {
        if (!j.isNumeric() || j.isBool())
            return std::nullopt;
        return Date::fromTimeIntervalSince1970(j.asDouble());
    }
    static bool hasValue(Date) { return true; }
    static bool isTrue(Date) { return true; }
    static std::size_t hash(Date v) { return std::hash<double>()(v.timeIntervalSinceReferenceDate()); }
};

// URLs travel as their absolute text.
template <>
struct QVModelValue<platform::foundation::URL> {
    using URL = platform::foundation::URL;
    static PropertyValue toProperty(const URL& v) { return v.absoluteString(); }
    static std::optional<URL> fromText(const std::string* s)
    {
        if (!s)
            return std::nullopt;
        auto url = URL::parse(*s);
        return url ? std::optional<URL>(*url) : std::nullopt;
    }
    static std::optional<URL> fromProperty(const PropertyValue& p) { return fromText(p.string()); }
    static Json::Value toJSON(const URL& v) { return Json::Value(v.absoluteString()); }
    static std::optional<URL> fromJSON(const Json::Value& j)
    {
        if (!j.isString())
            return std::nullopt;
        auto text = j.asString();
        return fromText(&text);
    }
    static bool hasValue(const URL&) { return true; }
    static bool isTrue(const URL&) { return true; }
    static std::size_t hash(const URL& v) { return std::hash<std::string>()(v.absoluteString()); }
};

// A free-form value (the exception object of a script, a dictionary of facts).
template <>
struct QVModelValue<PropertyValue> {
    static PropertyValue toProperty(const PropertyValue& v) { return v; }
    static std::optional<PropertyValue> fromProperty(const PropertyValue& p) { return p; }
    static Json::Value toJSON(const PropertyValue& v)
    {
        Json::Value json;
        return qv_jsonFromPropertyValue(v, json) ? json : Json::Value(Json::nullValue);
    }
    static std::optional<PropertyValue> fromJSON(const Json::Value& j) { return qv_propertyValueFromJSON(j); }
    static bool hasValue(const PropertyValue& v) { return !v.isNull(); }
    static bool isTrue(const PropertyValue& v)
    {
        if (auto b = v.boolean())
            return *b;
        if (auto n = v.number())
            return *n != 0;
        return !v.isNull();
    }
    static std::size_t hash(const PropertyValue& v) { return qv_hashPropertyValue(v); }
};

// Identifiers and other types made from a string: a JSON string, refused when the type
// makes nothing of it (an empty identifier).
template <typename T>
struct QVModelValue<T, std::enable_if_t<QVStringConvertibleType<T>>> {
    static PropertyValue toProperty(const T& v) { return std::string(v.stringValue()); }
    static std::optional<T> fromProperty(const PropertyValue& p)
    {
        auto s = p.string();
        return s ? T::initWithString(*s) : std::nullopt;
    }
    static Json::Value toJSON(const T& v) { return Json::Value(std::string(v.stringValue())); }
    static std::optional<T> fromJSON(const Json::Value& j) { return j.isString() ? T::initWithString(j.asString()) : std::nullopt; }
    static bool hasValue(const T&) { return true; }
    static bool isTrue(const T&) { return true; }
    static std::size_t hash(const T& v) { return std::hash<std::string_view>()(v.stringValue()); }
};

template <typename T>
struct QVModelValue<std::optional<T>> {
    using Result = std::optional<std::optional<T>>;
    static PropertyValue toProperty(const std::optional<T>& v) { return v ? QVModelValue<T>::toProperty(*v) : PropertyValue(); }
    static Result fromProperty(const PropertyValue& p)
    {
        if (p.isNull())
            return std::optional<T>();
        auto v = QVModelValue<T>::fromProperty(p);
        return v ? Result(std::move(v)) : std::nullopt;
    }
    static Json::Value toJSON(const std::optional<T>& v) { return v ? QVModelValue<T>::toJSON(*v) : Json::Value(Json::nullValue); }
    static Result fromJSON(const Json::Value& j)
    {
        if (j.isNull())
            return std::optional<T>();
        auto v = QVModelValue<T>::fromJSON(j);
        return v ? Result(std::move(v)) : std::nullopt;
    }
    static bool hasValue(const std::optional<T>& v) { return v.has_value() && QVModelValue<T>::hasValue(*v); }
    static bool isTrue(const std::optional<T>& v) { return v && QVModelValue<T>::isTrue(*v); }
    static std::size_t hash(const std::optional<T>& v) { return v ? QVModelValue<T>::hash(*v) : 0x5bd1e995; }
};

template <typename T>
struct QVModelValue<std::vector<T>> {
    static PropertyValue toProperty(const std::vector<T>& v)
    {
        PropertyArray array;
        array.reserve(v.size());
        for (const auto& e : v)
            array.push_back(QVModelValue<T>::toProperty(e));
        return array;
    }
    static std::optional<std::vector<T>> fromProperty(const PropertyValue& p)
    {
        auto array = p.array();
        if (!array)
            return std::nullopt;
        std::vector<T> result;
        result.reserve(array->size());
        for (const auto& e : *array) {
            auto element = QVModelValue<T>::fromProperty(e);
            if (!element)
                return std::nullopt;
            result.push_back(std::move(*element));
        }
        return result;
    }
    static Json::Value toJSON(const std::vector<T>& v)
    {
        Json::Value array(Json::arrayValue);
        for (const auto& e : v)
            array.append(QVModelValue<T>::toJSON(e));
        return array;
    }
    static std::optional<std::vector<T>> fromJSON(const Json::Value& j)
    {
        if (!j.isArray())
            return std::nullopt;
        std::vector<T> result;
        result.reserve(j.size());
        for (const auto& e : j) {
            auto element = QVModelValue<T>::fromJSON(e);
            if (!element)
                return std::nullopt;
            result.push_back(std::move(*element));
        }
        return result;
    }
    static bool hasValue(const std::vector<T>&) { return true; }
    static bool isTrue(const std::vector<T>& v) { return !v.empty(); }
    static std::size_t hash(const std::vector<T>& v)
    {
        std::size_t seed = v.size();
        for (const auto& e : v)
            seed = qv_hashCombine(seed, QVModelValue<T>::hash(e));
        return seed;
    }
};

template <typename T>
struct QVModelValue<std::map<std::string, T>> {
    static PropertyValue toProperty(const std::map<std::string, T>& v)
    {
        PropertyDictionary dictionary;
        for (const auto& [key, e] : v)
            dictionary.emplace(key, QVModelValue<T>::toProperty(e));
        return dictionary;
    }
    static std::optional<std::map<std::string, T>> fromProperty(const PropertyValue& p)
    {
        auto dictionary = p.dictionary();
        if (!dictionary)
            return std::nullopt;
        std::map<std::string, T> result;
        for (const auto& [key, e] : *dictionary) {
            auto element = QVModelValue<T>::fromProperty(e);
            if (!element)
                return std::nullopt;
            result.emplace(key, std::move(*element));
        }
        return result;
    }
    static Json::Value toJSON(const std::map<std::string, T>& v)
    {
        Json::Value object(Json::objectValue);
        for (const auto& [key, e] : v)
            object[key] = QVModelValue<T>::toJSON(e);
        return object;
    }
    static std::optional<std::map<std::string, T>> fromJSON(const Json::Value& j)
    {
        if (!j.isObject())
            return std::nullopt;
        std::map<std::string, T> result;
        for (auto it = j.begin(); it != j.end(); ++it) {
            auto element = QVModelValue<T>::fromJSON(*it);
            if (!element)
                return std::nullopt;
            result.emplace(it.name(), std::move(*element));
        }
        return result;
    }
    static bool hasValue(const std::map<std::string, T>&) { return true; }
    static bool isTrue(const std::map<std::string, T>& v) { return !v.empty(); }
    static std::size_t hash(const std::map<std::string, T>& v)
    {
        std::size_t seed = v.size();
        for (const auto& [key, e] : v)
            seed = qv_hashCombine(qv_hashCombine(seed, std::hash<std::string>()(key)), QVModelValue<T>::hash(e));
        return seed;
    }
};

// A reversible conversion between JSON and one property type, for properties whose JSON
// form is not the type's own (dates as texts, identifiers declared explicitly). `forward`
// fails by answering none; `reverse` likewise.
template <typename T>
struct QVJSONTransformer {
    std::function<std::optional<T>(const Json::Value&)> forward;
    std::function<std::optional<Json::Value>(const T&)> reverse;
};

// Maps a JSON string to an instance of a type made from a string (the typed identifiers)
// and back. Only such types are accepted: anything else does not compile.
class QVStringConvertibleJSONTransformer final {
public:
    template <typename C>
        requires QVStringConvertibleType<C>
    static QVJSONTransformer<std::optional<C>> transformerForClass()
    {
        QVJSONTransformer<std::optional<C>> transformer;
        transformer.forward = [](const Json::Value& json) -> std::optional<std::optional<C>> {
            if (!json.isString())
                return std::nullopt;
            auto made = C::initWithString(json.asString());
            if (!made)
                return std::nullopt;
            return made;
        };
        transformer.reverse = [](const std::optional<C>& value) -> std::optional<Json::Value> {
            if (!value)
                return std::nullopt;
            return Json::Value(std::string(value->stringValue()));
        };
        return transformer;
    }
};
