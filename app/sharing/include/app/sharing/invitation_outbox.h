#pragma once

#include <app/sharing/share_service.h>

#include <app/foundation/environment/path_locator.h>
#include <app/foundation/services/authorizer.h>
#include <app/library/pending_change_file.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// Collaborators added or given a role by e-mail, on their way to the service. Each is noted
// in the signed-in user's private "invitations.json" before its request leaves and forgotten
// once the service has answered it (also with a refusal). One whose answer never came (a
// quit, a kill, a lost connection) is finished at the next authorisation, or before a share
// dialog of its kevra loads: sent again only when the kevra's sharing information does not
// list the address in that role yet, since the service may have acted (and sent its e-mail)
// before the answer was lost.
class QVInvitationOutbox final : public QVAuthorizable, public std::enable_shared_from_this<QVInvitationOutbox> {
public:
    // All three required; the outbox subscribes to the authorizer, which keeps it.
    static std::shared_ptr<QVInvitationOutbox> create(std::shared_ptr<QVShareService> shareService,
        std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVAuthorizerProtocol> authorizer);

    // The share service's setPermissions, always inviting, noted first: it fails with the
    // file error and sends nothing when the note does not reach the disk.
    platform::reactive::Signal<QVSetSharingPermissionsResult> setPermissions(unsigned long flags, const std::string& email,
        const QVKevraOID& oid);
    // The invitations an earlier run left, one after the other; only those of `oid` when given.
    // Fails, leaving the rest noted, when one's fate cannot be told (the service is not reached).
    platform::reactive::Signal<platform::reactive::Unit> finishPending(std::optional<std::string> oid = std::nullopt);
    const QVPendingChangeFile& pending() const { return m_pending; }

    void authorizeWithUserAccount(const QVUserAccount& account) override;

    struct Invitation {
        std::string oid;
        std::string email;
        unsigned long flags = 2;
        std::string key() const { return oid + "\n" + email; }
    };

private:
    QVInvitationOutbox(std::shared_ptr<QVShareService> shareService, std::shared_ptr<QVPathLocatorProtocol> pathLocator);
    bool note(const Invitation& invitation);
    void forget(const Invitation& invitation);
    void release(const std::string& key);
    platform::reactive::Signal<platform::reactive::Unit> finish(const Invitation& invitation);

    const std::shared_ptr<QVShareService> m_shareService;
    QVPendingChangeFile m_pending;
    // Guards the file's read-and-write and the invitations this process has on their way,
    // which a finishing run leaves to their own answer.
    std::mutex m_lock;
    std::multiset<std::string> m_inFlight;
};
