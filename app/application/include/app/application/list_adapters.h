#pragma once

#include <app/dashboard/list/ui/qd_list_view_controller.h>
#include <app/transfer/kvb_export_ui_flow_controller.h>
#include <app/transfer/portable_export_ui_flow_controller.h>

#include <memory>
#include <vector>

class QVAddToFolderWindowController;
class QVAddToFolderWindowControllerEventDelegate;
class QVFolderManager;
class QVShareWindowController;
class QVSharingDialogFactory;

// The export flows take the kevra itself; the list hands them its shared kevra.
template <typename Starting, typename Flow>
class QVListExportAdapter final : public Starting {
public:
    explicit QVListExportAdapter(std::shared_ptr<Flow> flow) : m_flow(std::move(flow)) {}
    void startForWindow(const std::shared_ptr<platform::ui::Window>& window, const std::shared_ptr<const QVKevra>& kevra) override
    {
        if (kevra)
            m_flow->startForWindow(window, *kevra);
    }

private:
    std::shared_ptr<Flow> m_flow;
};
using QVListPortableExportAdapter = QVListExportAdapter<QVPortableExportStarting, QVPortableExportUIFlowController>;
using QVListKvbExportAdapter = QVListExportAdapter<QVKvbExportStarting, QVKvbExportUIFlowController>;

// The list's share sheets are the sharing area's share dialogs, remote presenting enabled and
// not opened from the editor. Each dialog lives while its sheet is up (sheets on one window
// queue). Main thread.
class QVListShareSheetAdapter final : public QVListSharePanels {
public:
    explicit QVListShareSheetAdapter(std::shared_ptr<QVSharingDialogFactory> dialogs);
    ~QVListShareSheetAdapter() override;

    void beginSharePanelForKevra(const KevraPtr& kevra, const std::shared_ptr<platform::ui::Window>& window,
        std::function<void(const KevraPtr&)> onStartedPresenting) override;
    KevraPtr kevraOfSharePanelOnWindow(const platform::ui::Window& window) const override;

    // The dialogs begun and not yet ended, oldest first.
    std::vector<std::shared_ptr<QVShareWindowController>> shareWindowControllers() const;

private:
    class Shown;
    std::shared_ptr<QVSharingDialogFactory> m_dialogs;
    std::shared_ptr<std::vector<std::shared_ptr<Shown>>> m_shown;
};

// The list's add-to-folder sheets: one folder sheet per request, living while its sheet is up.
// Main thread.
class QVListAddToFolderSheetAdapter final : public QVAddToFolderDialogShowing {
public:
    QVListAddToFolderSheetAdapter(std::shared_ptr<QVFolderManager> folderManager,
        std::weak_ptr<QVAddToFolderWindowControllerEventDelegate> eventDelegate);

    void beginSheetForKevraOnWindow(const std::shared_ptr<const QVKevra>& kevra, const std::shared_ptr<platform::ui::Window>& window) override;

    // The sheets begun and not yet ended, oldest first.
    std::vector<std::shared_ptr<QVAddToFolderWindowController>> addToFolderWindowControllers() const { return *m_shown; }

private:
    std::shared_ptr<QVFolderManager> m_folderManager;
    std::weak_ptr<QVAddToFolderWindowControllerEventDelegate> m_eventDelegate;
    std::shared_ptr<std::vector<std::shared_ptr<QVAddToFolderWindowController>>> m_shown;
};
