/*
 * Reads and changes a view's frame, background, children and circular mask. The geometry setters
 * copy the current frame, change one value and write the whole frame back, so the centre setters
 * depend on the size at the time of the call. Docking turns an enum value into two visual format
 * strings and adds the constraints made from them. Both mask functions build their path the same
 * way, so a mask can be refitted after the bounds change.
 */
#include <app/foundation/ui/view_geometry.h>

#include <platform/ui/graphics_context.h>

#include <vector>

using namespace platform::ui;

namespace {

void replaceFrame(View& view, const Rect& frame)
{
    view.setFrame(frame);
}

BezierPath inscribedEllipse(const View& view)
{
    return cgPath(BezierPath::oval(view.bounds()));
}

} // namespace

double qv_x(const View& view) { return view.frame().origin.x; }
double qv_y(const View& view) { return view.frame().origin.y; }
double qv_width(const View& view) { return view.frame().size.width; }
double qv_height(const View& view) { return view.frame().size.height; }
double qv_centerX(const View& view) { return view.frame().origin.x + view.frame().size.width * 0.5; }
double qv_centerY(const View& view) { return view.frame().origin.y + view.frame().size.height * 0.5; }

void setQv_x(View& view, double x)
{
    auto frame = view.frame();
    frame.origin.x = x;
    replaceFrame(view, frame);
}

void setQv_y(View& view, double y)
{
    auto frame = view.frame();
    frame.origin.y = y;
    replaceFrame(view, frame);
}

void setQv_width(View& view, double width)
{
    auto frame = view.frame();
    frame.size.width = width;
    replaceFrame(view, frame);
}

void setQv_height(View& view, double height)
{
    auto frame = view.frame();
    frame.size.height = height;
    replaceFrame(view, frame);
}

// Moves the view and keeps its width, so set the size first: centre 100 with width 40 gives x 80,
// and widening to 60 afterwards shifts the centre to 110.
void setQv_centerX(View& view, double centerX)
{
    setQv_x(view, centerX - view.frame().size.width * 0.5);
}

void setQv_centerY(View& view, double centerY)
{
    setQv_y(view, centerY - view.frame().size.height * 0.5);
}

Color qv_backgroundColor(const View& view)
{
    // A view without a layer and a layer without a colour both read as clear.
    auto layer = view.layer();
    if (!layer || !layer->backgroundColor())
        return Color::clear();
    return *layer->backgroundColor();
}

void setQv_backgroundColor(View& view, const Color& color)
{
    // The layer is requested before it is fetched; if there is still none, the colour is dropped.
    view.setWantsLayer(true);
    if (auto layer = view.layer())
        layer->setBackgroundColor(color);
}

void qv_clear(View& view)
{
    auto subviews = view.subviews();
    for (auto& subview : subviews)
        subview->removeFromSuperview();
}

void qv_clear(Layer& layer)
{
    // A copy: each removal changes the list being walked.
    auto sublayers = layer.sublayers();
    for (auto& sublayer : sublayers)
        sublayer->removeFromSuperlayer();
}

std::pair<std::string, std::string> visualFormatsForSubviewConstraint(SubviewConstraint constraint)
{
    // Docking pins three edges and leaves the fourth free: dockOnTop fixes left, right and top, so
    // the height has to come from the subview itself.
    switch (constraint) {
    case SubviewConstraint::dockOnTop:
        return { "H:|-0-[subview]-0-|", "V:|-0-[subview]" };
    case SubviewConstraint::dockOnLeft:
        return { "H:|-0-[subview]", "V:|-0-[subview]-0-|" };
    case SubviewConstraint::dockOnBottom:
        return { "H:|-0-[subview]-0-|", "V:[subview]-0-|" };
    case SubviewConstraint::dockOnRight:
        return { "H:[subview]-0-|", "V:|-0-[subview]-0-|" };
    // Leaves the switch for the final return, which also covers a value outside the enum.
    case SubviewConstraint::fillBounds:
        break;
    }
    return { "H:|-0-[subview]-0-|", "V:|-0-[subview]-0-|" };
}

void addSubviewWithConstraints(View& superview, const std::shared_ptr<View>& subview, SubviewConstraint constraint)
{
    // Otherwise the subview's autoresizing mask would become constraints of its own and conflict
    // with the ones added here.
    subview->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Comes before the formats are parsed, because the | in them stands for the superview.
    superview.addSubview(subview);
    auto [horizontalFormat, verticalFormat] = visualFormatsForSubviewConstraint(constraint);
    std::map<std::string, std::shared_ptr<View>> views { { "subview", subview } };
    auto constraints = LayoutConstraint::constraintsWithVisualFormat(horizontalFormat, views);
    auto vertical = LayoutConstraint::constraintsWithVisualFormat(verticalFormat, views);
    constraints.insert(constraints.end(), vertical.begin(), vertical.end());
    subview->addConstraints(constraints);
}

void addCircleMask(View& view)
{
    view.setWantsLayer(true);
    auto layer = view.layer();
    if (!layer)
        return;
    auto mask = ShapeLayer::create();
    mask->setBorderWidth(0);
    mask->setLineWidth(0);
    // A mask works through its alpha alone, so what matters is that the fill is opaque, not that
    // it is white.
    mask->setFillColor(Color::white());
    mask->setStrokeColor(Color::white());
    mask->setFrame(view.bounds());
    mask->setPath(inscribedEllipse(view));
    mask->setContentsScale(layer->contentsScale());
    layer->setMask(mask);
}

void adjustCircleMask(View& view)
{
    auto layer = view.layer();
    if (!layer)
        return;
    // A mask of another kind is left alone, since only a shape layer has a path to refit.
    auto mask = std::dynamic_pointer_cast<ShapeLayer>(layer->mask());
    if (!mask)
        return;
    mask->setFrame(view.bounds());
    mask->setPath(inscribedEllipse(view));
}

BezierPath cgPath(const BezierPath& path)
{
    BezierPath result;
    for (auto& element : path.elements()) {
        switch (element.type) {
        case BezierPath::ElementType::LineTo:
            result.lineTo(element.points[0]);
            break;
        case BezierPath::ElementType::CurveTo:
            // The element stores its end point last, after the two control points, while curveTo
            // takes it first.
            result.curveTo(element.points[2], element.points[0], element.points[1]);
            break;
        case BezierPath::ElementType::ClosePath:
            result.closePath();
            break;
        case BezierPath::ElementType::MoveTo:
            result.moveTo(element.points[0]);
            break;
        }
    }
    return result;
}

// A rect larger than its container overhangs equally on both sides: width 120 in a container of
// width 100 at x 0 starts at -10.
Rect QVCGRectCenterInRect(const Rect& container, const Rect& rect)
{
    return { container.origin.x + (container.size.width - rect.size.width) / 2,
        container.origin.y + (container.size.height - rect.size.height) / 2, rect.size.width, rect.size.height };
}
