#pragma once

#include <platform/foundation/json_text.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <optional>
#include <string>

namespace kevra::viewer::detail {

// Members one per line, three-space indent: how the viewer's own files are written.
inline std::string StyledJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, value) + "\n";
}

inline std::optional<Json::Value> ParseJson(const std::string& text)
{
    Json::Value value;
    if (!::platform::foundation::readJSONText(text, value))
        return std::nullopt;
    return value;
}

} // namespace kevra::viewer::detail
