/*
 * Builds the present-link and share dialogs, handing both back as the common controller type, and
 * finds the application's main window by its identifier.
 */
#include <app/sharing/ui/sharing_dialog.h>

#include <app/sharing/ui/present_link_window.h>
#include <app/sharing/ui/share_window.h>

#include <platform/ui/application.h>

namespace ui = platform::ui;

std::shared_ptr<QVSharingDialogController> QVSharingDialogs::makePresentLinkWindowController(const std::shared_ptr<const QVKevra>& kevra,
    const std::shared_ptr<QVPresentLinkWindowEventHandler>& eventHandler)
{
    auto dialog = QVPresentLinkWindowController::create(kevra);
    dialog->eventHandler = eventHandler;
    return dialog;
}

std::shared_ptr<QVSharingDialogController> QVSharingDialogs::makeShareWindowController(const std::shared_ptr<const QVKevra>& kevra,
    bool presentRemotelyEnabled, bool isOpenedFromEditor)
{
    return QVShareWindowController::create(kevra, presentRemotelyEnabled, isOpenedFromEditor);
}

// Goes through the application's windows in their listed order and returns the first match. The
// result is null when no window carries the identifier, so a caller has to check it.
std::shared_ptr<ui::Window> QVSharingDialogs::mainWindow() const
{
    for (const auto& window : ui::Application::shared()->windows())
        if (window->identifier() == kMainWindowIdentifier)
            return window;
    return nullptr;
}
