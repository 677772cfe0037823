/*
 * Runs a sheet that lists folders with a tick box each and changes which of them hold one kevra.
 * The first folder list to arrive fills two sets: the folders that hold the kevra now, and a copy
 * that the boxes edit. A cell lets its ticks settle before it reports them to the window
 * controller, which only edits the desired set; no command runs before Add. Add settles the boxes,
 * compares the two sets and runs the differences one after another, additions before removals.
 * Success ends the sheet, while a failure folds the finished operations into the original set, so
 * the next Add runs only what is left.
 */
#include <app/dashboard/shell/add_to_folder_window_controller.h>

#include <app/controls/command_binding.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/button_conveniences.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/scheduler.h>
#include <platform/ui/event.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <mutex>

namespace ui = platform::ui;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// These names only feed the log lines; whether an operation adds or removes is decided by the
// identity of its command.
constexpr const char* kAddingName = "adding kevra to folder";
constexpr const char* kRemovingName = "removing kevra from folder";

std::string localized(const std::string& key) { return platform::foundation::Bundle::main()->localizedString(key, ""); }

void logVerbose(const std::string& message) { platform::base::logMessage(platform::base::LogLevel::Debug, message); }

// Gives "" both for a folder without a remote part and for a remote folder without a name, so
// callers can use the result in labels and logs unchecked.
std::string folderName(const QVFolder& folder)
{
    return folder.remoteFolder() ? folder.remoteFolder()->name().value_or("") : std::string();
}

// The folder sets are plain vectors compared with QVFolder's own equality, so keeping them free of
// duplicates is up to the code that adds to them.
bool contains(const std::vector<QVFolder>& folders, const QVFolder& folder)
{
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

std::shared_ptr<ui::TextField> label(ui::Rect frame)
{
    auto field = ui::TextField::labelWithString("");
    field->setFrame(frame);
    return field;
}

// The outlets do not keep their views alive: the content view owns what is added to it, and the
// table lives through the scroll view inside the box. A view left out of this tree would leave an
// empty outlet, and windowDidLoad uses most outlets without checking them.
ui::BuildResult buildAddToFolderWindow(QVAddToFolderWindowController& owner)
{
    auto window = ui::Window::create({ 0, 0, 340, 330 });
    auto content = window->contentView();
    auto& o = owner.outlets();
    auto title = label({ 20, 290, 300, 22 });
    auto kevraTitle = label({ 20, 264, 300, 20 });
    auto box = ui::Box::create({ 20, 76, 300, 180 });
    auto scroll = ui::ScrollView::create({ 0, 0, 300, 180 });
    auto table = ui::TableView::create({ 0, 0, 300, 180 });
    // Takes the strip from 50 to 70, between the buttons (14 to 42) and the box (76 to 256), and
    // stays hidden until a run fails.
    auto failure = label({ 20, 50, 300, 20 });
    failure->setHidden(true);
    table->addTableColumn(ui::TableColumn::create("folders", 300));
    scroll->setDocumentView(table);
    box->addSubview(scroll);
    auto add = ui::Button::create({ 150, 14, 82, 28 });
    add->setAccessibilityIdentifier("addButton");
    auto cancel = ui::Button::create({ 238, 14, 82, 28 });
    cancel->setAccessibilityIdentifier("cancelButton");
    for (const std::shared_ptr<ui::View>& view : std::vector<std::shared_ptr<ui::View>> { title, kevraTitle, box, failure, add, cancel })
        content->addSubview(view);
    o.titleLabel = title;
    o.kevraTitleLabel = kevraTitle;
    o.tableView = table;
    o.box = box;
    o.addButton = add;
    o.cancelButton = cancel;
    o.failureLabel = failure;
    return { nullptr, window, {} };
}

// Each controller's constructor calls this, and the once flag keeps it to a single registration
// for the process.
void registerAddToFolderWindow()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVAddToFolderWindowController>(QVAddToFolderWindowController::kInterfaceName, buildAddToFolderWindow);
    });
}

} // namespace

// ---- cell

