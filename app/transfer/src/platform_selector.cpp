/*
 * Builds the two interfaces used during a portable export, a platform sheet with two check boxes
 * and a progress panel, and runs the sheet. The builder functions create the views and fill the
 * owner's outlets, and windowDidLoad or create() then finishes them. In the sheet, the boxes are
 * folded into m_result, which decides whether the export button is enabled and becomes the code
 * the sheet ends with. That code goes to the parent window's sheet handler, and a real choice is
 * also stored in the defaults to preset the boxes next time. Registration has to happen before
 * either interface is built, so both creation paths do it first.
 */
#include <app/transfer/platform_selector.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/labels.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/image.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <mutex>

namespace ui = platform::ui;

namespace {

std::shared_ptr<ui::Button> button(const std::shared_ptr<ui::View>& parent, ui::Rect frame, ui::ButtonType type)
{
    auto made = ui::Button::create(frame);
    made->setButtonType(type);
    // A switch keeps its check box look; the rounded bezel is only for the push buttons.
    if (type != ui::ButtonType::Switch)
        made->setBezelStyle(ui::BezelStyle::Rounded);
    parent->addSubview(made);
    return made;
}

// Creates views and positions only. Titles, actions and key equivalents are set in windowDidLoad,
// which relies on the outlets filled here. The result carries a window and no view.
ui::BuildResult buildPlatformSelector(QVPlatformSelectorWindowController& owner)
{
    auto window = ui::Window::create({ 0, 0, 420, 170 }, ui::WindowStyleMask::Titled);
    auto content = std::make_shared<ui::View>(ui::Rect { 0, 0, 420, 170 });
    window->setContentView(content);
    auto& o = owner.outlets();
    o.titleLabel = qv_addLabel(content, { 20, 128, 380, 20 }, 13, true);
    o.exportToWindowsButton = button(content, { 20, 94, 20, 20 }, ui::ButtonType::Switch);
    o.exportToWindowsLabel = qv_addLabel(content, { 44, 94, 356, 18 }, 12);
    o.exportToMacButton = button(content, { 20, 66, 20, 20 }, ui::ButtonType::Switch);
    o.exportToMacLabel = qv_addLabel(content, { 44, 66, 356, 18 }, 12);
    o.cancelButton = button(content, { 210, 16, 90, 22 }, ui::ButtonType::MomentaryLight);
    o.saveButton = button(content, { 310, 16, 90, 22 }, ui::ButtonType::MomentaryLight);
    return { nullptr, window, {} };
}

// Returns a view and no window, because the owner is itself the panel. The same view goes into the
// outlets, and create() checks that the two match.
ui::BuildResult buildProgressPanel(QVExportProgressPanel& owner)
{
    auto view = std::make_shared<ui::View>(ui::Rect { 0, 0, 360, 90 });
    auto& o = owner.outlets();
    o.view = view;
    o.statusLabel = qv_addLabel(view, { 20, 54, 320, 18 }, 12);
    o.progressIndicator = ui::ProgressIndicator::create({ 20, 24, 290, 20 });
    o.progressIndicator->setStyle(ui::ProgressIndicatorStyle::Bar);
    o.progressIndicator->setIndeterminate(false);
    view->addSubview(o.progressIndicator);
    o.cancelButton = ui::Button::create({ 318, 22, 24, 24 });
    o.cancelButton->setBordered(false);
    view->addSubview(o.cancelButton);
    return { view, nullptr, {} };
}

std::string text(const std::string& key) { return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, ""); }

} // namespace

void QVRegisterPlatformSelectorInterfaces()
{
    // The selector's constructor and the panel's create() both call this on every use; the flag
    // makes the builders go in a single time, even with concurrent callers.
    static std::once_flag once;
    std::call_once(once, [] {
        auto& builders = ui::InterfaceBuilders::shared();
        builders.addFor<QVPlatformSelectorWindowController>(QVPlatformSelectorWindowController::kInterfaceName, buildPlatformSelector);
        builders.addFor<QVExportProgressPanel>(QVExportProgressPanel::kInterfaceName, buildProgressPanel);
    });
}

// --- QVPlatformSelectorWindowController

QVPlatformSelectorWindowController::QVPlatformSelectorWindowController(const QVKevra& kevra,
    std::shared_ptr<platform::foundation::UserDefaults> defaults)
    : ui::WindowController(kInterfaceName)
    , m_kevra(kevra.copy())
    , m_defaults(std::move(defaults))
{
    // Tests the member, since the parameter has already been moved from. windowDidLoad and
    // closeSheetWithReturnCode dereference the defaults without a check.
    KEVRA_ASSERT(m_defaults != nullptr, "defaults");
    // The base class was given just the interface name, so the builder has to be known before the
    // window is loaded.
    QVRegisterPlatformSelectorInterfaces();
}

// Reads the stored choice and accepts it only if it is one of the three real ones. Any other
// number, including a stored None, becomes Mac, so the sheet opens with at least one box checked.
QVPlatformSelectorResult QVPlatformSelectorWindowController::lastChoice(const platform::foundation::UserDefaults& defaults)
{
    auto stored = defaults.integerForKey(kQVLastPlatformChoiceKey);
    if (stored == QVPlatformSelectorResultWindows || stored == QVPlatformSelectorResultMac || stored == QVPlatformSelectorResultBoth)
        return static_cast<QVPlatformSelectorResult>(stored);
    return QVPlatformSelectorResultMac;
}

