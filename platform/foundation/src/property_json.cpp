/*
 * Converts PropertyValue trees to and from JsonCpp values, and those values to and from text. Both
 * conversions recurse through arrays and dictionaries with the same form, and the tags and key
 * escapes that jsonFromProperty writes are the ones Reader undoes. Reading stops at the first
 * failure and returns it under the domain and code the caller supplied. Text handling is separate,
 * so a caller going from text to property values calls parseJSONText first and propertyFromJSON on
 * its result.
 */
#include "property_json.h"

#include <platform/foundation/base64.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/text.h>

#include <json/reader.h>
#include <json/writer.h>

#include <cmath>
#include <memory>
#include <optional>

namespace platform::foundation {

static constexpr const char* kClassTag = "$class";

static Json::Value taggedNonFiniteReal(double r)
{
    Json::Value object(Json::objectValue);
    // NaN is tested first because it compares false with 0 and would otherwise come out as "-inf".
    object["$real"] = std::isnan(r) ? "nan" : r > 0 ? "inf" : "-inf";
    return object;
}

// The real a lone "$real" member stands for; none for anything else.
static std::optional<double> nonFiniteReal(const Json::Value& json)
{
    // Exactly one member is required, so an object with "$real" and anything else is not taken for
    // a number. The type check comes before size and isMember because those are meant for
    // containers.
    if (!json.isObject() || json.size() != 1 || !json.isMember("$real") || !json["$real"].isString())
        return std::nullopt;
    auto text = json["$real"].asString();
    if (text == "nan")
        return std::nan("");
    if (text == "inf" || text == "-inf")
        return text == "inf" ? HUGE_VAL : -HUGE_VAL;
    return std::nullopt;
}

// Builds the JSON recursively, one case per kind; the kind decides which accessor may be
// dereferenced. Tagged form is the one to use when the value must be read back with its kinds
// intact, since Plain turns bytes into text and dates into numbers.
Json::Value jsonFromProperty(const PropertyValue& value, JSONForm form)
{
    bool tagged = form == JSONForm::Tagged;
    switch (value.kind()) {
    case PropertyValue::Kind::Null: return Json::Value(Json::nullValue);
    case PropertyValue::Kind::Boolean: return Json::Value(*value.boolean());
    case PropertyValue::Kind::Integer: return Json::Value(static_cast<Json::Int64>(*value.integer()));
    case PropertyValue::Kind::Real: {
        double r = *value.real();
        // JSON has no NaN or infinity, so Plain form writes them as null, while Tagged form falls
        // through to the tag below.
        if (std::isfinite(r) || !tagged)
            return std::isfinite(r) ? Json::Value(r) : Json::Value(Json::nullValue);
        return taggedNonFiniteReal(r);
    }
    case PropertyValue::Kind::String: return Json::Value(*value.string());
    case PropertyValue::Kind::Data: {
        if (!tagged)
            return Json::Value(base64Encode(*value.data()));
        Json::Value object(Json::objectValue);
        object["$data"] = base64Encode(*value.data());
        return object;
    }
    case PropertyValue::Kind::Date: {
        double seconds = value.date()->timeIntervalSinceReferenceDate();
        if (!tagged)
            return Json::Value(seconds);
        // Seconds JSON cannot write are tagged as such a real is, or the date would not read back.
        Json::Value object(Json::objectValue);
        object["$date"] = std::isfinite(seconds) ? Json::Value(seconds) : taggedNonFiniteReal(seconds);
        return object;
    }
    case PropertyValue::Kind::Array: {
        Json::Value array(Json::arrayValue);
        for (auto& element : *value.array())
            array.append(jsonFromProperty(element, form));
        return array;
    }
    case PropertyValue::Kind::Dictionary: {
        Json::Value object(Json::objectValue);
        for (auto& [key, element] : *value.dictionary()) {
            // Only a text "$class" is a class tag on reading; any other "$class" value is an
            // ordinary key and is escaped, or it would not read back.
            bool classTag = key == kClassTag && element.kind() == PropertyValue::Kind::String;
            // Escaping keeps user keys apart from tags: "$data" is written as "$$data" and "$$x"
            // as "$$$x". Reader removes one "$" from each, which restores the original. Plain form
            // leaves keys as they are.
            bool escape = tagged && !key.empty() && key[0] == '$' && !classTag;
            object[escape ? "$" + key : key] = jsonFromProperty(element, form);
        }
        return object;
    }
    }
    return Json::Value(Json::nullValue);
}

namespace {

// Carries the form and the caller's error identity through the recursion, so nested failures
// report the same domain and code as one at the root. The domain pointer is held, not copied here,
// and must stay valid during the read.
struct Reader {
    JSONForm form;
    const char* domain;
    long code;

    Error fail(const std::string& reason) const
    {
        return Error(domain, code, { { platform::base::kLocalizedFailureReasonKey, reason } });
    }