std::shared_ptr<QVAddToFolderTableCellView> QVAddToFolderTableCellView::cell()
{
    // Setup is a second step because it needs shared_from_this, which does not work until a
    // shared_ptr owns the cell; a cell made without it would show no box and report nothing.
    auto cell = std::make_shared<QVAddToFolderTableCellView>();
    cell->setUp();
    return cell;
}

QVAddToFolderTableCellView::QVAddToFolderTableCellView()
    : ui::View({ 0, 0, 282, 25 })
    , m_checkbox(ui::Button::create({ 0, 0, 282, 25 }))
    , m_ticks(platform::reactive::Subject<bool>::create())
{
    setIdentifier(kIdentifier);
    m_checkbox->setButtonType(ui::ButtonType::Switch);
    m_checkbox->setRefusesFirstResponder(true);
}

// Ends the subscription to the ticks, so a tick still settling when the cell goes is not reported.
QVAddToFolderTableCellView::~QVAddToFolderTableCellView() { m_lifetime.dispose(); }

void QVAddToFolderTableCellView::setUp()
{
    addSubview(m_checkbox);
    std::weak_ptr<QVAddToFolderTableCellView> weak = std::static_pointer_cast<QVAddToFolderTableCellView>(shared_from_this());
    std::weak_ptr<ui::Button> box = m_checkbox;
    // Weak pointers, because the cell keeps both this observation and the box; a strong capture
    // would keep the cell alive through its own members.
    m_observations.push_back(m_checkbox->observe("state", [weak, box](const std::string&) {
        auto self = weak.lock();
        auto button = box.lock();
        if (!self || !button)
            return;
        bool checked = qv_checked(*button);
        // Changes made by updateWithFolderAndOID arrive here too. Only a change made outside
        // configuration is remembered as unsettled, so that settleNow never takes a configured
        // tick for the user's choice.
        if (!self->m_configuring)
            self->m_unsettledTick = checked;
        self->m_ticks->sendNext(checked);
    }));
    // A quick tick and untick says nothing; a repeat of the last report neither.
    m_lifetime.add(m_ticks->signal()
                       .throttle(platform::dispatch::seconds(kSettleSeconds), platform::reactive::Scheduler::mainThread())
                       .subscribe([weak](bool checked) {
                           if (auto self = weak.lock())
                               self->report(checked);
                       }));
}

// Reached from the throttled signal and from settleNow. When settleNow has already reported a
// tick, the throttled report of that same tick comes later with an equal value and stops at the
// comparison, so the delegate hears of it once.
void QVAddToFolderTableCellView::report(bool checked)
{
    // Cleared before the comparison, so a tick that went back to the last reported value does not
    // stay unsettled either.
    m_unsettledTick.reset();
    if (m_lastReported == checked)
        return;
    m_lastReported = checked;
    auto delegate = this->delegate();
    if (!delegate || !m_item)
        return;
    if (checked)
        delegate->addToFolder(*m_item);
    else
        delegate->removeFromFolder(*m_item);
}

// Reports a waiting tick at once instead of after the throttle interval; without a waiting tick it
// does nothing.
void QVAddToFolderTableCellView::settleNow()
{
    if (m_unsettledTick)
        report(*m_unsettledTick);
}

// Binds the cell to a folder, both when it is new and when the table reuses it. The box is ticked
// when the folder's kevras include the given oid; without an oid it is unticked.
void QVAddToFolderTableCellView::updateWithFolderAndOID(const QVFolder& folder, const std::optional<std::string>& oid)
{
    // The folder is replaced before the box changes, so a report that follows names the folder now
    // shown.
    m_item = folder;
    m_checkbox->setTitle("      " + folderName(folder));
    auto oids = QVAddToFolderWindowController::oidsOfKevrasInFolder(folder);
    // This is the same test selectedFolderSetFromFolders makes, so the boxes first show exactly
    // the folders of the original set.
    bool holds = oid && std::find(oids.begin(), oids.end(), *oid) != oids.end();
    // The configured tick is no choice of the user's; it replaces one still settling.
    m_configuring = true;
    setQv_checked(*m_checkbox, holds);
    m_configuring = false;
    m_unsettledTick.reset();
    // A reused cell may already show this tick; the report still follows the configuration.
    m_ticks->sendNext(holds);
}

