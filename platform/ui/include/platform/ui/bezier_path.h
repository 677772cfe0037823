#pragma once

#include <platform/ui/geometry.h>

#include <array>
#include <vector>

namespace platform::ui {

class GraphicsContext;

enum class LineCapStyle { Butt = 0, Round = 1, Square = 2 };
enum class LineJoinStyle { Miter = 0, Round = 1, Bevel = 2 };
enum class WindingRule { NonZero = 0, EvenOdd = 1 };

// A path of move, line, cubic curve and close elements with its stroke settings. Arcs, ovals
// and rounded rectangles are appended as cubic curves, as the platform does, so element
// iteration sees curves. fill/stroke/addClip without a context use the current one.
class BezierPath final {
public:
    enum class ElementType { MoveTo = 0, LineTo = 1, CurveTo = 2, ClosePath = 3 };
    struct Element {
        ElementType type;
        std::array<Point, 3> points {}; // move/line: [0]; curve: control 1, control 2, end
        bool operator==(const Element&) const = default;
    };

    BezierPath() = default;
    static BezierPath rect(const Rect& rect);
    static BezierPath oval(const Rect& rect);
    // Radii are limited to half the width and half the height.
    static BezierPath roundedRect(const Rect& rect, double xRadius, double yRadius);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void closePath();
    void appendRect(const Rect& rect);
    void appendOval(const Rect& rect);
    void appendRoundedRect(const Rect& rect, double xRadius, double yRadius);
    // Angles in degrees from the x axis towards positive y. Counter-clockwise sweeps go towards
    // larger angles, clockwise ones towards smaller, in the path's own coordinates. Starts with
    // a line from the current point when there is one.
    void appendArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise = false);
    void append(const BezierPath& other);
    void removeAllPoints() { m_elements.clear(); }
    void transform(const AffineTransform& transform);

    bool isEmpty() const { return m_elements.empty(); }
    std::size_t elementCount() const { return m_elements.size(); }
    const Element& elementAt(std::size_t index) const { return m_elements[index]; }
    const std::vector<Element>& elements() const { return m_elements; }
    Point currentPoint() const;
    // Bounds of the curve itself (sampled), and of every point including control points.
    Rect bounds() const;
    Rect controlPointBounds() const;
    bool containsPoint(Point p) const;
    // Straight-line approximation: one polyline per subpath, with whether it was closed.
    struct Polyline {
        std::vector<Point> points;
        bool closed = false;
    };
    std::vector<Polyline> flattened(double tolerance = 0.1) const;
    double length() const;

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    LineCapStyle lineCapStyle() const { return m_lineCap; }
    void setLineCapStyle(LineCapStyle cap) { m_lineCap = cap; }
    LineJoinStyle lineJoinStyle() const { return m_lineJoin; }
    void setLineJoinStyle(LineJoinStyle join) { m_lineJoin = join; }
    double miterLimit() const { return m_miterLimit; }
    void setMiterLimit(double limit) { m_miterLimit = limit; }
    WindingRule windingRule() const { return m_windingRule; }
    void setWindingRule(WindingRule rule) { m_windingRule = rule; }
    void setLineDash(std::vector<double> pattern, double phase) { m_dash = std::move(pattern); m_dashPhase = phase; }
    const std::vector<double>& lineDash() const { return m_dash; }
    double lineDashPhase() const { return m_dashPhase; }

    void fill() const;
    void stroke() const;
    void addClip() const;
    void fill(GraphicsContext& context) const;
    void stroke(GraphicsContext& context) const;
    void addClip(GraphicsContext& context) const;
    // Puts the path into the context's Cairo path, replacing what was there.
    void applyTo(GraphicsContext& context) const;

    static void fillRect(const Rect& rect);
    static void strokeRect(const Rect& rect);
    static void strokeLine(Point from, Point to);

    bool operator==(const BezierPath&) const = default;

private:
    std::vector<Element> m_elements;
    double m_lineWidth = 1.0;
    LineCapStyle m_lineCap = LineCapStyle::Butt;
    LineJoinStyle m_lineJoin = LineJoinStyle::Miter;
    double m_miterLimit = 10.0;
    WindingRule m_windingRule = WindingRule::NonZero;
    std::vector<double> m_dash;
    double m_dashPhase = 0;
};

} // namespace platform::ui
