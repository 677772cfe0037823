#pragma once

#include <app/library/kevra.h>

#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>

#include <memory>

class QVPresentLinkWindowEventHandler;

// A sharing dialog of a kevra (the present-link or the share dialog), as a window that shows
// it as a sheet sees it. The dialog is its window's window controller.
class QVSharingDialogController {
public:
    enum class Kind { presentLink, share };
    virtual ~QVSharingDialogController() = default;
    virtual Kind dialogKind() const = 0;
    virtual std::shared_ptr<const QVKevra> dialogKevra() const = 0;
    virtual std::shared_ptr<platform::ui::Window> dialogWindow() = 0;
};

// Makes the sharing dialogs, and knows the application's main window, where the dashboard
// shows its own.
class QVSharingDialogFactory {
public:
    virtual ~QVSharingDialogFactory() = default;
    virtual std::shared_ptr<QVSharingDialogController> makePresentLinkWindowController(const std::shared_ptr<const QVKevra>& kevra,
        const std::shared_ptr<QVPresentLinkWindowEventHandler>& eventHandler) = 0;
    virtual std::shared_ptr<QVSharingDialogController> makeShareWindowController(const std::shared_ptr<const QVKevra>& kevra,
        bool presentRemotelyEnabled, bool isOpenedFromEditor) = 0;
    virtual std::shared_ptr<platform::ui::Window> mainWindow() const = 0;
};

// The dialogs themselves, their models from the service container; the main window is the
// application's window named "mainWindow". Main thread.
class QVSharingDialogs final : public QVSharingDialogFactory {
public:
    static constexpr const char* kMainWindowIdentifier = "mainWindow";

    std::shared_ptr<QVSharingDialogController> makePresentLinkWindowController(const std::shared_ptr<const QVKevra>& kevra,
        const std::shared_ptr<QVPresentLinkWindowEventHandler>& eventHandler) override;
    std::shared_ptr<QVSharingDialogController> makeShareWindowController(const std::shared_ptr<const QVKevra>& kevra,
        bool presentRemotelyEnabled, bool isOpenedFromEditor) override;
    std::shared_ptr<platform::ui::Window> mainWindow() const override;
};
