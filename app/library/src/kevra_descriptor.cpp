/*
 * Maps a kevra's descriptor to and from dictionaries and JSON, and decides when two descriptors
 * mean the same kevra. describe ties the properties to their JSON keys, with transformers for
 * dates and privacy words. Both factories, from a dictionary and from JSON, pass their result
 * through adjusted, which rewrites one form of thumbnail address and fills in a missing online
 * version. An update builds a new descriptor through the same path, so it is checked and adjusted
 * like a fresh one.
 */
#include <app/library/kevra_descriptor.h>

#include <cmath>

namespace {

constexpr std::string_view kVariantZeroSuffix = "_0_0.png";
constexpr std::string_view kVariantThreeSuffix = "_3_0.png?fallback_with_redirect=false";

QVJSONTransformer<std::optional<Date>> wholeSecondsTransformer()
{
    QVJSONTransformer<std::optional<Date>> t;
    // The outer optional tells whether the value could be read, the inner one whether there is a
    // date.
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<Date>> {
        if (!json.isNumeric() || json.isBool())
            return std::nullopt;
        // The fraction is cut toward zero: 12.9 becomes 12 and -1.5 becomes -1.
        double seconds = std::trunc(json.asDouble());
        if (!std::isfinite(seconds))
            return std::nullopt;
        return std::optional<Date>(Date::fromTimeIntervalSince1970(seconds));
    };
    t.reverse = [](const std::optional<Date>& date) -> std::optional<Json::Value> {
        if (!date)
            return Json::Value(Json::nullValue);
        double seconds = std::trunc(date->timeIntervalSince1970());
        // Below this bound a double still holds each whole number exactly, and the cast to a
        // 64-bit integer cannot overflow.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15)
            return std::nullopt;
        return Json::Value(static_cast<Json::Int64>(seconds));
    };
    return t;
}

QVJSONTransformer<QVKevraPrivacy> privacyWordTransformer()
{
    QVJSONTransformer<QVKevraPrivacy> t;
    // An unknown word makes the file unreadable rather than quietly public.
    t.forward = [](const Json::Value& json) -> std::optional<QVKevraPrivacy> {
        if (!json.isString())
            return std::nullopt;
        return QVKevraPrivacyFromWord(json.asString());
    };
    t.reverse = [](const QVKevraPrivacy& privacy) -> std::optional<Json::Value> {
        auto word = QVKevraPrivacyWord(privacy);
        // A number outside the enumeration has no word, and writing it fails rather than storing
        // something that could not be read back.
        if (!word)
            return std::nullopt;
        return Json::Value(*word);
    };
    return t;
}

} // namespace

std::optional<std::string> QVKevraPrivacyWord(QVKevraPrivacy privacy)
{
    switch (privacy) {
    case QVKevraPrivacyPublic:
        return "public";
    case QVKevraPrivacyReusable:
        return "reusable";
    case QVKevraPrivacyHidden:
        return "hidden";
    case QVKevraPrivacyPrivate:
        return "private";
    case QVKevraPrivacyLocal:
        return "local";
    }
    return std::nullopt;
}

std::optional<QVKevraPrivacy> QVKevraPrivacyFromWord(std::string_view word)
{
    // The words come from QVKevraPrivacyWord, so both directions agree. The walk needs public to
    // stay the lowest value and local the highest; a value added outside that range would be
    // written but not read. Matching is exact, so "Public" gives none.
    for (unsigned v = QVKevraPrivacyPublic; v <= QVKevraPrivacyLocal; ++v) {
        if (QVKevraPrivacyWord(static_cast<QVKevraPrivacy>(v)) == word)
            return static_cast<QVKevraPrivacy>(v);
    }
    return std::nullopt;
}

bool QVXMLSchemaVersionIsZUI(const std::optional<std::string>& version)
{
    return version && *version == kQVKevraXMLSchemaVersionZUI;
}

bool QVXMLSchemaVersionIsBrio(const std::optional<std::string>& version)
{
    return version && *version == kQVKevraXMLSchemaVersionBrio;
}

Date QVWholeSecondDate(Date date)
{
    // Cuts as the JSON transformer does, so a date passed through here does not change when it is
    // stored and read again.
    return Date::fromTimeIntervalSince1970(std::trunc(date.timeIntervalSince1970()));
}

