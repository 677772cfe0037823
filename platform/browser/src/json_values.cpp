#include "json_values.h"

#include <platform/browser/browser_error.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>
#include <json/writer.h>

#include <charconv>
#include <limits>
#include <optional>
#include <memory>

namespace platform::browser {

CefRefPtr<CefValue> valueFromJSON(const Json::Value& json)
{
    auto value = CefValue::Create();
    switch (json.type()) {
    case Json::nullValue:
        value->SetNull();
        break;
    case Json::booleanValue:
        value->SetBool(json.asBool());
        break;
    case Json::intValue:
    case Json::uintValue:
        if (json.isInt())
            value->SetInt(json.asInt());
        else
            value->SetDouble(json.asDouble());
        break;
    case Json::realValue:
        value->SetDouble(json.asDouble());
        break;
    case Json::stringValue:
        value->SetString(json.asString());
        break;
    case Json::arrayValue:
        value->SetList(listFromJSON(json));
        break;
    case Json::objectValue: {
        auto dictionary = CefDictionaryValue::Create();
        for (auto it = json.begin(); it != json.end(); ++it)
            dictionary->SetValue(it.name(), valueFromJSON(*it));
        value->SetDictionary(dictionary);
        break;
    }
    }
    return value;
}

CefRefPtr<CefListValue> listFromJSON(const Json::Value& array)
{
    auto list = CefListValue::Create();
    if (!array.isArray())
        return list;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i)
        list->SetValue(i, valueFromJSON(array[i]));
    return list;
}

namespace {

// The code unit of the four-digit escape (backslash, 'u', hex digits) at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    unsigned unit = 0;
    const char* digits = text.data() + at + 2;
    auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    return error == std::errc() && end == digits + 4 ? int(unit) : -1;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::optional<std::string> replaceLoneSurrogates(std::string_view text)
{
    std::optional<std::string> out;
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\')
            continue;
        int unit = escapedUnit(text, i);
        if (unit < 0) {
            ++i; // a two-character escape: its second character is never a quote that ends the string
            continue;
        }
        if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, i + 6))) {
            i += 11;
            continue;
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            if (!out)
                out.emplace();
            out->append(text.substr(copied, i - copied));
            out->append("\\ufffd");
            copied = i + 6;
        }
        i += 5;
    }
    if (out)
        out->append(text.substr(copied));
    return out;
}

Expected<Json::Value> parseJSON(std::string_view text, std::size_t maxBytes, int maxDepth)
{
    if (text.size() > maxBytes)
        return Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", std::string("too large") } });
    // Chromium and JSON.stringify write a string's unpaired surrogates as escapes, which
    // the reader refuses; they read as U+FFFD. Bytes that matter (bodies) travel base64.
    auto repaired = replaceLoneSurrogates(text);
    if (repaired)
        text = *repaired;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["stackLimit"] = maxDepth;
    Json::Value value;
    std::string errors;
    if (!platform::foundation::readJSONText(builder, text, value, &errors))
        return Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", errors } });
    return value;
}

std::string writeJSON(const Json::Value& json)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, json);
}

} // namespace platform::browser