// ---- table delegate

QVAddToFolderTableViewDelegate::QVAddToFolderTableViewDelegate(std::vector<QVFolder> items,
    const std::shared_ptr<QVAddToFolderProtocol>& addToFolderDelegate, const std::shared_ptr<const QVKevra>& kevra)
    : m_items(std::move(items))
    , m_kevra(kevra)
    , m_addToFolderDelegate(addToFolderDelegate)
{
    KEVRA_ASSERT(addToFolderDelegate, "addToFolderDelegate");
    KEVRA_ASSERT(kevra, "aKevra");
}

std::shared_ptr<ui::View> QVAddToFolderTableViewDelegate::tableViewViewForTableColumnRow(ui::TableView& tableView, ui::TableColumn*, long row)
{
    if (row < 0 || row >= static_cast<long>(m_items.size()))
        return nullptr;
    // The table may hand back a cell that served another row, which is why the folder, tick and
    // delegate are set again for new and reused cells alike.
    auto cell = std::dynamic_pointer_cast<QVAddToFolderTableCellView>(tableView.makeViewWithIdentifier(QVAddToFolderTableCellView::kIdentifier));
    if (!cell)
        cell = QVAddToFolderTableCellView::cell();
    auto descriptor = m_kevra->descriptor();
    cell->updateWithFolderAndOID(m_items[row], descriptor ? descriptor->oid() : std::nullopt);
    // Setting the delegate after the configuration is early enough, because the configured tick
    // passes through the throttle before it is reported.
    cell->setDelegate(m_addToFolderDelegate.lock());
    return cell;
}

std::shared_ptr<ui::TableRowView> QVAddToFolderTableViewDelegate::tableViewRowViewForRow(ui::TableView&, long)
{
    return std::make_shared<QVAddToFolderTableRowView>();
}

double QVAddToFolderTableViewDelegate::tableViewHeightOfRow(ui::TableView&, long) { return kRowHeight; }

// ---- window controller

std::shared_ptr<QVAddToFolderWindowController> QVAddToFolderWindowController::create(const std::shared_ptr<const QVKevra>& kevra,
    std::shared_ptr<QVFolderManager> folderManager, const std::shared_ptr<QVAddToFolderWindowControllerEventDelegate>& eventDelegate)
{
    return std::make_shared<QVAddToFolderWindowController>(kevra, std::move(folderManager), eventDelegate);
}

QVAddToFolderWindowController::QVAddToFolderWindowController(const std::shared_ptr<const QVKevra>& kevra,
    std::shared_ptr<QVFolderManager> folderManager, const std::shared_ptr<QVAddToFolderWindowControllerEventDelegate>& eventDelegate)
    : ui::WindowController(std::string(kInterfaceName))
    , m_kevra(kevra ? kevra->copy() : nullptr)
    , m_folderManager(std::move(folderManager))
    , m_eventDelegate(eventDelegate)
{
    // The initializer list tolerates a null kevra so that this check is reached and can name the
    // argument. The folder manager is checked through the member because the parameter has been
    // moved from by now.
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(m_folderManager, "folderManager");
    // The interface is looked up by name when the window loads, so its builder has to be
    // registered before anyone asks for the window.
    registerAddToFolderWindow();
}

QVAddToFolderWindowController::~QVAddToFolderWindowController() { m_lifetime.dispose(); }

// Edits the desired set only. The check keeps a folder from entering twice, which matters because
// a cell also reports its configured tick, and that folder may already be in the set; a duplicate
// would become two add operations.
void QVAddToFolderWindowController::addToFolder(const QVFolder& folder)
{
    if (!contains(m_desiredFolderSet, folder))
        m_desiredFolderSet.push_back(folder);
}

