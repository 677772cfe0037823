/*
 * Converts between JSON text, Json::Value trees and the browser's value objects. parseJSON turns
 * text into a tree, valueFromJSON and listFromJSON call each other to copy a tree into browser
 * values, and writeJSON goes from a tree back to text. The copying recurses as deep as the tree
 * does, so the depth given to parseJSON also bounds it for parsed trees.
 */
#include "json_values.h"

#include <platform/browser/browser_error.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>
#include <json/writer.h>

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
        // Both integer kinds are tested by value: an unsigned 7 becomes an int, while 3000000000
        // exceeds the int range and goes out as a double.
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
    // A value that is no array gives an empty list, not a null reference.
    if (!array.isArray())
        return list;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i)
        list->SetValue(i, valueFromJSON(array[i]));
    return list;
}

Expected<Json::Value> parseJSON(std::string_view text, std::size_t maxBytes, int maxDepth)
{
    if (text.size() > maxBytes)
        return Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", std::string("too large") } });
    // Chromium and JSON.stringify write a string's unpaired surrogates as escapes, which
    // the reader refuses; they read as U+FFFD, as does a byte that is no UTF-8, the way the
    // application reads every other JSON from outside. Bytes that matter (bodies) travel base64.
    const auto repaired = platform::foundation::jsonTextWithValidStrings(text);
    // The view now points into `repaired`, which must therefore live until the reader is done.
    if (repaired)
        text = *repaired;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // Set after strictMode, which writes a stack limit of its own and would otherwise replace this
    // one.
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
