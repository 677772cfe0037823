#pragma once

#include <string>
#include <utility>

namespace platform::ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// The value views answer for "no intrinsic size" along an axis.
inline constexpr double NoIntrinsicMetric = -1.0;

enum class RectEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin { x, y }, size { w, h } {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    Point centre() const { return { midX(), midY() }; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Positive amounts shrink the rectangle on both sides.
    Rect insetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy }; }
    Rect offsetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width, size.height }; }
    Rect unionWith(const Rect& other) const;
    Rect intersection(const Rect& other) const; // zero rectangle when they do not meet
    bool intersects(const Rect& other) const;
    // Half-open on the max edges, as the platform's point-in-rect test.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool contains(const Rect& r) const;
    Rect standardized() const;
    // Smallest rectangle of whole numbers holding this one.
    Rect integral() const;
    // Cuts `amount` off the given edge: first the slice, then the remainder.
    std::pair<Rect, Rect> divided(double amount, RectEdge edge) const;

    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// The platform's text forms, used in settings: "{x, y}", "{w, h}", "{{x, y}, {w, h}}".
std::string stringFromPoint(Point p);
std::string stringFromSize(Size s);
std::string stringFromRect(const Rect& r);
// Reads the numbers in order and ignores everything else; missing numbers are 0.
Point pointFromString(const std::string& text);
Size sizeFromString(const std::string& text);
Rect rectFromString(const std::string& text);

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return { 1, 0, 0, 1, x, y }; }
    static AffineTransform scaling(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static AffineTransform rotation(double radians);

    // `this` first, then `next`.
    AffineTransform then(const AffineTransform& next) const;
    AffineTransform inverted() const;
    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    Size applyToSize(Size s) const { return { a * s.width + c * s.height, b * s.width + d * s.height }; }
    Rect applyToRect(const Rect& r) const; // bounding box of the transformed corners
    bool isIdentity() const { return *this == AffineTransform {}; }
    bool operator==(const AffineTransform&) const = default;
};

} // namespace platform::ui
