/*
 * Builds the log entry shared by a descriptor's lines and attaches logging to methods of hookable
 * objects. The entry is made once, but its account, network, address and device fields follow
 * their sources, through subscriptions or by asking when needed. The hooking methods form a chain:
 * logBefore() calls log(), which goes through logBlock() to logBlockWithArgs(), where the hook is
 * installed. When a hook fires, log()'s action adds its own fields to the shared entry and hands
 * the result to the logger.
 */
#include <app/analytics/base_log_descriptor.h>

#include <platform/base/assert.h>

namespace {

// Passes the collaborators through so that the check can sit in the initialiser list, ahead of
// makeBaseLogEntry(), which dereferences several of them.
QVBaseLogDescriptor::Collaborators checked(QVBaseLogDescriptor::Collaborators collaborators)
{
    KEVRA_ASSERT(collaborators.logger, "logger");
    KEVRA_ASSERT(collaborators.networkSession, "networkSession");
    KEVRA_ASSERT(collaborators.systemInfo, "systemInfo");
    KEVRA_ASSERT(collaborators.loginManager, "loginManager");
    KEVRA_ASSERT(collaborators.connectionManager, "connectionManager");
    KEVRA_ASSERT(collaborators.dateProvider, "dateProvider");
    return collaborators;
}

} // namespace

// Members are initialised in the order of their declaration, so m_collaborators and m_bindings
// have to be declared before m_baseLogEntry: making the entry reads the first and adds
// subscriptions to the second.
QVBaseLogDescriptor::QVBaseLogDescriptor(Collaborators collaborators)
    : m_collaborators(checked(std::move(collaborators)))
    , m_baseLogEntry(makeBaseLogEntry(m_collaborators.systemInfo, m_collaborators.loginManager, m_collaborators.connectionManager,
          m_collaborators.dateProvider,
          m_collaborators.isBrio ? QVCategoryLogField::desktopBrioStucturedValue() : QVCategoryLogField::desktopClientStucturedValue(),
          m_bindings))
{
}

// Ends the account and reachability subscriptions. They capture the field objects rather than the
// descriptor, so they would otherwise go on updating fields after it is gone.
QVBaseLogDescriptor::~QVBaseLogDescriptor()
{
    m_bindings.dispose();
}

QVLogEntry QVBaseLogDescriptor::makeBaseLogEntry(const std::shared_ptr<QVSystemInfoProtocol>& systemInfo,
    const std::shared_ptr<QVLoginManagerProtocol>& loginManager, const std::shared_ptr<QVConnectionManagerProtocol>& connectionManager,
    const std::shared_ptr<DateProviderProtocol>& dateProvider, QVLogFieldBase category, platform::reactive::CompositeDisposable& bindings)
{
    // The system the line truly ran on.
    auto osVersion = QVOSVersionLogField::logFieldWithOSVersion("Linux_" + systemInfo->operatingSystemVersion());

    // The present account fills the fields at once; the subscription below then carries later
    // sign-ins and sign-outs into the same two field objects.
    auto currentAccount = loginManager->userAccount().value();
    auto userID = QVUserIDLogField::logFieldWithUserAccount(currentAccount);
    auto organizationID = QVOrganizationIDLogField::logFieldWithUserAccount(currentAccount);
    bindings.add(loginManager->userAccount().signal().subscribe([userID, organizationID](const std::optional<QVUserAccount>& account) {
        userID->setUserAccount(account);
        organizationID->setUserAccount(account);
    }));

    // "online" until the first value.
    auto networkStatus = QVNetworkStatusLogField::field();
    networkStatus->bind();
    // Repeated values are dropped, so the field is set only when reachability changes. The value
    // is inverted: reachable true means offline false.
    bindings.add(connectionManager->isReachableSignal().distinctUntilChanged().subscribe(
        [networkStatus](const bool& reachable) { networkStatus->setIsOffline(!reachable); }));

    auto ipAddress = QVIPAddressLogField::field();
    // Held weakly so that the log field does not keep the connection manager alive. Once the
    // manager is gone the field has no address.
    std::weak_ptr<QVConnectionManagerProtocol> connection = connectionManager;
    ipAddress->bindToSource([connection]() -> std::optional<std::string> {
        auto manager = connection.lock();
        return manager ? manager->ipAddress() : std::nullopt;
    });

    return QVLogEntry::entryWithFields({
        QVClientDateTimeLogField::field(dateProvider),
        QVPlatformLogField::macValue(),
        osVersion,
        QVAppVersionLogField::field(),
        QVAppLanguageLogField::field(),
        std::move(category),
        ipAddress->logField(),
        userID->logField(),
        organizationID->logField(),
        networkStatus->logField(),
        // Taken as a line is written, never waited for: the device id is kept in the keychain,
        // which may wait on the user (a keyring's unlock prompt), and lines are written on the
        // main thread too.
        QVLogFieldBase(QVDeviceIDLogField::kKey,
            std::make_shared<const QVLogFieldBase::ValueSource>([systemInfo] { return systemInfo->deviceIDIfRead(); })),
    });
}

// The point where hooks are installed. A missing target or an empty action is skipped quietly, but
// a selector the target does not fire is a programming error and trips the assertion, since such a
// hook would never run.
void QVBaseLogDescriptor::logBlockWithArgs(const std::string& selector, const std::shared_ptr<QVHookable>& target, HookPosition position,
    ArgumentsAction action) const
{
    if (!target || !action)
        return;
    KEVRA_ASSERT(target->firesSelector(selector),
        "AOP hooking failed for selector '" + selector + "' of instance '" + target->className() + "' with error: no such hookable method");
    if (position == HookPosition::before)
        target->qv_hookBeforeSelector(selector, std::move(action));
    else
        target->qv_hookAfterSelector(selector, std::move(action));
}

void QVBaseLogDescriptor::logBlock(const std::string& selector, const std::shared_ptr<QVHookable>& target, HookPosition position,
    std::function<void()> action) const
{
    // Checked here because the lambda below is never empty itself, so logBlockWithArgs() could not
    // notice a missing action.
    if (!action)
        return;
    logBlockWithArgs(selector, target, position, [action = std::move(action)](const platform::base::HookArguments&) { action(); });
}

// The fields are fixed when the hook is installed, while the base entry is read when it fires. The
// descriptor must already be owned by a shared pointer: in a constructor weak_from_this() is still
// empty, and the hook would log nothing.
void QVBaseLogDescriptor::log(const std::string& selector, const std::shared_ptr<QVHookable>& target, std::vector<QVLogFieldBase> fields,
    HookPosition position)
{
    // Held weakly: once the descriptor is gone its hooks log nothing.
    logBlock(selector, target, position, [weak = weak_from_this(), fields = std::move(fields)] {
        if (auto self = weak.lock())
            self->logger()->log(self->baseLogEntry().logEntryByAddingFields(fields));
    });
}

void QVBaseLogDescriptor::logBefore(const std::string& selector, const std::shared_ptr<QVHookable>& target, std::vector<QVLogFieldBase> fields)
{
    log(selector, target, std::move(fields), HookPosition::before);
}
