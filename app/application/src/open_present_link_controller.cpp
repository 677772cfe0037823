/*
 * Runs the dialog for joining a presentation by link as a modal session on the main thread, and
 * reports the outcome to the delegate. start() enters the session, and the window controller's
 * events come back to this object as its event handler. Both handlers end the session before they
 * call the delegate. A join hands the oid and auth key to the downloader, then looks up the kevra
 * under the local ID that came back.
 */
#include <app/application/open_present_link_controller.h>

#include <app/editor/host/guest_kevra_downloader.h>
#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/alert.h>
#include <platform/ui/application.h>

namespace ui = platform::ui;

std::shared_ptr<OpenPresentLinkController> OpenPresentLinkController::create(std::shared_ptr<QVGuestKevraDownloader> guestKevraDownloader,
    std::shared_ptr<OpenPresentLinkWindowController> dialogController)
{
    auto controller = std::make_shared<OpenPresentLinkController>(std::move(guestKevraDownloader), std::move(dialogController));
    // Done here and not in the constructor, because the handler needs a shared pointer to this
    // object, and there is none until make_shared() has returned.
    controller->m_dialogController->eventHandler = controller;
    return controller;
}

OpenPresentLinkController::OpenPresentLinkController(std::shared_ptr<QVGuestKevraDownloader> guestKevraDownloader,
    std::shared_ptr<OpenPresentLinkWindowController> dialogController)
    : m_guestKevraDownloader(std::move(guestKevraDownloader))
    , m_dialogController(std::move(dialogController))
{
    KEVRA_ASSERT(m_guestKevraDownloader != nullptr, "guestKevraDownloader");
    KEVRA_ASSERT(m_dialogController != nullptr, "dialogController");
}

void OpenPresentLinkController::start()
{
    KEVRA_ASSERT(platform::dispatch::isMainThread(), "the join dialog runs on the main thread");
    auto window = m_dialogController->window();
    if (m_isActive) {
        window->makeKeyAndOrderFront();
        return;
    }
    // Set before the session begins, because endDialog() clears it while runModalForWindow() is
    // still running. Set afterwards, it would stay true once the dialog had closed, and the next
    // start() would only bring a closed window forward.
    m_isActive = true;
    // The session may end this controller's last outside reference.
    auto keepAlive = shared_from_this();
    ui::Application::shared()->runModalForWindow(window);
}

void OpenPresentLinkController::endDialog()
{
    auto window = m_dialogController->window();
    if (auto parent = window->sheetParent())
        parent->endSheet(window, ui::ModalResponse::Stop);
    else
        ui::Application::shared()->stopModalWithCode(ui::ModalResponse::Stop);
    window->close();
    m_isActive = false;
}

void OpenPresentLinkController::openPresentLinkWindowDidCancel(OpenPresentLinkWindowController&)
{
    // The delegate may let go of this controller in its callback, which would destroy it while the
    // handler is still running.
    auto keepAlive = shared_from_this();
    endDialog();
    if (auto delegate = this->delegate())
        delegate->openPresentLinkDidCancel(*this);
}

void OpenPresentLinkController::openPresentLinkWindowWillJoinPresentationWith(OpenPresentLinkWindowController&, const std::string&,
    const std::string& oid, const std::string& authKey)
{
    auto keepAlive = shared_from_this();
    endDialog();
    auto localID = m_guestKevraDownloader->downloadKevraWithOIDAuthKey(oid, authKey);
    if (auto kevra = m_guestKevraDownloader->kevraForLocalID(localID)) {
        if (auto delegate = this->delegate())
            delegate->openPresentLinkDidStartJoiningPresentationFor(*this, kevra);
        return;
    }
    // Without a kevra nothing would open: say so rather than leave the user waiting. The key
    // stays out of the log.
    KevraLog::shared().log("The guest kevra of a joined presentation could not be found: " + oid, Log::Level::warning, {}, {}, __FILE__,
        __func__, __LINE__);
    // A join that finds no kevra reaches the delegate as a cancel, so the delegate can end the
    // flow in the same way for both.
    if (auto delegate = this->delegate())
        delegate->openPresentLinkDidCancel(*this);
    // After the dialog's session has ended, so that the alert is not nested in it.
    platform::dispatch::mainQueue()->async([] {
        auto bundle = platform::foundation::Bundle::main();
        auto alert = ui::Alert::create();
        alert->setMessageText(bundle->localizedString("openPresentLinkDialog.kevraNotFound.title"));
        alert->setInformativeText(bundle->localizedString("openPresentLinkDialog.kevraNotFound.message"));
        alert->runModal();
    });
}
