/*
 * Geometry and border drawing shared by the text field cells, which pass their platform drawing in
 * as a callback.
 */
#include <app/controls/text_field_trait.h>

#include <app/foundation/ui/palette.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>

namespace ui = platform::ui;

namespace QVTextFieldTrait {

ui::Rect drawingRectForBoundsWithInset(const ui::Rect& rect) { return drawingRectForBoundsWithInset(rect, { 3, 3 }); }

ui::Rect drawingRectForBoundsWithInset(const ui::Rect& rect, ui::Point inset) { return rect.insetBy(inset.x, inset.y); }

void drawRoundedBorder(const ui::Rect& rect, const std::function<void()>& superDrawing) { drawRoundedBorder(rect, 3, superDrawing); }

void drawRoundedBorder(const ui::Rect& rect, double radius, const std::function<void()>& superDrawing)
{
    auto* context = ui::GraphicsContext::current();
    auto path = ui::BezierPath::roundedRect(rect, radius, radius);
    // With no current context the callback still runs, just without clip or border.
    if (context) {
        context->saveGraphicsState();
        path.addClip();
    }
    if (superDrawing)
        superDrawing();
    if (!context)
        return;
    // The stroke comes after the content so that the content can't cover it. The clip is still
    // active, so of the 1-point line only the half inside the path shows.
    path.setLineWidth(1);
    qv_textFieldPlaceholderTextColor().setStroke();
    path.stroke();
    context->restoreGraphicsState();
}

} // namespace QVTextFieldTrait
