/*
 * Builds and drives two modal progress windows without interface files. The first is a controller
 * whose registered builder creates the views and fills the outlets, after which the texts, the
 * button and the height are recomputed from one data value whenever it changes. The second is a
 * panel that lays itself out once, in a build step that must follow construction, and is then
 * updated through setters. Both reach their views through weak pointers, which are locked before
 * use, and both pass a button press to a callback.
 */
#include <app/editor/host/progress_sheets.h>

#include <app/controls/plain_views.h>
#include <app/foundation/ui/fonts.h>

#include <platform/base/assert.h>
#include <platform/ui/interface_builder.h>

#include <cmath>
#include <mutex>

namespace ui = platform::ui;

namespace {

// A text field with editing, selection, border and background switched off, so it looks and
// behaves like static text.
std::shared_ptr<ui::TextField> plainLabel(ui::Rect frame, const ui::Font& font)
{
    auto label = ui::TextField::create(frame);
    label->setEditable(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setSelectable(false);
    label->setFont(font);
    return label;
}

// Title and message on top, the bar under them, the button (when shown) under the bar; the
// window's height follows whichever of the two pins wins.
ui::BuildResult buildExpandableSheet(ExpandableModalProgressSheetController& owner)
{
    using C = ExpandableModalProgressSheetController;
    // These outlets are what updateUI later writes to, and it asserts that the labels, the button
    // and both pins are there.
    auto& o = owner.outlets();
    // Starts at the compact height, and updateUI enlarges the window when a button is shown.
    auto window = ui::Window::create({ 0, 0, C::kWidth, C::kCompactHeight }, ui::WindowStyleMask::DocModalWindow);
    auto content = std::make_shared<ui::View>(ui::Rect { 0, 0, C::kWidth, C::kCompactHeight });
    content->setAutoresizingMask(ui::AutoresizingMask::WidthSizable | ui::AutoresizingMask::HeightSizable);
    auto title = plainLabel({ 20, C::kCompactHeight - 34, C::kWidth - 40, 18 }, qv_boldUIFontOfSize(13));
    // The flexible margin is the one below the view, so title, message and bar keep their distance
    // from the top edge when the window grows.
    title->setAutoresizingMask(ui::AutoresizingMask::MinYMargin);
    title->setAccessibilityIdentifier("titleLabel");
    auto message = plainLabel({ 20, C::kCompactHeight - 54, C::kWidth - 40, 18 }, qv_uiFontOfSize(13));
    message->setAutoresizingMask(ui::AutoresizingMask::MinYMargin);
    message->setAccessibilityIdentifier("messageLabel");
    auto bar = ui::ProgressIndicator::create({ 20, C::kCompactHeight - 78, C::kWidth - 40, 12 });
    bar->setAutoresizingMask(ui::AutoresizingMask::MinYMargin);
    bar->setIndeterminate(true);
    // The right edge lies 20 points inside the window. The width stays at 120 whatever title is
    // set later.
    auto button = ui::Button::create({ C::kWidth - 20 - 120, 14, 120, 28 });
    button->setBezelStyle(ui::BezelStyle::Rounded);
    button->setAccessibilityIdentifier("dismissButton");
    // The button is reached from the controller's own window, so a strong capture would let the
    // controller keep itself alive.
    std::weak_ptr<ui::Object> weakOwner = owner.shared_from_this();
    button->setOnAction([weakOwner](const std::shared_ptr<ui::Control>&) {
        if (auto controller = std::dynamic_pointer_cast<C>(weakOwner.lock()))
            controller->dismiss();
    });
    for (const auto& view : std::vector<std::shared_ptr<ui::View>> { title, message, bar, button })
        content->addSubview(view);
    window->setContentView(content);
    o.titleLabel = title;
    o.messageLabel = message;
    o.progressIndicator = bar;
    o.dismissButton = button;
    // The pins carry priorities that updateUI sets and compares. Nothing in this builder ties them
    // to a view.
    o.progressIndicatorToBottomConstraint = std::make_shared<QVSheetLayoutPin>();
    o.progressIndicatorToDismissButtonConstraint = std::make_shared<QVSheetLayoutPin>();
    return { nullptr, window, {} };
}

} // namespace

// May be called repeatedly and from several threads: the builder is added once.
void QVRegisterProgressSheetInterfaces()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ui::InterfaceBuilders::shared().addFor<ExpandableModalProgressSheetController>(ExpandableModalProgressSheetController::kInterfaceName,
            buildExpandableSheet);
    });
}

// --- expandable sheet

