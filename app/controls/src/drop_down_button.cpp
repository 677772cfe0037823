/*
 * An ellipsis button that changes its image on hover and shows a rounded background only while it
 * is enabled and hovered or pressed. calcBackgroundColor decides on the colour, and the cell fills
 * its bezel with whatever background colour it holds, or draws none.
 */
#include <app/controls/drop_down_button.h>

#include <app/foundation/ui/palette.h>

#include <platform/ui/bezier_path.h>

namespace ui = platform::ui;

QVDropDownButtonCell::QVDropDownButtonCell()
{
    setImagePosition(ui::CellImagePosition::ImageOnly);
    setImageScaling(ui::ImageScaling::None);
    setButtonType(ui::ButtonType::MomentaryChange);
    setBezelStyle(ui::BezelStyle::TexturedRounded);
    setImageDimsWhenDisabled(false);
}

void QVDropDownButtonCell::drawBezelWithFrame(const ui::Rect& frame, ui::View&)
{
    auto color = backgroundColor();
    if (!color)
        return;
    color->setFill();
    // The inset takes back the point that the button's constructor adds on each side.
    ui::BezierPath::roundedRect(frame.insetBy(1, 1), 3, 3).fill();
}

// A 20 by 20 frame becomes 22 by 22, one point more on each side.
QVDropDownButton::QVDropDownButton(ui::Rect frame) : QVButton(frame.insetBy(-1, -1)) {}

std::shared_ptr<QVDropDownButton> QVDropDownButton::create(ui::Rect frame)
{
    auto button = std::make_shared<QVDropDownButton>(frame);
    button->setTitle("");
    // Idle and disabled share one image, so only hovering changes the picture.
    button->setDefaultImage(ui::Image::named("ellipsis_disabled"));
    button->setDisabledImage(ui::Image::named("ellipsis_disabled"));
    button->setHoverImage(ui::Image::named("ellipsis"));
    button->updateTrackingAreas();
    return button;
}

std::shared_ptr<ui::Cell> QVDropDownButton::makeCell() const
{
    // Enabled, neither hovered nor pressed: no background yet.
    return std::make_shared<QVDropDownButtonCell>();
}

std::optional<ui::Color> QVDropDownButton::calcBackgroundColor() const
{
    if (isEnabled() && (isDown() || isHovered()))
        return qv_cardDropdownActivatedColor();
    return std::nullopt;
}

void QVDropDownButton::setIsDown(bool down)
{
    // The disabled look does not depend on it, so a disabled button keeps what it had.
    if (!isEnabled())
        return;
    QVButton::setIsDown(down);
}
