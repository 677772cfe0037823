/*
 * Asks the user which side of a conflicting kevra to keep and runs the resolving command with the
 * answer. The alert controller creates the window controller, parks it in a static slot and begins
 * its window as a sheet. The check boxes feed a strategy number, which becomes the sheet's return
 * code, and the sheet's completion turns that code into a cancel notice or a command execution.
 * Failures of the resolve and remove commands come back separately, through error subscriptions
 * that show alerts on the main queue.
 */
#include <app/dashboard/list/dialogs/conflict_sheet.h>

#include "interface_helpers.h"

#include <app/controls/command_binding.h>
#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/alert.h>
#include <platform/ui/event.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <any>
#include <cmath>
#include <mutex>

namespace ui = platform::ui;
using platform::base::HookScope;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

std::shared_ptr<ui::Button> checkBox(ui::Rect frame, const char* identifier)
{
    auto box = ui::Button::create(frame);
    box->setButtonType(ui::ButtonType::Switch);
    box->setAccessibilityIdentifier(identifier);
    return box;
}

// Builds the window in code and fills the owner's outlets. The outlets are locked before use
// elsewhere, so it is the content view that keeps these views alive. Frames count upwards from the
// bottom edge: the title at 205 sits above the message at 165, and the buttons at 12 are lowest.
ui::BuildResult buildConflictWindow(QVConflictWindowController& owner)
{
    auto window = ui::Window::create({ 0, 0, 480, 250 });
    auto content = window->contentView();
    auto& o = owner.outlets();
    auto add = [&](const auto& view) {
        content->addSubview(view);
        return view;
    };
    o.titleLabel = add(qv_listLabel({ 20, 205, 440, 24 }));
    o.infoLabel = add(qv_listLabel({ 20, 165, 440, 36 }));
    o.keepDesktopCheckBox = add(checkBox({ 20, 125, 200, 20 }, "keepDesktopCheckBox"));
    o.modifedDesktopLabel = add(qv_listLabel({ 40, 105, 240, 18 }));
    auto desktopMarker = add(ui::Button::create({ 300, 105, 140, 18 }));
    desktopMarker->setAccessibilityIdentifier("latestVersionDesktopButton");
    o.latestVersionDesktopButton = desktopMarker;
    o.keepOnlineCheckBox = add(checkBox({ 20, 75, 200, 20 }, "keepOnlineCheckBox"));
    o.modifiedOnlineLabel = add(qv_listLabel({ 40, 55, 240, 18 }));
    auto onlineMarker = add(ui::Button::create({ 300, 55, 140, 18 }));
    onlineMarker->setAccessibilityIdentifier("latestVersionOnlineButton");
    o.latestVersionOnlineButton = onlineMarker;
    auto cancel = add(ui::Button::create({ 260, 12, 96, 28 }));
    cancel->setAccessibilityIdentifier("cancelButton");
    o.cancelButton = cancel;
    auto keep = add(ui::Button::create({ 364, 12, 96, 28 }));
    keep->setAccessibilityIdentifier("keepButton");
    o.keepButton = keep;
    return { nullptr, window, {} };
}

// Ties `kInterfaceName` to the builder above. The constructor gives its base class just that name,
// so this has to run before the window is loaded; `call_once` keeps later controllers from adding
// the builder again.
void registerConflictWindow()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<QVConflictWindowController>(QVConflictWindowController::kInterfaceName, buildConflictWindow);
    });
}

// One slot for the whole process, shared by all alert controllers. It owns the controller of the
// sheet on screen and is empty once that sheet has ended.
std::shared_ptr<QVConflictWindowController>& conflictSlot()
{
    static std::shared_ptr<QVConflictWindowController> slot;
    return slot;
}

} // namespace

