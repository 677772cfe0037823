/*
 * Turns JSON values into text and back, and fills in HTTP responses with them, for the route
 * handlers.
 */
#pragma once

#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <optional>
#include <string>

// The JSON helpers the REST families of the double share.
namespace testing::service::json_answers {

inline std::string text(const Json::Value& json)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, json);
}

// None when the text is malformed; the parser's error text is dropped. A parsed value may be of
// any JSON type, so callers check isObject() or isArray() before reading from it.
inline std::optional<Json::Value> parse(const std::string& body)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &json, &errors))
        return std::nullopt;
    return json;
}

inline void answerJSON(httplib::Response& response, const Json::Value& json) { response.set_content(text(json), "application/json"); }

inline void notFound(httplib::Response& response)
{
    response.status = 404;
    response.set_content(R"({"detail":"Not found."})", "application/json");
}

} // namespace testing::service::json_answers
