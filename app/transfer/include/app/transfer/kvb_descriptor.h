#pragma once

#include <app/foundation/values/model.h>

#include <platform/foundation/date.h>
#include <platform/foundation/url.h>

#include <cstdint>
#include <optional>
#include <string>

// Privacy as a bundle numbers it: public and reusable are swapped against the library's.
enum QVKvbPrivacy : unsigned {
    QVKvbPrivacyReusable = 0,
    QVKvbPrivacyPublic = 1,
    QVKvbPrivacyHidden = 2,
    QVKvbPrivacyPrivate = 3,
    QVKvbPrivacyLocal = 4,
};

// The word a bundle's "descriptor.json" keeps for a privacy value, and back; none outside
// the five.
std::optional<std::string> QVKvbPrivacyWord(unsigned privacy);
std::optional<unsigned> QVKvbPrivacyFromWord(std::string_view word);

// The small description of one kevra that a kvb bundle carries as "kevra/descriptor.json".
// Dates are whole seconds since 1970; the owner is written as a decimal text.
class QVKvbDescriptor final : public QVModel<QVKvbDescriptor> {
    QV_MODEL(QVKvbDescriptor);

public:
    static void describe(QVModelSchema<QVKvbDescriptor>& s);

    // A null "owner" reads as 0 rather than as a missing owner.
    static Expected<QVKvbDescriptor> modelFromJSONDictionary(const Json::Value& json);

    const std::optional<std::string>& localID() const { return m_localID; }
    const std::optional<std::string>& oid() const { return m_oid; }
    const std::optional<std::string>& title() const { return m_title; }
    // The kevra's description text; `debugDescription` is the generic dump.
    const std::optional<std::string>& description() const { return m_description; }
    std::string debugDescription() const { return QVModel::description(); }
    const std::optional<platform::foundation::Date>& createDate() const { return m_createDate; }
    const std::optional<platform::foundation::Date>& lastModifyDate() const { return m_lastModifyDate; }
    const std::optional<std::string>& checksum() const { return m_checksum; }
    const std::optional<std::string>& lastSyncedChecksum() const { return m_lastSyncedChecksum; }
    std::int64_t ownerUserID() const { return m_ownerUserID; }
    const std::optional<std::string>& ownerFirstName() const { return m_ownerFirstName; }
    const std::optional<std::string>& ownerLastName() const { return m_ownerLastName; }
    unsigned privacy() const { return m_privacy; }
    std::int32_t currentVersion() const { return m_currentVersion; }
    const std::optional<platform::foundation::URL>& thumbnailURL() const { return m_thumbnailURL; }
    bool isOnlineOnly() const { return m_isOnlineOnly; }

private:
    std::optional<std::string> m_localID;
    std::optional<std::string> m_oid;
    std::optional<std::string> m_title;
    std::optional<std::string> m_description;
    std::optional<platform::foundation::Date> m_createDate;
    std::optional<platform::foundation::Date> m_lastModifyDate;
    std::optional<std::string> m_checksum;
    std::optional<std::string> m_lastSyncedChecksum;
    std::int64_t m_ownerUserID = 0;
    std::optional<std::string> m_ownerFirstName;
    std::optional<std::string> m_ownerLastName;
    unsigned m_privacy = QVKvbPrivacyReusable;
    std::int32_t m_currentVersion = 0;
    std::optional<platform::foundation::URL> m_thumbnailURL;
    bool m_isOnlineOnly = false;
};