QVConflictWindowController::QVConflictWindowController(const KevraPtr& kevra, const std::optional<QVRemoteKevraMeta>& remoteKevraMeta,
    std::shared_ptr<QVRelativeTimeFormatter> timeFormatter)
    : WindowController(std::string(kInterfaceName))
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(remoteKevraMeta, "aRemoteKevraMeta");
    KEVRA_ASSERT(timeFormatter, "aTimeFormatter");
    // A copy, so that later changes to the caller's kevra don't alter the title and dates the
    // sheet shows.
    m_kevra = kevra->copy();
    // `windowDidLoad` dereferences this optional without testing it, which is why an empty one is
    // refused above.
    m_remoteKevraMeta = remoteKevraMeta;
    m_timeFormatter = std::move(timeFormatter);
    registerConflictWindow();
}

// Maps the two boxes to the number given to the resolving command: both ticked gives 0, desktop
// alone 2, online alone 1. Neither also gives 1, but the Keep command is gated by `m_anyTicked`,
// which is false then.
unsigned QVConflictWindowController::strategyFor(bool keepDesktop, bool keepOnline)
{
    if (keepDesktop && keepOnline)
        return 0;
    return keepDesktop ? 2 : 1;
}

std::string QVConflictWindowController::modifiedLabelTextWithKevra(const QVKevra& kevra) const
{
    auto descriptor = kevra.descriptor();
    // A missing descriptor is treated like a missing date, and if the formatter has no text for it
    // the label is filled in with an empty string.
    auto when = m_timeFormatter->stringFromDate(descriptor ? descriptor->lastModifyDate() : std::nullopt);
    return qv_formatString(qv_listLocalized("listView.resolveConflictDialog.modifiedLabel(WHEN:%@)"), when.value_or(""));
}

// The question wraps, and the sheet grows upwards until it holds all of it: a long title
// would otherwise cut it short of its end.
void QVConflictWindowController::fitInfoLabel(ui::TextField& info)
{
    info.cell()->setWraps(true);
    info.cell()->setUsesSingleLineMode(false);
    info.setLineBreakMode(ui::LineBreakMode::WordWrapping);
    const ui::Rect frame = info.frame();
    // Measures the text at the label's present width with a height limit far above any real
    // message, then rounds up so that a fraction of a point can't clip the last line.
    const double needed = std::ceil(info.cell()->cellSizeForBounds({ 0, 0, frame.width(), 10000 }).height);
    const double grow = needed - frame.height();
    auto sheet = window();
    // The sheet never shrinks: a message that fits its 36 points leaves all frames as built.
    if (grow <= 0 || !sheet)
        return;
    auto content = sheet->contentView();
    // With a needed height of 60, for example, `grow` is 24: the content goes from 250 to 274
    // high, the message keeps its bottom at 165 and now ends at 225, and the title moves from 205
    // to 229, still clear of it. The boxes and buttons below need no move because heights count
    // from the bottom.
    sheet->setContentSize({ content->frame().width(), content->frame().height() + grow });
    info.setFrame({ frame.origin.x, frame.origin.y, frame.width(), needed });
    if (auto title = m_outlets.titleLabel.lock())
        title->setFrameOrigin({ title->frame().origin.x, title->frame().origin.y + grow });
}

