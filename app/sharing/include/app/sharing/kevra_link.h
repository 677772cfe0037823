#pragma once

#include <app/foundation/values/model.h>
#include <app/foundation/values/typed_id.h>

#include <platform/foundation/date.h>

#include <cstddef>
#include <optional>
#include <string>

// The setting naming the zone in which the service writes link creation times.
inline constexpr const char* kQVKevraLinkTimeZoneKey = "kevraLinkServiceTimeZone";
inline constexpr const char* kQVKevraLinkTimeZoneDefault = "Europe/Berlin";

// What a share link lets its holder do; only "view" is read, and it is required.
class QVKevraLinkPermissions final : public QVModel<QVKevraLinkPermissions> {
    QV_MODEL(QVKevraLinkPermissions);

public:
    bool canView() const { return m_canView.value_or(false); }
    static void describe(Schema& s);

private:
    std::optional<bool> m_canView;
};

// One named share link of a kevra. All nine keys are required; "created_at" is
// "yyyy-MM-dd HH:mm:ss" in the service's zone. Two links are the same link when their ids are.
class QVKevraLink final : public QVModel<QVKevraLink> {
    QV_MODEL(QVKevraLink);

public:
    const QVID& linkID() const { return *m_linkID; }
    const QVKevraOID& kevraOID() const { return *m_kevraOID; }
    const QVUserOID& ownerOID() const { return *m_ownerOID; }
    const std::string& inviteeName() const { return *m_inviteeName; }
    platform::foundation::Date createDate() const { return *m_createDate; }
    bool isRevoked() const { return *m_isRevoked; }
    bool isVisibleOnAnalytics() const { return *m_isVisibleOnAnalytics; }
    const QVKevraLinkPermissions& permissions() const { return *m_permissions; }
    bool viewerIdentificationNeeded() const { return *m_viewerIdentificationNeeded; }

    bool isEqual(const QVKevraLink& other) const { return this == &other || linkID() == other.linkID(); }
    std::size_t hash() const { return std::hash<QVID>()(linkID()); }

    static void describe(Schema& s);

private:
    std::optional<QVID> m_linkID;
    std::optional<QVKevraOID> m_kevraOID;
    std::optional<QVUserOID> m_ownerOID;
    std::optional<std::string> m_inviteeName;
    std::optional<platform::foundation::Date> m_createDate;
    std::optional<bool> m_isRevoked;
    std::optional<bool> m_isVisibleOnAnalytics;
    std::optional<QVKevraLinkPermissions> m_permissions;
    std::optional<bool> m_viewerIdentificationNeeded;
};
