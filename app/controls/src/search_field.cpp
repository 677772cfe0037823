/*
 * Gives the platform search field a flat, bordered look when applicationKind() is kBrioKind and
 * leaves the platform's look otherwise. isBrioSearchField() is asked afresh for layer styling,
 * background changes and the focus ring, so the three follow the same choice. Separately, the
 * field keeps a target for its cancel button and stands in itself while none is set.
 */
#include <app/controls/search_field.h>

#include "application_kind.h"

#include <app/foundation/ui/palette.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/layer.h>

namespace ui = platform::ui;

QVSearchField::QVSearchField(ui::Rect frame) : ui::SearchField(frame) {}

std::shared_ptr<void> QVSearchField::actionTarget() const
{
    if (m_cancelTarget)
        return m_cancelTarget;
    // shared_from_this() needs the field to be owned by a shared_ptr already, so this can't be
    // called from a constructor.
    return std::const_pointer_cast<ui::Object>(shared_from_this());
}

void QVSearchField::setActionTarget(std::shared_ptr<void> target)
{
    m_cancelTarget = std::move(target);
    // The button's click reaches the closures through the target chain.
    setOnCancel([this](const std::shared_ptr<ui::Control>&) { deliveryTarget(); });
}

bool QVSearchField::isBrioSearchField() const { return qv_controls::applicationKind() == qv_controls::kBrioKind; }

void QVSearchField::updateLayer()
{
    auto layer = this->layer();
    if (!isBrioSearchField() || !layer) {
        ui::SearchField::updateLayer();
        return;
    }
    layer->setBackgroundColor(backgroundColor());
    layer->setCornerRadius(3);
    layer->setBorderColor(qv_searchFieldBorderColor());
    layer->setBorderWidth(1);
}

void QVSearchField::setBackgroundColor(const std::optional<ui::Color>& color)
{
    if (isBrioSearchField())
        setNeedsDisplay(true);
    ui::SearchField::setBackgroundColor(color);
}

void QVSearchField::drawFocusRingMask()
{
    if (isBrioSearchField())
        ui::BezierPath::fillRect(bounds());
    else
        cell()->drawFocusRingMaskWithFrame(bounds(), *this);
}
