/*
 * Centres a text field's text in both directions and draws it itself.
 */
#include <app/controls/centered_text_field_cell.h>

namespace ui = platform::ui;

// Only the origin moves; the size stays the platform's. Text 40 wide in bounds 100 wide starts 30
// in.
ui::Rect QVCenteredTextFieldCell::titleRectForBounds(const ui::Rect& bounds) const
{
    ui::Rect platformRect = ui::TextFieldCell::titleRectForBounds(bounds);
    ui::Size text = attributedStringValue().size();
    return { bounds.minX() + (bounds.width() - text.width) / 2, bounds.minY() + (bounds.height() - text.height) / 2, platformRect.width(),
        platformRect.height() };
}

void QVCenteredTextFieldCell::drawInteriorWithFrame(const ui::Rect& frame, ui::View& controlView)
{
    // Skipped during editing, so the static text is not painted under the text being typed.
    if (auto field = dynamic_cast<ui::TextField*>(&controlView); field && field->isBeingEdited())
        return;
    attributedStringValue().drawInRect(titleRectForBounds(frame));
}
