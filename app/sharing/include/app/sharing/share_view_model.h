#pragma once

#include <app/sharing/collaborator.h>
#include <app/sharing/contact.h>
#include <app/sharing/contacts_service.h>
#include <app/sharing/invitation_outbox.h>
#include <app/sharing/share_service.h>
#include <app/sharing/sharing_information.h>

#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/ui/pasteboard.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/presentation_service.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>
#include <platform/reactive/signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVShareViewModel;

inline constexpr const char* kQVShareViewModelErrorDomain = "QVShareViewModelErrorDomain";
enum QVShareViewModelErrorCode : long {
    QVShareViewModelErrorNoServerID = -1, // the kevra was never uploaded: the service knows nothing of it
};
// The failure notice of the collaborators section reads errors of this domain.
inline constexpr const char* kQVAddCollaboratorErrorDomain = "QVAddCollaboratorErrorDomain";

// What the share dialog reports to analytics. The first argument is always the view model,
// the last one before any error the kevra's descriptor; a contact id is the collaborator's
// user id, and none when an address was typed rather than picked.
class QVShareViewModelEventDelegate {
public:
    virtual ~QVShareViewModelEventDelegate() = default;

    virtual void shareViewModelWillChangePrivacyForKevraWithDescriptor(const QVShareViewModel& model, unsigned long privacy,
        const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelWillChangeCopyrightForKevraWithDescriptor(const QVShareViewModel& model, unsigned long copyright,
        const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidStartChangingPrivacyCopyrightForKevraWithDescriptor(const QVShareViewModel& model, unsigned long privacy,
        unsigned long copyright, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidFinishChangingPrivacyCopyrightForKevraWithDescriptor(const QVShareViewModel& model, unsigned long privacy,
        unsigned long copyright, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidFailToChangePrivacyCopyrightForKevraWithDescriptorError(const QVShareViewModel& model, unsigned long privacy,
        unsigned long copyright, const QVKevraDescriptor& descriptor, const Error& error) = 0;
    virtual void shareViewModelDidCopyShareLinkForKevraDescriptor(const QVShareViewModel& model, const QVKevraDescriptor& descriptor) = 0;

    virtual void shareViewModelWillAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel& model, long role,
        const std::string& email, std::optional<std::uint64_t> contactID, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidStartAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel& model, long role,
        const std::string& email, std::optional<std::uint64_t> contactID, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidFinishAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(const QVShareViewModel& model, long role,
        const std::string& email, std::optional<std::uint64_t> contactID, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidFailToAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptorError(const QVShareViewModel& model, long role,
        const std::string& email, std::optional<std::uint64_t> contactID, const QVKevraDescriptor& descriptor, const Error& error) = 0;

    virtual void shareViewModelWillRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel& model, long role,
        const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidStartRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel& model, long role,
        const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidFinishRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(const QVShareViewModel& model, long role,
        const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidFailToRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptorError(const QVShareViewModel& model,
        long role, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor, const Error& error) = 0;

    virtual void shareViewModelWillChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(const QVShareViewModel& model,
        long oldRole, long newRole, const std::string& email, std::uint64_t contactID, const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidStartChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(
        const QVShareViewModel& model, long oldRole, long newRole, const std::string& email, std::uint64_t contactID,
        const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidFinishChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(
        const QVShareViewModel& model, long oldRole, long newRole, const std::string& email, std::uint64_t contactID,
        const QVKevraDescriptor& descriptor) = 0;
    virtual void shareViewModelDidFailToChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptorError(
        const QVShareViewModel& model, long oldRole, long newRole, const std::string& email, std::uint64_t contactID,
        const QVKevraDescriptor& descriptor, const Error& error) = 0;
};

// The model behind one share dialog for one kevra: it loads the kevra's sharing information,
// publishes what the dialog's sections show and runs the dialog's actions. Main thread only;
// pending work holds the model weakly, so closing the dialog drops it.
class QVShareViewModel final : public std::enable_shared_from_this<QVShareViewModel> {
public:
    using Unit = platform::reactive::Unit;
    using UnitCommand = platform::reactive::Command<Unit, Unit>;
    using NumberCommand = platform::reactive::Command<unsigned long, Unit>;
    using CollaboratorCommand = platform::reactive::Command<QVQDCollaborator, Unit>;
    using RoleChange = std::pair<QVQDCollaborator, long>;
    using RoleCommand = platform::reactive::Command<RoleChange, Unit>;

    // The sharing information must arrive within this, or the load fails.
    static constexpr double kLoadTimeout = 10.0;

    // Every collaborator but the outbox is required; the kevra is copied. Starts loading at once.
    // With an outbox, collaborators are added, given a role and removed through it, and privacy
    // and copyright set; a load first finishes the kevra's changes an earlier run left, and the
    // invitations whose fate could not be told show among the invited addresses; without one
    // they are sent directly.
    static std::shared_ptr<QVShareViewModel> create(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVShareService> shareService,
        std::shared_ptr<QVContactsService> contactsService, std::shared_ptr<QVPresentationService> presentationService,
        std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVPasteboardProtocol> pasteboard, std::shared_ptr<QVInvitationOutbox> invitations = nullptr);
    ~QVShareViewModel();
    QVShareViewModel(const QVShareViewModel&) = delete;
    QVShareViewModel& operator=(const QVShareViewModel&) = delete;

    const std::shared_ptr<const QVKevra>& kevra() const { return m_kevra; }
    const QVKevraDescriptor& descriptor() const { return m_descriptor; }
    // Held weakly; without one the events go nowhere.
    void setEventDelegate(std::weak_ptr<QVShareViewModelEventDelegate> delegate) { m_eventDelegate = std::move(delegate); }
    std::shared_ptr<QVShareViewModelEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }

    // --- loading
    // Loads the sharing information again: `didFinishLoading` turns false now and true when the
    // signal ends; a failed load changes nothing else. Values are delivered on the main thread.
    platform::reactive::Signal<QVSharingInformation> refreshSharingInfo();
    const platform::reactive::Property<std::optional<QVSharingInformation>>& sharingInfo() const { return m_sharingInfo; }
    const platform::reactive::Property<bool>& didFinishLoading() const { return m_didFinishLoading; }

    // --- derived from the sharing information, announced whenever it changes
    const platform::reactive::DerivedProperty<bool>& sharingInfoAvailable() const { return *m_sharingInfoAvailable; }
    const platform::reactive::DerivedProperty<bool>& isOwner() const { return *m_isOwner; }
    const platform::reactive::DerivedProperty<bool>& canInviteForEdit() const { return *m_canInviteForEdit; }
    const platform::reactive::DerivedProperty<bool>& canInviteForView() const { return *m_canInviteForView; }
    // Every editor, then every viewer whose address no editor has.
    const platform::reactive::DerivedProperty<std::vector<QVQDCollaborator>>& collaborators() const { return *m_collaborators; }
    // The signed-in user is among the collaborators.
    const platform::reactive::DerivedProperty<bool>& isCollaborator() const { return *m_isCollaborator; }
    // The landing address with the share campaign's parameters; none without sharing information.
    const platform::reactive::DerivedProperty<std::optional<platform::foundation::URL>>& shareLinkURL() const { return *m_shareLinkURL; }
    bool canInviteForCommenting() const { return false; }
    bool canChangeCollaborators() const { return m_canInviteForEdit->value(); }
    std::optional<std::int64_t> currentUserID() const;
    bool canPresentRemotely() const { return m_descriptor.isEditable(); }

    // --- privacy and copyright (the sharing scale; copyright 1 lets others duplicate)
    const platform::reactive::Property<unsigned long>& privacy() const { return m_privacy; }
    const platform::reactive::Property<unsigned long>& copyright() const { return m_copyright; }
    const platform::reactive::Property<unsigned long>& lastSuccessfullySetPrivacy() const { return m_lastSuccessfullySetPrivacy; }
    const platform::reactive::Property<unsigned long>& lastSuccessfullySetCopyright() const { return m_lastSuccessfullySetCopyright; }
    // Sends both to the service; success stores them in the kevra's descriptor, failure puts
    // the shown pair back to the last confirmed one. Completes without a value, changing
    // nothing, when a later change of the kevra took its place before it left.
    platform::reactive::Signal<bool> setPrivacyCopyright(unsigned long privacy, unsigned long copyright);

    // --- collaborators
    const platform::reactive::Property<std::optional<QVQDCollaborator>>& loggedInCollaborator() const { return m_loggedInCollaborator; }
    platform::reactive::Property<std::optional<std::string>>& searchTerm() { return m_searchTerm; }
    platform::reactive::Property<std::optional<QVContact>>& selectedContact() { return m_selectedContact; }
    platform::reactive::Property<long>& selectedRole() { return m_selectedRole; }
    // The contacts whose name or address holds the search term; an empty term matches none.
    const platform::reactive::Property<std::optional<std::vector<QVContact>>>& matchingContacts() const { return m_matchingContacts; }
    // Addresses without an account that were invited by e-mail.
    const platform::reactive::Property<std::vector<std::string>>& invitedContactEmails() const { return m_invitedContactEmails; }
    const platform::reactive::Property<bool>& addCollaboratorNoticeVisible() const { return m_addCollaboratorNoticeVisible; }
    const platform::reactive::Property<unsigned long>& addCollaboratorFailedReason() const { return m_addCollaboratorFailedReason; }
    const platform::reactive::Property<std::optional<std::string>>& failedEmail() const { return m_failedEmail; }
    // Permission flags 1 (edit) for an editor, 2 (view) for any other role; always inviting.
    platform::reactive::Signal<QVSetSharingPermissionsResult> setRoleForCollaboratorWithEmail(long role, const std::string& email);

    // --- commands
    const std::shared_ptr<UnitCommand>& refreshSharingInfoCommand() const { return m_refreshSharingInfoCommand; }
    const std::shared_ptr<NumberCommand>& setPrivacyCommand() const { return m_setPrivacyCommand; }
    const std::shared_ptr<NumberCommand>& setCopyrightCommand() const { return m_setCopyrightCommand; }
    // Enabled while there is a share link.
    const std::shared_ptr<UnitCommand>& shareLinkCommand() const { return m_shareLinkCommand; }
    // Enabled for a viewer the user may invite for viewing or an editor he may invite for
    // editing, with a picked contact's address or a valid typed one.
    const std::shared_ptr<UnitCommand>& addSelectedContactAsCollaboratorCommand() const { return m_addCommand; }
    const std::shared_ptr<CollaboratorCommand>& removeCollaboratorCommand() const { return m_removeCommand; }
    const std::shared_ptr<RoleCommand>& setCollaboratorRoleCommand() const { return m_setRoleCommand; }

private:
    QVShareViewModel(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVShareService> shareService,
        std::shared_ptr<QVContactsService> contactsService, std::shared_ptr<QVPresentationService> presentationService,
        std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVPasteboardProtocol> pasteboard, std::shared_ptr<QVInvitationOutbox> invitations);
    void start();
    void buildCommands();
    void setUpContactMatching();
    void applySharingInformation(const QVSharingInformation& information);
    std::optional<QVKevraOID> serverID() const;
    bool addCommandAllowed() const;
    platform::reactive::Signal<Unit> addSelectedContact();
    platform::reactive::Signal<Unit> removeCollaborator(const QVQDCollaborator& collaborator);
    platform::reactive::Signal<Unit> changeRole(const QVQDCollaborator& collaborator, long role);
    // Reloads after a change; the load's own failure is shown by `didFinishLoading`, not here.
    platform::reactive::Signal<Unit> reloadAfterChange();
    template <typename F>
    void notify(F&& call) const;

    const std::shared_ptr<const QVKevra> m_kevra;
    const QVKevraDescriptor m_descriptor;
    const std::shared_ptr<QVShareService> m_shareService;
    const std::shared_ptr<QVContactsService> m_contactsService;
    const std::shared_ptr<QVPresentationService> m_presentationService;
    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    const std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    const std::shared_ptr<QVPasteboardProtocol> m_pasteboard;
    const std::shared_ptr<QVInvitationOutbox> m_invitations;
    std::weak_ptr<QVShareViewModelEventDelegate> m_eventDelegate;

    platform::reactive::Property<std::optional<QVSharingInformation>> m_sharingInfo;
    platform::reactive::Property<bool> m_didFinishLoading { false };
    platform::reactive::Property<unsigned long> m_privacy { 0 };
    platform::reactive::Property<unsigned long> m_copyright { 0 };
    platform::reactive::Property<unsigned long> m_lastSuccessfullySetPrivacy { 0 };
    platform::reactive::Property<unsigned long> m_lastSuccessfullySetCopyright { 0 };
    platform::reactive::Property<std::optional<QVQDCollaborator>> m_loggedInCollaborator;
    platform::reactive::Property<std::optional<std::string>> m_searchTerm;
    platform::reactive::Property<std::optional<QVContact>> m_selectedContact;
    platform::reactive::Property<long> m_selectedRole { QVCollaboratorRoleNone };
    platform::reactive::Property<std::optional<std::vector<QVContact>>> m_matchingContacts;
    platform::reactive::Property<std::vector<std::string>> m_invitedContactEmails;
    platform::reactive::Property<bool> m_addCollaboratorNoticeVisible { false };
    platform::reactive::Property<unsigned long> m_addCollaboratorFailedReason { 0 };
    platform::reactive::Property<std::optional<std::string>> m_failedEmail;

    std::unique_ptr<platform::reactive::DerivedProperty<bool>> m_sharingInfoAvailable;
    std::unique_ptr<platform::reactive::DerivedProperty<bool>> m_isOwner;
    std::unique_ptr<platform::reactive::DerivedProperty<bool>> m_canInviteForEdit;
    std::unique_ptr<platform::reactive::DerivedProperty<bool>> m_canInviteForView;
    std::unique_ptr<platform::reactive::DerivedProperty<std::vector<QVQDCollaborator>>> m_collaborators;
    std::unique_ptr<platform::reactive::DerivedProperty<bool>> m_isCollaborator;
    std::unique_ptr<platform::reactive::DerivedProperty<std::optional<platform::foundation::URL>>> m_shareLinkURL;
    std::unique_ptr<platform::reactive::DerivedProperty<bool>> m_addAllowed;

    std::shared_ptr<UnitCommand> m_refreshSharingInfoCommand;
    std::shared_ptr<NumberCommand> m_setPrivacyCommand;
    std::shared_ptr<NumberCommand> m_setCopyrightCommand;
    std::shared_ptr<UnitCommand> m_shareLinkCommand;
    std::shared_ptr<UnitCommand> m_addCommand;
    std::shared_ptr<CollaboratorCommand> m_removeCommand;
    std::shared_ptr<RoleCommand> m_setRoleCommand;

    platform::reactive::CompositeDisposable m_subscriptions;
};

// The share collaborators' share link: the landing address's query with "utm_campaign"
// "share", "utm_medium" "copy" and "rc" "ex0share" in place of any earlier values.
platform::foundation::URL qv_shareLinkURL(const platform::foundation::URL& landingURL);

// Makes one share view model per dialog, with analytics as its event delegate.
class QVShareViewModelFactory final {
public:
    // Every collaborator is required.
    static std::shared_ptr<QVShareViewModelFactory> create(std::shared_ptr<QVShareService> shareService,
        std::shared_ptr<QVContactsService> contactsService, std::shared_ptr<QVPresentationService> presentationService,
        std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVPasteboardProtocol> pasteboard, std::shared_ptr<QVShareViewModelEventDelegate> eventLogger,
        std::shared_ptr<QVInvitationOutbox> invitations);

    // A new view model on every call.
    std::shared_ptr<QVShareViewModel> shareViewModelForKevra(std::shared_ptr<const QVKevra> kevra) const;

private:
    QVShareViewModelFactory() = default;
    std::shared_ptr<QVShareService> m_shareService;
    std::shared_ptr<QVContactsService> m_contactsService;
    std::shared_ptr<QVPresentationService> m_presentationService;
    std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<QVPasteboardProtocol> m_pasteboard;
    std::shared_ptr<QVInvitationOutbox> m_invitations;
    // Kept strongly here: the view models hold it weakly.
    std::shared_ptr<QVShareViewModelEventDelegate> m_eventLogger;
};
