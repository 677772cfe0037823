/*
 * Runs at most one export flow per kevra, keyed by its local id, and connects it to the export
 * command and the event delegate. The map of active flows keeps each flow alive; callbacks and the
 * command's outcome hold weak references and do nothing once it is gone. A flow reports its steps
 * through callbacks, runExport executes the command, and the outcome goes back into the flow.
 * Completion or a cancelled dialog removes the flow from the map.
 */
#include <app/transfer/kvb_export_ui_flow_controller.h>

#include <app/transfer/kvb_exporter.h>

#include "flow_callbacks.h"

#include <platform/base/assert.h>

std::shared_ptr<QVKvbExportUIFlowController> QVKvbExportUIFlowController::create(
    std::shared_ptr<QVKvbExportCommandFactoryProtocol> listCommandFactory, std::shared_ptr<platform::foundation::Bundle> bundle)
{
    KEVRA_ASSERT(listCommandFactory, "listCommandFactory");
    return std::shared_ptr<QVKvbExportUIFlowController>(new QVKvbExportUIFlowController(std::move(listCommandFactory), std::move(bundle)));
}

QVKvbExportUIFlowController::QVKvbExportUIFlowController(std::shared_ptr<QVKvbExportCommandFactoryProtocol> listCommandFactory,
    std::shared_ptr<platform::foundation::Bundle> bundle)
    : m_listCommandFactory(std::move(listCommandFactory))
    , m_bundle(std::move(bundle))
{
}

void QVKvbExportUIFlowController::startForWindow(const std::shared_ptr<platform::ui::Window>& window, const QVKevra& kevra)
{
    auto descriptor = kevra.descriptor();
    KEVRA_ASSERT(descriptor && descriptor->localID(), "kevra.descriptor.localID");
    const auto& key = *descriptor->localID();
    // A second start for a kevra whose flow is still open is ignored, so no second dialog appears.
    if (m_activeFlows.count(key))
        return;
    auto flow = createFlow(key);
    // Stored before it starts, so that a callback during the start finds the entry to erase.
    m_activeFlows[key] = flow;
    flow->startForWindow(window, kevra);
}

std::shared_ptr<QVKvbExportUIFlow> QVKvbExportUIFlowController::createFlow(const std::string& localID)
{
    auto flow = QVKvbExportUIFlow::create(m_bundle);
    std::weak_ptr<QVKvbExportUIFlowController> weakSelf = weak_from_this();
    std::weak_ptr<QVKvbExportUIFlow> weakFlow = flow;
    auto with = qv_transfer::whileBothLive(weakSelf, weakFlow);
    // Ends a flow without telling the event delegate. The local id is copied into the callback,
    // which outlives this call, and the strong reference taken by whileBothLive keeps the flow
    // alive while its map entry is erased.
    auto forget = with([localID](QVKvbExportUIFlowController& self, const std::shared_ptr<QVKvbExportUIFlow>&) { self.m_activeFlows.erase(localID); });

    flow->onDestinationSelected = with([](QVKvbExportUIFlowController& self, const std::shared_ptr<QVKvbExportUIFlow>& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbExportUIFlowDidSelectDestination(&self, flow->kvbURL().value_or(std::filesystem::path()), *flow->kevra());
    });
    flow->onExportStarted = with([](QVKvbExportUIFlowController& self, const std::shared_ptr<QVKvbExportUIFlow>& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbExportUIFlowDidStart(&self, *flow->kevra(), flow->ignoresMissingAssets());
        self.runExport(flow);
    });
    // Written out by hand because it takes the reason, while whileBothLive makes callbacks without
    // arguments. The flow stays in the map after a failure, since the user may still ask for a
    // retry.
    flow->onExportFailed = [weakSelf, weakFlow](unsigned reason) {
        auto self = weakSelf.lock();
        auto flow = weakFlow.lock();
        if (!self || !flow)
            return;
        if (auto events = self->m_eventDelegate.lock())
            events->kvbExportUIFlowDidFail(self.get(), *flow->kevra(), flow->ignoresMissingAssets(), Error(kErrorDomain, static_cast<long>(reason)));
    };
    flow->onRetryRequested = with([](QVKvbExportUIFlowController& self, const std::shared_ptr<QVKvbExportUIFlow>& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbExportUIFlowDidSelectForceSave(&self, *flow->kevra());
        self.runExport(flow);
    });
    flow->onExportCompleted = with([localID](QVKvbExportUIFlowController& self, const std::shared_ptr<QVKvbExportUIFlow>& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbExportUIFlowDidFinish(&self, *flow->kevra(), flow->ignoresMissingAssets());
        self.m_activeFlows.erase(localID);
    });
    flow->onDestinationSelectionCancelled = forget;
    flow->onRetryCancelled = forget;
    return flow;
}

void QVKvbExportUIFlowController::runExport(const std::shared_ptr<QVKvbExportUIFlow>& flow)
{
    // The flag is false on the first attempt and true on a retry, as the flow sets it before
    // onRetryRequested.
    QVKvbExportCommandInput input { flow->kevra(), flow->kvbURL().value_or(std::filesystem::path()), flow->ignoresMissingAssets() };
    std::weak_ptr<QVKvbExportUIFlow> weakFlow = flow;
    qv_transfer::deliverOutcome(m_listCommandFactory->exportKvbCommand()->execute(input), weakFlow,
        [](QVKvbExportUIFlow& flow) { flow.exportDidComplete(); });
}
