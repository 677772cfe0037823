#include "json_values.h"

#include <platform/browser/browser_error.h>

#include <json/reader.h>
#include <json/writer.h>

#include <limits>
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

Expected<Json::Value> parseJSON(std::string_view text, std::size_t maxBytes, int maxDepth)
{
    if (text.size() > maxBytes)
        return Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", std::string("too large") } });
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["stackLimit"] = maxDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
            return Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", errors } });
    } catch (const std::exception& failure) {
        // The reader reports nesting beyond its limit by throwing.
        return Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", std::string(failure.what()) } });
    }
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
