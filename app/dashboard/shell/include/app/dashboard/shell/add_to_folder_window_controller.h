#pragma once

#include <app/analytics/dashboard_event_delegates.h>
#include <app/controls/progress_views.h>
#include <app/foundation/ui/array_table_data_source.h>
#include <app/library/folder.h>
#include <app/library/folder_manager.h>
#include <app/library/kevra.h>

#include <platform/reactive/command.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/signal.h>
#include <platform/ui/box.h>
#include <platform/ui/button.h>
#include <platform/ui/table_view.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window_controller.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Told of each tick and untick in the add-to-folder sheet.
class QVAddToFolderProtocol {
public:
    virtual ~QVAddToFolderProtocol() = default;
    virtual void addToFolder(const QVFolder& folder) = 0;
    virtual void removeFromFolder(const QVFolder& folder) = 0;
};

// One folder's checkbox. A tick reaches the delegate only after it stood still 0.6 s and
// differs from the last one reported.
class QVAddToFolderTableCellView final : public platform::ui::View {
public:
    static constexpr const char* kIdentifier = "addToFolderCell";
    static constexpr double kSettleSeconds = 0.6;

    static std::shared_ptr<QVAddToFolderTableCellView> cell();
    QVAddToFolderTableCellView();
    ~QVAddToFolderTableCellView() override;

    const std::shared_ptr<platform::ui::Button>& checkbox() const { return m_checkbox; }
    const std::optional<QVFolder>& item() const { return m_item; }
    std::shared_ptr<QVAddToFolderProtocol> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QVAddToFolderProtocol>& delegate) { m_delegate = delegate; }

    void updateWithFolderAndOID(const QVFolder& folder, const std::optional<std::string>& oid);
    // Reports at once a tick of the user's that is still settling.
    void settleNow();

private:
    void setUp();

    std::shared_ptr<platform::ui::Button> m_checkbox;
    std::optional<QVFolder> m_item;
    std::weak_ptr<QVAddToFolderProtocol> m_delegate;
    std::shared_ptr<platform::reactive::Subject<bool>> m_ticks;
    platform::reactive::CompositeDisposable m_lifetime;
    std::vector<platform::ui::ObservationToken> m_observations;
    bool m_configuring = false;
    std::optional<bool> m_unsettledTick; // the user's, not yet reported
    std::optional<bool> m_lastReported;
    void report(bool checked);
};

// Draws its interior emphasised (dark) while selected.
class QVAddToFolderTableRowView final : public platform::ui::TableRowView {
public:
    enum BackgroundStyle : unsigned { kNormal = 0, kEmphasized = 1 };
    BackgroundStyle interiorBackgroundStyle() const { return isSelected() ? kEmphasized : kNormal; }
};

class QVAddToFolderTableViewDelegate final : public platform::ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 22;

    QVAddToFolderTableViewDelegate(std::vector<QVFolder> items, const std::shared_ptr<QVAddToFolderProtocol>& addToFolderDelegate,
        const std::shared_ptr<const QVKevra>& kevra);

    const std::vector<QVFolder>& items() const { return m_items; }

    std::shared_ptr<platform::ui::View> tableViewViewForTableColumnRow(platform::ui::TableView& tableView, platform::ui::TableColumn* column,
        long row) override;
    std::shared_ptr<platform::ui::TableRowView> tableViewRowViewForRow(platform::ui::TableView& tableView, long row) override;
    double tableViewHeightOfRow(platform::ui::TableView& tableView, long row) override;

private:
    std::vector<QVFolder> m_items;
    std::shared_ptr<const QVKevra> m_kevra;
    std::weak_ptr<QVAddToFolderProtocol> m_addToFolderDelegate;
};

// The sheet in which the user ticks the team folders a kevra belongs to; Add files it into the
// newly ticked ones and takes it out of the unticked ones, one server operation after another,
// then closes by itself. It always ends its sheet with code 0.
class QVAddToFolderWindowController final : public platform::ui::WindowController, public QVAddToFolderProtocol {
public:
    static constexpr const char* kInterfaceName = "QVAddToFolderWindow";
    using FolderCommand = QVFolderManager::KevraFolderCommand;
    using Operation = platform::reactive::Signal<QVFolder>;

