#pragma once

#include <app/controls/collaborator.h>
#include <app/foundation/values/model.h>

#include <platform/foundation/url.h>

#include <cstdint>
#include <optional>
#include <string>

// A collaborator's role on a kevra; a smaller non-zero number is the stronger role.
enum QVCollaboratorRole : long {
    QVCollaboratorRoleNone = 0,
    QVCollaboratorRoleOwner = 1,
    QVCollaboratorRoleEditor = 2,
    QVCollaboratorRoleCommenter = 3,
    QVCollaboratorRoleViewer = 4,
};

// One collaborator of a kevra as the sharing interface reports it. The role is derived from
// the three flags (owner over editor over viewer); no flag stands for the commenter.
// Every construction, from JSON too, accepts a "role" entry in place of the flags and fills
// absent flags with false, so only a missing e-mail address fails.
class QVQDCollaborator final : public QVModel<QVQDCollaborator>, public QVCollaborator {
    QV_MODEL(QVQDCollaborator);

public:
    static Expected<QVQDCollaborator> modelWithDictionary(PropertyDictionary dictionary);
    static Expected<QVQDCollaborator> modelFromJSONDictionary(const Json::Value& json);
    std::optional<QVQDCollaborator> modelByUpdatingPropertiesWithDictionary(const PropertyDictionary& changes) const;

    std::optional<std::int64_t> userID() const { return m_userID; }
    std::optional<std::string> name() const override { return m_name; }
    std::optional<std::string> email() const override { return m_email; }
    // Only a web address, over https.
    const std::optional<platform::foundation::URL>& avatar() const { return m_avatarURL; }
    std::optional<std::string> avatarURL() const override;
    bool isOwner() const { return m_isOwner; }
    bool isEditor() const { return m_isEditor; }
    bool isViewer() const { return m_isViewer; }
    void setIsOwner(bool value) { m_isOwner = value; }
    void setIsEditor(bool value) { m_isEditor = value; }
    void setIsViewer(bool value) { m_isViewer = value; }
    long role() const override;

    static void describe(Schema& s);

private:
    std::optional<std::string> m_name;
    std::optional<std::int64_t> m_userID;
    bool m_isOwner = false;
    bool m_isEditor = false;
    bool m_isViewer = false;
    std::optional<platform::foundation::URL> m_avatarURL;
    std::optional<std::string> m_email;
};

// The answer of a set-permission call: both entries required.
class QVSetSharingPermissionsResult final : public QVModel<QVSetSharingPermissionsResult> {
    QV_MODEL(QVSetSharingPermissionsResult);

public:
    bool success() const { return m_success; }
    const std::optional<QVQDCollaborator>& collaborator() const { return m_collaborator; }

    static void describe(Schema& s);

private:
    bool m_success = false;
    std::optional<QVQDCollaborator> m_collaborator;
};
