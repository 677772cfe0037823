/*
 * Builds vector paths as a list of move, line, curve and close elements, and draws, measures and
 * hit-tests them. The append methods all write to that one list, in order, and the readers walk it
 * again on each call, since no result is cached here. Drawing replays the list into cairo through
 * applyTo(), while length(), bounds() and containsPoint() work on the straight-line version that
 * flattened() makes. The overloads without a context argument use GraphicsContext::current() and
 * do nothing when there is none.
 */
#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// Cubic control distance of a quarter circle.
constexpr double Kappa = 0.5522847498307936;

// Weights the four points with the cubic Bernstein polynomials, which add up to 1 for every t. At
// t = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125; t = 0 gives p0 and t = 1 gives p1
// exactly, so neighbouring segments meet without a gap.
Point cubicAt(Point p0, Point c1, Point c2, Point p1, double t)
{
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return { a * p0.x + b * c1.x + c * c2.x + d * p1.x, a * p0.y + b * c1.y + c * c2.y + d * p1.y };
}
} // namespace

BezierPath BezierPath::rect(const Rect& r)
{
    BezierPath path;
    path.appendRect(r);
    return path;
}

BezierPath BezierPath::oval(const Rect& r)
{
    BezierPath path;
    path.appendOval(r);
    return path;
}

BezierPath BezierPath::roundedRect(const Rect& r, double xRadius, double yRadius)
{
    BezierPath path;
    path.appendRoundedRect(r, xRadius, yRadius);
    return path;
}

void BezierPath::moveTo(Point p) { m_elements.push_back({ ElementType::MoveTo, { p } }); }

// On an empty path the point is first stored as a MoveTo, so the list starts with a position. The
// line that follows then has zero length.
void BezierPath::lineTo(Point p)
{
    if (m_elements.empty())
        moveTo(p);
    m_elements.push_back({ ElementType::LineTo, { p } });
}

// The end point comes first in the parameters but last in the stored element: points[0] and
// points[1] are the controls and points[2] is the end. Every reader of m_elements depends on that
// order. On an empty path the curve starts at its own end point.
void BezierPath::curveTo(Point end, Point control1, Point control2)
{
    if (m_elements.empty())
        moveTo(end);
    m_elements.push_back({ ElementType::CurveTo, { control1, control2, end } });
}

// An empty path stays empty, so a ClosePath added here has some element before it.
void BezierPath::closePath()
{
    if (!m_elements.empty())
        m_elements.push_back({ ElementType::ClosePath, {} });
}

void BezierPath::appendRect(const Rect& r)
{
    moveTo({ r.minX(), r.minY() });
    lineTo({ r.maxX(), r.minY() });
    lineTo({ r.maxX(), r.maxY() });
    lineTo({ r.minX(), r.maxY() });
    closePath();
}

// Starts at the middle of the right edge and joins four quarter curves, passing maxY, minX and
// minY in turn. Each control point lies Kappa times the radius along the tangent: for a rect 100
// wide and 50 high, rx is 50 and ry 25, so kx is about 27.6 and ky about 13.8.
void BezierPath::appendOval(const Rect& r)
{
    double rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
    double kx = rx * Kappa, ky = ry * Kappa;
    moveTo({ cx + rx, cy });
    curveTo({ cx, cy + ry }, { cx + rx, cy + ky }, { cx + kx, cy + ry });
    curveTo({ cx - rx, cy }, { cx - kx, cy + ry }, { cx - rx, cy + ky });
    curveTo({ cx, cy - ry }, { cx - rx, cy - ky }, { cx - kx, cy - ry });
    curveTo({ cx + rx, cy }, { cx + kx, cy - ry }, { cx + rx, cy - ky });
    closePath();
}

void BezierPath::appendRoundedRect(const Rect& r, double xRadius, double yRadius)
{
    // Radii stop at half the side, so opposite corners can meet but not overlap. A rect 40 wide
    // with xRadius 30 gets rx = 20, and its horizontal edges shrink to zero length.
    double rx = std::clamp(xRadius, 0.0, r.width() / 2), ry = std::clamp(yRadius, 0.0, r.height() / 2);
    if (rx <= 0 || ry <= 0) {
        appendRect(r);
        return;
    }
    // Measured from the corner inwards, hence 1 - Kappa where the oval, measuring from the centre
    // line, uses Kappa. With rx = 10 the control point sits about 4.48 from the corner.
    double kx = rx * (1 - Kappa), ky = ry * (1 - Kappa);
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    moveTo({ x0 + rx, y0 });
    lineTo({ x1 - rx, y0 });
    curveTo({ x1, y0 + ry }, { x1 - kx, y0 }, { x1, y0 + ky });
    lineTo({ x1, y1 - ry });
    curveTo({ x1 - rx, y1 }, { x1, y1 - ky }, { x1 - kx, y1 });
    lineTo({ x0 + rx, y1 });
    curveTo({ x0, y1 - ry }, { x0 + kx, y1 }, { x0, y1 - ky });
    lineTo({ x0, y0 + ry });
    curveTo({ x0 + rx, y0 }, { x0, y0 + ky }, { x0 + kx, y0 });
    closePath();
}

