/*
 * Reads, sets and watches a button's checked state, and restyles its title through the attributed
 * title.
 */
#include <app/foundation/ui/button_conveniences.h>

#include <app/foundation/ui/palette.h>

using namespace platform::ui;

bool qv_checked(const Button& button)
{
    // A state other than On counts as unchecked.
    return button.state() == CellState::On;
}

void setQv_checked(Button& button, bool checked)
{
    button.setState(checked ? CellState::On : CellState::Off);
}

ObservationToken qv_observeChecked(Button& button, std::function<void(bool checked)> callback)
{
    // The stored callback holds the button weakly, so observing doesn't keep it alive; once it is
    // gone a notification does nothing.
    std::weak_ptr<Button> weak = button.sharedAs<Button>();
    return button.observe("state", [weak, callback = std::move(callback)](const std::string&) {
        if (auto self = weak.lock())
            callback(qv_checked(*self));
    });
}

std::shared_ptr<Cell> qv_checkboxCell(const Button& button)
{
    return button.cell();
}

void qv_setTitleColor(Button& button, const Color& color)
{
    // Starts from the current attributed title, so its other attributes survive the new colour.
    auto title = button.attributedTitle();
    TextAttributes colour;
    colour.foregroundColor = color;
    title.addAttributes(colour, { 0, title.length() });
    button.setAttributedTitle(title);
}

void qv_setAlignment(Button& button, TextAlignment alignment)
{
    ParagraphStyle paragraph;
    paragraph.alignment = alignment;
    TextAttributes attributes;
    attributes.paragraphStyle = paragraph;
    attributes.font = button.cell()->font();
    attributes.foregroundColor = qv_textFieldPlaceholderTextColor();
    // Rebuilt from the plain title, so earlier attributes, including a colour from
    // qv_setTitleColor, give way to these three.
    button.setAttributedTitle(AttributedString(button.title(), attributes));
}
