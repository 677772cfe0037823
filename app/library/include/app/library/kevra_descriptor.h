#pragma once

#include <app/foundation/values/model.h>
#include <app/library/shared_optional.h>

#include <platform/foundation/date.h>
#include <platform/foundation/url.h>

#include <cstdint>
#include <optional>
#include <string>

using platform::foundation::Date;
using platform::foundation::URL;

enum QVKevraPrivacy : unsigned {
    QVKevraPrivacyPublic = 0,
    QVKevraPrivacyReusable = 1,
    QVKevraPrivacyHidden = 2,
    QVKevraPrivacyPrivate = 3,
    // Only on this machine, never uploaded; never sent to the server as such.
    QVKevraPrivacyLocal = 4,
};

// The word "descriptor.json" keeps for a privacy value, and back; none outside the five.
std::optional<std::string> QVKevraPrivacyWord(QVKevraPrivacy privacy);
std::optional<QVKevraPrivacy> QVKevraPrivacyFromWord(std::string_view word);

inline constexpr const char* kQVKevraXMLSchemaVersionDefault = "0";
inline constexpr const char* kQVKevraXMLSchemaVersionZUI = "0";
inline constexpr const char* kQVKevraXMLSchemaVersionBrio = "2";

// The two editions, told apart by the document's schema version; any other text (the empty
// one too) is neither.
bool QVXMLSchemaVersionIsZUI(const std::optional<std::string>& version);
bool QVXMLSchemaVersionIsBrio(const std::optional<std::string>& version);

// The owner of the onboarding kevras.
inline constexpr std::int64_t kQVOnboardingKevraOwnerUserID = 211651161;

// The persisted description of one kevra, kept as "descriptor.json" in its storage folder.
// A value: a change is an updated copy. Every construction (from the file's JSON or from a
// dictionary) rewrites a variant-0 preview URL to variant 3 and, when no online version is
// given, starts it at the current version.
class QVKevraDescriptor final : public QVModel<QVKevraDescriptor> {
    QV_MODEL(QVKevraDescriptor);
    friend class QVKevraPureMerger; // copies the synced fields member by member, for speed
    friend class QVDescriptorUtils; // makes a listed kevra's descriptor field by field, for speed

public:
    static void describe(QVModelSchema<QVKevraDescriptor>& s);

    static Expected<QVKevraDescriptor> modelWithDictionary(const PropertyDictionary& dictionary);
    static Expected<QVKevraDescriptor> modelFromJSONDictionary(const Json::Value& json);
    std::optional<QVKevraDescriptor> modelByUpdatingPropertiesWithDictionary(const PropertyDictionary& changes) const;

    const std::optional<std::string>& localID() const { return m_localID; }
    const std::optional<std::string>& oid() const { return m_oid; }
    const std::optional<std::string>& storageID() const { return m_storageID.value(); }
    const std::optional<std::string>& title() const { return m_title.value(); }
    // The kevra's description text; `debugDescription` is the generic dump.
    const std::optional<std::string>& description() const { return m_description.value(); }
    std::string debugDescription() const { return QVModel::description(); }
    const std::optional<Date>& createDate() const { return m_createDate; }
    const std::optional<Date>& lastModifyDate() const { return m_lastModifyDate; }
    const std::optional<std::string>& checksum() const { return m_checksum.value(); }
    const std::optional<std::string>& lastSyncedChecksum() const { return m_lastSyncedChecksum.value(); }
    std::int64_t ownerUserID() const { return m_ownerUserID; }
    const std::optional<std::string>& ownerFirstName() const { return m_ownerFirstName.value(); }
    const std::optional<std::string>& ownerLastName() const { return m_ownerLastName.value(); }
    QVKevraPrivacy privacy() const { return m_privacy; }
    bool isEditable() const { return m_isEditable; }
    bool canComment() const { return m_canComment; }
    bool isDeletable() const { return m_isDeletable; }
    bool isCopiable() const { return m_isCopiable; }
    std::int32_t currentVersion() const { return m_currentVersion; }
    const std::optional<URL>& thumbnailURL() const { return m_thumbnailURL.value(); }
    const std::optional<std::string>& xmlSchemaVersion() const { return m_xmlSchemaVersion.value(); }
    const std::optional<std::string>& contentHash() const { return m_contentHash; }
    bool hasLocalChanges() const { return m_hasLocalChanges; }
    std::int32_t onlineVersion() const { return m_onlineVersion; }

    bool isOnlineOnly() const { return !m_storageID; }
    // Made here and never saved: version 0 and no server id.
    bool isLocalStub() const { return m_currentVersion == 0 && !m_oid; }
    bool isOnboardingKevra() const { return m_ownerUserID == kQVOnboardingKevraOwnerUserID; }
    // Both denote one kevra: equal server ids when both have one, else equal local ids.
    bool isSameDescriptor(const QVKevraDescriptor* other) const;

private:
    // The preview rewrite and the online-version default, after the base's construction.
    static Expected<QVKevraDescriptor> adjusted(Expected<QVKevraDescriptor> made, bool onlineVersionGiven);

    // The fields that most kevras of a large library leave empty (one listed and never
    // downloaded has no storage id or checksums) or set to a short text (its owner's names are
    // empty, its schema version one digit) are held behind a pointer each, and the small fields
    // side by side. The title and the thumbnail URL are shared with the record a listed kevra's
    // descriptor is made from.
    std::optional<std::string> m_localID;
    std::optional<std::string> m_oid;
    QVSharedOptional<std::string> m_title;
    std::optional<std::string> m_contentHash;
    std::optional<Date> m_createDate;
    std::optional<Date> m_lastModifyDate;
    std::int64_t m_ownerUserID = 0;
    QVSharedOptional<std::string> m_storageID;
    QVSharedOptional<std::string> m_description;
    QVSharedOptional<std::string> m_checksum;
    QVSharedOptional<std::string> m_lastSyncedChecksum;
    QVSharedOptional<std::string> m_ownerFirstName;
    QVSharedOptional<std::string> m_ownerLastName;
    QVSharedOptional<std::string> m_xmlSchemaVersion;
    QVSharedOptional<URL> m_thumbnailURL;
    QVKevraPrivacy m_privacy = QVKevraPrivacyPublic;
    std::int32_t m_currentVersion = 0;
    std::int32_t m_onlineVersion = 0;
    bool m_isEditable = false;
    bool m_canComment = false;
    bool m_isDeletable = false;
    bool m_isCopiable = false;
    bool m_hasLocalChanges = false;
};

// Dates as whole seconds since 1970, cut toward zero, the form "descriptor.json" keeps; a
// date made with this reads back equal.
Date QVWholeSecondDate(Date date);
