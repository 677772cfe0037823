#include <app/controls/search_field.h>

#include "application_kind.h"

#include <app/foundation/ui/palette.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/layer.h>

namespace ui = platform::ui;

QVSearchField::QVSearchField(ui::Rect frame) : ui::SearchField(frame) {}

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
