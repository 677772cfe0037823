/*
 * Adds static text fields to a view, and fits a button to its content while its right edge stays
 * put.
 */
#include <app/foundation/ui/labels.h>

#include <platform/ui/font.h>

namespace ui = platform::ui;

std::shared_ptr<ui::TextField> qv_addLabel(const std::shared_ptr<ui::View>& parent, ui::Rect frame, double size, bool bold)
{
    auto field = ui::TextField::create(frame);
    field->setBezeled(false);
    field->setDrawsBackground(false);
    field->setEditable(false);
    field->setSelectable(false);
    field->setFont(bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size));
    parent->addSubview(field);
    return field;
}

double qv_sizeToFitKeepingRightEdge(ui::Button& button)
{
    auto before = button.frame();
    button.sizeToFit();
    auto fitted = button.frame();
    // With a right edge at 200 and a fitted width of 100, the origin moves to 100; if the width
    // was 80 before, the call returns 20. A shrinking button gives a negative result.
    button.setFrameOrigin({ before.maxX() - fitted.width(), before.origin.y });
    return fitted.width() - before.width();
}