// Removing a folder that is not in the set changes nothing, so a cell reporting an unticked box at
// configuration does no harm.
void QVAddToFolderWindowController::removeFromFolder(const QVFolder& folder)
{
    m_desiredFolderSet.erase(std::remove(m_desiredFolderSet.begin(), m_desiredFolderSet.end(), folder), m_desiredFolderSet.end());
}

// Kevras without an oid are left out, so the result may be shorter than the folder's list.
std::vector<std::string> QVAddToFolderWindowController::oidsOfKevrasInFolder(const QVFolder& folder)
{
    std::vector<std::string> oids;
    for (const auto& meta : folder.remoteKevras())
        if (meta.oid())
            oids.push_back(*meta.oid());
    return oids;
}

std::vector<QVFolder> QVAddToFolderWindowController::selectedFolderSetFromFolders(const std::vector<QVFolder>& folders) const
{
    std::vector<QVFolder> selected;
    auto descriptor = m_kevra->descriptor();
    auto oid = descriptor ? descriptor->oid() : std::nullopt;
    // A kevra without a descriptor or an oid cannot be matched with any folder, so it starts with
    // no folder selected.
    if (!oid)
        return selected;
    for (const auto& folder : folders) {
        auto oids = oidsOfKevrasInFolder(folder);
        if (std::find(oids.begin(), oids.end(), *oid) != oids.end())
            selected.push_back(folder);
    }
    return selected;
}

// Both sets start equal, so Add without any change in the boxes yields no operations.
void QVAddToFolderWindowController::setupFolderSetsWithFolders(const std::vector<QVFolder>& folders)
{
    m_originalFolderSet = selectedFolderSetFromFolders(folders);
    m_desiredFolderSet = m_originalFolderSet;
}

void QVAddToFolderWindowController::windowDidLoad()
{
    ui::WindowController::windowDidLoad();
    auto& o = m_outlets;
    auto add = o.addButton.lock(), cancel = o.cancelButton.lock();
    auto table = o.tableView.lock();
    // Made before the folder subscription below, whose handler fills it and passes it to the
    // table.
    m_dataSource = std::make_shared<QVTableViewDataSource>();

    o.titleLabel.lock()->setStringValue(localized("addToFolderDialog.title"));
    auto descriptor = m_kevra->descriptor();
    o.kevraTitleLabel.lock()->setStringValue(descriptor ? descriptor->title().value_or("") : "");
    cancel->setTitle(localized("addToFolderDialog.title.cancelButton.title"));
    // Escape cancels and Return confirms.
    cancel->setKeyEquivalent("\033");
    add->setTitle(localized("addToFolderDialog.title.addButton.title"));
    add->setKeyEquivalent("\r");
    // Each button fits its title; Cancel keeps its right edge and Add closes up to it.
    auto cancelFrame = cancel->frame();
    cancel->sizeToFit();
    // The old frame was read before sizeToFit because its right edge is the anchor. Cancel starts
    // at 238 with width 82, so that edge is 320: if the title needs 70, Cancel moves to 250, and
    // an Add button of width 60 then goes to 190.
    cancel->setFrame({ cancelFrame.maxX() - cancel->frame().width(), cancelFrame.minY(), cancel->frame().width(), cancel->frame().height() });
    auto addY = add->frame().minY();
    add->sizeToFit();
    add->setFrame({ cancel->frame().minX() - add->frame().width(), addY, add->frame().width(), add->frame().height() });

    std::weak_ptr<QVAddToFolderWindowController> weak = std::static_pointer_cast<QVAddToFolderWindowController>(shared_from_this());
    // The controller keeps its commands, so both hold it weakly; a strong capture would be a cycle
    // that keeps the controller alive.
    m_addCommand = QVControlCommand::create([weak](const Unit&) {
        auto self = weak.lock();
        return self ? self->confirm() : Signal<Unit>::empty();
    });
    m_cancelCommand = QVControlCommand::create([weak](const Unit&) {
        if (auto self = weak.lock())
            self->endSheet();
        return Signal<Unit>::empty();
    });
    m_lifetime.add(qv_bindCommand(*add, m_addCommand));
    m_lifetime.add(qv_bindCommand(*cancel, m_cancelCommand));
    table->setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::None);

    // The list as it is when it first arrives; later changes do not reach an open sheet.
    m_lifetime.add(m_folderManager->folders()
                       .signal()
                       .filter([](const QVFolderManager::Folders& folders) { return folders.has_value(); })
                       .take(1)
                       .deliverOnMainThread()
                       .subscribe([weak](const QVFolderManager::Folders& folders) {
                           auto self = weak.lock();
                           if (!self)
                               return;
                           // The sets come first, then the items, then the delegate, because
                           // setDelegate reloads the table and the cells it makes report into the
                           // sets. The filter stands before take(1), as an absent list would
                           // otherwise use up the one value taken.
                           self->setupFolderSetsWithFolders(*folders);
                           self->m_dataSource->setItems(std::vector<std::any>(folders->begin(), folders->end()));
                           self->setDelegate(std::make_shared<QVAddToFolderTableViewDelegate>(*folders, self, self->m_kevra));
                       }));

    auto contentView = window()->contentView();
    m_progressPie = QVProgressPie::progressPieForView(*contentView);
    m_progressPie->setHidden(true);
    // Added after the interface's own views, so it is drawn above them.
    contentView->addSubview(m_progressPie);
}

