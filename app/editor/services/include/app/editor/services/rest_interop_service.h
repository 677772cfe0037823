#pragma once

#include <app/editor/host/rest_service.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <optional>
#include <string>

class QVCoeditSessionManager;
class QVURLOpenerProtocol;

// "interop_service": the editor page's channel to its window while a kevra is open. The page
// reports its state (dirty or clean, its own events, co-editing notices) and asks for what only
// the application can do (the share and present-link dialogs, the conflict choices, a web page
// in the system browser). Notices are answered at once; the window acts on them on the main
// queue.
class QVRESTInteropService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "interop_service";

    static std::shared_ptr<QVRESTInteropService> initWithCoeditSessionManager(std::shared_ptr<QVCoeditSessionManager> coeditSessionManager,
        std::shared_ptr<QVURLOpenerProtocol> urlOpener);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // The platform's reading of a text as a boolean: after blanks, a sign and leading zeros,
    // true when it begins with Y, y, T, t or a digit 1 to 9.
    static bool boolValueOfText(const std::string& text);

    QVRESTRequestHandler openURLHandler();
    QVRESTRequestHandler loadingCompletedHandler();
    QVRESTRequestHandler jsEventHandler();
    QVRESTRequestHandler saveNeededHandler();
    QVRESTRequestHandler saveOnExitResultHandler();
    QVRESTRequestHandler shareHandler();
    QVRESTRequestHandler presentLinkHandler();
    QVRESTRequestHandler saveCopyHandler();
    QVRESTRequestHandler discardMyChangesHandler();
    QVRESTRequestHandler keepMyVersionHandler();
    QVRESTRequestHandler collabConnectOnlineHandler();
    QVRESTRequestHandler collabConnectOfflineHandler();
    QVRESTRequestHandler collabSaveNeededHandler();
    QVRESTRequestHandler collabMultiUserModeActivated();
    QVRESTRequestHandler collabNewUserEnteredHandler();
    QVRESTRequestHandler collabUserLeftHandler();
    QVRESTRequestHandler collabLastUserLeftHandler();

    static platform::reactive::Signal<QVRESTResponse> emptyResponseSignal();

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTInteropService(std::shared_ptr<QVCoeditSessionManager> coeditSessionManager, std::shared_ptr<QVURLOpenerProtocol> urlOpener);
    std::shared_ptr<QVRESTInteropService> self();
    // The open kevra's server id; none for a kevra never synced or without a window.
    std::optional<std::string> currentKevraOID() const;
    void post(std::shared_ptr<const QVRESTServiceEvent> event) const;

    const std::shared_ptr<QVCoeditSessionManager> m_coeditSessionManager;
    const std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
};