// Fills in the texts, picks the marker to show, then wires up the buttons and boxes. The order
// matters in two places: the message is set before it is measured, and the commands are bound
// before the first `updateFromBoxes`.
void QVConflictWindowController::windowDidLoad()
{
    WindowController::windowDidLoad();
    auto& o = m_outlets;
    auto desktop = o.keepDesktopCheckBox.lock(), online = o.keepOnlineCheckBox.lock(), keep = o.keepButton.lock(),
         cancel = o.cancelButton.lock();
    auto descriptor = m_kevra->descriptor();

    o.titleLabel.lock()->setStringValue(qv_listLocalized("listView.resolveConflictDialog.title"));
    auto info = o.infoLabel.lock();
    info->setStringValue(
        qv_formatString(qv_listLocalized("listView.resolveConflictDialog.message(KEVRA_TITLE:@)"), descriptor ? descriptor->title().value_or("") : ""));
    fitInfoLabel(*info);
    desktop->setTitle(qv_listLocalized("listView.resolveConflictDialog.keepDesktopButton.title"));
    desktop->sizeToFit();
    online->setTitle(qv_listLocalized("listView.resolveConflictDialog.keepOnlineButton.title"));
    online->sizeToFit();
    o.modifedDesktopLabel.lock()->setStringValue(modifiedLabelTextWithKevra(*m_kevra));
    o.modifiedOnlineLabel.lock()->setStringValue(qv_formatString(qv_listLocalized("listView.resolveConflictDialog.modifiedLabel(WHEN:%@)"),
        m_timeFormatter->stringFromDate(m_remoteKevraMeta->lastModifyDate()).value_or("")));
    auto desktopMarker = o.latestVersionDesktopButton.lock(), onlineMarker = o.latestVersionOnlineButton.lock();
    desktopMarker->setTitle(qv_listLocalized("listView.resolveConflictDialog.latestVersion"));
    onlineMarker->setTitle(qv_listLocalized("listView.resolveConflictDialog.latestVersion"));
    keep->setTitle(qv_listLocalized("listView.resolveConflictDialog.keepButton.title"));
    cancel->setTitle(qv_listLocalized("listView.resolveConflictDialog.cancelButton.title"));

    // Both boxes start unticked, so the user has to make a choice before Keep can be used.
    setQv_checked(*desktop, false);
    setQv_checked(*online, false);
    keep->setEnabled(false);
    keep->setKeyEquivalent(ui::KeyCharacters::Return);

    // Only a strictly later local change marks the desktop copy as the latest.
    double local = descriptor && descriptor->lastModifyDate() ? descriptor->lastModifyDate()->timeIntervalSinceReferenceDate() : 0;
    // A missing date counts as 0 on either side. With both missing, or with equal dates, `local >
    // remote` is false and the online copy gets the marker, so exactly one of the two markers is
    // visible.
    double remote = m_remoteKevraMeta->lastModifyDate() ? m_remoteKevraMeta->lastModifyDate()->timeIntervalSinceReferenceDate() : 0;
    desktopMarker->setHidden(!(local > remote));
    onlineMarker->setHidden(local > remote);

    // The commands and observations below are stored in this controller, so capturing it strongly
    // in their callbacks would form a cycle and it would never be freed.
    std::weak_ptr<QVConflictWindowController> weak = sharedAs<QVConflictWindowController>();
    m_cancelCommand = QVControlCommand::create([weak](const Unit&) {
        // -1 lies outside the strategies 0 to 2, so the sheet's completion can tell a cancel from
        // a choice.
        if (auto self = weak.lock())
            self->closeSheetWithReturnCode(-1);
        return Signal<Unit>::empty();
    });
    // The strategy is read when the button is pressed, not when the command is made, so it
    // reflects the latest state of the boxes.
    m_keepCommand = QVControlCommand::create(m_anyTicked->signal(), [weak](const Unit&) {
        if (auto self = weak.lock())
            self->closeSheetWithReturnCode(self->m_strategy);
        return Signal<Unit>::empty();
    });
    m_bindings.add(qv_bindCommand(*cancel, m_cancelCommand));
    m_bindings.add(qv_bindCommand(*keep, m_keepCommand));
    // Either box changing recomputes the strategy from both, since the result depends on the pair.
    for (const auto& box : { desktop, online })
        m_observations.push_back(box->observe("state", [weak](const std::string&) {
            if (auto self = weak.lock())
                self->updateFromBoxes();
        }));
    // Brings the strategy and `m_anyTicked` in line with the unticked boxes: 1 and false.
    updateFromBoxes();
}

// The strategy is stored before `m_anyTicked` is sent, so whoever reacts to the signal already
// finds the matching value.
void QVConflictWindowController::updateFromBoxes()
{
    bool desktop = qv_checked(*m_outlets.keepDesktopCheckBox.lock()), online = qv_checked(*m_outlets.keepOnlineCheckBox.lock());
    m_strategy = strategyFor(desktop, online);
    m_anyTicked->sendNext(desktop || online);
}

