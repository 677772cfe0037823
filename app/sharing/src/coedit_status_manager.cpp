/*
 * Tells whether a kevra is being coedited, as a signal of true or false. isInCoeditMode settles
 * some kinds of kevra itself and hands each reachability value for the rest to a mapper. The
 * mapper answers directly when offline or when the kevra is not editable, and otherwise asks the
 * share service, whose sharing information is tested against the user account.
 */
#include <app/sharing/coedit_status_manager.h>

#include <platform/base/assert.h>

using platform::reactive::Signal;

std::shared_ptr<QVCoeditStatusManager> QVCoeditStatusManager::create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVShareService> shareService)
{
    return std::shared_ptr<QVCoeditStatusManager>(
        new QVCoeditStatusManager(std::move(loginManager), std::move(connectionManager), std::move(shareService)));
}

QVCoeditStatusManager::QVCoeditStatusManager(std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVShareService> shareService)
    : m_loginManager(std::move(loginManager))
    , m_connectionManager(std::move(connectionManager))
    , m_shareService(std::move(shareService))
{
    KEVRA_ASSERT(m_loginManager != nullptr, "loginManager");
    KEVRA_ASSERT(m_connectionManager != nullptr, "connectionManager");
    KEVRA_ASSERT(m_shareService != nullptr, "shareService");
}

Signal<bool> QVCoeditStatusManager::isInCoeditMode(const QVKevraDescriptor& descriptor)
{
    // These kevras are answered without asking for reachability or sharing information.
    if (descriptor.isLocalStub() || QVXMLSchemaVersionIsBrio(descriptor.xmlSchemaVersion()))
        return Signal<bool>::just(false);
    // The account is read once here and copied into the mapper, so a later login or logout does
    // not change a signal already handed out.
    auto account = m_loginManager->userAccount().value();
    return m_connectionManager->isReachableSignal().flattenMap(mapperForUserAccountForDescriptor(account, descriptor));
}

Signal<bool> QVCoeditStatusManager::isInCoeditForUserAccountAndOID(const std::optional<QVUserAccount>& account, const QVKevraOID& oid)
{
    return m_shareService->getSharingInformationForKevraWithOID(oid).map(isInCoeditForUserAccount(account));
}

std::function<bool(const QVSharingInformation&)> QVCoeditStatusManager::isInCoeditForUserAccount(const std::optional<QVUserAccount>& account)
{
    // Without an account the answer is false, however many editors the kevra has.
    return [account](const QVSharingInformation& information) { return account && information.isInCoeditForUserAccount(*account); };
}

std::function<Signal<bool>(bool)> QVCoeditStatusManager::mapperForUserAccountForDescriptor(const std::optional<QVUserAccount>& account,
    const QVKevraDescriptor& descriptor)
{
    // The mapper holds the manager weakly, so a signal that is still subscribed does not keep it
    // alive. The account and descriptor are copied because the mapper runs after this call has
    // returned.
    std::weak_ptr<QVCoeditStatusManager> weak = weak_from_this();
    return [weak, account, descriptor](bool reachable) -> Signal<bool> {
        if (!reachable)
            return Signal<bool>::just(false);
        // Somebody who may not edit the kevra is told it is coedited: he is not its only editor.
        if (!descriptor.isEditable())
            return Signal<bool>::just(true);
        auto self = weak.lock();
        auto oid = descriptor.oid() ? QVKevraOID::oidWithString(*descriptor.oid()) : std::nullopt;
        // When the manager is gone or the oid is missing or malformed, the signal completes
        // without a value, so a subscriber cannot count on getting true or false.
        if (!self || !oid)
            return Signal<bool>::empty();
        return self->isInCoeditForUserAccountAndOID(account, *oid);
    };
}