// The reload comes last so that the table asks the new delegate and data source for its rows.
void QVAddToFolderWindowController::setDelegate(std::shared_ptr<QVAddToFolderTableViewDelegate> delegate)
{
    m_delegate = std::move(delegate);
    if (auto table = m_outlets.tableView.lock()) {
        table->setDelegate(m_delegate);
        table->setDataSource(m_dataSource);
        table->reloadData();
    }
}

void QVAddToFolderWindowController::setProgressVisible(bool visible)
{
    if (auto box = m_outlets.box.lock())
        box->setHidden(visible);
    if (auto cancel = m_outlets.cancelButton.lock())
        cancel->setEnabled(visible);
    if (m_progressPie)
        m_progressPie->setHidden(!visible);
}

// Yields the desired folders that are not in the original set. With original {A, B} and desired
// {B, C} this gives an operation for C, the removal counterpart gives one for A, and B is left
// alone.
std::vector<QVAddToFolderWindowController::Operation> QVAddToFolderWindowController::addKevraToSelectedFolders()
{
    std::vector<QVFolder> added;
    for (const auto& folder : m_desiredFolderSet)
        if (!contains(m_originalFolderSet, folder))
            added.push_back(folder);
    std::weak_ptr<QVAddToFolderWindowControllerEventDelegate> events = m_eventDelegate;
    auto kevra = m_kevra;
    // The callback may capture the raw controller pointer because signalArrayForFolders calls it
    // before returning and does not store it.
    return signalArrayForFolders(added, m_folderManager->addKevraToFolderCommand(), kAddingName, [this, events, kevra](const QVFolder& folder) {
        if (auto delegate = events.lock())
            delegate->addToFolderWindowWillAddKevraToFolder(this, *kevra, folder);
    });
}

std::vector<QVAddToFolderWindowController::Operation> QVAddToFolderWindowController::removeKevraFromUnselectedFolders()
{
    std::vector<QVFolder> removed;
    for (const auto& folder : m_originalFolderSet)
        if (!contains(m_desiredFolderSet, folder))
            removed.push_back(folder);
    std::weak_ptr<QVAddToFolderWindowControllerEventDelegate> events = m_eventDelegate;
    auto kevra = m_kevra;
    return signalArrayForFolders(removed, m_folderManager->removeKevraFromFolderCommand(), kRemovingName,
        [this, events, kevra](const QVFolder& folder) {
            if (auto delegate = events.lock())
                delegate->addToFolderWindowWillRemoveKevraFromFolder(this, *kevra, folder);
        });
}

