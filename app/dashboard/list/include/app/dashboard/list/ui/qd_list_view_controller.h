#pragma once

#include <app/dashboard/list/ui/card_renderer_service.h>
#include <app/dashboard/list/ui/kevra_card_cell.h>
#include <app/dashboard/list/ui/kevra_menu.h>
#include <app/dashboard/list/ui/list_view_controller.h>

#include <functional>
#include <memory>
#include <optional>

// Starts the save-to-file (kvb) export of a kevra on a window; the kvb export flow implements it.
class QVKvbExportStarting {
public:
    virtual ~QVKvbExportStarting() = default;
    virtual void startForWindow(const std::shared_ptr<platform::ui::Window>& window, const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// The share sheets: shows one for a kevra on a window and tells which kevra a window's sheet
// shares. `onStartedPresenting` hears a remote presentation started from the sheet.
class QVListSharePanels {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    virtual ~QVListSharePanels() = default;
    virtual void beginSharePanelForKevra(const KevraPtr& kevra, const std::shared_ptr<platform::ui::Window>& window,
        std::function<void(const KevraPtr&)> onStartedPresenting)
        = 0;
    // None when the window shows no share sheet.
    virtual KevraPtr kevraOfSharePanelOnWindow(const platform::ui::Window& window) const = 0;
};

// The list controller the dashboard shows: the card and placeholder cells, the one title
// field every card shares for renaming, the card menu, the card buttons and the menu's share,
// save-to-file and move actions.
class QVQDListViewController final : public QVListViewController, public QVQDListItemCellDelegate {
public:
    // The base's collaborators plus the save-to-file export ("aKvbExportController").
    QVQDListViewController(std::shared_ptr<QVListViewModel> listViewModel, std::shared_ptr<QVSearchViewModel> searchViewModel,
        std::shared_ptr<QVEditKevraMetaViewModel> editViewModel, std::shared_ptr<QVLocalizer> localizer,
        std::shared_ptr<QVRelativeTimeFormatter> timeFormatter, std::shared_ptr<QVDocumentController> documentController,
        std::shared_ptr<QVPortableExportStarting> portableExportController, std::shared_ptr<QVKvbExportStarting> kvbExportController,
        std::shared_ptr<QVFeaturesProtocol> features, std::shared_ptr<QVURLOpenerProtocol> urlOpener);
    ~QVQDListViewController() override;

    const std::shared_ptr<QVQDKevraCardRendererService>& kevraCardRendererService() const { return m_rendererService; }
    std::shared_ptr<QVEditableTextField> titleField() const override { return m_titleField; }
    std::shared_ptr<QVKevraMenu> kevraMenu() override { return qdKevraMenu(); }
    const std::shared_ptr<QVQDKevraMenu>& qdKevraMenu();
    const std::shared_ptr<QVKvbExportStarting>& kvbExportController() const { return m_kvbExportController; }
    std::shared_ptr<QVListSharePanels> sharePanels() const { return m_sharePanels.lock(); }
    void setSharePanels(const std::shared_ptr<QVListSharePanels>& panels) { m_sharePanels = panels; }

    void viewDidLoad() override;
    std::shared_ptr<QVGridViewItemBase> gridViewItemAtIndex(QVGridView& gridView, std::int64_t index) override;
    std::shared_ptr<QVGridViewItemBase> configureSearchPlaceholderCellForGridView(QVGridView& gridView);
    std::shared_ptr<QVGridViewItemBase> configureKevraCardCellForGridViewAtIndexUsingModel(QVGridView& gridView, std::int64_t index,
        const ItemPtr& model);
    void bindOpenKevra() override;
    void resolveListItem(const ItemPtr& item) override;
    void presentSharePanelForKevra(const KevraPtr& kevra);

    platform::reactive::Signal<ItemPtr> saveToFileSignal() override;
    platform::reactive::Signal<ItemPtr> shareKevraSignal() override;
    platform::reactive::Signal<ItemPtr> moveToSyncedSignal() override;
    platform::reactive::Signal<ItemPtr> moveToLocalSignal() override;

    // QVQDListItemCellDelegate
    void listItemCellDidClickEditButton(QVQDListItemCell& cell) override;
    void listItemCellDidClickPresentButton(QVQDListItemCell& cell) override;
    void listItemCellDidClickDownloadButton(QVQDListItemCell& cell) override;
    void listItemCellDidClickResolveButton(QVQDListItemCell& cell) override;
    void listItemCellDidClickJoinButton(QVQDListItemCell& cell) override;
    void listItemCellDidInvokeContextMenu(QVQDListItemCell& cell) override;

private:
    void openModelOfCell(QVQDListItemCell& cell, unsigned mode);
    // The made signal is kept: the handler binds once.
    platform::reactive::Signal<ItemPtr> keptMenuOption(std::optional<platform::reactive::Signal<ItemPtr>>& kept, long option,
        void (QVQDListViewController::*action)(const ItemPtr&));
    void moveKevraToSynced(const ItemPtr& item);
    void moveKevraToLocal(const ItemPtr& item);
    void saveKevraToFile(const ItemPtr& item);
    void shareKevraOfItem(const ItemPtr& item);

    std::shared_ptr<QVKvbExportStarting> m_kvbExportController;
    std::shared_ptr<QVQDKevraCardRendererService> m_rendererService;
    std::shared_ptr<QVEditableTextField> m_titleField;
    std::shared_ptr<QVQDKevraMenu> m_kevraMenu;
    std::weak_ptr<QVListSharePanels> m_sharePanels;
    std::optional<platform::reactive::Signal<ItemPtr>> m_saveToFile, m_share, m_moveToSynced, m_moveToLocal;
    platform::reactive::CompositeDisposable m_ownBindings;
};