ExpandableModalProgressSheetController::ExpandableModalProgressSheetController(ExpandableModalProgressSheetData data)
    : WindowController(std::string(kInterfaceName))
    , m_data(std::move(data))
{
}

// Before the window is loaded the data is just kept, and windowDidLoad shows it. Passing no data
// leaves the texts already on screen as they are.
void ExpandableModalProgressSheetController::setData(std::optional<ExpandableModalProgressSheetData> data)
{
    m_data = std::move(data);
    if (isWindowLoaded())
        updateUI();
}

void ExpandableModalProgressSheetController::windowDidLoad()
{
    WindowController::windowDidLoad();
    updateUI();
    if (auto bar = m_outlets.progressIndicator.lock())
        bar->startAnimation();
}

// The presence of a dismiss title decides the layout. With one, the button is shown, its pin gets
// kHigh and the bottom pin kLow, which gives the expanded height. Without one the priorities swap
// and the sheet is compact.
void ExpandableModalProgressSheetController::updateUI()
{
    if (!m_data)
        return;
    auto title = m_outlets.titleLabel.lock();
    auto message = m_outlets.messageLabel.lock();
    auto button = m_outlets.dismissButton.lock();
    KEVRA_ASSERT(title && message && button && m_outlets.progressIndicatorToBottomConstraint && m_outlets.progressIndicatorToDismissButtonConstraint,
        "the progress sheet's outlets are not connected");
    title->setStringValue(m_data->title);
    message->setStringValue(m_data->message);
    if (m_data->dismissButtonTitle) {
        button->setTitle(*m_data->dismissButtonTitle);
        button->setHidden(false);
        m_outlets.progressIndicatorToDismissButtonConstraint->setPriority(QVSheetLayoutPin::kHigh);
        m_outlets.progressIndicatorToBottomConstraint->setPriority(QVSheetLayoutPin::kLow);
    } else {
        button->setHidden(true);
        m_outlets.progressIndicatorToDismissButtonConstraint->setPriority(QVSheetLayoutPin::kLow);
        m_outlets.progressIndicatorToBottomConstraint->setPriority(QVSheetLayoutPin::kHigh);
    }
    // The height is read back from the pins, not from the title, so the two branches above must
    // always set both. Equal priorities would give the compact height.
    bool expanded = m_outlets.progressIndicatorToDismissButtonConstraint->priority() > m_outlets.progressIndicatorToBottomConstraint->priority();
    if (auto sheet = window())
        sheet->setContentSize({ kWidth, expanded ? kExpandedHeight : kCompactHeight });
}

void ExpandableModalProgressSheetController::dismiss()
{
    if (m_data && m_data->dismissAction) {
        // Runs a copy, because the action may call setData and so destroy the stored function
        // while it is still running. The sheet is not closed here, so that is left to the action.
        auto action = m_data->dismissAction;
        action();
    }
}

// --- self-built panel

std::shared_ptr<QVModalProgressSheet> QVModalProgressSheet::create(const std::string& message, bool isIndeterminate,
    std::optional<std::string> cancelButtonTitle, bool isTitleBold)
{
    // Construction and layout are separate steps because build calls shared_from_this, which needs
    // a shared_ptr that already owns the object. A sheet made without this method has no views
    // until build runs.
    auto sheet = std::make_shared<QVModalProgressSheet>(message, isIndeterminate, std::move(cancelButtonTitle), isTitleBold);
    sheet->build(isIndeterminate, isTitleBold);
    return sheet;
}

// The two unnamed flags are used by build, not here. The base class is initialised before the
// members, so the title is still intact when the height is chosen from it, and is moved from
// afterwards.
QVModalProgressSheet::QVModalProgressSheet(const std::string& message, bool, std::optional<std::string> cancelButtonTitle, bool)
    : Panel({ 0, 0, kWidth, cancelButtonTitle ? kHeightWithCancelButton : kHeight }, ui::WindowStyleMask::DocModalWindow)
    , m_message(message)
    , m_cancelButtonTitle(std::move(cancelButtonTitle))
{
}

