/*
 * A button that tracks whether the pointer is over it and keeps this as its hovered state.
 */
#include <app/controls/hoverable_button.h>

namespace ui = platform::ui;

QVHoverableButton::QVHoverableButton(ui::Rect frame) : ui::Button(frame) {}

void QVHoverableButton::updateTrackingAreas()
{
    // The area is made from the bounds of the moment; without this removal, old areas would go on
    // reporting.
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    m_trackingArea = ui::TrackingArea::create(bounds(), ui::TrackingAreaOptions::MouseEnteredAndExited | ui::TrackingAreaOptions::ActiveAlways,
        std::static_pointer_cast<ui::Responder>(shared_from_this()));
    addTrackingArea(m_trackingArea);
}

void QVHoverableButton::mouseEntered(const ui::Event&) { setIsHovered(true); }
void QVHoverableButton::mouseExited(const ui::Event&) { setIsHovered(false); }
