#pragma once

#include <kevra/engine/config_holder.h>

#include <json/value.h>

#include <string>

namespace kevra {

struct Configuration final {
    // The process-wide configuration, empty until the engine start fills it.
    static ConfigHolder& Get();
};

// A host's override text as JSON: an empty object for an empty text or one that does not parse.
Json::Value ParseConfigDataString(const std::string& text);

} // namespace kevra
