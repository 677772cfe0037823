/*
 * Maps a bundle's JSON descriptor to a model and back. The schema ties each property to its JSON
 * key and, where the JSON form differs, to a transformer with a forward half for reading and a
 * reverse half for writing. Reading is lenient with dates and privacy, which fall back to a
 * default, while an owner that is neither text nor a number in range is refused. A null owner is
 * replaced before the schema sees it.
 */
#include <app/transfer/kvb_descriptor.h>

#include <cmath>
#include <cstdlib>

using platform::foundation::Date;

namespace {

// The integer part of a number or of a text that starts with one; other texts give 0.
std::optional<long double> leadingNumber(const Json::Value& json)
{
    if (json.isBool())
        return std::nullopt;
    // Integers are taken before the double case, which would also accept them and round large
    // values: a double can't hold every whole number above 2^53.
    if (json.isInt64())
        return static_cast<long double>(json.asInt64());
    if (json.isUInt64())
        return static_cast<long double>(json.asUInt64());
    if (json.isDouble())
        return std::trunc(static_cast<long double>(json.asDouble()));
    if (json.isString()) {
        std::string text = json.asString();
        // Parsing stops at the first character that doesn't fit: "12.7abc" gives 12 and "abc"
        // gives 0, while "inf" fails the finiteness test and gives 0.
        long double value = std::strtold(text.c_str(), nullptr);
        return std::isfinite(value) ? std::trunc(value) : 0;
    }
    return std::nullopt;
}

// Just under 2^63, about 9.223e18, so that a number within the limit fits a signed 64-bit integer
// when cast.
constexpr long double kInt64Limit = 9.2e18L;

QVJSONTransformer<std::optional<Date>> secondsTransformer()
{
    QVJSONTransformer<std::optional<Date>> t;
    // A value that is no number reads as 1970 itself.
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<Date>> {
        long double seconds = leadingNumber(json).value_or(0);
        if (std::fabs(seconds) > kInt64Limit)
            seconds = 0;
        return std::optional<Date>(Date::fromTimeIntervalSince1970(static_cast<double>(seconds)));
    };
    t.reverse = [](const std::optional<Date>& date) -> std::optional<Json::Value> {
        if (!date)
            return Json::Value(Json::nullValue);
        double seconds = std::trunc(date->timeIntervalSince1970());
        // Kept under 2^53, about 9.007e15, where a double still holds each whole second exactly; a
        // date outside gives no JSON value.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15)
            return std::nullopt;
        return Json::Value(static_cast<Json::Int64>(seconds));
    };
    return t;
}

QVJSONTransformer<std::int64_t> ownerTransformer()
{
    QVJSONTransformer<std::int64_t> t;
    t.forward = [](const Json::Value& json) -> std::optional<std::int64_t> {
        if (json.isString()) {
            std::string text = json.asString();
            // Text is parsed as an integer directly, so long ids keep every digit: "42x" gives 42,
            // text without a leading number gives 0, and an overflowing number stops at the 64-bit
            // limit.
            return static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10));
        }
        auto number = leadingNumber(json);
        if (!number || std::fabs(*number) > kInt64Limit)
            return std::nullopt;
        return static_cast<std::int64_t>(*number);
    };
    t.reverse = [](const std::int64_t& owner) -> std::optional<Json::Value> { return Json::Value(std::to_string(owner)); };
    return t;
}

QVJSONTransformer<unsigned> privacyTransformer()
{
    QVJSONTransformer<unsigned> t;
    // The import does not use the bundle's privacy, so an unknown word must not make the
    // bundle unreadable: it reads as the zero value.
    t.forward = [](const Json::Value& json) -> std::optional<unsigned> {
        if (!json.isString())
            return 0u;
        return QVKvbPrivacyFromWord(json.asString()).value_or(0u);
    };
    t.reverse = [](const unsigned& privacy) -> std::optional<Json::Value> {
        auto word = QVKvbPrivacyWord(privacy);
        if (!word)
            return std::nullopt;
        return Json::Value(*word);
    };
    return t;
}

// The position in this table is the numeric privacy value, in both directions: "hidden" is 2, and
// 5 has no word. Inserting or reordering words changes the word for existing values.
constexpr const char* kPrivacyWords[] = { "reusable", "public", "hidden", "private", "local" };

} // namespace

std::optional<std::string> QVKvbPrivacyWord(unsigned privacy)
{
    if (privacy >= std::size(kPrivacyWords))
        return std::nullopt;
    return kPrivacyWords[privacy];
}

std::optional<unsigned> QVKvbPrivacyFromWord(std::string_view word)
{
    for (unsigned v = 0; v < std::size(kPrivacyWords); ++v) {
        if (word == kPrivacyWords[v])
            return v;
    }
    return std::nullopt;
}

void QVKvbDescriptor::describe(QVModelSchema<QVKvbDescriptor>& s)
{
    using D = QVKvbDescriptor;
    // The first text names the property and the one after the member its JSON key, such as localID
    // and lid; the required keys are given as property names.
    s.property("localID", &D::m_localID, "lid")
        .property("oid", &D::m_oid, "oid")
        .property("title", &D::m_title, "title")
        .property("description", &D::m_description, "description")
        .property("createDate", &D::m_createDate, "created", secondsTransformer())
        .property("lastModifyDate", &D::m_lastModifyDate, "lastModified", secondsTransformer())
        .property("checksum", &D::m_checksum, "hash")
        .property("lastSyncedChecksum", &D::m_lastSyncedChecksum, "uploadedHash")
        .property("ownerUserID", &D::m_ownerUserID, "owner", ownerTransformer())
        .property("ownerFirstName", &D::m_ownerFirstName, "ownerFirstName")
        .property("ownerLastName", &D::m_ownerLastName, "ownerLastName")
        .property("privacy", &D::m_privacy, "privacy", privacyTransformer())
        .property("currentVersion", &D::m_currentVersion, "currentVersion")
        .property("thumbnailURL", &D::m_thumbnailURL, "previewUrl")
        .property("isOnlineOnly", &D::m_isOnlineOnly, "onlineOnly")
        .requiredKeys({ "localID", "ownerUserID" })
        .ignoresUnknownKeys();
}

Expected<QVKvbDescriptor> QVKvbDescriptor::modelFromJSONDictionary(const Json::Value& json)
{
    // The owner transformer refuses null, so a null owner becomes 0 in a copy and the caller's
    // JSON stays as it was. An absent owner isn't filled in.
    if (json.isObject() && json.isMember("owner") && json["owner"].isNull()) {
        Json::Value owned = json;
        owned["owner"] = 0;
        return QVModel::modelFromJSONDictionary(owned);
    }
    return QVModel::modelFromJSONDictionary(json);
}
