#include <app/foundation/ui/sheets.h>

#include <app/foundation/diagnostics/leveled_log.h>
#include <platform/base/assert.h>

#include <map>

using namespace platform::ui;

namespace {

// The slots are never destroyed: a sheet still showing when the program exits would otherwise
// be torn down after the window system's own tables are gone.
std::shared_ptr<Alert>& activeAlertSlot()
{
    static auto* slot = new std::shared_ptr<Alert>;
    return *slot;
}

std::shared_ptr<SavePanel>& activeSavePanelSlot()
{
    static auto* slot = new std::shared_ptr<SavePanel>;
    return *slot;
}

std::shared_ptr<OpenPanel>& activeOpenPanelSlot()
{
    static auto* slot = new std::shared_ptr<OpenPanel>;
    return *slot;
}

// Blocks attached to alerts; an alert that goes away takes nothing with it but its entry.
std::map<std::weak_ptr<Alert>, QVSheetHandler, std::owner_less<std::weak_ptr<Alert>>>& handlers()
{
    static auto* table = new std::map<std::weak_ptr<Alert>, QVSheetHandler, std::owner_less<std::weak_ptr<Alert>>>;
    return *table;
}

template <typename PanelType>
void showPanel(std::shared_ptr<PanelType>& slot, const std::shared_ptr<PanelType>& panel, const std::shared_ptr<Window>& window,
    QVSheetHandler completionHandler)
{
    slot = panel;
    std::weak_ptr<PanelType> weakPanel = panel;
    panel->beginSheetModalForWindow(window, [&slot, weakPanel, completionHandler = std::move(completionHandler)](long response) {
        if (completionHandler)
            completionHandler(response);
        // A newer panel may already show; the slot is its until that one ends.
        if (slot == weakPanel.lock())
            slot = nullptr;
    });
}

} // namespace

void qv_showForWindow(const std::shared_ptr<Alert>& alert, const std::shared_ptr<Window>& window, QVSheetHandler completionHandler)
{
    KEVRA_ASSERT(window != nullptr, "window");
    if (activeAlertSlot()) {
        LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning, "closing alert on kevra window to present a new one", __FILE__,
            __func__, __LINE__);
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
    }
    activeAlertSlot() = alert;
    setQv_handler(alert, std::move(completionHandler));
    std::weak_ptr<Alert> weakAlert = alert;
    alert->beginSheetModalForWindow(window, [weakAlert](long response) {
        if (auto ended = weakAlert.lock())
            qv_alertDidEndReturnCodeContextInfo(ended, response, {});
    });
}

std::shared_ptr<Alert> qv_activeAlert()
{
    return activeAlertSlot();
}

QVSheetHandler qv_handler(const std::shared_ptr<Alert>& alert)
{
    auto it = handlers().find(alert);
    return it == handlers().end() ? nullptr : it->second;
}

void setQv_handler(const std::shared_ptr<Alert>& alert, QVSheetHandler handler)
{
    if (handler)
        handlers()[alert] = std::move(handler);
    else
        handlers().erase(alert);
}

void qv_alertDidEndReturnCodeContextInfo(const std::shared_ptr<Alert>& alert, long returnCode, const std::any&)
{
    // A newer alert may already show; the slot is its until that one ends.
    if (activeAlertSlot() == alert)
        activeAlertSlot() = nullptr;
    auto handler = qv_handler(alert);
    setQv_handler(alert, nullptr);
    if (handler)
        handler(returnCode);
}

void qv_showForWindow(const std::shared_ptr<SavePanel>& panel, const std::shared_ptr<Window>& window, QVSheetHandler completionHandler)
{
    showPanel(activeSavePanelSlot(), panel, window, std::move(completionHandler));
}

void qv_showForWindow(const std::shared_ptr<OpenPanel>& panel, const std::shared_ptr<Window>& window, QVSheetHandler completionHandler)
{
    showPanel(activeOpenPanelSlot(), panel, window, std::move(completionHandler));
}

template <>
std::shared_ptr<SavePanel> qv_activePanel<SavePanel>()
{
    return activeSavePanelSlot();
}

template <>
std::shared_ptr<OpenPanel> qv_activePanel<OpenPanel>()
{
    return activeOpenPanelSlot();
}
