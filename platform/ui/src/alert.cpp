/*
 * Builds an alert panel from texts, an optional icon column, an accessory view and a row of
 * buttons, and runs it as a modal window or as a sheet. The panel is made when first needed and
 * filled by layout(), which replaces the whole content view each time it runs. A click comes back
 * through buttonClicked(), which turns the button's index into a response code and ends the modal
 * session or the sheet. A table keyed by window lets alertForWindow() find the alert behind a
 * panel.
 */
#include <platform/ui/alert.h>

#include <platform/ui/application.h>
#include <platform/ui/attributed_string.h>
#include <platform/ui/button.h>
#include <platform/ui/image.h>
#include <platform/ui/panel.h>
#include <platform/ui/view.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace platform::ui {

namespace {

constexpr double Width = 420;
constexpr double Margin = 20;
constexpr double IconSize = 64;

// A text of the alert, drawn wrapped from its top.
class AlertLabel final : public View {
public:
    AlertLabel(Rect frame, AttributedString text) : View(frame), m_text(std::move(text)) {}
    bool isFlipped() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect&) override { m_text.drawInRect(context, bounds()); }
    std::string accessibilityLabel() const override { return m_text.string(); }

private:
    AttributedString m_text;
};

// Background of the alert. It is flipped, so layout() can stack the parts with y growing downwards
// from the top edge.
class AlertContent final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& dirty) override
    {
        context.setFillColor(Color::windowBackgroundColor());
        context.fillRect(dirty);
    }
};

// Never destroyed: an alert that outlives the static destructors still takes its entry out.
std::map<const Window*, std::weak_ptr<Alert>>& alertsByWindow()
{
    static auto* map = new std::map<const Window*, std::weak_ptr<Alert>>;
    return *map;
}

} // namespace

std::shared_ptr<Alert> Alert::create() { return std::make_shared<Alert>(); }

Alert::Alert() = default;

// The table is keyed by the window's address, so the entry is taken out while that address still
// names this panel.
Alert::~Alert()
{
    if (m_window) {
        alertsByWindow().erase(m_window.get());
        m_window->close();
    }
}

std::shared_ptr<Alert> Alert::alertForWindow(const std::shared_ptr<Window>& window)
{
    auto it = alertsByWindow().find(window.get());
    return it == alertsByWindow().end() ? nullptr : it->second.lock();
}

std::shared_ptr<Button> Alert::addButtonWithTitle(const std::string& title)
{
    auto button = std::make_shared<Button>(Rect { 0, 0, 82, 24 });
    button->setTitle(title);
    std::size_t index = m_buttons.size();
    // The alert owns the button, so the action holds the alert weakly; a strong reference would
    // form a cycle that keeps both alive.
    std::weak_ptr<Alert> weak = std::static_pointer_cast<Alert>(shared_from_this());
    button->setOnAction([weak, index](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock())
            self->buttonClicked(index);
    });
    // The index decides both the tag and the code that buttonClicked() reports: the third button
    // has index 2 and answers AlertFirstButton + 2.
    button->setTag(ModalResponse::AlertFirstButton + static_cast<long>(index));
    button->setIdentifier("alertButton" + std::to_string(index));
    if (index == 0)
        button->setKeyEquivalent(KeyCharacters::Return);
    m_buttons.push_back(button);
    m_needsLayout = true;
    return button;
}

std::shared_ptr<Panel> Alert::window()
{
    if (!m_window) {
        m_window = Panel::create({ 0, 0, Width, 120 }, WindowStyleMask::Titled);
        alertsByWindow()[m_window.get()] = std::static_pointer_cast<Alert>(shared_from_this());
    }
    if (m_needsLayout)
        layout();
    return m_window;
}