// Ends the sheet through its parent, which hands the code to the completion given to `beginSheet`.
// Without a window or a parent it does nothing.
void QVConflictWindowController::closeSheetWithReturnCode(long returnCode)
{
    auto sheet = window();
    if (auto parent = sheet ? sheet->sheetParent() : nullptr)
        parent->endSheet(sheet, returnCode);
}

QVListAlertController::QVListAlertController(const std::shared_ptr<ui::View>& view, std::shared_ptr<RemoveCommand> removeKevraCommand,
    std::shared_ptr<ResolveConflictCommand> resolveConflictCommand, std::shared_ptr<QVRelativeTimeFormatter> timeFormatter,
    std::shared_ptr<QVURLOpenerProtocol> urlOpener)
    : QVHookable("QVListAlertController",
          { "willShowConflictResolutionDialogForKevra:", "didCancelConflictResolutionForKevra:", "didInvokeConflictResolutionForKevra:withStrategy:" })
{
    KEVRA_ASSERT(view, "aView");
    KEVRA_ASSERT(removeKevraCommand, "aRemoveKevraCommand");
    KEVRA_ASSERT(resolveConflictCommand, "aResolveConflictCommand");
    KEVRA_ASSERT(timeFormatter, "aRelativeTimeFormatter");
    KEVRA_ASSERT(urlOpener, "urlOpener");
    m_view = view;
    m_removeKevraCommand = std::move(removeKevraCommand);
    m_resolveConflictCommand = std::move(resolveConflictCommand);
    m_timeFormatter = std::move(timeFormatter);
    m_urlOpener = std::move(urlOpener);
    // The callbacks below capture a bare `this`. This weak token expires with the controller, and
    // it is tested after the hop to the main queue because the controller may be destroyed while
    // the block waits there.
    std::weak_ptr<bool> alive = m_alive;
    m_resolveErrors = m_resolveConflictCommand->errors().subscribe([this, alive](const platform::base::Error& error) {
        platform::dispatch::mainQueue()->async([this, alive, error] {
            if (alive.lock())
                showResolveConflictError(error);
        });
    });
    // Only the local half's failure is told here: a failed server half stays noted and is sent
    // again, and a refusal for good is told by the list itself.
    m_removeErrors = m_removeKevraCommand->errors().subscribe([this, alive](const platform::base::Error& error) {
        // The error carries the descriptor inside a `std::any`. A missing key, another kind of
        // value or another type held in it all give a null pointer here, and such an error shows
        // no alert.
        const auto* value = error.value(QVKevraManagerProtocol::kFailedLocalDeleteDescriptorKey);
        const auto* held = value ? std::get_if<std::any>(value) : nullptr;
        const auto* descriptor = held ? std::any_cast<QVKevraDescriptor>(held) : nullptr;
        if (!descriptor)
            return;
        // The title is copied out now, since `descriptor` points into the error, which need not
        // live until the block runs.
        platform::dispatch::mainQueue()->async([this, alive, title = descriptor->title().value_or("")] {
            if (alive.lock())
                showFailedLocalDeleteOfKevraTitled(title);
        });
    });
}

// Disposing stops further errors from arriving; blocks already queued are stopped by the expired
// `m_alive` token instead.
QVListAlertController::~QVListAlertController()
{
    m_resolveErrors.dispose();
    m_removeErrors.dispose();
}

