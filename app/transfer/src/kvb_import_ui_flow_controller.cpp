/*
 * Decides whether kvb imports may start, creates one flow per file and wires the flow's callbacks
 * to the import job, the event delegate and the delegate. A flow without a source waits in
 * m_incubatingFlows; once its file is known it lives in m_activeFlows under that path, which also
 * keeps one file from being imported twice at a time. These two containers own the flows, while
 * callbacks and subscriptions hold weak references. A job's result goes to the flow, which picks
 * the next step and calls back here, either for another runImport or for forget.
 */
#include <app/transfer/kvb_import_ui_flow_controller.h>

#include "media_names.h"

#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>

#include <algorithm>

using kevra::transfer::lowercased;
using platform::foundation::URL;

std::shared_ptr<KvbImportUIFlowController> KvbImportUIFlowController::create(std::function<bool()> canImportKevra,
    std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVKevraIOManager> kevraIOManager,
    std::shared_ptr<platform::foundation::Bundle> bundle)
{
    KEVRA_ASSERT(canImportKevra, "features");
    KEVRA_ASSERT(loginManager, "loginManager");
    KEVRA_ASSERT(kevraIOManager, "kevraIOManager");
    return std::shared_ptr<KvbImportUIFlowController>(
        new KvbImportUIFlowController(std::move(canImportKevra), std::move(loginManager), std::move(kevraIOManager), std::move(bundle)));
}

KvbImportUIFlowController::KvbImportUIFlowController(std::function<bool()> canImportKevra, std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVKevraIOManager> kevraIOManager, std::shared_ptr<platform::foundation::Bundle> bundle)
    : m_canImportKevra(std::move(canImportKevra))
    , m_loginManager(std::move(loginManager))
    , m_kevraIOManager(std::move(kevraIOManager))
    , m_bundle(std::move(bundle))
{
}

// Returns true if the source panel was opened or at least one import started. False means that a
// login or not-available alert was shown instead, or that each given path was skipped.
bool KvbImportUIFlowController::startForWindow(const std::shared_ptr<platform::ui::Window>& window, const std::vector<std::filesystem::path>& kvbURLs)
{
    if (!m_loginManager->isAuthenticated().value()) {
        KvbImportLoginRequiredDialogController dialog(*m_bundle);
        qv_showForWindow(dialog.alert(), window, dialog.handler());
        return false;
    }
    if (!m_canImportKevra()) {
        KvbImportNotAvailableDialogController dialog(*m_bundle);
        qv_showForWindow(dialog.alert(), window, dialog.handler());
        return false;
    }
    if (kvbURLs.empty()) {
        // With no paths the user has to choose, so the flow gets the extra onSourceSelected
        // callback and is parked outside m_activeFlows, which needs a path as key.
        auto flow = createFlow(true);
        m_incubatingFlows.push_back(flow);
        flow->window = window;
        flow->kvbURL.reset();
        // Must be set before the panel opens: its handler ignores any answer that arrives in
        // another state.
        flow->state = KvbImportUIFlow::State::choosingSource;
        flow->showSourceSelectionDialog();
        return true;
    }
    bool started = false;
    for (const auto& url : kvbURLs) {
        // extension() includes the leading dot, hence ".kvb" here where the panel's file type is
        // "kvb". For a.kvb, b.txt and a.kvb again, the first starts a flow, the second fails on
        // its extension, and the third is skipped because the first is already registered.
        if (lowercased(url.extension().string()) != ".kvb" || m_activeFlows.count(url))
            continue;
        auto flow = createFlow(false);
        // Registered before the start callback runs, because the map is what keeps the flow alive
        // once this loop moves on; the job's subscription holds it only weakly.
        m_activeFlows[url] = flow;
        flow->window = window;
        flow->kvbURL = url;
        flow->state = KvbImportUIFlow::State::importing;
        if (flow->onImportStarted)
            flow->onImportStarted();
        started = true;
    }
    return started;
}

// Drops the controller's ownership, whichever container holds the flow, and does nothing if
// neither does. The caller must hold a shared_ptr of its own, not a reference to the map's or
// vector's element, because flow is still read after the map entry is erased.
void KvbImportUIFlowController::forget(const std::shared_ptr<KvbImportUIFlow>& flow)
{
    if (flow->kvbURL) {
        auto found = m_activeFlows.find(*flow->kvbURL);
        // The path alone is not enough: a flow whose panel choice duplicates a running import
        // carries the same path, and without this comparison it would evict the running flow.
        if (found != m_activeFlows.end() && found->second == flow)
            m_activeFlows.erase(found);
    }
    m_incubatingFlows.erase(std::remove(m_incubatingFlows.begin(), m_incubatingFlows.end(), flow), m_incubatingFlows.end());
}