void QVKevraDescriptor::describe(QVModelSchema<QVKevraDescriptor>& s)
{
    using D = QVKevraDescriptor;
    // The first text is the property's name, used in dictionaries and in the key lists at the end;
    // the last is its JSON key. So the required "localID" is found in JSON as "lid", and changing
    // a JSON key cuts off files already written with it.
    s.property("localID", &D::m_localID, "lid")
        .property("oid", &D::m_oid, "oid")
        .property("storageID", &D::m_storageID, "dir")
        .property("title", &D::m_title, "title")
        .property("description", &D::m_description, "description")
        .property("createDate", &D::m_createDate, "created", wholeSecondsTransformer())
        .property("lastModifyDate", &D::m_lastModifyDate, "lastModified", wholeSecondsTransformer())
        .property("checksum", &D::m_checksum, "hash")
        .property("lastSyncedChecksum", &D::m_lastSyncedChecksum, "uploadedHash")
        .property("ownerUserID", &D::m_ownerUserID, "owner")
        .property("ownerFirstName", &D::m_ownerFirstName, "ownerFirstName")
        .property("ownerLastName", &D::m_ownerLastName, "ownerLastName")
        .property("privacy", &D::m_privacy, "privacy", privacyWordTransformer())
        .property("isEditable", &D::m_isEditable, "isEditable")
        .property("canComment", &D::m_canComment, "canComment")
        .property("isDeletable", &D::m_isDeletable, "isDeletable")
        .property("isCopiable", &D::m_isCopiable, "isCopiable")
        .property("currentVersion", &D::m_currentVersion, "currentVersion")
        .property("thumbnailURL", &D::m_thumbnailURL, "previewUrl")
        .property("xmlSchemaVersion", &D::m_xmlSchemaVersion, "xmlSchemaVersion")
        .property("contentHash", &D::m_contentHash, "contentHash")
        .property("hasLocalChanges", &D::m_hasLocalChanges, "hasLocalChanges")
        .property("onlineVersion", &D::m_onlineVersion, "onlineVersion")
        .requiredKeys({ "localID", "ownerUserID", "currentVersion", "xmlSchemaVersion" })
        .strictBooleanKeys({ "isEditable", "canComment", "isDeletable", "isCopiable", "hasLocalChanges" });
}

// The last step of both factories; a failed result passes through untouched.
Expected<QVKevraDescriptor> QVKevraDescriptor::adjusted(Expected<QVKevraDescriptor> made, bool onlineVersionGiven)
{
    if (!made)
        return made;
    QVKevraDescriptor descriptor = std::move(*made);
    if (descriptor.m_thumbnailURL) {
        const std::string& text = descriptor.m_thumbnailURL->absoluteString();
        if (text.size() >= kVariantZeroSuffix.size() && text.ends_with(kVariantZeroSuffix)) {
            // For example "a/b_0_0.png" becomes "a/b_3_0.png?fallback_with_redirect=false". The
            // new text no longer ends in the old suffix, so a descriptor built again from this one
            // keeps its address.
            std::string rewritten = text.substr(0, text.size() - kVariantZeroSuffix.size()) + std::string(kVariantThreeSuffix);
            auto url = URL::parse(rewritten);
            if (!url)
                return Error(QVValidatorErrorDomain, QVValidatorErrorInvalid, { { QVModelMappingKeyErrorKey, std::string("thumbnailURL") } });
            descriptor.m_thumbnailURL = QVSharedOptional<URL>(std::move(*url));
        }
    }
    // What counts is whether the key was given, not its value: with current version 7 and no
    // online version both are 7, but an explicit 0 stays 0.
    if (!onlineVersionGiven)
        descriptor.m_onlineVersion = descriptor.m_currentVersion;
    return descriptor;
}

Expected<QVKevraDescriptor> QVKevraDescriptor::modelWithDictionary(const PropertyDictionary& dictionary)
{
    return adjusted(QVModel::modelWithDictionary(dictionary), dictionary.count("onlineVersion") > 0);
}

Expected<QVKevraDescriptor> QVKevraDescriptor::modelFromJSONDictionary(const Json::Value& json)
{
    // isMember may only be asked of an object or null, so the type is checked first; other JSON is
    // left for the model to refuse.
    bool given = json.isObject() && json.isMember("onlineVersion");
    return adjusted(QVModel::modelFromJSONDictionary(json), given);
}

std::optional<QVKevraDescriptor> QVKevraDescriptor::modelByUpdatingPropertiesWithDictionary(const PropertyDictionary& changes) const
{
    if (changes.empty())
        return *this;
    // The changes go over the full set of present values, and the whole is validated again. When
    // that fails the caller gets none and this descriptor stays as it was.
    PropertyDictionary merged = dictionaryValue();
    for (const auto& [key, value] : changes)
        merged.insert_or_assign(key, value);
    auto made = modelWithDictionary(merged);
    if (!made)
        return std::nullopt;
    return std::move(*made);
}

bool QVKevraDescriptor::isSameDescriptor(const QVKevraDescriptor* other) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    // Two server ids decide alone, even against equal local ids: oid "7" and oid "8" differ
    // although both have local id "A". If either lacks a server id, the local ids decide, and two
    // missing ones never match. One descriptor can thus match two that do not match each other.
    if (m_oid && other->m_oid)
        return *m_oid == *other->m_oid;
    return m_localID && other->m_localID && *m_localID == *other->m_localID;
}
