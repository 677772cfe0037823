/*
 * Holds one process-wide configuration store and turns configuration text into JSON, with an empty
 * object for text that is empty or doesn't parse.
 */
#include <kevra/engine/configuration.h>

#include <kevra/foundation/log.h>

#include <platform/foundation/json_text.h>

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
    Json::Value parsed;
    if (!::platform::foundation::readJSONText(text, parsed)) {
        LogWarn("Couldn't parse config_data string '%s'", text);
        return Json::Value(Json::objectValue);
    }
    // The JSON type isn't checked here; Engine::Init merges only objects.
    return parsed;
}

} // namespace kevra
