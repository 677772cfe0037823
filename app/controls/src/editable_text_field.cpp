/*
 * A text field edited in place, with an edit icon to the right of its text and a width that
 * follows the text. A click on the icon goes through handleMouseUp to becomeFirstResponder, which
 * saves the look and the text; textDidChange then resizes the field, and textDidEndEditing puts
 * the look back. Cancelling restores the saved text before the edit ends. create has to be used,
 * because setUp needs shared_from_this, which does not work inside a constructor.
 */
#include <app/controls/editable_text_field.h>

#include <platform/dispatch/queue.h>
#include <platform/ui/application.h>
#include <platform/ui/layer.h>
#include <platform/ui/text_view.h>
#include <platform/ui/tracking_area.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <cmath>

namespace ui = platform::ui;

QVEditableTextField::QVEditableTextField(ui::Rect frame) : ui::TextField(frame) {}

std::shared_ptr<QVEditableTextField> QVEditableTextField::create(ui::Rect frame)
{
    auto field = std::make_shared<QVEditableTextField>(frame);
    field->setUp();
    return field;
}

QVEditableTextField::~QVEditableTextField()
{
    // The application holds the monitor, so it would stay registered after the field is gone.
    if (m_eventMonitor)
        ui::Application::shared()->removeMonitor(m_eventMonitor);
}

void QVEditableTextField::setUp()
{
    // Scrolling is on only during an edit: becomeFirstResponder turns it on, and cancelling or
    // ending turns it off.
    cell()->setScrollable(false);
    // The icon lies outside the bounds.
    setWantsLayer(true);
    if (auto layer = this->layer())
        layer->setMasksToBounds(false);
    m_editIcon = ui::ImageView::create({ 0, 0, 14, 14 });
    adjustEditIcon(false);
    // setEditable skips the icon until it exists, so its first placement is made here from the
    // current state.
    if (isEditable())
        addSubview(m_editIcon);
    else
        m_editIcon->removeFromSuperview();
    adjustSize();
    std::weak_ptr<QVEditableTextField> weak = std::static_pointer_cast<QVEditableTextField>(shared_from_this());
    if (auto layer = this->layer()) {
        std::weak_ptr<ui::Layer> weakLayer = layer;
        // If clipping is turned on again later, the icon would be cut off. The reset waits for the
        // main queue, so the property is not changed inside its own notification, and it checks
        // the value again when it runs.
        m_masksObservation = layer->observe("masksToBounds", [weakLayer](const std::string&) {
            platform::dispatch::mainQueue()->async([weakLayer] {
                if (auto layer = weakLayer.lock(); layer && layer->masksToBounds())
                    layer->setMasksToBounds(false);
            });
        });
    }
    // The icon lies outside the bounds, where the field gets no clicks of its own, so mouse-ups
    // are watched for the whole application. Returning the event passes it on; returning nothing
    // consumes it.
    m_eventMonitor = ui::Application::shared()->addLocalMonitorForEvents(ui::EventMask::LeftMouseUp, [weak](const ui::Event& event) {
        auto field = weak.lock();
        if (!field)
            return std::optional<ui::Event>(event);
        return field->handleMouseUp(event);
    });
}

std::optional<ui::Event> QVEditableTextField::handleMouseUp(const ui::Event& event)
{
    // A click at the same place in another window is not ours.
    auto window = this->window();
    if (!window || event.window() != window)
        return event;
    // The icon's frame is in the field's coordinates, whether or not it is shown.
    ui::Point point = convertPointFromView(event.locationInWindow(), nullptr);
    if (!m_editIcon->frame().contains(point))
        return event;
    // During an edit a click on the icon is still consumed, but it does not start a second one.
    if (isEditable() && !m_isEditing) {
        // becomeFirstResponder has to save the look and the text before selectText opens the
        // editor.
        window->makeFirstResponder(std::static_pointer_cast<ui::Responder>(shared_from_this()));
        selectText();
    }
    return std::nullopt;
}

void QVEditableTextField::setEditable(bool editable)
{
    ui::TextField::setEditable(editable);
    // Can be called before setUp has made the icon.
    if (!m_editIcon)
        return;
    if (isEditable()) {
        if (!m_editIcon->superview())
            addSubview(m_editIcon);
    } else {
        m_editIcon->removeFromSuperview();
    }
}

void QVEditableTextField::setStringValue(const std::string& value)
{
    ui::TextField::setStringValue(value);
    adjustSize();
}

void QVEditableTextField::setAttributedStringValue(const ui::AttributedString& value)
{
    ui::TextField::setAttributedStringValue(value);
    adjustSize();
}

void QVEditableTextField::adjustEditIcon(bool hovered)
{
    if (!m_editIcon)
        return;
    // Without hovering, the icon shows only if m_alwaysShowEditIcon is set.
    m_editIcon->setHidden(!hovered && !m_alwaysShowEditIcon);
    if (hovered)
        m_editIcon->setImage(m_hoveredEditImage ? m_hoveredEditImage : ui::Image::named("edit_active"));
    else
        m_editIcon->setImage(m_editImage ? m_editImage : ui::Image::named("edit_inactive"));
}