    static std::shared_ptr<QVAddToFolderWindowController> create(const std::shared_ptr<const QVKevra>& kevra,
        std::shared_ptr<QVFolderManager> folderManager, const std::shared_ptr<QVAddToFolderWindowControllerEventDelegate>& eventDelegate);
    QVAddToFolderWindowController(const std::shared_ptr<const QVKevra>& kevra, std::shared_ptr<QVFolderManager> folderManager,
        const std::shared_ptr<QVAddToFolderWindowControllerEventDelegate>& eventDelegate);
    ~QVAddToFolderWindowController() override;

    const std::shared_ptr<const QVKevra>& kevra() const { return m_kevra; }
    const std::vector<QVFolder>& originalFolderSet() const { return m_originalFolderSet; }
    const std::vector<QVFolder>& desiredFolderSet() const { return m_desiredFolderSet; }
    const std::shared_ptr<QVAddToFolderTableViewDelegate>& delegate() const { return m_delegate; }
    const std::shared_ptr<QVProgressPie>& progressPie() const { return m_progressPie; }
    const std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>>& addCommand() const { return m_addCommand; }

    void addToFolder(const QVFolder& folder) override;
    void removeFromFolder(const QVFolder& folder) override;

    void closeDialog();
    void setProgressVisible(bool visible);
    std::vector<Operation> addKevraToSelectedFolders();
    std::vector<Operation> removeKevraFromUnselectedFolders();
    void setupFolderSetsWithFolders(const std::vector<QVFolder>& folders);
    std::vector<QVFolder> selectedFolderSetFromFolders(const std::vector<QVFolder>& folders) const;
    static std::vector<std::string> oidsOfKevrasInFolder(const QVFolder& folder);

    void windowDidLoad() override;

    struct Outlets {
        std::weak_ptr<platform::ui::TextField> titleLabel;
        std::weak_ptr<platform::ui::TextField> kevraTitleLabel;
        std::weak_ptr<platform::ui::TableView> tableView;
        std::weak_ptr<platform::ui::Button> addButton;
        std::weak_ptr<platform::ui::Button> cancelButton;
        std::weak_ptr<platform::ui::Box> box;
        // Hidden until a run fails; then names the folder that failed.
        std::weak_ptr<platform::ui::TextField> failureLabel;
    };
    Outlets& outlets() { return m_outlets; }

private:
    // What one run did, for the sheet that stays open after a failure.
    struct Run {
        std::mutex lock;
        std::vector<std::pair<QVFolder, bool>> done; // the folder and whether it was an addition
        std::optional<QVFolder> failed;
    };

    // Add takes the boxes as they show: ticks still settling are reported at once.
    void takeTheBoxesCurrentState();
    void runDidFail(const std::shared_ptr<Run>& run);
    std::vector<Operation> signalArrayForFolders(const std::vector<QVFolder>& folders, const std::shared_ptr<FolderCommand>& command,
        const std::string& commandName, const std::function<void(const QVFolder&)>& logCallback);
    Operation deferredCommandSignalForFolder(const QVFolder& folder, const std::string& commandName, const std::shared_ptr<FolderCommand>& command);
    platform::reactive::Signal<platform::reactive::Unit> confirm();
    void setDelegate(std::shared_ptr<QVAddToFolderTableViewDelegate> delegate);
    void endSheet();

    Outlets m_outlets;
    const std::shared_ptr<const QVKevra> m_kevra;
    const std::shared_ptr<QVFolderManager> m_folderManager;
    std::weak_ptr<QVAddToFolderWindowControllerEventDelegate> m_eventDelegate;
    std::vector<QVFolder> m_originalFolderSet;
    std::vector<QVFolder> m_desiredFolderSet;
    std::shared_ptr<QVTableViewDataSource> m_dataSource;
    std::shared_ptr<QVAddToFolderTableViewDelegate> m_delegate;
    std::shared_ptr<QVProgressPie> m_progressPie;
    std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>> m_addCommand;
    std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>> m_cancelCommand;
    platform::reactive::CompositeDisposable m_lifetime;
    std::shared_ptr<Run> m_run;
};