std::shared_ptr<KvbImportUIFlow> KvbImportUIFlowController::createFlow(bool incubating)
{
    auto flow = KvbImportUIFlow::create(m_bundle);
    std::weak_ptr<KvbImportUIFlowController> weakSelf = weak_from_this();
    std::weak_ptr<KvbImportUIFlow> weakFlow = flow;
    // Wraps a callback body so that it runs only while both controller and flow exist. The flow
    // stores these callbacks, so capturing it strongly would make it own itself and never be
    // freed. The locked copies also keep both alive while the body runs, even after forget drops
    // the container's reference.
    auto with = [weakSelf, weakFlow](auto body) {
        return [weakSelf, weakFlow, body](auto&&... arguments) {
            auto self = weakSelf.lock();
            auto flow = weakFlow.lock();
            if (self && flow)
                body(*self, flow, arguments...);
        };
    };
    using Flow = std::shared_ptr<KvbImportUIFlow>;
    // Returns a copy, so the path stays valid after the flow is reset or forgotten.
    auto urlOf = [](const Flow& flow) {
        KEVRA_ASSERT(flow->kvbURL, "flow.kvbURL");
        return *flow->kvbURL;
    };

    if (incubating) {
        flow->onSourceSelected = with([urlOf](KvbImportUIFlowController& self, const Flow& flow) {
            auto url = urlOf(flow);
            if (auto events = self.m_eventDelegate.lock())
                events->kvbImportUIFlowDidSelectKvbURL(self, url);
            // A file chosen in the panel that is already being imported gets no second job,
            // which the job manager would refuse as a broken precondition.
            if (self.m_activeFlows.count(url)) {
                // The running import keeps its map entry, as that belongs to another flow. The
                // reset empties kvbURL, and this is how onImportStarted, which the panel handler
                // calls next, knows to start nothing.
                self.forget(flow);
                flow->reset();
                return;
            }
            // The flow moves from the waiting list to the active map, so from here on a second
            // request for the same path is turned away.
            self.m_activeFlows[url] = flow;
            self.m_incubatingFlows.erase(std::remove(self.m_incubatingFlows.begin(), self.m_incubatingFlows.end(), flow), self.m_incubatingFlows.end());
        });
    }
    flow->onImportStarted = with([urlOf](KvbImportUIFlowController& self, const Flow& flow) {
        if (flow->state != KvbImportUIFlow::State::importing && flow->state != KvbImportUIFlow::State::choosingSource)
            return;
        if (!flow->kvbURL)
            return; // refused above as a duplicate
        if (auto events = self.m_eventDelegate.lock())
            events->kvbImportUIFlowDidStart(self, urlOf(flow), flow->ignoresMissingAssets, flow->importsAsNew);
        self.runImport(flow);
    });
    // Only reports the failure. The flow is not forgotten here, since an alert follows and the
    // user may still retry; meanwhile its path stays taken.
    flow->onImportFailed = with([urlOf](KvbImportUIFlowController& self, const Flow& flow, const Error& error) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbImportUIFlowDidFail(self, urlOf(flow), flow->ignoresMissingAssets, flow->importsAsNew, error);
    });
    flow->onImportCompleted = with([urlOf](KvbImportUIFlowController& self, const Flow& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbImportUIFlowDidFinish(self, urlOf(flow), flow->ignoresMissingAssets, flow->importsAsNew);
        self.forget(flow);
    });
    flow->onConflictDetected = with([urlOf](KvbImportUIFlowController& self, const Flow& flow, const std::shared_ptr<QVKevra>& kevra) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbImportUIFlowWillShowConflictDialog(self, urlOf(flow), kevra);
    });
    // The alert handler has already set importsAsNew and an importing state, so runImport picks up
    // the flag and the flow will accept the result.
    flow->onConflictResolvedByImportingAsNew = with([urlOf](KvbImportUIFlowController& self, const Flow& flow) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbImportUIFlowDidResolveConflictByImportingAsNew(self, urlOf(flow));
        self.runImport(flow);
    });
    flow->onConflictResolvedByOpeningExisting = with([urlOf](KvbImportUIFlowController& self, const Flow& flow, const std::shared_ptr<QVKevra>& kevra) {
        if (auto events = self.m_eventDelegate.lock())
            events->kvbImportUIFlowDidResolveConflictByOpeningExisting(self, kevra, urlOf(flow));
        // The delegate is asked to open the kevra after the event is recorded and before the flow
        // is let go.
        if (auto delegate = self.m_delegate.lock())
            delegate->kvbImportWillOpen(self, kevra);
        self.forget(flow);
    });
    // Goes straight to runImport, so a retry sends no second kvbImportUIFlowDidStart event.
    flow->onRetryWithIgnoringErrorsRequested = with([](KvbImportUIFlowController& self, const Flow& flow) { self.runImport(flow); });
    flow->onImportCancelled = with([](KvbImportUIFlowController& self, const Flow& flow) {
        // Passes the optional itself instead of using urlOf, because a flow cancelled in the
        // source panel has no path yet and the assertion would fire.
        if (auto events = self.m_eventDelegate.lock())
            events->kvbImportUIFlowDidCancel(self, flow->kvbURL);
        self.forget(flow);
    });
    return flow;
}

// Serves the first attempt and both kinds of retry; they differ only in the two flags, which are
// read from the flow at the time of the call. Set the flags and an importing state beforehand, or
// the result is wrong or ignored.
void KvbImportUIFlowController::runImport(const std::shared_ptr<KvbImportUIFlow>& flow)
{
    KEVRA_ASSERT(flow->kvbURL, "flow.kvbURL");
    std::weak_ptr<KvbImportUIFlow> weakFlow = flow;
    // Always a later turn of the main loop: a job that failed before this subscribes replays
    // its end at once, which would end the flow inside the call that started it.
    m_kevraIOManager->importKvbFileAtURL(URL::fileURL(*flow->kvbURL), flow->ignoresMissingAssets, flow->importsAsNew)
        .deliverOn(platform::reactive::Scheduler::mainThread())
        .subscribe([](const float&) {},
            [weakFlow](const Error& error) {
                // A flow that has gone away by now simply misses the result; the subscription does
                // not prolong its life.
                if (auto flow = weakFlow.lock())
                    flow->reportImportFailure(error);
            },
            [weakFlow] {
                if (auto flow = weakFlow.lock())
                    flow->reportImportCompletion();
            });
}