// Announces each folder as it builds that folder's operation, while the operations themselves wait
// for a subscriber. For folders A and C the "will" events of both come before A starts, and C's is
// sent even if A later fails and C never runs.
std::vector<QVAddToFolderWindowController::Operation> QVAddToFolderWindowController::signalArrayForFolders(const std::vector<QVFolder>& folders,
    const std::shared_ptr<FolderCommand>& command, const std::string& commandName, const std::function<void(const QVFolder&)>& logCallback)
{
    KEVRA_ASSERT(command, "aCommand");
    KEVRA_ASSERT(!commandName.empty(), "aCommandName");
    KEVRA_ASSERT(logCallback, "aLogCallback");
    std::vector<Operation> operations;
    for (const auto& folder : folders) {
        logCallback(folder);
        operations.push_back(deferredCommandSignalForFolder(folder, commandName, command));
    }
    return operations;
}

QVAddToFolderWindowController::Operation QVAddToFolderWindowController::deferredCommandSignalForFolder(const QVFolder& folder,
    const std::string& commandName, const std::shared_ptr<FolderCommand>& command)
{
    // The operation outlives the sheet if need be; only the events go with it.
    std::weak_ptr<QVAddToFolderWindowControllerEventDelegate> events = m_eventDelegate;
    // Compares pointers, so the folder manager has to return the same command object each time it
    // is asked.
    const bool adding = command == m_folderManager->addKevraToFolderCommand();
    // Only identifies the sender to the event delegate. The controller may be gone when the
    // operation runs, so this pointer must not be dereferenced there.
    const void* sender = this;
    auto kevra = m_kevra;
    // Taken from m_run as it is now, so confirm has to create the new run before it builds
    // operations; otherwise results would be recorded in the previous run or nowhere.
    std::weak_ptr<Run> run = m_run;
    // Deferred so that the command executes when the operation's turn comes, not while the list is
    // being built.
    return Operation::defer([=] {
        const std::string name = folderName(folder);
        logVerbose("Enqueue " + commandName + ": " + name);
        auto delegate = events.lock();
        if (delegate) {
            if (adding)
                delegate->addToFolderWindowDidStartAddingKevraToFolder(sender, *kevra, folder);
            else
                delegate->addToFolderWindowDidStartRemovingKevraFromFolder(sender, *kevra, folder);
        }
        return command->execute({ kevra, folder })
            .doNext([=](const QVFolder&) { logVerbose("Start " + commandName + ": " + name); })
            .doCompleted([=] {
                logVerbose("Finish " + commandName + ": " + name);
                if (auto state = run.lock()) {
                    std::lock_guard guard(state->lock);
                    // Records the direction as well as the folder, because runDidFail has to
                    // replay the change on the original set.
                    state->done.emplace_back(folder, adding);
                }
                if (auto delegate = events.lock()) {
                    if (adding)
                        delegate->addToFolderWindowDidFinishAddingKevraToFolder(sender, *kevra, folder);
                    else
                        delegate->addToFolderWindowDidFinishRemovingKevraFromFolder(sender, *kevra, folder);
                }
            })
            .doError([=](const Error& error) {
                logVerbose("Failed " + commandName + ": " + name + ", with error: " + error.description());
                if (auto state = run.lock()) {
                    std::lock_guard guard(state->lock);
                    // Set before the error travels on to confirm's handler, so runDidFail finds
                    // the folder already named.
                    state->failed = folder;
                }
                if (auto delegate = events.lock()) {
                    if (adding)
                        delegate->addToFolderWindowDidFailToAddKevraToFolderError(sender, *kevra, folder, error);
                    else
                        delegate->addToFolderWindowDidFailToRemoveKevraFromFolderError(sender, *kevra, folder, error);
                }
            });
    });
}

void QVAddToFolderWindowController::takeTheBoxesCurrentState()
{
    auto table = m_outlets.tableView.lock();
    if (!table)
        return;
    // The last argument asks only for cells that already exist; a row without a cell has no tick
    // waiting to settle.
    for (long row = 0; row < table->numberOfRows(); ++row) {
        if (auto cell = std::dynamic_pointer_cast<QVAddToFolderTableCellView>(table->viewAtColumnRow(0, row, false)))
            cell->settleNow();
    }
}

