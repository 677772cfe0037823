#pragma once

#include <app/foundation/values/model.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// One administrator of an organisation.
class QVAdminUserData final : public QVModel<QVAdminUserData> {
    QV_MODEL(QVAdminUserData);

public:
    const std::optional<std::string>& email() const { return m_email; }
    std::int64_t userID() const { return m_userID; }

    static void describe(Schema& s)
    {
        s.property("email", &QVAdminUserData::m_email).property("userID", &QVAdminUserData::m_userID, "user_id");
    }

private:
    std::optional<std::string> m_email;
    std::int64_t m_userID = 0;
};

// An organisation the user belongs to in one edition, with its administrators and policy
// flags. A flag the service leaves out is false.
class QVOrganization final : public QVModel<QVOrganization> {
    QV_MODEL(QVOrganization);

public:
    bool isAdmin() const { return m_isAdmin; }
    std::int64_t organizationID() const { return m_organizationID; }
    bool isViewerIdentificationDisabled() const { return m_isViewerIdentificationDisabled; }
    bool isAnalyticsDisabled() const { return m_isAnalyticsDisabled; }
    bool isPublicKevrasDisabled() const { return m_isPublicKevrasDisabled; }
    const std::optional<std::vector<QVAdminUserData>>& admins() const { return m_admins; }

    static void describe(Schema& s)
    {
        s.property("isAdmin", &QVOrganization::m_isAdmin, "is_admin")
            .property("organizationID", &QVOrganization::m_organizationID, "organization_id")
            .property("isViewerIdentificationDisabled", &QVOrganization::m_isViewerIdentificationDisabled,
                "viewer_identification_setting_disabled")
            .property("isAnalyticsDisabled", &QVOrganization::m_isAnalyticsDisabled, "analytics_disabled")
            .property("isPublicKevrasDisabled", &QVOrganization::m_isPublicKevrasDisabled, "public_kevras_disabled")
            .property("admins", &QVOrganization::m_admins, "admins")
            .ignoresUnknownKeys();
    }

private:
    bool m_isAdmin = false;
    std::int64_t m_organizationID = 0;
    bool m_isViewerIdentificationDisabled = false;
    bool m_isAnalyticsDisabled = false;
    bool m_isPublicKevrasDisabled = false;
    std::optional<std::vector<QVAdminUserData>> m_admins;
};

// The signed-in user's identity as the service reports it: names, e-mail address, numeric
// id, the organisation of each edition, and the whole answer it was read from. Equal only
// when every field, the raw answer included, is equal. The guest account, which owns the
// per-user storage while nobody is signed in, is the one built with "isGuest" set.
class QVUserAccount final : public QVModel<QVUserAccount> {
    QV_MODEL(QVUserAccount);

public:
    const std::optional<std::string>& firstName() const { return m_firstName; }
    const std::optional<std::string>& lastName() const { return m_lastName; }
    const std::optional<std::string>& username() const { return m_username; }
    const std::optional<std::string>& email() const { return m_email; }
    std::int64_t userID() const { return m_userID; }
    bool prefersSSL() const { return m_prefersSSL; }
    bool isGuest() const { return m_isGuest; }
    // The account answer as a dictionary; null when the account was not read from one.
    const PropertyValue& rawValue() const { return m_rawValue; }
    const std::optional<QVOrganization>& coreOrganization() const { return m_coreOrganization; }
    const std::optional<QVOrganization>& brioOrganization() const { return m_brioOrganization; }
    bool isOrganizationAdmin() const
    {
        return (m_brioOrganization && m_brioOrganization->isAdmin()) || (m_coreOrganization && m_coreOrganization->isAdmin());
    }

    // This account with `raw` as its raw answer.
    QVUserAccount withRawValue(PropertyValue raw) const
    {
        QVUserAccount copy = *this;
        copy.m_rawValue = std::move(raw);
        return copy;
    }

    // "user_id" arrives as a number or as a string of digits (read like a C integer: leading
    // digits, 0 when there are none) and is written back as the string of digits.
    static QVJSONTransformer<std::int64_t> userIDJSONTransformer()
    {
        QVJSONTransformer<std::int64_t> transformer;
        transformer.forward = [](const Json::Value& json) -> std::optional<std::int64_t> {
            if (json.isString())
                return static_cast<std::int64_t>(std::strtoll(json.asCString(), nullptr, 10));
            return QVModelValue<std::int64_t>::fromJSON(json);
        };
        transformer.reverse = [](const std::int64_t& id) -> std::optional<Json::Value> { return Json::Value(std::to_string(id)); };
        return transformer;
    }

    static void describe(Schema& s)
    {
        s.property("firstName", &QVUserAccount::m_firstName, "firstname")
            .property("lastName", &QVUserAccount::m_lastName, "lastname")
            .property("username", &QVUserAccount::m_username, "username")
            .property("email", &QVUserAccount::m_email, "email")
            .property("userID", &QVUserAccount::m_userID, "user_id", userIDJSONTransformer())
            .property("prefersSSL", &QVUserAccount::m_prefersSSL, "use_ssl")
            .localProperty("isGuest", &QVUserAccount::m_isGuest)
            .localProperty("rawValue", &QVUserAccount::m_rawValue)
            .property("coreOrganization", &QVUserAccount::m_coreOrganization, "core.organization")
            .property("brioOrganization", &QVUserAccount::m_brioOrganization, "brio.organization")
            .requiredKeys({ "userID", "email" });
    }

private:
    std::optional<std::string> m_firstName;
    std::optional<std::string> m_lastName;
    std::optional<std::string> m_username;
    std::optional<std::string> m_email;
    std::int64_t m_userID = 0;
    bool m_prefersSSL = false;
    bool m_isGuest = false;
    PropertyValue m_rawValue;
    std::optional<QVOrganization> m_coreOrganization;
    std::optional<QVOrganization> m_brioOrganization;
};
