#include <app/application/list_adapters.h>

#include <app/dashboard/shell/add_to_folder_window_controller.h>
#include <app/sharing/ui/share_window.h>
#include <app/sharing/ui/sharing_dialog.h>

#include <algorithm>

namespace ui = platform::ui;

namespace {

template <typename T>
void forget(const std::weak_ptr<std::vector<std::shared_ptr<T>>>& weakList, const T* object)
{
    auto list = weakList.lock();
    if (!list)
        return;
    list->erase(std::remove_if(list->begin(), list->end(), [object](const auto& held) { return held.get() == object; }), list->end());
}

} // namespace

// A shown share dialog and the one who hears that it started presenting; the dialog holds its
// handler weakly, so both live here.
class QVListShareSheetAdapter::Shown final : public QVShareWindowEventHandler {
public:
    Shown(std::shared_ptr<QVShareWindowController> controller, std::function<void(const KevraPtr&)> onStartedPresenting)
        : controller(std::move(controller))
        , onStartedPresenting(std::move(onStartedPresenting))
    {
    }
    void shareWindowDidStartPresentingKevra(QVShareWindowController&, const KevraPtr& kevra) override
    {
        if (onStartedPresenting && kevra)
            onStartedPresenting(kevra);
    }

    const std::shared_ptr<QVShareWindowController> controller;
    const std::function<void(const KevraPtr&)> onStartedPresenting;
};

QVListShareSheetAdapter::QVListShareSheetAdapter(std::shared_ptr<QVSharingDialogFactory> dialogs)
    : m_dialogs(std::move(dialogs))
    , m_shown(std::make_shared<std::vector<std::shared_ptr<Shown>>>())
{
}

QVListShareSheetAdapter::~QVListShareSheetAdapter() = default;

void QVListShareSheetAdapter::beginSharePanelForKevra(const KevraPtr& kevra, const std::shared_ptr<ui::Window>& window,
    std::function<void(const KevraPtr&)> onStartedPresenting)
{
    if (!kevra || !window)
        return;
    auto controller = std::dynamic_pointer_cast<QVShareWindowController>(m_dialogs->makeShareWindowController(kevra, true, false));
    auto sheet = controller ? controller->window() : nullptr;
    if (!sheet)
        return;
    auto shown = std::make_shared<Shown>(controller, std::move(onStartedPresenting));
    controller->eventHandler = shown;
    m_shown->push_back(shown);
    window->beginSheet(sheet, [list = std::weak_ptr(m_shown), raw = shown.get()](long) { forget(list, raw); });
}

QVListSharePanels::KevraPtr QVListShareSheetAdapter::kevraOfSharePanelOnWindow(const ui::Window& window) const
{
    auto dialog = std::dynamic_pointer_cast<QVSharingDialogController>(window.windowController());
    if (!dialog || dialog->dialogKind() != QVSharingDialogController::Kind::share)
        return nullptr;
    return dialog->dialogKevra();
}

std::vector<std::shared_ptr<QVShareWindowController>> QVListShareSheetAdapter::shareWindowControllers() const
{
    std::vector<std::shared_ptr<QVShareWindowController>> controllers;
    for (const auto& shown : *m_shown)
        controllers.push_back(shown->controller);
    return controllers;
}

QVListAddToFolderSheetAdapter::QVListAddToFolderSheetAdapter(std::shared_ptr<QVFolderManager> folderManager,
    std::weak_ptr<QVAddToFolderWindowControllerEventDelegate> eventDelegate)
    : m_folderManager(std::move(folderManager))
    , m_eventDelegate(std::move(eventDelegate))
    , m_shown(std::make_shared<std::vector<std::shared_ptr<QVAddToFolderWindowController>>>())
{
}

void QVListAddToFolderSheetAdapter::beginSheetForKevraOnWindow(const std::shared_ptr<const QVKevra>& kevra,
    const std::shared_ptr<ui::Window>& window)
{
    if (!kevra || !window)
        return;
    auto controller = QVAddToFolderWindowController::create(kevra, m_folderManager, m_eventDelegate.lock());
    auto sheet = controller->window();
    if (!sheet)
        return;
    m_shown->push_back(controller);
    window->beginSheet(sheet, [list = std::weak_ptr(m_shown), raw = controller.get()](long) { forget(list, raw); });
}
