#include <kevra/engine/configuration.h>

#include <kevra/foundation/log.h>

#include <json/reader.h>

#include <memory>

namespace kevra {

ConfigHolder& Configuration::Get()
{
    static ConfigHolder holder;
    return holder;
}

Json::Value ParseConfigDataString(const std::string& text)
{
    if (text.empty())
        return Json::Value(Json::objectValue);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) {
        LogWarn("Couldn't parse config_data string '%s'", text);
        return Json::Value(Json::objectValue);
    }
    return parsed;
}

} // namespace kevra
