#pragma once

#include <app/container/service_key.h>

#include <platform/foundation/url.h>
#include <platform/ui/window.h>

#include <memory>
#include <vector>

class KvbImportUIFlowController;
class QVKevra;

class KvbImportUIFlowControllerDelegate {
public:
    virtual ~KvbImportUIFlowControllerDelegate() = default;
    // The imported kevra, or the one that already existed, is to be opened.
    virtual void kvbImportWillOpen(KvbImportUIFlowController& controller, const std::shared_ptr<QVKevra>& kevra) = 0;
};

// Runs kvb imports for a window. Until the import flows land it accepts no request and
// shows nothing.
class KvbImportUIFlowController {
public:
    virtual ~KvbImportUIFlowController() = default;

    std::shared_ptr<KvbImportUIFlowControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<KvbImportUIFlowControllerDelegate>& delegate) { m_delegate = delegate; }

    // True when at least one import started; an empty list asks the user for a file.
    virtual bool startForWindowKvbURLs(const std::shared_ptr<platform::ui::Window>& window, const std::vector<platform::foundation::URL>& kvbURLs);

private:
    std::weak_ptr<KvbImportUIFlowControllerDelegate> m_delegate;
};

KEVRA_SERVICE_KEY(KvbImportUIFlowController, "KvbImportUIFlowController");
