#pragma once

#include <app/shell/url_opener.h>
#include <app/shell/user_defaults_manager.h>

#include <platform/ui/alert.h>
#include <platform/ui/window.h>

#include <memory>

class EULADialogControllerEventHandler {
public:
    virtual ~EULADialogControllerEventHandler() = default;
};

// A one-time notice that the desktop application's terms of use have changed, shown to each
// user once as a sheet on the home screen's window. Any answer records it as shown for the
// user; the first button also opens the terms page. It asks for no acceptance.
class EULADialogController final : public EULADialogControllerEventHandler,
                                   public std::enable_shared_from_this<EULADialogController> {
public:
    // Shows the notice on `window` unless the signed-in user (or nobody) has answered it
    // already. Resolves the per-user defaults and the web page opener through the
    // published application dependencies. Main thread only.
    static void showIfNeededForWindow(const std::shared_ptr<platform::ui::Window>& window);

    EULADialogController(std::shared_ptr<QVUserDefaultsManagerProtocol> userDefaultsManager,
        std::shared_ptr<QVURLOpenerProtocol> urlOpener);

    const std::shared_ptr<platform::ui::Alert>& alert() const { return m_alert; }
    std::shared_ptr<EULADialogControllerEventHandler> eventHandler() const { return m_eventHandler.lock(); }
    void setEventHandler(const std::shared_ptr<EULADialogControllerEventHandler>& handler) { m_eventHandler = handler; }

private:
    void didAnswer(long response);

    std::shared_ptr<platform::ui::Alert> m_alert;
    std::shared_ptr<QVUserDefaultsManagerProtocol> m_userDefaultsManager;
    std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    std::weak_ptr<EULADialogControllerEventHandler> m_eventHandler;
};

using QVEULADialogController = EULADialogController;