// Angles are in degrees and the curve is added to the open subpath, if there is one. The direction
// is that of the angle: clockwise means a falling angle, whatever way the target's y axis points.
void BezierPath::appendArc(Point c, double radius, double startAngle, double endAngle, bool clockwise)
{
    double start = startAngle * M_PI / 180.0, end = endAngle * M_PI / 180.0;
    double sweep;
    // Moves the end by whole turns until it lies on the requested side of the start. From 0 to 90
    // degrees the sweep is +90 counterclockwise and -270 clockwise. Equal angles give a sweep of
    // 0, not a full circle.
    if (clockwise) {
        while (end > start)
            end -= 2 * M_PI;
        sweep = end - start;
    } else {
        while (end < start)
            end += 2 * M_PI;
        sweep = end - start;
    }
    Point first { c.x + radius * std::cos(start), c.y + radius * std::sin(start) };
    // After a ClosePath, or on an empty path, the arc begins a new subpath. Otherwise a straight
    // line joins the previous point to the arc's start, which is how pie slices and rounded
    // outlines are chained.
    if (m_elements.empty() || m_elements.back().type == ElementType::ClosePath)
        moveTo(first);
    else
        lineTo(first);
    // One cubic per quarter turn at most, because a single cubic fits longer arcs poorly. The
    // small subtraction keeps rounding noise from adding a segment: 90 degrees stays at 1, and 270
    // degrees gives 3. The lower limit of 1 avoids dividing by zero for an empty sweep.
    int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / segments;
    // Tangent length for a unit circle; for a quarter turn it equals Kappa. A clockwise arc has a
    // negative step, so k turns negative too and the control points below fall on the correct side
    // without a separate case.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = start;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        Point p0 { c.x + radius * std::cos(a), c.y + radius * std::sin(a) };
        Point p1 { c.x + radius * std::cos(b), c.y + radius * std::sin(b) };
        Point c1 { p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a) };
        Point c2 { p1.x + k * radius * std::sin(b), p1.y - k * radius * std::cos(b) };
        m_elements.push_back({ ElementType::CurveTo, { c1, c2, p1 } });
        a = b;
    }
}

// Copies the elements only; this path keeps its own winding rule, line width and dash. The other
// path's MoveTo elements come along, so its subpaths stay separate.
void BezierPath::append(const BezierPath& other)
{
    m_elements.insert(m_elements.end(), other.m_elements.begin(), other.m_elements.end());
}

// Moving the control points is enough, since an affine map of a cubic's control points gives the
// same curve as mapping the curve itself.
void BezierPath::transform(const AffineTransform& t)
{
    for (auto& e : m_elements)
        for (auto& p : e.points)
            p = t.apply(p);
}

// Searches backwards for the last element that carries a point, passing over ClosePath, which has
// none. An empty path gives a default Point.
Point BezierPath::currentPoint() const
{
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
        switch (it->type) {
        case ElementType::MoveTo:
        case ElementType::LineTo: return it->points[0];
        case ElementType::CurveTo: return it->points[2];
        case ElementType::ClosePath: break;
        }
    }
    return {};
}

// Makes one polyline per subpath, with curves replaced by chords. A closed subpath gets only the
// flag, not a repeated first point, so callers must add the closing edge themselves as length()
// does.
std::vector<BezierPath::Polyline> BezierPath::flattened(double tolerance) const
{
    std::vector<Polyline> result;
    Point last;
    for (auto& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo:
            result.push_back({ { e.points[0] }, false });
            last = e.points[0];
            break;
        case ElementType::LineTo:
            if (result.empty())
                result.push_back({ { last }, false });
            result.back().points.push_back(e.points[0]);
            last = e.points[0];
            break;
        case ElementType::CurveTo: {
            if (result.empty())
                result.push_back({ { last }, false });
            double span = std::hypot(e.points[0].x - last.x, e.points[0].y - last.y) + std::hypot(e.points[1].x - e.points[0].x, e.points[1].y - e.points[0].y)
                + std::hypot(e.points[2].x - e.points[1].x, e.points[2].y - e.points[1].y);
            // The step count grows with the square root of the control polygon's length, because
            // the chord error falls with the square of the count. A span of 100 at tolerance 0.05
            // gives sqrt(2000), so 45 steps. The floor of 1e-3 prevents division by zero, and the
            // limit of 256 bounds the work for huge curves.
            int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(span / std::max(tolerance, 1e-3)))), 2, 256);
            // Starts at 1 because the curve's first point is already in the polyline.
            for (int i = 1; i <= steps; ++i)
                result.back().points.push_back(cubicAt(last, e.points[0], e.points[1], e.points[2], double(i) / steps));
            last = e.points[2];
            break;
        }
        case ElementType::ClosePath:
            if (!result.empty()) {
                result.back().closed = true;
                last = result.back().points.front();
            }
            break;
        }
    }
    return result;
}

