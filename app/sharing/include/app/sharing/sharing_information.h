#pragma once

#include <app/sharing/collaborator.h>

#include <app/foundation/values/user_account.h>

#include <platform/foundation/url.h>

#include <vector>

// The privacy scale of the share dialog.
enum QVSharingPrivacy : unsigned long {
    QVSharingPrivacyAnyone = 0,
    QVSharingPrivacyPeopleWithTheLink = 2,
    QVSharingPrivacyMyCollaborators = 3,
};

// How a kevra is shared, as the service reports it; all ten entries are required. The
// privacy is derived from the two flags; every construction also accepts a "privacy" entry
// in place of them.
class QVSharingInformation final : public QVModel<QVSharingInformation> {
    QV_MODEL(QVSharingInformation);

public:
    static Expected<QVSharingInformation> modelWithDictionary(PropertyDictionary dictionary);
    std::optional<QVSharingInformation> modelByUpdatingPropertiesWithDictionary(const PropertyDictionary& changes) const;

    const std::vector<QVQDCollaborator>& viewers() const { return *m_viewers; }
    const std::vector<QVQDCollaborator>& editors() const { return *m_editors; }
    const platform::foundation::URL& canonicalLandingURL() const { return *m_canonicalLandingURL; }
    bool canInviteForEdit() const { return m_canInviteForEdit; }
    bool canInviteForView() const { return m_canInviteForView; }
    bool canRemoveCollaborator() const { return m_canRemoveCollaborator; }
    bool isOwner() const { return m_isOwner; }
    bool isPublic() const { return m_isPublic; }
    bool isShowcaseProhibited() const { return m_isShowcaseProhibited; }
    // 1: others may duplicate the kevra; 0: they may not.
    unsigned long copyright() const { return *m_copyright; }
    unsigned long privacy() const;

    bool containsUserAsEditor(const QVUserAccount& account) const;
    // At least two editors, the user among them.
    bool isInCoeditForUserAccount(const QVUserAccount& account) const;

    bool validate(Error* error) const;
    static void describe(Schema& s);

private:
    std::optional<std::vector<QVQDCollaborator>> m_viewers;
    std::optional<std::vector<QVQDCollaborator>> m_editors;
    std::optional<platform::foundation::URL> m_canonicalLandingURL;
    bool m_canInviteForEdit = false;
    bool m_canInviteForView = false;
    bool m_canRemoveCollaborator = false;
    bool m_isOwner = false;
    bool m_isPublic = false;
    bool m_isShowcaseProhibited = false;
    std::optional<unsigned long> m_copyright;
};
