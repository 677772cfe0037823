/*
 * Text fields, plain and secure, with a white background and a rounded border in place of the
 * platform's bezel. Each field supplies its own cell through makeCell(); the cell insets the text
 * and wraps the platform's drawing in the border from QVTextFieldTrait. The field paints its whole
 * bounds white first, because the cell's drawing is clipped to the rounded shape.
 */
#include <app/controls/text_field.h>

#include <app/controls/text_field_trait.h>

#include <platform/ui/cursor.h>
#include <platform/ui/graphics_context.h>

namespace ui = platform::ui;

namespace {

// The settings of the platform's editable field; the rounded border takes the bezel's place.
template <typename CellType>
std::shared_ptr<CellType> styledCell()
{
    auto cell = std::make_shared<CellType>();
    cell->setEditable(true);
    cell->setBezeled(false);
    cell->setBordered(false);
    cell->setDrawsBackground(true);
    cell->setBackgroundColor(ui::Color::white());
    return cell;
}

void fillWhite(ui::GraphicsContext& context, const ui::Rect& bounds)
{
    // The corners outside the rounded border are white too.
    context.setFillColor(ui::Color::white());
    context.fillRect(bounds);
}

} // namespace

ui::Rect QVTextFieldCell::drawingRectForBounds(const ui::Rect& bounds) const
{
    // The inset comes first and the platform's own margins are then applied to the smaller
    // rectangle. Bounds of 100 by 30 at the origin go in as 94 by 24 at (3, 3).
    return ui::TextFieldCell::drawingRectForBounds(QVTextFieldTrait::drawingRectForBoundsWithInset(bounds));
}

void QVTextFieldCell::drawWithFrame(const ui::Rect& frame, ui::View& controlView)
{
    QVTextFieldTrait::drawRoundedBorder(frame, [&] { ui::TextFieldCell::drawWithFrame(frame, controlView); });
}

ui::Rect QVSecureTextFieldCell::drawingRectForBounds(const ui::Rect& bounds) const
{
    return ui::SecureTextFieldCell::drawingRectForBounds(QVTextFieldTrait::drawingRectForBoundsWithInset(bounds));
}

void QVSecureTextFieldCell::drawWithFrame(const ui::Rect& frame, ui::View& controlView)
{
    QVTextFieldTrait::drawRoundedBorder(frame, [&] { ui::SecureTextFieldCell::drawWithFrame(frame, controlView); });
}

QVTextField::QVTextField(ui::Rect frame) : QVSimpleTextField(frame) {}

std::shared_ptr<QVTextField> QVTextField::create(ui::Rect frame)
{
    auto field = std::make_shared<QVTextField>(frame);
    // Repeats the base class's create(), which would make a QVSimpleTextField; becoming the
    // delegate must again wait until a shared_ptr owns the field.
    field->becomeOwnDelegate();
    return field;
}

std::shared_ptr<ui::Cell> QVTextField::makeCell() const { return styledCell<QVTextFieldCell>(); }

void QVTextField::drawRect(ui::GraphicsContext& context, const ui::Rect& dirtyRect)
{
    // White goes down before the cell draws, or it would cover the text and border.
    fillWhite(context, bounds());
    QVSimpleTextField::drawRect(context, dirtyRect);
}

QVSecureTextField::QVSecureTextField(ui::Rect frame) : ui::SecureTextField(frame) {}

std::shared_ptr<ui::Cell> QVSecureTextField::makeCell() const { return styledCell<QVSecureTextFieldCell>(); }

void QVSecureTextField::drawRect(ui::GraphicsContext& context, const ui::Rect& dirtyRect)
{
    fillWhite(context, bounds());
    ui::SecureTextField::drawRect(context, dirtyRect);
}

// The secure field doesn't derive from QVSimpleTextField, so it sets the text cursor itself.
void QVSecureTextField::resetCursorRects() { addCursorRect(bounds(), ui::Cursor::IBeam()); }