// The sheet stays for another try: what was done counts as the folders' state now, and the
// folder that failed is named.
void QVAddToFolderWindowController::runDidFail(const std::shared_ptr<Run>& run)
{
    std::optional<QVFolder> failed;
    {
        // The operations' handlers write these fields under the same lock.
        std::lock_guard guard(run->lock);
        for (const auto& [folder, adding] : run->done) {
            // Erasing first serves both directions: a removed folder is gone, and an added one is
            // put back exactly once. If the original set is {A, B}, C was added and removing A
            // failed, the set becomes {B, A, C} less nothing, that is A, B and C, so with {B, C}
            // desired the next Add only removes A.
            m_originalFolderSet.erase(std::remove(m_originalFolderSet.begin(), m_originalFolderSet.end(), folder), m_originalFolderSet.end());
            if (adding)
                m_originalFolderSet.push_back(folder);
        }
        failed = run->failed;
    }
    if (auto box = m_outlets.box.lock())
        box->setHidden(false);
    if (m_progressPie)
        m_progressPie->setHidden(true);
    if (auto cancel = m_outlets.cancelButton.lock())
        cancel->setEnabled(true);
    if (auto label = m_outlets.failureLabel.lock()) {
        label->setStringValue(qv_formatString(localized("addToFolderDialog.failureLabel.text(FOLDER:@)"), failed ? folderName(*failed) : std::string()));
        label->setHidden(false);
    }
}

Signal<Unit> QVAddToFolderWindowController::confirm()
{
    // A tick still settling counts: Add takes what the boxes show.
    takeTheBoxesCurrentState();
    if (auto label = m_outlets.failureLabel.lock())
        label->setHidden(true);
    // A fresh record for each attempt, so results of an earlier failed one are not applied twice.
    // The error handler holds it strongly, which keeps it alive until the failure has been
    // processed.
    m_run = std::make_shared<Run>();
    auto run = m_run;
    auto operations = addKevraToSelectedFolders();
    auto removals = removeKevraFromUnselectedFolders();
    operations.insert(operations.end(), removals.begin(), removals.end());
    setProgressVisible(!operations.empty());
    std::weak_ptr<QVAddToFolderWindowController> weak = std::static_pointer_cast<QVAddToFolderWindowController>(shared_from_this());
    // Concatenation starts an operation only after the one before has completed, and an error
    // skips the rest; as additions come first, a failed addition means no removal is tried. No
    // value passes ignoreValues, so the caller sees just completion or an error, and mapReplace
    // serves to give the signal its Unit type.
    return Operation::concat(std::move(operations))
        .ignoreValues()
        .mapReplace(Unit {})
        .doCompleted([weak] {
            logVerbose("All folder operations were successfull");
            if (auto self = weak.lock())
                self->closeDialog();
        })
        .doError([weak, run](const Error& error) {
            platform::base::logMessage(platform::base::LogLevel::Error, "Some folder operations were failed with error: " + error.description());
            // Sent to the main queue because runDidFail touches views and the error arrives on
            // whatever thread the command used.
            platform::dispatch::mainQueue()->async([weak, run] {
                if (auto self = weak.lock())
                    self->runDidFail(run);
            });
        });
}

// Completion of the run may come on another thread, so ending the sheet is queued on the main one;
// if the controller has gone by then, nothing happens.
void QVAddToFolderWindowController::closeDialog()
{
    std::weak_ptr<QVAddToFolderWindowController> weak = std::static_pointer_cast<QVAddToFolderWindowController>(shared_from_this());
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock())
            self->endSheet();
    });
}

void QVAddToFolderWindowController::endSheet()
{
    // Shared by Cancel and a finished run. A window that is not loaded or has no sheet parent is
    // left alone, so a call with no sheet showing has no effect.
    auto sheet = isWindowLoaded() ? window() : nullptr;
    if (auto parent = sheet ? sheet->sheetParent() : nullptr)
        parent->endSheet(sheet, 0);
}
