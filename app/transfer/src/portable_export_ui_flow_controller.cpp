/*
 * Runs at most one export flow per kevra, keyed by local ID, and connects it to the rest of the
 * program. startForWindow creates a flow, wires its callbacks and keeps it in m_activeFlows until
 * the flow reports its end. The callbacks pass each step to the event delegate, if there is one,
 * and start the export command when the flow asks for a first run or a retry. The command's
 * outcome is delivered back to the flow, which then decides what to show.
 */
#include <app/transfer/portable_export_ui_flow_controller.h>

#include <app/transfer/kvb_exporter.h>

#include "flow_callbacks.h"

#include <platform/base/assert.h>

namespace {

// Gives an empty list while the flow has no platforms chosen.
std::vector<unsigned> platformNumbers(const QVPortableExportUIFlow& flow)
{
    std::vector<unsigned> numbers;
    for (auto platform : flow.platforms().value_or(std::vector<QVPortableKevraPlatform> {}))
        numbers.push_back(platform);
    return numbers;
}

} // namespace

std::shared_ptr<QVPortableExportUIFlowController> QVPortableExportUIFlowController::create(
    std::shared_ptr<QVPortableExportCommandFactoryProtocol> listCommandFactory, std::shared_ptr<QVKevraWebPageOpening> urlOpener,
    std::shared_ptr<platform::foundation::Bundle> bundle, std::shared_ptr<platform::foundation::UserDefaults> defaults)
{
    KEVRA_ASSERT(listCommandFactory, "listCommandFactory");
    KEVRA_ASSERT(urlOpener, "urlOpener");
    return std::shared_ptr<QVPortableExportUIFlowController>(
        new QVPortableExportUIFlowController(std::move(listCommandFactory), std::move(urlOpener), std::move(bundle), std::move(defaults)));
}

QVPortableExportUIFlowController::QVPortableExportUIFlowController(std::shared_ptr<QVPortableExportCommandFactoryProtocol> listCommandFactory,
    std::shared_ptr<QVKevraWebPageOpening> urlOpener, std::shared_ptr<platform::foundation::Bundle> bundle,
    std::shared_ptr<platform::foundation::UserDefaults> defaults)
    : m_listCommandFactory(std::move(listCommandFactory))
    , m_urlOpener(std::move(urlOpener))
    , m_bundle(std::move(bundle))
    , m_defaults(std::move(defaults))
{
}

std::shared_ptr<QVPortableExportUIFlow> QVPortableExportUIFlowController::activeFlow(const std::string& localID) const
{
    // Uses find because operator[] would insert a null entry for an unknown ID, and startForWindow
    // would then take that kevra for one already being exported.
    auto found = m_activeFlows.find(localID);
    return found == m_activeFlows.end() ? nullptr : found->second;
}

void QVPortableExportUIFlowController::startForWindow(const std::shared_ptr<platform::ui::Window>& window, const QVKevra& kevra)
{
    auto descriptor = kevra.descriptor();
    KEVRA_ASSERT(descriptor && descriptor->localID(), "kevra.descriptor.localID");
    const auto key = *descriptor->localID();
    // A second request for the same kevra does nothing, while kevras with other IDs can be
    // exported alongside it.
    if (m_activeFlows.count(key))
        return;
    auto flow = createFlow(key);
    // The map holds the lasting reference to the flow, whose own handlers refer to it weakly. The
    // entry is made before the start, so that an end reported at any time finds something to
    // erase.
    m_activeFlows[key] = flow;
    flow->startForWindow(window, kevra);
    if (auto events = m_eventDelegate.lock())
        events->portableExportUIFlowDidLoadDialog(flow.get(), kevra);
}

