#pragma once

#include <app/sharing/share_service.h>
#include <app/sharing/sharing_information.h>

#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/services/connection_manager.h>
#include <app/library/kevra_descriptor.h>

#include <platform/reactive/signal.h>

#include <functional>
#include <memory>

// Whether a kevra is edited together with others: never for a local stub or a Brio kevra;
// otherwise, while the service is unreachable no, for a kevra the user may not edit yes, and
// else whether its sharing information lists at least two editors, the user among them.
class QVCoeditStatusManager final : public std::enable_shared_from_this<QVCoeditStatusManager> {
public:
    // All three are required.
    static std::shared_ptr<QVCoeditStatusManager> create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVShareService> shareService);

    // One answer for every reachability value the connection manager publishes.
    platform::reactive::Signal<bool> isInCoeditMode(const QVKevraDescriptor& descriptor);
    // One answer from the kevra's sharing information; a failed request fails the signal.
    platform::reactive::Signal<bool> isInCoeditForUserAccountAndOID(const std::optional<QVUserAccount>& account, const QVKevraOID& oid);
    static std::function<bool(const QVSharingInformation&)> isInCoeditForUserAccount(const std::optional<QVUserAccount>& account);
    std::function<platform::reactive::Signal<bool>(bool reachable)> mapperForUserAccountForDescriptor(const std::optional<QVUserAccount>& account,
        const QVKevraDescriptor& descriptor);

private:
    QVCoeditStatusManager(std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVShareService> shareService);

    const std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    const std::shared_ptr<QVShareService> m_shareService;
};