    Expected<PropertyValue> read(const Json::Value& json) const
    {
        switch (json.type()) {
        case Json::nullValue: return PropertyValue();
        case Json::booleanValue: return PropertyValue(json.asBool());
        case Json::intValue: return PropertyValue(static_cast<std::int64_t>(json.asInt64()));
        // JsonCpp can hold a small number as unsigned, so what fits in 64 signed bits stays an
        // integer. Larger ones, from 9223372036854775808 up, become reals and may lose low digits.
        case Json::uintValue:
            if (json.isInt64())
                return PropertyValue(static_cast<std::int64_t>(json.asInt64()));
            return PropertyValue(json.asDouble());
        case Json::realValue: return PropertyValue(json.asDouble());
        case Json::stringValue: {
            auto text = json.asString();
            // Text is checked here as well as keys in readObject, so strings in the resulting tree
            // are UTF-8.
            if (!isValidUTF8(text))
                return fail("text is not UTF-8");
            return PropertyValue(std::move(text));
        }
        case Json::arrayValue: {
            PropertyArray array;
            array.reserve(json.size());
            for (auto& element : json) {
                auto value = read(element);
                if (!value)
                    return value.error();
                array.push_back(std::move(*value));
            }
            return PropertyValue(std::move(array));
        }
        case Json::objectValue: return readObject(json);
        }
        return fail("unknown JSON value");
    }

    // Tries the one-member tags first in Tagged form, then reads the object as a dictionary. A
    // data, date or real tag with a second member beside it is not a tag object; it reaches the
    // key loop and fails there as an unknown tag.
    Expected<PropertyValue> readObject(const Json::Value& json) const
    {
        bool tagged = form == JSONForm::Tagged;
        if (tagged && json.size() == 1) {
            if (json.isMember("$data")) {
                if (!json["$data"].isString())
                    return fail("$data is not text");
                auto bytes = base64Decode(json["$data"].asString());
                if (!bytes)
                    return fail("$data is not Base64");
                return PropertyValue(std::move(*bytes));
            }
            if (json.isMember("$date")) {
                const auto& seconds = json["$date"];
                // Tried before the numeric check because a non-finite date holds an object, such
                // as {"$real": "inf"}, and not a number.
                if (auto nonFinite = nonFiniteReal(seconds))
                    return PropertyValue(Date::fromTimeIntervalSinceReferenceDate(*nonFinite));
                if (!seconds.isNumeric())
                    return fail("$date is not a number");
                return PropertyValue(Date::fromTimeIntervalSinceReferenceDate(seconds.asDouble()));
            }
            if (json.isMember("$real")) {
                // The whole object is passed, as it is itself the tag. A finite number or other
                // text under "$real" is an error, not a dictionary.
                if (auto nonFinite = nonFiniteReal(json))
                    return PropertyValue(*nonFinite);
                return fail("bad $real");
            }
        }
        PropertyDictionary dictionary;
        for (auto it = json.begin(); it != json.end(); ++it) {
            std::string key = it.name();
            if (!isValidUTF8(key))
                return fail("key is not UTF-8");
            // In Tagged form a leading "$" must be either the class tag, which keeps its name and
            // needs text, or an escape. "$$x" loses one "$" and becomes "$x"; a lone "$" or "$x"
            // is refused. In Plain form these keys are ordinary.
            if (tagged && !key.empty() && key[0] == '$') {
                if (key == kClassTag) {
                    if (!it->isString())
                        return fail("$class is not text");
                } else if (key.size() > 1 && key[1] == '$') {
                    key.erase(0, 1);
                } else {
                    return fail("unknown tag " + key);
                }
            }
            auto value = read(*it);
            if (!value)
                return value.error();
            dictionary.emplace(std::move(key), std::move(*value));
        }
        return PropertyValue(std::move(dictionary));
    }
};

} // namespace

Expected<PropertyValue> propertyFromJSON(const Json::Value& json, JSONForm form, const char* errorDomain, long errorCode)
{
    return Reader { form, errorDomain, errorCode }.read(json);
}

Expected<Json::Value> parseJSONText(std::string_view text, const char* errorDomain, long errorCode)
{
    Json::CharReaderBuilder builder;
    // Strict mode fills in the settings, so the two changes below must come after it or they would
    // be overwritten.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // Lets a bare value such as 5 or "a" be the root, where strict mode wants an array or object.
    builder["strictRoot"] = false;
    // Limits nesting in the parser, which also bounds how deep Reader recurses on the parsed
    // result.
    builder["stackLimit"] = 256;
    Json::Value root;
    std::string errors;
    if (!readJSONText(builder, text, root, &errors))
        return Error(errorDomain, errorCode, { { platform::base::kLocalizedFailureReasonKey, errors } });
    return root;
}

std::string writeJSONText(const Json::Value& json, bool indented)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation makes JsonCpp write everything on one line.
    builder["indentation"] = indented ? "  " : "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, json);
}

} // namespace platform::foundation
