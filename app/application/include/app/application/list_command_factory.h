#pragma once

#include <app/container/service_key.h>

#include <platform/reactive/command.h>

#include <memory>

class QVDocumentController;
class QVLoginManager;
class QVNetworkSessionProtocol;

inline constexpr const char* kQVListCommandFactoryErrorDomain = "QVListCommandFactoryErrorDomain";

// The kevra list's commands as the application menu runs them.
class QVListCommandFactoryProtocol {
public:
    using UnitCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;
    virtual ~QVListCommandFactoryProtocol() = default;
    virtual std::shared_ptr<UnitCommand> refreshCommand() = 0;
    virtual std::shared_ptr<UnitCommand> startSearchCommand() = 0;
    virtual std::shared_ptr<UnitCommand> logoutCommand() = 0;
    virtual std::shared_ptr<UnitCommand> abortLogoutCommand() = 0;
};

// The list's commands until the list itself lands: there is no list to refresh or search, so
// those two stay disabled; signing out is whole. Main thread only.
class QVListCommandFactory final : public QVListCommandFactoryProtocol, public std::enable_shared_from_this<QVListCommandFactory> {
public:
    static std::shared_ptr<QVListCommandFactory> create(std::shared_ptr<QVDocumentController> documentController,
        std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<QVLoginManager> loginManager);

    std::shared_ptr<UnitCommand> refreshCommand() override { return m_refreshCommand; }
    std::shared_ptr<UnitCommand> startSearchCommand() override { return m_startSearchCommand; }
    // Marks every open kevra document for sign-out and closes them all; when all closed,
    // cancels the session's requests and signs out. A document that refuses ends the command
    // with code -1 of "QVListCommandFactoryErrorDomain"; the sign-out then waits for it.
    std::shared_ptr<UnitCommand> logoutCommand() override;
    // Takes the sign-out mark off the documents that still wait with it.
    std::shared_ptr<UnitCommand> abortLogoutCommand() override;

private:
    QVListCommandFactory(std::shared_ptr<QVDocumentController> documentController, std::shared_ptr<QVNetworkSessionProtocol> networkSession,
        std::shared_ptr<QVLoginManager> loginManager);
    platform::reactive::Signal<platform::reactive::Unit> logout();

    const std::shared_ptr<QVDocumentController> m_documentController;
    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const std::shared_ptr<QVLoginManager> m_loginManager;
    const std::shared_ptr<UnitCommand> m_refreshCommand;
    const std::shared_ptr<UnitCommand> m_startSearchCommand;
    std::shared_ptr<UnitCommand> m_logoutCommand;
    std::shared_ptr<UnitCommand> m_abortLogoutCommand;
};

KEVRA_SERVICE_KEY(QVListCommandFactoryProtocol, "QVListCommandFactoryProtocol");
KEVRA_SERVICE_KEY(QVListCommandFactory, "QVListCommandFactory");
