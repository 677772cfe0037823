#pragma once

#include <app/container/service_key.h>

#include <memory>

class OpenPresentLinkController;
class QVKevra;

class OpenPresentLinkDelegate {
public:
    virtual ~OpenPresentLinkDelegate() = default;
    virtual void openPresentLinkDidCancel(OpenPresentLinkController& controller) = 0;
    virtual void openPresentLinkDidStartJoiningPresentationFor(OpenPresentLinkController& controller, const std::shared_ptr<QVKevra>& kevra) = 0;
};

// The join-a-live-presentation dialog. Until the dialog lands, starting it reports a cancel
// at once. Main thread only.
class OpenPresentLinkController {
public:
    virtual ~OpenPresentLinkController() = default;

    std::shared_ptr<OpenPresentLinkDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<OpenPresentLinkDelegate>& delegate) { m_delegate = delegate; }
    bool isActive() const { return m_isActive; }

    virtual void start();

protected:
    bool m_isActive = false;

private:
    std::weak_ptr<OpenPresentLinkDelegate> m_delegate;
};

KEVRA_SERVICE_KEY(OpenPresentLinkController, "OpenPresentLinkController");
