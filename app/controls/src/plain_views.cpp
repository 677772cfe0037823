/*
 * Supplies two layer-backed views, one that fills its bounds with a chosen colour and one that
 * adds just the layer to a box.
 */
#include <app/controls/plain_views.h>

#include <app/foundation/ui/palette.h>

#include <platform/ui/graphics_context.h>

namespace ui = platform::ui;

void QVBackgroundView::setBackgroundColor(const std::optional<ui::Color>& color)
{
    m_backgroundColor = color;
    setNeedsDisplay(true);
}

void QVBackgroundView::awakeFromBuild()
{
    ui::View::awakeFromBuild();
    setWantsLayer(true);
}

void QVBackgroundView::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    // Until a colour is set, or after it is set to nullopt, the palette's default is used.
    context.setFillColor(m_backgroundColor.value_or(qv_defaultBackgroundColor()));
    context.fillRect(bounds());
}

void QVBoxView::awakeFromBuild()
{
    ui::Box::awakeFromBuild();
    setWantsLayer(true);
}
