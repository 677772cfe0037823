#pragma once

#include <app/container/service_key.h>
#include <app/foundation/services/connection_manager.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>

#include <memory>

// Whether the offline ribbon shows: while the service is unreachable. Repeated reports are
// dropped; the flag changes on the main thread, wherever the probe reports.
class QVOfflineRibbonViewModel final : public std::enable_shared_from_this<QVOfflineRibbonViewModel> {
public:
    // The connection manager is required.
    static std::shared_ptr<QVOfflineRibbonViewModel> create(std::shared_ptr<QVConnectionManagerProtocol> connectionManager);
    ~QVOfflineRibbonViewModel();

    const std::shared_ptr<QVConnectionManagerProtocol>& connectionManager() const { return m_connectionManager; }
    const platform::reactive::Property<bool>& ribbonIsVisible() const { return m_ribbonIsVisible; }

private:
    explicit QVOfflineRibbonViewModel(std::shared_ptr<QVConnectionManagerProtocol> connectionManager);

    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    platform::reactive::Property<bool> m_ribbonIsVisible { false };
    platform::reactive::Disposable m_binding;
};

KEVRA_SERVICE_KEY(QVOfflineRibbonViewModel, "QVOfflineRibbonViewModel");
