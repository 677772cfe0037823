#pragma once

#include <app/library/kevra.h>

#include <platform/ui/alert.h>

#include <functional>
#include <memory>

// A dialog that hands its modal response to a handler of its own making.
class DialogControllerProtocol {
public:
    using ResponseHandler = std::function<void(long response)>;
    virtual ~DialogControllerProtocol() = default;
    virtual ResponseHandler makeHandler() = 0;
};

// A dialog shown as one platform alert, application-modal.
class AlertBasedDialogControllerProtocol : public DialogControllerProtocol {
public:
    virtual const std::shared_ptr<platform::ui::Alert>& alert() const = 0;
    // Runs the alert modally and passes the response to a new handler.
    void runModal();
};

class AppUpdateNeededDialogController;
class AppUpdateNotAvailableDialogController;

class AppUpdateNeededDialogEventHandler {
public:
    virtual ~AppUpdateNeededDialogEventHandler() = default;
    virtual void appUpdateNeededDialogWillCheckForUpdates(AppUpdateNeededDialogController& dialog) = 0;
    virtual void appUpdateNeededDialogWillOpenKevraForViewing(AppUpdateNeededDialogController& dialog,
        const std::shared_ptr<QVKevra>& kevra) = 0;
};

class AppUpdateNotAvailableDialogEventHandler {
public:
    virtual ~AppUpdateNotAvailableDialogEventHandler() = default;
    virtual void appUpdateNotAvailableDialogWillContactSupport(AppUpdateNotAvailableDialogController& dialog) = 0;
};

// Offers an update check for a kevra whose last sync ended aborted, and opening it for viewing
// when a local copy exists (read once, when the alert is built).
class AppUpdateNeededDialogController final : public AlertBasedDialogControllerProtocol,
                                              public std::enable_shared_from_this<AppUpdateNeededDialogController> {
public:
    explicit AppUpdateNeededDialogController(std::shared_ptr<QVKevra> kevra);

    const std::shared_ptr<platform::ui::Alert>& alert() const override { return m_alert; }
    const std::shared_ptr<QVKevra>& kevra() const { return m_kevra; }
    std::shared_ptr<AppUpdateNeededDialogEventHandler> eventHandler() const { return m_eventHandler.lock(); }
    void setEventHandler(const std::shared_ptr<AppUpdateNeededDialogEventHandler>& handler) { m_eventHandler = handler; }
    ResponseHandler makeHandler() override;

private:
    std::shared_ptr<platform::ui::Alert> m_alert;
    std::shared_ptr<QVKevra> m_kevra;
    std::weak_ptr<AppUpdateNeededDialogEventHandler> m_eventHandler;
    bool m_offersViewing = false;
};

// Says that the update check found nothing newer and offers to contact support.
class AppUpdateNotAvailableDialogController final : public AlertBasedDialogControllerProtocol,
                                                    public std::enable_shared_from_this<AppUpdateNotAvailableDialogController> {
public:
    AppUpdateNotAvailableDialogController();

    const std::shared_ptr<platform::ui::Alert>& alert() const override { return m_alert; }
    std::shared_ptr<AppUpdateNotAvailableDialogEventHandler> eventHandler() const { return m_eventHandler.lock(); }
    void setEventHandler(const std::shared_ptr<AppUpdateNotAvailableDialogEventHandler>& handler) { m_eventHandler = handler; }
    ResponseHandler makeHandler() override;

private:
    std::shared_ptr<platform::ui::Alert> m_alert;
    std::weak_ptr<AppUpdateNotAvailableDialogEventHandler> m_eventHandler;
};
