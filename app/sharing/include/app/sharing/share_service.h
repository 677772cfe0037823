#pragma once

#include <app/sharing/collaborator.h>
#include <app/sharing/sharing_information.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/values/typed_id.h>

#include <platform/reactive/signal.h>

#include <cstdint>
#include <memory>
#include <string>

inline constexpr const char* kQVShareServiceErrorDomain = "QVShareServiceErrorDomain";

// The client of the service's sharing interface. Each call is a cold signal of one value or
// one error: -1 (the answer under "response") when the answer is not what the call expects,
// the mapped service error code (the request's error under "error") when the request failed,
// and the session's own error when it refuses the request. A kevra id enters the request
// path as one percent-encoded segment; one that cannot fails with kURLErrorInvalid.
class QVShareService final {
public:
    static std::shared_ptr<QVShareService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost shareServiceHost);

    platform::reactive::Signal<QVSharingInformation> getSharingInformationForKevraWithOID(const QVKevraOID& oid);
    platform::reactive::Signal<bool> removeCollaborator(std::int64_t userID, const QVKevraOID& oid);
    // Flags: 1 edit, 2 view.
    platform::reactive::Signal<QVSetSharingPermissionsResult> setPermissions(unsigned long flags, const std::string& email,
        const QVKevraOID& oid, bool inviteIfNeeded);

    // "<flags & 1>,<flags & 2>"
    static std::string permissionList(unsigned long flags);

private:
    QVShareService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost shareServiceHost);

    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_shareServiceHost;
};
