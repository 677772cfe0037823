/*
 * Draws a white, rounded button whose look is split between a cell and the control that owns it.
 * The cell paints the bezel and image: filled with a tinted image when isActive() holds, outlined
 * with the plain image otherwise. The control supplies the text and background colours, and passes
 * hover, press and selection first to its base class and then to the cell.
 */
#include <app/controls/card_button.h>

#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/image_effects.h>
#include <app/foundation/ui/palette.h>

#include <platform/ui/bezier_path.h>

namespace ui = platform::ui;

QVCardButtonCell::QVCardButtonCell()
{
    setImagePosition(ui::CellImagePosition::ImageLeft);
    setImageScaling(ui::ImageScaling::None);
    setButtonType(ui::ButtonType::MomentaryChange);
    setBezelStyle(ui::BezelStyle::TexturedRounded);
    setFont(qv_uiFontOfSize(13));
}

// The path sits one point inside the frame, so the one-point stroke, which spreads half a point to
// each side of it, is not cut off at the edge.
void QVCardButtonCell::drawBezelWithFrame(const ui::Rect& frame, ui::View&)
{
    auto path = ui::BezierPath::roundedRect(frame.insetBy(1, 1), 3, 3);
    ui::Color::white().set();
    if (isActive()) {
        path.fill();
    } else {
        path.setLineWidth(1);
        path.stroke();
    }
}

void QVCardButtonCell::drawImage(const ui::Image& image, const ui::Rect& frame, ui::View& controlView)
{
    // Tinted on the first draw that finds no copy, then reused by later draws.
    if (!m_tintedImage)
        m_tintedImage = qv_imageTintedWithColor(image, qv_controlTextColor());
    // If tinting gave no image, the active state falls back to the plain one.
    if (isActive() && m_tintedImage)
        ui::ButtonCell::drawImage(*m_tintedImage, frame, controlView);
    else
        ui::ButtonCell::drawImage(image, frame, controlView);
}

// The frame grows by one point on each side, so 100 by 30 becomes 102 by 32, which makes up for
// the inset of the bezel path.
QVCardButton::QVCardButton(ui::Rect frame) : QVButton(frame.insetBy(-1, -1)) {}

std::shared_ptr<ui::Cell> QVCardButton::makeCell() const
{
    auto cell = std::make_shared<QVCardButtonCell>();
    cell->setBackgroundColor(QVButton::backgroundColor());
    return cell;
}

// Null when there is no cell or it has another type, so callers test the result before use.
std::shared_ptr<QVCardButtonCell> QVCardButton::cardCell() const { return std::dynamic_pointer_cast<QVCardButtonCell>(cell()); }

ui::Color QVCardButton::textColor() const { return ui::Color::white(); }
std::optional<ui::Color> QVCardButton::hoveredTextColor() const { return qv_controlTextColor(); }
std::optional<ui::Color> QVCardButton::highlightedTextColor() const { return hoveredTextColor(); }
std::optional<ui::Color> QVCardButton::hoveredBackgroundColor() const { return ui::Color::white(); }
std::optional<ui::Color> QVCardButton::highlightedBackgroundColor() const { return hoveredBackgroundColor(); }

void QVCardButton::setIsHovered(bool hovered)
{
    QVButton::setIsHovered(hovered);
    if (auto cell = cardCell())
        cell->setIsHovered(hovered);
    updateCellColor();
}

void QVCardButton::setIsDown(bool down)
{
    QVButton::setIsDown(down);
    if (auto cell = cardCell())
        cell->setIsDown(down);
    updateCellColor();
}

void QVCardButton::setIsSelected(bool selected)
{
    QVButton::setIsSelected(selected);
    if (auto cell = cardCell())
        cell->setIsSelected(selected);
}

void QVCardButton::setEnabled(bool enabled)
{
    QVButton::setEnabled(enabled);
    // On enabling, the image follows the current hover state; without a default image it is left
    // alone.
    if (enabled && defaultImage())
        setImage(isHovered() ? hoverImage() : defaultImage());
    updateCellColor();
}
