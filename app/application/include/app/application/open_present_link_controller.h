#pragma once

#include <app/container/service_key.h>
#include <app/sharing/ui/open_present_link_window.h>

#include <memory>
#include <string>

class OpenPresentLinkController;
class QVGuestKevraDownloader;
class QVKevra;

class OpenPresentLinkDelegate {
public:
    virtual ~OpenPresentLinkDelegate() = default;
    virtual void openPresentLinkDidCancel(OpenPresentLinkController& controller) = 0;
    virtual void openPresentLinkDidStartJoiningPresentationFor(OpenPresentLinkController& controller,
        const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// Joining a presentation given remotely: the modal join dialog, then a guest download of the
// kevra its link names. Main thread only; `start()` returns when the dialog has ended.
class OpenPresentLinkController : public OpenPresentLinkWindowEventHandler, public std::enable_shared_from_this<OpenPresentLinkController> {
public:
    // The dialog's event handler becomes this controller.
    static std::shared_ptr<OpenPresentLinkController> create(std::shared_ptr<QVGuestKevraDownloader> guestKevraDownloader,
        std::shared_ptr<OpenPresentLinkWindowController> dialogController);
    OpenPresentLinkController(std::shared_ptr<QVGuestKevraDownloader> guestKevraDownloader,
        std::shared_ptr<OpenPresentLinkWindowController> dialogController);

    std::shared_ptr<OpenPresentLinkDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<OpenPresentLinkDelegate>& delegate) { m_delegate = delegate; }
    bool isActive() const { return m_isActive; }
    const std::shared_ptr<OpenPresentLinkWindowController>& dialogController() const { return m_dialogController; }

    // Shows the dialog modally; while it is up, only brings it to the front.
    virtual void start();

    void openPresentLinkWindowDidCancel(OpenPresentLinkWindowController& controller) override;
    void openPresentLinkWindowWillJoinPresentationWith(OpenPresentLinkWindowController& controller, const std::string& text,
        const std::string& oid, const std::string& authKey) override;

private:
    void endDialog();

    std::shared_ptr<QVGuestKevraDownloader> m_guestKevraDownloader;
    std::shared_ptr<OpenPresentLinkWindowController> m_dialogController;
    bool m_isActive = false;
    std::weak_ptr<OpenPresentLinkDelegate> m_delegate;
};

KEVRA_SERVICE_KEY(OpenPresentLinkController, "OpenPresentLinkController");
