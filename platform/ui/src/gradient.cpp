/*
 * Paints colour gradients through cairo and computes single colours along them. The constructor
 * settles one location per colour, which the colour lookup and the painting both index by. The
 * draw methods share a path: take the thread's current context, save its state, lay down a shape,
 * fill it with a pattern holding the stops, and restore. Without a current context they draw
 * nothing.
 */
#include <platform/ui/gradient.h>
#include <platform/ui/graphics_context.h>

#include <cairo.h>

#include <cmath>

namespace platform::ui {

Gradient::Gradient(Color start, Color end) : Gradient(std::vector<Color> { start, end }) {}

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations) : m_colors(std::move(colors)), m_locations(std::move(locations))
{
    // Locations that do not match the colours in number are replaced by an even spread: three
    // colours get 0, 0.5 and 1. A single colour gets 0, which avoids dividing by zero.
    if (m_locations.size() != m_colors.size()) {
        m_locations.clear();
        for (std::size_t i = 0; i < m_colors.size(); ++i)
            m_locations.push_back(m_colors.size() == 1 ? 0.0 : double(i) / double(m_colors.size() - 1));
    }
}

// Walks to the first stop at or beyond the location and blends across that segment, so the
// locations must not decrease. With stops 0, 0.5 and 1, a location of 0.75 lies in the second
// segment with t = 0.25 / 0.5 = 0.5. Locations outside the range take the nearest end colour.
Color Gradient::interpolatedColorAtLocation(double location) const
{
    if (m_colors.empty())
        return Color::clear();
    if (location <= m_locations.front())
        return m_colors.front();
    for (std::size_t i = 1; i < m_colors.size(); ++i) {
        if (location <= m_locations[i]) {
            double span = m_locations[i] - m_locations[i - 1];
            double t = span > 0 ? (location - m_locations[i - 1]) / span : 1;
            return m_colors[i - 1].blended(t, m_colors[i]);
        }
    }
    return m_colors.back();
}

namespace {
// Fills the current path and takes over the caller's reference to the pattern. The source and
// operator it sets stay on the cairo context, so callers wrap it in a save and restore.
void paintPattern(GraphicsContext& context, cairo_pattern_t* pattern, const Gradient& g)
{
    for (std::size_t i = 0; i < g.colors().size(); ++i) {
        auto& c = g.colors()[i];
        // Cairo knows nothing of the context's own alpha, so it is multiplied into each stop.
        cairo_pattern_add_color_stop_rgba(pattern, g.locations()[i], c.red(), c.green(), c.blue(), c.alpha() * context.alpha());
    }
    context.applyOperator();
    cairo_set_source(context.cairo(), pattern);
    cairo_fill(context.cairo());
    cairo_pattern_destroy(pattern);
}

cairo_pattern_t* linearFor(const Rect& rect, double angle)
{
    double radians = angle * M_PI / 180.0;
    double dx = std::cos(radians), dy = std::sin(radians);
    // The line through the centre, long enough that its ends touch the corners.
    double half = (std::fabs(dx) * rect.width() + std::fabs(dy) * rect.height()) / 2;
    Point c = rect.centre();
    return cairo_pattern_create_linear(c.x - dx * half, c.y - dy * half, c.x + dx * half, c.y + dy * half);
}
} // namespace

void Gradient::drawInRect(const Rect& rect, double angle) const
{
    auto* context = GraphicsContext::current();
    if (!context)
        return;
    cairo_save(context->cairo());
    // Drops a path left by earlier drawing, which would otherwise be filled as well.
    cairo_new_path(context->cairo());
    cairo_rectangle(context->cairo(), rect.minX(), rect.minY(), rect.width(), rect.height());
    paintPattern(*context, linearFor(rect, angle), *this);
    cairo_restore(context->cairo());
}

// The gradient line is fitted to the path's bounds, so the colours span the shape and not the
// whole drawing area.
void Gradient::drawInBezierPath(const BezierPath& path, double angle) const
{
    auto* context = GraphicsContext::current();
    if (!context)
        return;
    cairo_save(context->cairo());
    path.applyTo(*context);
    paintPattern(*context, linearFor(path.bounds(), angle), *this);
    cairo_restore(context->cairo());
}

void Gradient::drawFromPoint(Point start, Point end) const
{
    auto* context = GraphicsContext::current();
    if (!context)
        return;
    cairo_save(context->cairo());
    double x0, y0, x1, y1;
    // The shape is the whole clip area, in user coordinates. Cairo extends a gradient's end
    // colours past its ends by default, so the area beyond `start` and `end` is filled too.
    cairo_clip_extents(context->cairo(), &x0, &y0, &x1, &y1);
    cairo_new_path(context->cairo());
    cairo_rectangle(context->cairo(), x0, y0, x1 - x0, y1 - y0);
    paintPattern(*context, cairo_pattern_create_linear(start.x, start.y, end.x, end.y), *this);
    cairo_restore(context->cairo());
}

void Gradient::drawRadial(Point centre, double startRadius, double endRadius) const
{
    auto* context = GraphicsContext::current();
    if (!context)
        return;
    cairo_save(context->cairo());
    cairo_new_path(context->cairo());
    // The outer circle bounds the fill, so the last colour does not spread past it. Inside a
    // smaller start radius the first colour continues to the centre.
    cairo_arc(context->cairo(), centre.x, centre.y, endRadius, 0, 2 * M_PI);
    paintPattern(*context, cairo_pattern_create_radial(centre.x, centre.y, startRadius, centre.x, centre.y, endRadius), *this);
    cairo_restore(context->cairo());
}

} // namespace platform::ui