void QVListAlertController::showFailedLocalDeleteOfKevraTitled(const std::string& title)
{
    // With no window to attach to, the failure goes unshown; it is not kept for later.
    auto parent = window();
    if (!parent)
        return;
    auto alert = ui::Alert::create();
    alert->setMessageText(qv_formatString(qv_listLocalized("listView.failedDeleteAlert.title"), title));
    alert->setInformativeText(qv_listLocalized("listView.failedDeleteAlert.message"));
    alert->addButtonWithTitle(qv_listLocalized("listView.refusedChangeAlert.okButton.title"))->setKeyEquivalent(ui::KeyCharacters::Escape);
    alert->setAlertStyle(ui::AlertStyle::Warning);
    qv_showForWindow(alert, parent, nullptr);
}

void QVListAlertController::showResolveConflictError(const platform::base::Error& error)
{
    auto parent = window();
    if (!parent)
        return;
    auto alert = ui::Alert::create();
    alert->setMessageText(qv_listLocalized("listView.resolveConflictDialog.title"));
    alert->setInformativeText(error.localizedDescription());
    alert->setAlertStyle(ui::AlertStyle::Warning);
    qv_showForWindow(alert, parent, nullptr);
}

// Null when the view is gone or sits in no window. The alerts then give up quietly, while the
// conflict dialog asserts.
std::shared_ptr<ui::Window> QVListAlertController::window() const
{
    auto v = view();
    return v ? v->window() : nullptr;
}

// Null while no conflict sheet is up.
std::shared_ptr<QVConflictWindowController> QVListAlertController::conflictWindowController() { return conflictSlot(); }

void QVListAlertController::showResolveConflictDialogForKevraAndRemoteKevraMeta(const KevraPtr& kevra, const std::optional<QVRemoteKevraMeta>& meta)
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(meta, "aKevraRemoteMeta");
    // Told before the sheet's controller is made, so hooks run while the slot does not yet hold
    // it.
    willShowConflictResolutionDialogForKevra(kevra);
    auto sheetController = std::make_shared<QVConflictWindowController>(kevra, meta, m_timeFormatter);
    // Without this the controller would die when the method returns, and the weak references in
    // its button callbacks would find nothing to close.
    conflictSlot() = sheetController;
    auto parent = window();
    KEVRA_ASSERT(parent, "self.window");
    // The slot keeps the controller; the completion must not, or it would outlive its sheet.
    std::weak_ptr<ResolveConflictCommand> weakCommand = m_resolveConflictCommand;
    std::weak_ptr<bool> alive = m_alive;
    parent->beginSheet(sheetController->window(), [this, alive, kevra, weakCommand](long returnCode) {
        // Emptied before the token is tested, so the sheet's controller is released even if this
        // alert controller has gone in the meantime. Nothing reached through `this` may be used
        // above that test.
        conflictSlot().reset();
        if (!alive.lock())
            return;
        if (returnCode == -1) {
            didCancelConflictResolutionForKevra(kevra);
            return;
        }
        // Runs before the command, so hooks hear the choice made and not its outcome.
        didInvokeConflictResolutionForKevraWithStrategy(kevra, returnCode);
        // The returned signal is not subscribed to here; a failure reaches the user through the
        // `errors()` subscription made in the constructor. After the -1 test, the code is one of 0
        // to 2, so the cast keeps its value.
        if (auto command = weakCommand.lock())
            command->execute({ kevra, static_cast<unsigned>(returnCode), std::nullopt });
    });
}

// Like the two methods below, it has no work of its own: opening the scope with the kevra as
// argument is what lets hooks take part, and the scope ends with the method.
void QVListAlertController::willShowConflictResolutionDialogForKevra(const KevraPtr& kevra)
{
    HookScope scope(hookPoint("willShowConflictResolutionDialogForKevra:"), { kevra });
}

void QVListAlertController::didCancelConflictResolutionForKevra(const KevraPtr& kevra)
{
    HookScope scope(hookPoint("didCancelConflictResolutionForKevra:"), { kevra });
}

void QVListAlertController::didInvokeConflictResolutionForKevraWithStrategy(const KevraPtr& kevra, long strategy)
{
    HookScope scope(hookPoint("didInvokeConflictResolutionForKevra:withStrategy:"), { kevra, strategy });
}
