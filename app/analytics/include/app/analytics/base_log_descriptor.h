#pragma once

#include <app/analytics/log_fields.h>

#include <app/foundation/async/hookable.h>
#include <app/foundation/diagnostics/logger.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/values/date_provider.h>

#include <platform/base/hooks.h>
#include <platform/reactive/disposable.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The base of the hook-based analytics: the collaborators, the base entry every one of its
// events carries, and the operations that attach logging before or after a method of one
// hookable object, which knows nothing of analytics. Hooks stay as long as their target.
class QVBaseLogDescriptor : public std::enable_shared_from_this<QVBaseLogDescriptor> {
public:
    // Where a hook runs: after the method's body, or before it.
    enum class HookPosition : int { after = 0, before = 2 };
    using ArgumentsAction = std::function<void(const platform::base::HookArguments&)>;

    struct Collaborators {
        std::shared_ptr<QVStructuredLogger> logger;
        std::shared_ptr<QVNetworkSessionProtocol> networkSession;
        std::shared_ptr<QVSystemInfoProtocol> systemInfo;
        std::shared_ptr<QVLoginManagerProtocol> loginManager;
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager;
        std::shared_ptr<DateProviderProtocol> dateProvider;
        // The Brio edition's entries carry a category of their own.
        bool isBrio = false;
    };

    // Every collaborator is required.
    explicit QVBaseLogDescriptor(Collaborators collaborators);
    virtual ~QVBaseLogDescriptor();
    QVBaseLogDescriptor(const QVBaseLogDescriptor&) = delete;
    QVBaseLogDescriptor& operator=(const QVBaseLogDescriptor&) = delete;

    // Built once; its account and connection fields follow their sources.
    const QVLogEntry& baseLogEntry() const { return m_baseLogEntry; }
    const std::shared_ptr<QVStructuredLogger>& logger() const { return m_collaborators.logger; }

    // Runs `action` with the call's arguments each time `selector` runs on `target`. No target
    // hooks nothing; a selector the target does not fire stops the program.
    void logBlockWithArgs(const std::string& selector, const std::shared_ptr<QVHookable>& target, HookPosition position,
        ArgumentsAction action) const;
    void logBlock(const std::string& selector, const std::shared_ptr<QVHookable>& target, HookPosition position,
        std::function<void()> action) const;
    // Logs the base entry with `fields` each time `selector` runs on `target`, while this
    // descriptor lives.
    void log(const std::string& selector, const std::shared_ptr<QVHookable>& target, std::vector<QVLogFieldBase> fields,
        HookPosition position);
    void logBefore(const std::string& selector, const std::shared_ptr<QVHookable>& target, std::vector<QVLogFieldBase> fields);

    // The eleven environment fields of a field-list entry: the account fields follow the login
    // manager, network status and IP address the connection manager (bindings kept in
    // `bindings`); the system facts are read now.
    static QVLogEntry makeBaseLogEntry(const std::shared_ptr<QVSystemInfoProtocol>& systemInfo,
        const std::shared_ptr<QVLoginManagerProtocol>& loginManager, const std::shared_ptr<QVConnectionManagerProtocol>& connectionManager,
        const std::shared_ptr<DateProviderProtocol>& dateProvider, QVLogFieldBase category, platform::reactive::CompositeDisposable& bindings);

protected:
    const Collaborators& collaborators() const { return m_collaborators; }

private:

    const Collaborators m_collaborators;
    platform::reactive::CompositeDisposable m_bindings;
    const QVLogEntry m_baseLogEntry;
};
