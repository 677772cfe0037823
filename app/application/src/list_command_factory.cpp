#include <app/application/list_command_factory.h>

#include <app/accounts/login_manager.h>
#include <app/editor/host/document_controller.h>
#include <app/foundation/net/network_session.h>

#include <platform/base/assert.h>
#include <platform/base/error.h>

using platform::base::Error;
using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using platform::reactive::Unit;

std::shared_ptr<QVListCommandFactory> QVListCommandFactory::create(std::shared_ptr<QVDocumentController> documentController,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<QVLoginManager> loginManager)
{
    KEVRA_ASSERT(documentController, "documentController");
    KEVRA_ASSERT(networkSession, "networkSession");
    KEVRA_ASSERT(loginManager, "loginManager");
    return std::shared_ptr<QVListCommandFactory>(
        new QVListCommandFactory(std::move(documentController), std::move(networkSession), std::move(loginManager)));
}

QVListCommandFactory::QVListCommandFactory(std::shared_ptr<QVDocumentController> documentController,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<QVLoginManager> loginManager)
    : m_documentController(std::move(documentController))
    , m_networkSession(std::move(networkSession))
    , m_loginManager(std::move(loginManager))
    , m_refreshCommand(UnitCommand::create(Signal<bool>::just(false), [](const Unit&) { return Signal<Unit>::empty(); }))
    , m_startSearchCommand(UnitCommand::create(Signal<bool>::just(false), [](const Unit&) { return Signal<Unit>::empty(); }))
{
}

std::shared_ptr<QVListCommandFactoryProtocol::UnitCommand> QVListCommandFactory::logoutCommand()
{
    if (!m_logoutCommand) {
        m_logoutCommand = UnitCommand::create([weak = weak_from_this()](const Unit&) {
            auto self = weak.lock();
            return self ? self->logout() : Signal<Unit>::empty();
        });
    }
    return m_logoutCommand;
}

Signal<Unit> QVListCommandFactory::logout()
{
    return Signal<Unit>::create([documents = m_documentController, session = m_networkSession, login = m_loginManager](
                                    const SubscriberPtr<Unit>& subscriber) {
        for (const auto& document : documents->documents()) {
            if (auto kevraDocument = QVKevraDocumentOf(document))
                kevraDocument->setShutdownAction(QVShutdownActionLogout);
        }
        documents->closeAllDocumentsWithCompletionHandler([subscriber, session, login](bool allClosed) {
            if (!allClosed) {
                subscriber->sendError(Error(kQVListCommandFactoryErrorDomain, -1));
                return;
            }
            session->cancelAllRequests();
            login->deauthenticate().subscribe([subscriber](const Unit& value) { subscriber->sendNext(value); },
                [subscriber](const Error& error) { subscriber->sendError(error); }, [subscriber] { subscriber->sendCompleted(); });
        });
    });
}

std::shared_ptr<QVListCommandFactoryProtocol::UnitCommand> QVListCommandFactory::abortLogoutCommand()
{
    if (!m_abortLogoutCommand) {
        m_abortLogoutCommand = UnitCommand::create([documents = m_documentController](const Unit&) {
            for (const auto& document : documents->documents()) {
                auto kevraDocument = QVKevraDocumentOf(document);
                if (kevraDocument && kevraDocument->shutdownAction() == QVShutdownActionLogout)
                    kevraDocument->setShutdownAction(QVShutdownActionNone);
            }
            return Signal<Unit>::empty();
        });
    }
    return m_abortLogoutCommand;
}
