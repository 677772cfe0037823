#pragma once

#include <app/sharing/share_service.h>

#include <app/foundation/environment/path_locator.h>
#include <app/foundation/services/authorizer.h>
#include <app/library/pending_change_file.h>
#include <app/library/presentation_service.h>
#include <app/library/refused_change.h>

#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The share dialog's changes of a kevra on their way to the service: an address added or given a
// role by e-mail, a collaborator removed, and the kevra's privacy and copyright. Each is noted
// in the signed-in user's private "invitations.json" before its request leaves and forgotten
// only on a definitive answer (a success, or a refusal for good). The changes of one address on
// one kevra, and the privacy settings of one kevra, go one at a time in the order they were
// made: a later one waits for the answer to the one before, and replaces one that has not left
// yet. Settings, a whole state, replace every older record of the kevra not on its way, and one
// on its way is never sent again; when an older one may still be carried out late, the newest is
// kept on its success and sent once more at the next finish. What an earlier run left (a quit, a kill, a lost connection) is finished at the next
// authorisation, or before a share dialog of its kevra loads, each kevra's and address's
// without waiting for another's: what never left is sent; an invitation that may have left is
// looked for in the kevra's sharing information and, when the address is not listed in that
// role, kept undecided and never sent again by itself (the service may have invited it and the
// owner taken it off since, or lists an address without an account only once it accepted); a
// removal that may have left is sent again while the collaborator is still listed; privacy
// settings are sent again as they are (setting them twice sets them once).
class QVInvitationOutbox final : public QVAuthorizable, public std::enable_shared_from_this<QVInvitationOutbox> {
public:
    // All four required; the outbox subscribes to the authorizer, which keeps it.
    static std::shared_ptr<QVInvitationOutbox> create(std::shared_ptr<QVShareService> shareService,
        std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVPathLocatorProtocol> pathLocator,
        std::shared_ptr<QVAuthorizerProtocol> authorizer);

    // The share service's setPermissions, always inviting, noted first: it fails with the
    // file error and sends nothing when the note does not reach the disk. Completes without a
    // value when a later change of the address took its place before it left.
    platform::reactive::Signal<QVSetSharingPermissionsResult> setPermissions(unsigned long flags, const std::string& email,
        const QVKevraOID& oid);
    // The share service's removeCollaborator, noted first in the same way.
    platform::reactive::Signal<bool> removeCollaborator(std::int64_t userID, const std::string& email, const QVKevraOID& oid);
    // The presentation service's setPrivacyCopyrightForKevraWithOID (privacy 3, 2 or 0), noted
    // first in the same way. A refusal for good is logged and told on `refusedChanges`, once, for
    // a dialog that may be closed by then; an open one also puts its levels back.
    platform::reactive::Signal<bool> setPrivacyCopyright(unsigned privacy, unsigned copyright, const QVKevraOID& oid);
    // The changes an earlier run left; only those of `oid` when given. Those of one address or
    // of one kevra's privacy go one after the other, the others side by side. Fails, once all
    // have ended, when the fate of one cannot be told (the service is not reached); it stays noted.
    platform::reactive::Signal<platform::reactive::Unit> finishPending(std::optional<std::string> oid = std::nullopt);
    const QVPendingChangeFile& pending() const { return m_pending; }
    // Each change the service refused for good (privacy settings, an invitation, a role change,
    // a removal), once, as it leaves its record, on the thread its answer arrived on: the user is
    // told, since the dialog that asked may have closed.
    platform::reactive::Signal<QVRefusedRemoteOperation> refusedChanges() const { return m_refusals->signal(); }

    void authorizeWithUserAccount(const QVUserAccount& account) override;

    struct Invitation {
        std::string oid;
        std::string email;
        unsigned long flags = 2;
        bool removal = false;     // a collaborator's removal rather than an invitation
        std::int64_t userID = 0;  // a removal's collaborator
        bool settings = false;    // the kevra's privacy and copyright rather than a collaborator's change
        unsigned privacy = 0;     // the settings' privacy (3, 2 or 0) and copyright (1 or 0)
        unsigned copyright = 0;
        bool again = false;       // settings made over an older request that may be carried out late: sent once more at the next finish
        std::string id;           // this record's own, so an answer forgets only what it answers
        bool sent = false;        // its request may have left
        bool undecided = false;   // an invitation that may have been made and is not listed
        std::string key() const;  // the kevra and the address, or the kevra's settings
    };
    // The invitations of the kevra that may or may not have been made and that it does not
    // list: kept, not sent again, until the user invites the address again or it shows up.
    std::vector<Invitation> undecidedInvitations(const std::string& oid) const;

private:
    QVInvitationOutbox(std::shared_ptr<QVShareService> shareService, std::shared_ptr<QVPresentationService> presentationService,
        std::shared_ptr<QVPathLocatorProtocol> pathLocator);
    bool note(const Invitation& invitation);
    // Rewrites or forgets one record by its id.
    void update(const std::string& id, const std::function<bool(Invitation&)>& change);
    std::optional<Invitation> noted(const std::string& id) const;
    // Forgets an answered change and what was left before it for the same address; settings
    // to be sent once more stay until that (`finishing`) send is answered.
    void forgetAnswered(const std::string& id, bool finishing);
    void settle(const Invitation& invitation, const Error& error);
    void tellRefusal(const std::string& oid, bool settings, const Error& error);
    // The kevra's newest settings (`key`) are sent once more at the next finish, unless `id` is they.
    void keepNewestSettingsOnceMore(const std::string& id, const std::string& key);
    // A later record holds newer settings of the same kevra.
    bool hasNewerSettings(const Invitation& settings) const;
    // Runs `work` once every change before it of the same address on the same kevra has ended.
    template <typename T>
    platform::reactive::Signal<T> inTurn(const std::string& key, platform::reactive::Signal<T> work);
    // The noted change `id` sent, unless it left already or another took its place.
    template <typename T>
    platform::reactive::Signal<T> sendNoted(const std::string& id, std::function<platform::reactive::Signal<T>(const Invitation&)> request,
        bool finishing = false);
    platform::reactive::Signal<platform::reactive::Unit> finish(const std::string& id);

    platform::reactive::Signal<bool> sendSettings(const std::string& id, const QVKevraOID& oid, bool finishing);

    const std::shared_ptr<QVShareService> m_shareService;
    const std::shared_ptr<QVPresentationService> m_presentationService;
    QVPendingChangeFile m_pending;
    // Guards the file's read-and-write, the changes this process has on their way (their own
    // answer settles them) and the turns.
    mutable std::mutex m_lock;
    std::set<std::string> m_inFlight;
    std::map<std::string, std::shared_ptr<platform::reactive::ReplaySubject<platform::reactive::Unit>>> m_turns;
    const std::shared_ptr<platform::reactive::Subject<QVRefusedRemoteOperation>> m_refusals
        = platform::reactive::Subject<QVRefusedRemoteOperation>::create();
};
