/*
 * Draws a flat button whose image, background and title colour follow its enabled, pressed and
 * hovered state. Event handlers and setters change the state, then call updateCellColor(), which
 * hands the chosen background to the cell, rebuilds the coloured title and asks for redisplay. The
 * cell paints that background as its bezel and lays out an image at the left or right of the title
 * by its own arithmetic, leaving other image positions to the platform.
 */
#include <app/controls/button.h>

#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>

namespace ui = platform::ui;

// --- cell

std::shared_ptr<QVButtonCell> QVButtonCell::cellWithCell(const std::shared_ptr<ui::Cell>& aCell)
{
    KEVRA_ASSERT(aCell, "aCell");
    auto cell = std::make_shared<QVButtonCell>();
    // Title, alignment, type, target and action are set in code after the button is made.
    cell->setBezelStyle(aCell->bezelStyle());
    cell->setFont(aCell->font());
    cell->setImage(aCell->image());
    cell->setImagePosition(aCell->imagePosition());
    cell->setImageScaling(aCell->imageScaling());
    return cell;
}

// True only with an image present, so callers that get true may use image() unchecked.
bool QVButtonCell::placesImageBesideTitle() const
{
    return image() && (imagePosition() == ui::CellImagePosition::ImageLeft || imagePosition() == ui::CellImagePosition::ImageRight);
}

ui::Rect QVButtonCell::imageRectForBounds(const ui::Rect& bounds) const
{
    if (!image())
        return {};
    if (!placesImageBesideTitle())
        return ui::ButtonCell::imageRectForBounds(bounds);
    ui::Size size = image()->size();
    // The margin centres the image width in the button's height, and 2 more points push the image
    // inwards. For bounds 100 × 30 and a 16 × 16 image the margin is 7: at the left, without an
    // offset, the image starts at x 9, at the right at 100 − 7 − 2 − 16 = 75, and y is 9 in both
    // cases.
    double margin = (bounds.height() - size.width) / 2;
    // The image height serves both sides.
    if (imagePosition() == ui::CellImagePosition::ImageLeft)
        return { margin + 2 + m_imageOffset.x, margin + 2 + m_imageOffset.y, size.height, size.height };
    return { bounds.width() - margin - 2 - size.width, margin + 2, size.height, size.height };
}

ui::Rect QVButtonCell::titleRectForBounds(const ui::Rect& bounds) const
{
    ui::Rect platformRect = ui::ButtonCell::titleRectForBounds(bounds);
    if (!placesImageBesideTitle())
        return platformRect;
    double margin = (bounds.height() - image()->size().width) / 2;
    // The strip kept for the image: its side plus a margin on each side. In the 100 × 30 example
    // that is 16 + 14 = 30, so the title is 100 − 30 − 7 = 63 wide, starting at x 30 beside a left
    // image (offset 0) or at x 7 beside a right one.
    double leading = imageRectForBounds(bounds).height() + 2 * margin;
    double x = imagePosition() == ui::CellImagePosition::ImageLeft ? leading + m_titleOffset.x : margin;
    return { x, platformRect.minY(), bounds.width() - leading - margin, platformRect.height() };
}

void QVButtonCell::drawBezelWithFrame(const ui::Rect& frame, ui::View&)
{
    // No colour means no bezel at all; calcBackgroundColor() returns none for a transparent
    // button.
    auto color = backgroundColor();
    if (!color)
        return;
    color->setFill();
    ui::BezierPath::roundedRect(frame, 3, 3).fill();
}

void QVButtonCell::drawImage(const ui::Image& image, const ui::Rect& frame, ui::View& controlView)
{
    ui::ButtonCell::drawImage(image, frame.offsetBy(0, -1), controlView);
}

ui::Rect QVButtonCell::drawTitle(const ui::AttributedString& title, const ui::Rect& frame, ui::View& controlView)
{
    // Disabled, the cell's own title carries the colour the button chose for that state.
    return ui::ButtonCell::drawTitle(isEnabled() ? title : attributedTitle(), frame, controlView);
}

void QVButtonCell::highlight(bool flag, const ui::Rect& frame, ui::View& controlView)
{
    // Calls the base Cell directly, passing over ButtonCell's own highlight.
    ui::Cell::highlight(flag, frame, controlView);
    // A pressed button shows its state colours, never the platform's highlight.
    if (flag && image() && ui::GraphicsContext::current())
        image()->drawInRect(frame, {}, ui::CompositingOperation::SourceOver, 1.0, true);
}

// --- button

QVButton::QVButton(ui::Rect frame)
    : QVHoverableButton(frame)
    , m_backgroundColor(qv_defaultButtonBackgroundColor())
    , m_textColor(qv_controlTextColor())
{
}

std::shared_ptr<ui::Cell> QVButton::makeCell() const
{
    auto cell = QVButtonCell::cellWithCell(ui::Button::makeCell());
    cell->setBackgroundColor(m_backgroundColor);
    return cell;
}

std::shared_ptr<ui::Image> QVButton::defaultImage() const
{
    // The first call that finds an image keeps it, so later setImage() calls for other states do
    // not change the answer. While there is no image, nothing is kept and the next call looks
    // again. The hover and disabled images work the same way.
    if (!m_defaultImage)
        m_defaultImage = image();
    return m_defaultImage;
}

std::shared_ptr<ui::Image> QVButton::hoverImage() const
{
    if (!m_hoverImage)
        m_hoverImage = image();
    return m_hoverImage;
}