double BezierPath::length() const
{
    double total = 0;
    for (auto& line : flattened(0.05)) {
        for (std::size_t i = 1; i < line.points.size(); ++i)
            total += std::hypot(line.points[i].x - line.points[i - 1].x, line.points[i].y - line.points[i - 1].y);
        if (line.closed && line.points.size() > 1)
            total += std::hypot(line.points.front().x - line.points.back().x, line.points.front().y - line.points.back().y);
    }
    return total;
}

// Encloses the flattened curve, so it can be smaller than controlPointBounds(), whose control
// points may lie far off the curve. The line width is not included.
Rect BezierPath::bounds() const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto& line : flattened(0.05))
        for (auto& p : line.points) {
            // The first point seeds all four limits. Starting from the zeros instead would stretch
            // the box of a path far from the origin back to (0, 0).
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    return any ? Rect { x0, y0, x1 - x0, y1 - y0 } : Rect {};
}

Rect BezierPath::controlPointBounds() const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto& e : m_elements) {
        // The count follows the element type so that only points the element really uses enter the
        // box.
        int count = e.type == ElementType::CurveTo ? 3 : e.type == ElementType::ClosePath ? 0 : 1;
        for (int i = 0; i < count; ++i) {
            auto p = e.points[i];
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    return any ? Rect { x0, y0, x1 - x0, y1 - y0 } : Rect {};
}

// Casts a ray from p towards larger x and counts the edges it meets. For the square from (0, 0) to
// (10, 10) and p = (5, 5), only the rising edge at x = 10 counts, so winding is 1 and the point is
// inside.
bool BezierPath::containsPoint(Point p) const
{
    int winding = 0;
    int crossings = 0;
    for (auto& line : flattened(0.05)) {
        auto& pts = line.points;
        std::size_t n = pts.size();
        if (n < 2)
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            // The modulo joins the last point to the first, so open subpaths are tested as if
            // closed, matching how cairo fills them.
            Point a = pts[i], b = pts[(i + 1) % n];
            // One end is compared with <= and the other with >, so a vertex exactly at p.y belongs
            // to one of its two edges and isn't counted twice. Horizontal edges never count. The
            // cross product's sign tells whether the edge passes to the right of p.
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) {
                    ++winding;
                    ++crossings;
                }
            } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                --winding;
                ++crossings;
            }
        }
    }
    return m_windingRule == WindingRule::EvenOdd ? (crossings % 2) == 1 : winding != 0;
}

// Replaces whatever path the context held and also sets its fill rule. The points go through the
// context's current transformation as they are added.
void BezierPath::applyTo(GraphicsContext& context) const
{
    cairo_t* cr = context.cairo();
    cairo_new_path(cr);
    for (auto& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
        case ElementType::LineTo: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
        case ElementType::CurveTo:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case ElementType::ClosePath: cairo_close_path(cr); break;
        }
    }
    cairo_set_fill_rule(cr, m_windingRule == WindingRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

// The save and restore pair keeps the operator, colour and fill rule from leaking into later
// drawing. cairo_fill also consumes the path, so nothing is left for a following call.
void BezierPath::fill(GraphicsContext& context) const
{
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    applyTo(context);
    context.applyOperator();
    context.setSourceColor(context.fillColor());
    cairo_fill(cr);
    cairo_restore(cr);
}

void BezierPath::stroke(GraphicsContext& context) const
{
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    applyTo(context);
    context.applyOperator();
    context.setSourceColor(context.strokeColor());
    cairo_set_line_width(cr, m_lineWidth);
    cairo_set_line_cap(cr, m_lineCap == LineCapStyle::Round ? CAIRO_LINE_CAP_ROUND
            : m_lineCap == LineCapStyle::Square                ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, m_lineJoin == LineJoinStyle::Round ? CAIRO_LINE_JOIN_ROUND
            : m_lineJoin == LineJoinStyle::Bevel                 ? CAIRO_LINE_JOIN_BEVEL
                                                                 : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, m_miterLimit);
    if (!m_dash.empty())
        cairo_set_dash(cr, m_dash.data(), static_cast<int>(m_dash.size()), m_dashPhase);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// There is deliberately no save and restore here, as restoring would drop the clip again.
// cairo_clip intersects with the existing clip, so the area can only shrink; a caller that wants
// the old clip back must save the context beforehand.
void BezierPath::addClip(GraphicsContext& context) const
{
    applyTo(context);
    cairo_clip(context.cairo());
}

void BezierPath::fill() const
{
    if (auto* c = GraphicsContext::current())
        fill(*c);
}

void BezierPath::stroke() const
{
    if (auto* c = GraphicsContext::current())
        stroke(*c);
}

void BezierPath::addClip() const
{
    if (auto* c = GraphicsContext::current())
        addClip(*c);
}

// The temporary path has default line settings, so only the colour and operator of the current
// context affect these helpers.
void BezierPath::fillRect(const Rect& r) { rect(r).fill(); }
void BezierPath::strokeRect(const Rect& r) { rect(r).stroke(); }

void BezierPath::strokeLine(Point from, Point to)
{
    BezierPath path;
    path.moveTo(from);
    path.lineTo(to);
    path.stroke();
}

} // namespace platform::ui