void QVPlatformSelectorWindowController::windowDidLoad()
{
    ui::WindowController::windowDidLoad();
    auto& o = m_outlets;
    auto descriptor = m_kevra->descriptor();
    // A kevra without a descriptor or title gives a heading formatted with an empty name.
    o.titleLabel->setStringValue(
        qv_formatString(text("platformSelectorDialog.title(KEVRA_TITLE:@)"), descriptor ? descriptor->title().value_or("") : std::string()));
    o.cancelButton->setTitle(text("platformSelectorDialog.cancelButton.title"));
    o.saveButton->setTitle(text("platformSelectorDialog.exportButton.title"));
    o.exportToWindowsLabel->setStringValue(text("platformSelectorDialog.exportToWindowsLabel.title"));
    o.exportToMacLabel->setStringValue(text("platformSelectorDialog.exportToMacLabel.title"));
    o.cancelButton->setKeyEquivalent("\x1b");
    o.saveButton->setKeyEquivalent("\r");

    // The handlers are stored in controls that the controller's outlets hold, so a strong capture
    // would form a cycle and keep the controller alive. shared_from_this also means the window may
    // load only once a shared_ptr owns the controller.
    std::weak_ptr<QVPlatformSelectorWindowController> weak = std::static_pointer_cast<QVPlatformSelectorWindowController>(shared_from_this());
    o.cancelButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        if (auto self = weak.lock())
            self->closeSheetWithReturnCode(QVPlatformSelectorResultNone);
    });
    // Either box triggers a recomputation from both, so the handler ignores the new value it is
    // passed.
    for (const auto& box : { o.exportToWindowsButton, o.exportToMacButton })
        m_observations.push_back(qv_observeChecked(*box, [weak](bool) {
            if (auto self = weak.lock())
                self->updateResult();
        }));
    o.saveButton->setOnAction([weak](const std::shared_ptr<ui::Control>&) {
        // Return reaches a disabled button too: nothing chosen, nothing ends.
        if (auto self = weak.lock(); self && self->m_result != QVPlatformSelectorResultNone)
            self->closeSheetWithReturnCode(self->m_result);
    });
    o.saveButton->setTitle(text("platformSelectorDialog.exportButton.title"));
    adjustSaveButtonFrame();

    auto choice = lastChoice(*m_defaults);
    // Each box is tested against the other platform's value so that Both checks the two of them.
    // With Windows stored, this line gives true and the next gives false.
    setQv_checked(*o.exportToWindowsButton, choice != QVPlatformSelectorResultMac);
    setQv_checked(*o.exportToMacButton, choice != QVPlatformSelectorResultWindows);
    // Brings m_result and the export button in line with the restored boxes without depending on
    // the observers having fired.
    updateResult();
    // Once more after the window's first layout.
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock())
            self->adjustSaveButtonFrame();
    });
}

void QVPlatformSelectorWindowController::updateResult()
{
    auto& o = m_outlets;
    // Each box contributes its own bit: both give the Both value, neither gives None. The cast
    // below holds only while Both equals the two platform values ORed together and None is 0.
    unsigned result = (qv_checked(*o.exportToWindowsButton) ? QVPlatformSelectorResultWindows : 0u)
        | (qv_checked(*o.exportToMacButton) ? QVPlatformSelectorResultMac : 0u);
    m_result = static_cast<QVPlatformSelectorResult>(result);
    o.saveButton->setEnabled(m_result != QVPlatformSelectorResultNone);
}

void QVPlatformSelectorWindowController::closeSheetWithReturnCode(long code)
{
    // Cancelling passes 0 and leaves the remembered choice as it was.
    if (code != 0) {
        m_defaults->setObjectForKey(static_cast<std::int64_t>(code), kQVLastPlatformChoiceKey);
        (void)m_defaults->synchronize();
    }
    auto sheet = window();
    // Hands the code to the completion handler given to beginSheet. Without a sheet parent there
    // is nothing to end.
    if (auto parent = sheet->sheetParent())
        parent->endSheet(sheet, code);
}

// The button is built at x 310 with width 90, so its right edge stays at 400 and a longer
// localized title widens it to the left, not past the 420-wide content.
void QVPlatformSelectorWindowController::adjustSaveButtonFrame() { qv_sizeToFitKeepingRightEdge(*m_outlets.saveButton); }

// --- QVExportProgressPanel

std::shared_ptr<QVExportProgressPanel> QVExportProgressPanel::create()
{
    QVRegisterPlatformSelectorInterfaces();
    auto panel = std::make_shared<QVExportProgressPanel>();
    auto built = ui::InterfaceBuilders::shared().build(kInterfaceName, panel);
    // Confirms that the builder returned a view and wrote it to this panel's outlets, which the
    // next lines dereference.
    KEVRA_ASSERT(built.view != nullptr && panel->m_outlets.view == built.view, "the export progress panel's interface");
    panel->setContentView(panel->m_outlets.view);
    panel->m_outlets.cancelButton->setImage(ui::Image::named("stop_progress"));
    return panel;
}

QVExportProgressPanel::QVExportProgressPanel() : ui::Panel({ 0, 0, 360, 90 }, ui::WindowStyleMask::Titled) { }