// Fits the width to the text, plus 5 if a background is drawn, capped by m_maxWidth if that is
// above 0, and rounded up. A text 40.2 wide with a background gives 45.2 and so 46; with a maximum
// of 30 it gives 30.
void QVEditableTextField::adjustSize()
{
    if (!m_shouldResizeOnEditing)
        return;
    double width = attributedStringValue().size().width + (drawsBackground() ? 5 : 0);
    if (m_maxWidth > 0)
        width = std::min(width, m_maxWidth);
    width = std::ceil(width);
    auto self = shared_from_this();
    auto& pins = constraints();
    // If a constraint fixes the field's width, its constant has to change, as layout would undo a
    // new frame width.
    auto pin = std::find_if(pins.begin(), pins.end(), [&](const std::shared_ptr<ui::LayoutConstraint>& c) {
        return c->firstItem() == self && c->firstAttribute() == ui::LayoutConstraint::Attribute::Width;
    });
    if (pin != pins.end())
        (*pin)->setConstant(width);
    else
        setFrameSize({ width, frame().height() });
    // The new width is handed over because the bounds may not show a changed constraint until the
    // next layout.
    adjustEditIconPosition(width);
}

void QVEditableTextField::adjustEditIconPosition(std::optional<double> width)
{
    if (!m_editIcon)
        return;
    double w = width.value_or(bounds().width());
    // Centred on the height: a 14 point icon beside a 20 point field sits at 3 plus the
    // displacement.
    m_editIcon->setFrameOrigin({ w + iconGap(), bounds().height() / 2 - m_editIcon->bounds().height() / 2 + m_editIconYDisplacement });
}

void QVEditableTextField::updateTrackingAreas()
{
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    double iconWidth = m_editIcon ? m_editIcon->bounds().width() : 0;
    // Reaches past the right edge over the gap and the icon, so moving from the text to the icon
    // does not end the hover.
    ui::Rect rect { bounds().origin, { bounds().width() + iconWidth + iconGap(), bounds().height() } };
    m_trackingArea = ui::TrackingArea::create(rect, ui::TrackingAreaOptions::MouseEnteredAndExited | ui::TrackingAreaOptions::ActiveAlways,
        std::static_pointer_cast<ui::Responder>(shared_from_this()));
    addTrackingArea(m_trackingArea);
}

void QVEditableTextField::mouseEntered(const ui::Event&) { adjustEditIcon(true); }
void QVEditableTextField::mouseExited(const ui::Event&) { adjustEditIcon(false); }

// With no intrinsic size, layout does not compete with the width set by adjustSize.
ui::Size QVEditableTextField::intrinsicContentSize() const { return { ui::NoIntrinsicMetric, ui::NoIntrinsicMetric }; }

bool QVEditableTextField::becomeFirstResponder()
{
    if (!isEditable() || m_isEditing)
        return false;
    // Saved before the lines below switch the background on, or textDidEndEditing would restore
    // the editing look.
    m_originalBackgroundColor = backgroundColor();
    m_originalDrawsBackground = drawsBackground();
    m_originalText = attributedStringValue();
    m_originalLineBreakMode = lineBreakMode();
    m_isEditingCanceled = false;
    m_isEditing = true;
    setDrawsBackground(true);
    cell()->setScrollable(true);
    // Comes after the background is switched on, since that adds 5 to the width.
    adjustSize();
    std::weak_ptr<QVEditableTextField> weak = std::static_pointer_cast<QVEditableTextField>(shared_from_this());
    // After the event that started the edit, once the text is in the editor.
    platform::dispatch::mainQueue()->async([weak] {
        auto field = weak.lock();
        if (!field)
            return;
        auto editor = field->currentEditor();
        if (!editor)
            return;
        if (auto color = field->textColor())
            editor->setInsertionPointColor(*color);
        editor->selectAll();
    });
    // The platform's own step is left out: the select-text call that follows starts the edit.
    return true;
}

void QVEditableTextField::textDidChange(const ui::Notification& notification)
{
    ui::TextField::textDidChange(notification);
    adjustSize();
}

bool QVEditableTextField::textViewDoCommandBySelector(ui::TextView& textView, const std::string& selector)
{
    if (selector != "cancelOperation:")
        return ui::TextField::textViewDoCommandBySelector(textView, selector);
    // Set before the edit ends, so that the delegate can tell a cancel from a normal end.
    m_isEditingCanceled = true;
    if (m_originalText)
        setAttributedStringValue(*m_originalText);
    m_isEditing = false;
    cell()->setScrollable(false);
    if (auto window = this->window())
        window->endEditingFor(shared_from_this());
    return true;
}

void QVEditableTextField::textDidEndEditing(const ui::Notification& notification)
{
    // The delegate reads the text and `isEditingCanceled` first.
    ui::TextField::textDidEndEditing(notification);
    setDrawsBackground(m_originalDrawsBackground);
    if (auto layer = this->layer()) {
        if (drawsBackground())
            layer->setBackgroundColor(m_originalBackgroundColor.value_or(ui::Color::clear()));
        else
            layer->setBackgroundColor(ui::Color::clear());
    }
    setLineBreakMode(m_originalLineBreakMode);
    m_isEditing = false;
    cell()->setScrollable(false);
    if (auto window = this->window())
        window->endEditingFor(shared_from_this());
    // Setting the text to itself runs adjustSize again, now that the restored background setting
    // decides about the extra 5 points.
    setAttributedStringValue(attributedStringValue());
}