std::shared_ptr<QVPortableExportUIFlow> QVPortableExportUIFlowController::createFlow(const std::string& localID)
{
    auto flow = QVPortableExportUIFlow::create(m_bundle, m_defaults);
    // The flow stores these handlers and the controller owns the flow, so a strong capture of
    // either would create a cycle.
    std::weak_ptr<QVPortableExportUIFlowController> weakSelf = weak_from_this();
    std::weak_ptr<QVPortableExportUIFlow> weakFlow = flow;
    auto with = qv_transfer::whileBothLive(weakSelf, weakFlow);
    using Flow = std::shared_ptr<QVPortableExportUIFlow>;

    // The handlers here dereference flow->kevra() unchecked. That relies on the flow firing them
    // between its start and reset(), which clears the kevra.
    flow->onPlatformsSelected = with([](QVPortableExportUIFlowController& self, const Flow& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->portableExportUIFlowDidSelectPlatforms(&self, platformNumbers(*flow), *flow->kevra());
    });
    flow->onDestinationSelected = with([](QVPortableExportUIFlowController& self, const Flow& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->portableExportUIFlowDidSelectDestination(&self, flow->portableURL().value_or(std::filesystem::path()), *flow->kevra());
    });
    // The start is announced before the command runs, so the delegate hears of it ahead of any
    // outcome.
    flow->onExportStarted = with([](QVPortableExportUIFlowController& self, const Flow& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->portableExportUIFlowDidStart(&self, *flow->kevra(), platformNumbers(*flow), flow->ignoresMissingAssets());
        self.runExport(flow);
    });
    // A retry runs the export without a second start event. The flow has already set
    // ignoresMissingAssets, which runExport picks up.
    flow->onRetryRequested = with([](QVPortableExportUIFlowController& self, const Flow& flow) { self.runExport(flow); });
    // Locks both sides by hand because this callback takes an argument, the reason, which is
    // passed on as the code of an error in kErrorDomain.
    flow->onExportFailed = [weakSelf, weakFlow](unsigned reason) {
        auto self = weakSelf.lock();
        auto flow = weakFlow.lock();
        if (!self || !flow)
            return;
        if (auto events = self->m_eventDelegate.lock())
            events->portableExportUIFlowDidFail(self.get(), *flow->kevra(), platformNumbers(*flow), flow->ignoresMissingAssets(),
                Error(kErrorDomain, static_cast<long>(reason)));
    };
    flow->onExportSucceeded = with([](QVPortableExportUIFlowController& self, const Flow& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->portableExportUIFlowDidFinish(&self, *flow->kevra(), platformNumbers(*flow), flow->ignoresMissingAssets());
    });
    flow->onContactSupportInvoked = with([](QVPortableExportUIFlowController& self, const Flow&) {
        (void)self.m_urlOpener->openKevraWebPage(kQVPortableExportSupportPage);
    });
    // Captures the ID by value, so erasing needs nothing from the flow. Once the entry is gone,
    // the same kevra can be exported again.
    flow->onExportProcessEnded = with([localID](QVPortableExportUIFlowController& self, const Flow&) { self.m_activeFlows.erase(localID); });
    return flow;
}

// Serves first runs and retries alike by reading the flow's current values each time: a first run
// passes false for ignoring missing assets, a retry passes true with the same destination and
// platforms.
void QVPortableExportUIFlowController::runExport(const std::shared_ptr<QVPortableExportUIFlow>& flow)
{
    std::vector<long> platforms;
    for (auto platform : platformNumbers(*flow))
        platforms.push_back(static_cast<long>(platform));
    QVPortableExportCommandInput input { flow->kevra(), platform::foundation::URL::fileURL(flow->portableURL().value_or(std::filesystem::path())),
        flow->ignoresMissingAssets(), std::move(platforms) };
    // The pending outcome refers to the flow weakly, so waiting for it does not keep an abandoned
    // flow alive.
    std::weak_ptr<QVPortableExportUIFlow> weakFlow = flow;
    qv_transfer::deliverOutcome(m_listCommandFactory->exportPortableKevraCommand()->execute(input), weakFlow,
        [](QVPortableExportUIFlow& flow) { flow.exportDidSucceed(); });
}