void Alert::layout()
{
    m_needsLayout = false;
    // layout() can also run before window() was asked for, so it makes and registers the panel
    // itself if there is none.
    if (!m_window) {
        m_window = Panel::create({ 0, 0, Width, 120 }, WindowStyleMask::Titled);
        alertsByWindow()[m_window.get()] = std::static_pointer_cast<Alert>(shared_from_this());
    }
    // Without a button no click could end the alert.
    if (m_buttons.empty())
        addButtonWithTitle("OK");
    auto content = std::make_shared<AlertContent>(Rect { 0, 0, Width, 120 });
    // With an icon the text starts at 20 + 64 + 16 = 100 and is 300 wide; without one it starts at
    // 20 and is 380 wide.
    double textX = Margin + (m_icon ? IconSize + 16 : 0);
    double textWidth = Width - textX - Margin;
    double y = Margin;
    if (m_icon) {
        auto iconView = std::make_shared<AlertLabel>(Rect { Margin, Margin, IconSize, IconSize }, AttributedString());
        content->addSubview(iconView);
    }
    TextAttributes message;
    message.font = Font::boldSystemFont(13);
    message.foregroundColor = Color::labelColor();
    AttributedString messageText(m_messageText, message);
    // The huge height leaves wrapping at textWidth as the only limit, and rounding up keeps the
    // last line from being cut.
    double h = std::ceil(messageText.boundingRect({ textWidth, 1e6 }).height());
    auto messageLabel = std::make_shared<AlertLabel>(Rect { textX, y, textWidth, h }, messageText);
    messageLabel->setIdentifier("alertMessage");
    content->addSubview(messageLabel);
    y += h + 8;
    if (!m_informativeText.empty()) {
        TextAttributes info;
        info.font = Font::systemFont(11);
        info.foregroundColor = Color::labelColor();
        AttributedString infoText(m_informativeText, info);
        double ih = std::ceil(infoText.boundingRect({ textWidth, 1e6 }).height());
        auto infoLabel = std::make_shared<AlertLabel>(Rect { textX, y, textWidth, ih }, infoText);
        infoLabel->setIdentifier("alertInformativeText");
        content->addSubview(infoLabel);
        y += ih + 8;
    }
    if (m_accessoryView) {
        m_accessoryView->setFrameOrigin({ textX, y });
        content->addSubview(m_accessoryView);
        y += m_accessoryView->frame().height() + 8;
    }
    // Keeps the buttons below the icon when the text is short: a message 16 high leaves y at 44,
    // which is raised to 92.
    if (m_icon)
        y = std::max(y, Margin + IconSize + 8);
    y += 8;
    // Buttons from the right edge leftwards, the first rightmost, as the platform places them.
    double x = Width - Margin;
    // Three buttons of the minimum width 82 land at x 318, 224 and 106; the third is set off by 24
    // more than the usual gap of 12.
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        auto& b = m_buttons[i];
        b->sizeToFit();
        double w = std::max(82.0, b->frame().width());
        if (i == 2)
            x -= 24;
        x -= w;
        b->setFrame({ x, y, w, 24 });
        content->addSubview(b);
        x -= 12;
    }
    y += 24 + Margin;
    content->setFrameSize({ Width, y });
    m_window->setContentSize({ Width, y });
    m_window->setContentView(content);
}

// m_modal tells the two ways of running apart: a modal alert stops the innermost modal session, a
// sheet is ended through its parent, if that still exists.
void Alert::buttonClicked(std::size_t index)
{
    long code = ModalResponse::AlertFirstButton + static_cast<long>(index);
    if (m_modal) {
        Application::shared()->stopModalWithCode(code);
        return;
    }
    if (auto parent = m_sheetParent.lock())
        parent->endSheet(m_window, code);
}

long Alert::runModal()
{
    auto panel = window();
    // Set only around the nested loop, so that clicks made during it stop the session.
    m_modal = true;
    long code = Application::shared()->runModalForWindow(panel);
    m_modal = false;
    return code;
}

void Alert::beginSheetModalForWindow(const std::shared_ptr<Window>& window, std::function<void(long)> completion)
{
    KEVRA_ASSERT(window != nullptr, "window");
    auto panel = this->window();
    m_sheetParent = window;
    auto self = std::static_pointer_cast<Alert>(shared_from_this());
    // The alert stays alive until its sheet ends.
    window->beginSheet(panel, [self, completion = std::move(completion)](long code) {
        // Cleared before the completion runs, so a completion that begins this alert again on
        // another window does not lose its new parent.
        self->m_sheetParent.reset();
        if (completion)
            completion(code);
    });
}

} // namespace platform::ui
