/*
 * Writes property values and Json::Value trees as compact JSON, and parses JSON text strictly.
 * There are two ways out: writeOrdered walks a PropertyValue itself and emits keys in sorted
 * order, while the other functions use jsoncpp, converting property values to Json::Value first.
 * Numbers that are not finite have no JSON form, so writeOrdered and qv_dataWithJSONObject refuse
 * them. The property list functions return none on failure, the Json::Value ones carry an Error,
 * and qv_toJSONData asserts.
 */
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model_value.h>

#include <platform/base/assert.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>
#include <json/writer.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace {

void appendEscaped(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '/': out += "\\/"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

bool appendNumber(std::string& out, double value)
{
    if (!std::isfinite(value))
        return false;
    char buffer[64];
    // to_chars gives the shortest text that reads back as the same double, whatever the locale:
    // 0.1 stays 0.1 and 1.0 becomes 1. Such text fits well within 64 bytes.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
    return true;
}

// Recurses through the value and returns false at the first one it cannot write. `out` then holds
// a broken piece of JSON, which the caller must discard.
bool writeOrdered(std::string& out, const PropertyValue& value)
{
    switch (value.kind()) {
    case PropertyValue::Kind::Dictionary: {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : *value.dictionary()) { // std::map: ascending byte order
            if (!first)
                out += ',';
            first = false;
            appendEscaped(out, key);
            out += ':';
            if (!writeOrdered(out, element))
                return false;
        }
        out += '}';
        return true;
    }
    case PropertyValue::Kind::Array: {
        out += '[';
        bool first = true;
        for (const auto& element : *value.array()) {
            if (!first)
                out += ',';
            first = false;
            if (!writeOrdered(out, element))
                return false;
        }
        out += ']';
        return true;
    }
    case PropertyValue::Kind::String: appendEscaped(out, *value.string()); return true;
    // A Boolean comes out as a number: true under the key "a" gives {"a":1}.
    case PropertyValue::Kind::Boolean: out += *value.boolean() ? '1' : '0'; return true;
    case PropertyValue::Kind::Integer: out += std::to_string(*value.integer()); return true;
    case PropertyValue::Kind::Real: return appendNumber(out, *value.real());
    case PropertyValue::Kind::Null: out += "null"; return true;
    // JSON has no form for these, so one of them anywhere in the tree fails the whole write.
    case PropertyValue::Kind::Data:
    case PropertyValue::Kind::Date: return false;
    }
    return false;
}

// Built once and shared. The empty indentation keeps the output on one line, and 17 significant
// digits are enough for any double to read back unchanged.
const Json::StreamWriterBuilder& compactBuilder()
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        b["precision"] = 17;
        return b;
    }();
    return builder;
}

// Searches the whole tree, since one NaN or infinity deep inside spoils the document.
bool isWritable(const Json::Value& json)
{
    if (json.isDouble() && !std::isfinite(json.asDouble()))
        return false;
    if (json.isArray() || json.isObject()) {
        for (const auto& element : json) {
            if (!isWritable(element))
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> qv_dataWithOrderedJSONObject(const PropertyValue& object)
{
    std::string out;
    // The partial text is dropped on failure.
    if (!writeOrdered(out, object))
        return std::nullopt;
    return out;
}

std::optional<std::string> qv_dataWithJSONFragment(const PropertyValue& value)
{
    auto kind = value.kind();
    // Only single values count as fragments; dictionaries, arrays, data and dates are turned away
    // before any conversion.
    if (kind != PropertyValue::Kind::String && kind != PropertyValue::Kind::Integer && kind != PropertyValue::Kind::Real
        && kind != PropertyValue::Kind::Boolean && kind != PropertyValue::Kind::Null)
        return std::nullopt;
    Json::Value json;
    if (!qv_jsonFromPropertyValue(value, json))
        return std::nullopt;
    // The value is wrapped in an array so that it can go through the same writer and number check
    // as whole documents.
    Json::Value array(Json::arrayValue);
    array.append(std::move(json));
    auto text = qv_dataWithJSONObject(array);
    if (!text || text->size() <= 1)
        return std::nullopt;
    // Cuts off the two brackets: [5] has three characters, so one is taken from offset 1, giving
    // 5.
    return text->substr(1, text->size() - 2);
}

// For dictionaries the caller knows to be writable: failure is an assertion, not a result to
// handle.
std::string qv_toJSONData(const PropertyDictionary& dictionary)
{
    Json::Value json;
    KEVRA_ASSERT(qv_jsonFromPropertyValue(dictionary, json, true), "JSON error: the dictionary holds a value JSON cannot hold");
    auto text = qv_dataWithJSONObject(json);
    KEVRA_ASSERT(text.hasValue(), "JSON error: " + (text ? std::string() : text.error().description()));
    KEVRA_ASSERT(!text->empty(), "JSON error: empty result");
    return *text;
}

std::string qv_toJSONString(const PropertyDictionary& dictionary)
{
    return qv_toJSONData(dictionary);
}

Expected<Json::Value> qv_JSONObjectWithData(std::string_view text)
{
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        // strictMode fills these same settings, so it must run first; called later it would
        // overwrite the two lines below. In this mode jsoncpp wants an array or object at the root
        // and rejects repeated keys.
        Json::CharReaderBuilder::strictMode(&b.settings_);
        b["allowSpecialFloats"] = false;
        b["stackLimit"] = 256;
        return b;
    }();
    Json::Value root;
    std::string errors;
    if (!platform::foundation::readJSONText(builder, text, root, &errors))
        return Error(QVJSONErrorDomain, QVJSONErrorUnparsable, { { platform::base::kLocalizedDescriptionKey, errors } });
    return root;
}

Expected<std::string> qv_dataWithJSONObject(const Json::Value& json)
{
    // Without this check jsoncpp would write a NaN as null, and the loss would go unnoticed.
    if (!isWritable(json))
        return Error(QVJSONErrorDomain, QVJSONErrorUnwritable, { { platform::base::kLocalizedDescriptionKey, std::string("a number JSON cannot hold") } });
    return Json::writeString(compactBuilder(), json);
}

bool qv_isValidJSONObject(const Json::Value& object)
{
    // The root must be an array or object, so a lone string or number answers false although
    // qv_dataWithJSONObject would write it.
    return (object.isObject() || object.isArray()) && isWritable(object);
}

std::string qv_compactJSONString(const Json::Value& object)
{
    // Has settings of its own, so a change to compactBuilder does not carry over to this output.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, object);
}
