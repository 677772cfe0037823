#include <app/dashboard/shell/offline_ribbon_view_model.h>

#include <platform/base/assert.h>

std::shared_ptr<QVOfflineRibbonViewModel> QVOfflineRibbonViewModel::create(std::shared_ptr<QVConnectionManagerProtocol> connectionManager)
{
    KEVRA_ASSERT(connectionManager, "connectionManager");
    std::shared_ptr<QVOfflineRibbonViewModel> viewModel(new QVOfflineRibbonViewModel(std::move(connectionManager)));
    std::weak_ptr<QVOfflineRibbonViewModel> weak = viewModel;
    viewModel->m_binding = viewModel->m_connectionManager->isReachableSignal()
                               .distinctUntilChanged()
                               .map([](const bool& reachable) { return !reachable; })
                               .deliverOnMainThread()
                               .subscribe([weak](const bool& visible) {
                                   if (auto self = weak.lock())
                                       self->m_ribbonIsVisible.setValue(visible);
                               });
    return viewModel;
}

QVOfflineRibbonViewModel::QVOfflineRibbonViewModel(std::shared_ptr<QVConnectionManagerProtocol> connectionManager)
    : m_connectionManager(std::move(connectionManager))
{
}

QVOfflineRibbonViewModel::~QVOfflineRibbonViewModel()
{
    m_binding.dispose();
}
