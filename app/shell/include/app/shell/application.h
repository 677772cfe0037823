#pragma once

#include <platform/browser/cef_sending_event.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/application.h>

#include <memory>

// The application object. Every event is dispatched inside the browser's sending-event
// scope, and quitting closes every open document first: only when all have closed is
// will-terminate posted and the browser's message loop ended, so the process entry can
// shut the browser down and return. Main thread only.
class QVApplication final : public platform::ui::Application, public CrAppControlProtocol {
public:
    // The shared application; the first request makes it, so no plain application exists.
    static std::shared_ptr<QVApplication> sharedApplication();

    void sendEvent(const platform::ui::Event& event) override;
    // The quit request; the sender is not used.
    void terminate(const std::shared_ptr<platform::ui::Object>& sender = nullptr) override;

    bool isHandlingSendEvent() const override { return m_handlingSendEvent; }
    void setHandlingSendEvent(bool handlingSendEvent) override { m_handlingSendEvent = handlingSendEvent; }
    // True from an accepted quit request until the document controller has answered.
    bool isHandlingTerminateRequest() const { return m_isHandlingTerminateRequest; }
    void setIsHandlingTerminateRequest(bool handling) { m_isHandlingTerminateRequest = handling; }

    // Quits, and once the quit goes through, starts the main bundle's relaunch tool so the
    // application starts again after this process has ended.
    void qv_relaunch(const std::shared_ptr<platform::ui::Object>& sender = nullptr);
    // The same with the relaunch tool of `bundle`.
    void relaunchFromBundle(std::shared_ptr<const platform::foundation::Bundle> bundle,
        const std::shared_ptr<platform::ui::Object>& sender = nullptr);

    ~QVApplication() override;

private:
    QVApplication();
    void closeAllDocumentsThenQuit();
    void quitAfterDocumentsClosed();

    bool m_handlingSendEvent = false;
    bool m_isHandlingTerminateRequest = false;
    // A quit request that arrived while the documents were being asked to close.
    bool m_terminateRequestedWhileClosing = false;
    // Waits for the quit that goes through.
    std::shared_ptr<const platform::foundation::Bundle> m_relaunchBundle;
};
