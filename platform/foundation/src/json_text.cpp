#include <platform/foundation/json_text.h>

#include <exception>
#include <memory>

namespace platform::foundation {

bool readJSONText(Json::CharReader& reader, std::string_view text, Json::Value& root, std::string* errors)
{
    std::string message;
    bool parsed = false;
    try {
        parsed = reader.parse(text.data(), text.data() + text.size(), &root, &message);
    } catch (const std::exception& failure) {
        message = failure.what();
        parsed = false;
    }
    if (!parsed)
        root = Json::Value();
    if (errors)
        *errors = std::move(message);
    return parsed;
}

bool readJSONText(const Json::CharReaderBuilder& builder, std::string_view text, Json::Value& root, std::string* errors)
{
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return readJSONText(*reader, text, root, errors);
}

bool readJSONText(std::string_view text, Json::Value& root, std::string* errors)
{
    static const Json::CharReaderBuilder defaults;
    return readJSONText(defaults, text, root, errors);
}

} // namespace platform::foundation
