#include <app/shell/application.h>

#include <app/editor/host/cef_app.h>
#include <app/editor/host/document_controller.h>
#include <app/shell/relaunch.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/notification_center.h>

namespace ui = platform::ui;

QVApplication::QVApplication() = default;
QVApplication::~QVApplication() = default;

std::shared_ptr<QVApplication> QVApplication::sharedApplication()
{
    auto shared = std::dynamic_pointer_cast<QVApplication>(
        Application::sharedWith([] { return std::shared_ptr<Application>(new QVApplication()); }));
    KEVRA_ASSERT(shared != nullptr, "the shared application was made before the application object");
    return shared;
}

void QVApplication::sendEvent(const ui::Event& event)
{
    CefScopedSendingEvent sendingEvent(*this);
    Application::sendEvent(event);
}

void QVApplication::terminate(const std::shared_ptr<ui::Object>& sender)
{
    if (m_isHandlingTerminateRequest) {
        // Typically a document whose save finished at once while it was being asked to
        // close: dropping its request would leave the application running after the quit
        // it was asked for.
        m_terminateRequestedWhileClosing = true;
        return;
    }
    // A modal alert or dialog is aborted first; the documents are asked once its nested loop
    // has returned, since the browser's message loop cannot end while one runs.
    if (abortModalSessionsBeforeTerminating(sender))
        return;
    closeAllDocumentsThenQuit();
}

void QVApplication::closeAllDocumentsThenQuit()
{
    m_isHandlingTerminateRequest = true;
    m_terminateRequestedWhileClosing = false;
    auto self = sharedApplication();
    QVDocumentController::sharedDocumentController()->closeAllDocumentsWithCompletionHandler([self](bool allClosed) {
        if (allClosed)
            self->quitAfterDocumentsClosed();
        self->m_isHandlingTerminateRequest = false;
        if (!allClosed && std::exchange(self->m_terminateRequestedWhileClosing, false))
            platform::dispatch::mainQueue()->async([self] { self->terminate(); });
    });
}

void QVApplication::quitAfterDocumentsClosed()
{
    ui::Notification willTerminate { ui::notifications::ApplicationWillTerminate, shared_from_this(), {} };
    if (auto d = delegate())
        d->applicationWillTerminate(willTerminate);
    ui::postNotification(willTerminate);
    if (auto bundle = std::exchange(m_relaunchBundle, nullptr)) {
        auto started = startRelaunchTool(*bundle);
        if (!started)
            platform::base::logMessage(platform::base::LogLevel::Error,
                "The application will not start again: " + started.error().description());
    }
    QVCEFApp::sharedInstance()->quitMessageLoop();
}

void QVApplication::qv_relaunch(const std::shared_ptr<ui::Object>& sender)
{
    relaunchFromBundle(platform::foundation::Bundle::main(), sender);
}

void QVApplication::relaunchFromBundle(std::shared_ptr<const platform::foundation::Bundle> bundle,
    const std::shared_ptr<ui::Object>& sender)
{
    KEVRA_ASSERT(bundle != nullptr, "bundle");
    // Started only when the quit goes through, so a refused quit leaves no tool waiting; a
    // refusing document that quits again later still brings the restart the user chose.
    m_relaunchBundle = std::move(bundle);
    terminate(sender);
}