// Stacks the views downwards, each placed from the frame of the one above. With a height of 150,
// the label sits at 110, the bar at 150 - 40 - 20 - 18 = 72 and the lower label at 72 - 6 - 20 =
// 46.
void QVModalProgressSheet::build(bool isIndeterminate, bool isTitleBold)
{
    const double width = kWidth;
    const double height = m_cancelButtonTitle ? kHeightWithCancelButton : kHeight;
    setHasShadow(true);
    setTitle("x");
    auto background = QVBackgroundView::create({ 0, 0, width, height });

    auto top = plainLabel({ 20, height - 40, width - 40, 20 }, isTitleBold ? qv_boldUIFontOfSize(13) : qv_uiFontOfSize(13));
    top->setStringValue(m_message);
    top->setAccessibilityIdentifier("statusLabel");
    background->addSubview(top);
    m_progressLabel = top;

    auto bar = ui::ProgressIndicator::create({ 20, std::floor(top->frame().minY() - 20 - 18), width - 40, 18 });
    bar->setIndeterminate(isIndeterminate);
    // With a maximum of 1, setProgress takes a fraction: 0.5 fills half the bar.
    bar->setMaxValue(1);
    bar->setStyle(ui::ProgressIndicatorStyle::Bar);
    bar->startAnimation();
    background->addSubview(bar);
    m_progressIndicator = bar;

    auto under = plainLabel({ 20, std::floor(bar->frame().minY() - 6 - 20), width - 40, 20 }, qv_uiFontOfSize(13));
    under->setAccessibilityIdentifier("progressMessageLabel");
    background->addSubview(under);
    m_progressMessageLabel = under;

    if (m_cancelButtonTitle) {
        auto button = ui::Button::create();
        button->setBezelStyle(ui::BezelStyle::Rounded);
        button->setTitle(*m_cancelButtonTitle);
        // This is the Escape character, so the Escape key presses the button.
        button->setKeyEquivalent("\x1b");
        button->setAccessibilityIdentifier("cancelButton");
        // A strong capture would make a cycle, since the sheet holds its content view, which holds
        // the button.
        std::weak_ptr<ui::Object> weakSelf = shared_from_this();
        button->setOnAction([weakSelf](const std::shared_ptr<ui::Control>&) {
            if (auto self = std::dynamic_pointer_cast<QVModalProgressSheet>(weakSelf.lock()))
                self->didPressCancel();
        });
        m_cancelButton = button;
        // Has to come after the title is set and both weak members are assigned: the method
        // measures the title and returns without doing anything if either view is missing.
        adjustCancelButtonFrame();
        background->addSubview(button);
    }
    setContentView(background);
}

// Lines the button's right edge up with the bar's and puts it m_padding below. A button that fits
// at 60 points becomes 80 wide and starts 80 left of the bar's right edge.
void QVModalProgressSheet::adjustCancelButtonFrame()
{
    auto button = m_cancelButton.lock();
    auto bar = m_progressIndicator.lock();
    if (!button || !bar)
        return;
    // Measuring afresh each time drops the 20 points added by the last call, so repeated title
    // changes do not widen the button step by step.
    button->sizeToFit();
    auto size = button->frame().size;
    size.width += 20;
    button->setFrame({ std::floor(bar->frame().maxX() - size.width), std::floor(bar->frame().minY() - m_padding - size.height), size.width,
        size.height });
}

void QVModalProgressSheet::setMessage(const std::string& message)
{
    m_message = message;
    if (auto label = m_progressLabel.lock())
        label->setStringValue(message);
}

void QVModalProgressSheet::setProgressMessage(const std::string& message)
{
    m_progressMessage = message;
    if (auto label = m_progressMessageLabel.lock())
        label->setStringValue(message);
}

// The button is placed again because its width follows the title. A sheet built without a button
// does not gain one here.
void QVModalProgressSheet::setCancelButtonTitle(const std::string& title)
{
    m_cancelButtonTitle = title;
    if (auto button = m_cancelButton.lock()) {
        button->setTitle(title);
        adjustCancelButtonFrame();
    }
}

// Reads the bar itself, as no separate copy is kept, and gives 0 when the bar is gone.
double QVModalProgressSheet::progress() const
{
    auto bar = m_progressIndicator.lock();
    return bar ? bar->doubleValue() : 0;
}

void QVModalProgressSheet::setProgress(double progress)
{
    if (auto bar = m_progressIndicator.lock())
        bar->setDoubleValue(progress);
}

bool QVModalProgressSheet::isIndeterminate() const
{
    auto bar = m_progressIndicator.lock();
    return bar && bar->isIndeterminate();
}

void QVModalProgressSheet::setIsIndeterminate(bool indeterminate)
{
    if (auto bar = m_progressIndicator.lock())
        bar->setIndeterminate(indeterminate);
}

void QVModalProgressSheet::didPressCancel()
{
    if (m_onSheetCancelled) {
        // The copy keeps the callback alive if it replaces the stored one or releases the sheet.
        // Closing the sheet is up to the callback.
        auto block = m_onSheetCancelled;
        block();
    }
}
