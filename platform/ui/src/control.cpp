/*
 * A view that leaves its value, look and drawing to a cell and turns mouse clicks into actions.
 * Setters pass the value to the cell, then ask for a redraw, and for a new intrinsic size where
 * text or font changed. The mouse handlers share m_tracking: a press starts it, drags move the
 * highlight, and a release inside the bounds goes through trackedClick() to sendAction().
 */
#include <platform/ui/control.h>

#include <platform/ui/application.h>

#include <cmath>
#include <cstdio>

namespace platform::ui {

Control::Control(Rect frame) : View(frame) {}
Control::~Control() = default;

std::shared_ptr<Cell> Control::makeCell() const { return std::make_shared<Cell>(); }

std::shared_ptr<Cell> Control::cell() const
{
    // The cell is made on first use. shared_from_this() needs the control to be owned by a
    // shared_ptr already, so a constructor must not reach this.
    if (!m_cell) {
        m_cell = makeCell();
        m_cell->setControlView(std::static_pointer_cast<View>(const_cast<Control*>(this)->shared_from_this()));
    }
    return m_cell;
}

void Control::setCell(const std::shared_ptr<Cell>& cell)
{
    // After a null cell is set, the next call to cell() makes a default one.
    m_cell = cell;
    if (m_cell)
        m_cell->setControlView(std::static_pointer_cast<View>(shared_from_this()));
    setNeedsDisplay(true);
}

void Control::setEnabled(bool enabled)
{
    // Returning early spares observers a change that did not happen. Otherwise the write has to
    // sit between the two notices, so observers can see the value before and after.
    if (enabled == cell()->isEnabled())
        return;
    willChangeValueForKey("enabled");
    cell()->setEnabled(enabled);
    setNeedsDisplay(true);
    didChangeValueForKey("enabled");
}

void Control::setHighlighted(bool highlighted)
{
    cell()->setHighlighted(highlighted);
    setNeedsDisplay(true);
}

bool Control::sendAction()
{
    return sendAction(m_action, target());
}

bool Control::sendAction(const std::string& action, const std::shared_ptr<Responder>& target)
{
    auto self = std::static_pointer_cast<Control>(shared_from_this());
    // The callback wins over the action, even one passed in by the caller, and counts as handled.
    if (m_callback) {
        // Calling a copy keeps the function alive if the callback replaces m_callback while it
        // runs; self does the same for the control.
        auto callback = m_callback;
        callback(self);
        return true;
    }
    if (action.empty())
        return false;
    return Application::shared()->sendAction(action, target, self);
}

void Control::performClick(const std::shared_ptr<Object>&)
{
    if (!isEnabled())
        return;
    sendAction();
}

void Control::setFont(const Font& font)
{
    cell()->setFont(font);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Control::setAlignment(TextAlignment alignment)
{
    cell()->setAlignment(alignment);
    setNeedsDisplay(true);
}

void Control::setLineBreakMode(LineBreakMode mode)
{
    cell()->setLineBreakMode(mode);
    setNeedsDisplay(true);
}

std::string Control::stringValue() const { return cell()->stringValue(); }

void Control::setStringValue(const std::string& value)
{
    willChangeValueForKey("stringValue");
    cell()->setStringValue(value);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
    didChangeValueForKey("stringValue");
}

AttributedString Control::attributedStringValue() const { return cell()->attributedStringValue(); }

void Control::setAttributedStringValue(const AttributedString& value)
{
    // Uses the same key as setStringValue(), so an observer of "stringValue" hears of both kinds
    // of text.
    willChangeValueForKey("stringValue");
    cell()->setAttributedStringValue(value);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
    didChangeValueForKey("stringValue");
}

double Control::doubleValue() const { return cell()->doubleValue(); }

void Control::setDoubleValue(double value)
{
    char buffer[64];
    // %g keeps six significant digits: 3.14159265 is stored as "3.14159" and 1234567 as
    // "1.23457e+06", and doubleValue() reads back that shortened text.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    setStringValue(buffer);
}

long Control::integerValue() const { return cell()->integerValue(); }
void Control::setIntegerValue(long value) { setStringValue(std::to_string(value)); }

void Control::setObjectValue(std::any value)
{
    willChangeValueForKey("objectValue");
    cell()->setObjectValue(std::move(value));
    setNeedsDisplay(true);
    didChangeValueForKey("objectValue");
}

// Controls that take the keyboard (text fields) say so themselves; clicks on the others do
// not move the focus away from the field being edited.
bool Control::acceptsFirstResponder() const { return false; }
bool Control::canBecomeKeyView() const { return acceptsFirstResponder() && !isHiddenOrHasHiddenAncestor(); }

void Control::sizeToFit()
{
    Size size = cell()->cellSize();
    // An image cell reports its image's size unrounded, so the rounding up is done here as well.
    setFrameSize({ std::ceil(size.width), std::ceil(size.height) });
}

Size Control::intrinsicContentSize() const
{
    Size size = cell()->cellSize();
    return { std::ceil(size.width), std::ceil(size.height) };
}

void Control::drawRect(GraphicsContext&, const Rect&)
{
    cell()->drawWithFrame(bounds(), *this);
}

void Control::mouseDown(const Event& event)
{
    if (!isEnabled())
        return;
    // Marks a press that began here while the control was enabled; drags and releases without it
    // are ignored.
    m_tracking = true;
    cell()->highlight(true, bounds(), *this);
    (void)event;
}

void Control::mouseDragged(const Event& event)
{
    if (!m_tracking)
        return;
    bool inside = bounds().contains(convertPointFromView(event.locationInWindow(), nullptr));
    // highlight() asks for a redraw each time, so it is called only when the pointer crosses the
    // edge.
    if (inside != cell()->isHighlighted())
        cell()->highlight(inside, bounds(), *this);
}

void Control::mouseUp(const Event& event)
{
    if (!m_tracking)
        return;
    // Tracking and highlight end before the action runs, so the action finds the control at rest.
    // Enabled is tested again because it may have changed during the press.
    m_tracking = false;
    cell()->highlight(false, bounds(), *this);
    if (isEnabled() && bounds().contains(convertPointFromView(event.locationInWindow(), nullptr)))
        trackedClick(event);
}

void Control::trackedClick(const Event&)
{
    sendAction();
}

} // namespace platform::ui
