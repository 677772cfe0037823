/*
 * Describes how a style maps to the service's JSON and converts its id between a JSON number and
 * decimal text. Reading accepts a number or a text, while writing gives a number again, so a list
 * can be read, filtered and saved in one form.
 */
#include <app/offline/style.h>

#include <cctype>
#include <cstdint>

namespace {

// The service sends the id as a number; a text is read by its leading digits ("12ab" is 12,
// none is 0), as the catalogue always did.
QVJSONTransformer<std::optional<std::string>> idTransformer()
{
    QVJSONTransformer<std::optional<std::string>> transformer;
    transformer.forward = [](const Json::Value& json) -> std::optional<std::optional<std::string>> {
        if (json.isIntegral())
            return std::optional<std::string>(std::to_string(json.asLargestInt()));
        // Integers are taken first because jsoncpp also reports them as doubles; here a fraction
        // is cut, so 42.7 becomes "42".
        if (json.isDouble())
            return std::optional<std::string>(std::to_string(static_cast<std::int64_t>(json.asDouble())));
        if (!json.isString())
            return std::nullopt;
        const std::string text = json.asString();
        std::size_t i = 0;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::int64_t value = 0;
        // The bound is tested before each digit is added, so at most 15 significant digits are
        // read and the multiplication cannot overflow.
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 100'000'000'000'000LL; ++i)
            value = value * 10 + (text[i] - '0');
        return std::optional<std::string>(std::to_string(value));
    };
    transformer.reverse = [](const std::optional<std::string>& id) -> std::optional<Json::Value> {
        if (!id)
            return std::nullopt;
        std::int64_t value = 0;
        for (char c : *id) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || value >= 100'000'000'000'000LL)
                break;
            value = value * 10 + (c - '0');
        }
        return Json::Value(static_cast<Json::Int64>(value));
    };
    return transformer;
}

} // namespace

void QVStyle::describe(Schema& s)
{
    // The language is a local property and no required key, because list entries arrive without
    // it.
    s.property("styleID", &QVStyle::m_styleID, "id", idTransformer())
        .property("swfURL", &QVStyle::m_swfURL, "swf")
        .property("thumbnailURL", &QVStyle::m_thumbnailURL, "thumbnail")
        .property("title", &QVStyle::m_title, "title")
        .localProperty("localizationID", &QVStyle::m_localizationID)
        .requiredKeys({ "styleID", "swfURL", "thumbnailURL", "title" });
}