std::shared_ptr<ui::Image> QVButton::disabledImage() const
{
    if (!m_disabledImage)
        m_disabledImage = image();
    return m_disabledImage;
}

void QVButton::setBackgroundColor(const std::optional<ui::Color>& color)
{
    m_backgroundColor = color;
    updateCellColor();
}

void QVButton::setTextColor(const ui::Color& color)
{
    m_textColor = color;
    setAttributedTitleWithStringColor(title(), color);
}

void QVButton::setTitle(const std::string& title)
{
    // The platform's title goes first, because updateTextColor() reads title() back to build the
    // coloured text.
    ui::Button::setTitle(title);
    setAttributedTitleWithStringColor(title, textColor());
    updateTextColor();
    setNeedsDisplay(true);
}

void QVButton::setAttributedTitleWithStringColor(const std::string& text, const ui::Color& color)
{
    ui::TextAttributes attributes;
    attributes.foregroundColor = color;
    ui::ParagraphStyle paragraph;
    // Alignment and font are copied into the text now; a later change to either shows in it only
    // after the title is rebuilt.
    paragraph.alignment = alignment();
    attributes.paragraphStyle = paragraph;
    attributes.font = cell()->font();
    attributes.shadow = ui::Shadow {};
    ui::Button::setAttributedTitle(ui::AttributedString(text, attributes));
}

void QVButton::updateCellColor()
{
    if (auto cell = std::dynamic_pointer_cast<ui::ButtonCell>(this->cell()))
        cell->setBackgroundColor(calcBackgroundColor());
    updateTextColor();
    setNeedsDisplay(true);
}

// Picks the background by the first state that applies: disabled, pressed, hovered, normal.
// Pressed comes before hovered because a button under the pointer is usually both. Without colours
// of their own, pressed and hovered both get the same darker shade of the normal colour.
std::optional<ui::Color> QVButton::calcBackgroundColor() const
{
    auto normal = backgroundColor();
    // Tested before any state, so a button without a normal background stays without one even if
    // hovered or disabled colours are set.
    if (isTransparent() || !normal || *normal == ui::Color::clear())
        return std::nullopt;
    if (!isEnabled())
        return disabledBackgroundColor().value_or(qv_defaultButtonDisabledBackgroundColor());
    if (m_isDown)
        return highlightedBackgroundColor() ? highlightedBackgroundColor() : qv_darkerColor(*normal);
    if (isHovered())
        return hoveredBackgroundColor() ? hoveredBackgroundColor() : qv_darkerColor(*normal);
    return normal;
}

void QVButton::updateTextColor()
{
    ui::Color color = textColor();
    // Here pressed is tested before disabled, unlike the background. A state without its own
    // colour falls through: a pressed, hovered button with only a hovered text colour uses that
    // one, and with none set it keeps textColor().
    if (m_isDown && highlightedTextColor())
        color = *highlightedTextColor();
    else if (isEnabled() && isHovered() && hoveredTextColor())
        color = *hoveredTextColor();
    else if (!isEnabled() && disabledTextColor())
        color = *disabledTextColor();
    setAttributedTitleWithStringColor(title(), color);
}

void QVButton::setEnabled(bool enabled)
{
    // The base comes first, since the colour choices below read isEnabled().
    ui::Button::setEnabled(enabled);
    if (enabled) {
        // The pointer may already be over the button when it is enabled; mouseEntered() records
        // hovering even while disabled.
        setImage(isHovered() ? hoverImage() : defaultImage());
    } else {
        // Through the setter, which a drop-down button ignores once disabled.
        setIsDown(false);
        setImage(disabledImage());
    }
    updateCellColor();
}

void QVButton::mouseDown(const ui::Event& event)
{
    // Pressed colours are set before the base class handles the event, so they are already in
    // place during that handling.
    setIsDown(true);
    updateCellColor();
    QVHoverableButton::mouseDown(event);
}

void QVButton::mouseUp(const ui::Event& event)
{
    // The base handles the release while the button still counts as pressed; only then is the
    // state cleared.
    QVHoverableButton::mouseUp(event);
    setIsDown(false);
    updateCellColor();
}

void QVButton::mouseEntered(const ui::Event&)
{
    setIsHovered(true);
    setImage(isEnabled() ? hoverImage() : disabledImage());
    updateCellColor();
}

void QVButton::mouseExited(const ui::Event&)
{
    setIsHovered(false);
    // Leaving the button also ends the pressed look, without waiting for the release.
    setIsDown(false);
    setImage(isEnabled() ? defaultImage() : disabledImage());
    updateCellColor();
}

void QVButton::reset()
{
    setIsHovered(false);
    setIsSelected(false);
    // Passing the current value changes no enabled state but picks the image and colours again, so
    // it must follow the clearing of the hover state.
    setEnabled(isEnabled());
}

void QVButton::sizeToFit()
{
    ui::Button::sizeToFit();
    // Adds 11 points to the fitted width, 60 becoming 71; intrinsicContentSize() adds the same
    // amount, so keep the two in step.
    setFrameSize({ frame().width() + 11, frame().height() });
}

ui::Size QVButton::intrinsicContentSize() const
{
    ui::Size size = ui::Button::intrinsicContentSize();
    return { size.width + 11, size.height };
}

std::string QVButton::FEX_accessibilityLabel() const
{
    // The button's own identifier wins, then the cell's; the visible title serves only when both
    // are empty.
    if (!accessibilityIdentifier().empty())
        return accessibilityIdentifier();
    if (!cell()->accessibilityIdentifier().empty())
        return cell()->accessibilityIdentifier();
    return title();
}
