/*
 * Does the arithmetic on rectangles and affine transforms, and turns points, sizes and rectangles
 * into text and back. The rectangle methods work from the edges and build new values, leaving
 * their operands unchanged. The string functions share one number formatter and one tolerant
 * scanner, so the parsers accept what the formatters write.
 */
#include <platform/ui/geometry.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform::ui {

// An empty operand is left out, so its origin does not stretch the result. {0, 0, 10, 10} and {20,
// 5, 5, 5} give {0, 0, 25, 10}.
Rect Rect::unionWith(const Rect& other) const
{
    if (isEmpty())
        return other;
    if (other.isEmpty())
        return *this;
    double x0 = std::min(minX(), other.minX()), y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX()), y1 = std::max(maxY(), other.maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

Rect Rect::intersection(const Rect& other) const
{
    double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
    double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
    // Rectangles that merely share an edge do not intersect; the result is then the default
    // rectangle, not a thin one at the shared edge.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

bool Rect::intersects(const Rect& other) const
{
    return !intersection(other).isEmpty();
}

bool Rect::contains(const Rect& r) const
{
    // Shared edges count as inside, so a non-empty rectangle contains itself. An empty one is
    // contained nowhere.
    return !r.isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

Rect Rect::standardized() const
{
    Rect r = *this;
    // The origin moves by the negative width before the sign is turned: {10, 0, -4, 2} becomes {6,
    // 0, 4, 2} and covers the same area.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

// Rounds outwards, so the result covers the original: {0.5, 0.5, 1, 1} becomes {0, 0, 2, 2}.
Rect Rect::integral() const
{
    if (isEmpty())
        return {};
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Cuts a slice of the given thickness from one edge and returns it with the remainder. Clamping
// keeps both sizes from going negative, and needs a rectangle whose width and height are not
// negative themselves. Taking 30 from MaxX of {0, 0, 100, 50} gives {70, 0, 30, 50} and {0, 0, 70,
// 50}.
std::pair<Rect, Rect> Rect::divided(double amount, RectEdge edge) const
{
    Rect slice = *this, rest = *this;
    switch (edge) {
    case RectEdge::MinX:
        amount = std::clamp(amount, 0.0, size.width);
        slice.size.width = amount;
        rest.origin.x += amount;
        rest.size.width -= amount;
        break;
    case RectEdge::MaxX:
        amount = std::clamp(amount, 0.0, size.width);
        slice.origin.x = maxX() - amount;
        slice.size.width = amount;
        rest.size.width -= amount;
        break;
    case RectEdge::MinY:
        amount = std::clamp(amount, 0.0, size.height);
        slice.size.height = amount;
        rest.origin.y += amount;
        rest.size.height -= amount;
        break;
    case RectEdge::MaxY:
        amount = std::clamp(amount, 0.0, size.height);
        slice.origin.y = maxY() - amount;
        slice.size.height = amount;
        rest.size.height -= amount;
        break;
    }
    return { slice, rest };
}

namespace {

std::string number(double value)
{
    char buffer[64];
    // "%g" keeps six significant digits and drops trailing zeros: 0.50 prints as 0.5, 1234567 as
    // 1.23457e+06. Larger precision is lost in a round trip.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Skips whatever cannot start a number, so braces, commas and spaces need no exact layout. The
// result has exactly `count` entries: extra numbers are ignored and absent ones become 0, which
// lets callers index it directly.
std::vector<double> numbersIn(const std::string& text, std::size_t count)
{
    std::vector<double> values;
    const char* p = text.c_str();
    while (*p && values.size() < count) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            double v = std::strtod(p, &end);
            // A lone sign or dot looks like a number but converts to nothing; stepping over it
            // keeps the loop from standing still.
            if (end == p) {
                ++p;
                continue;
            }
            values.push_back(v);
            p = end;
        } else {
            ++p;
        }
    }
    values.resize(count, 0.0);
    return values;
}

} // namespace

std::string stringFromPoint(Point p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }
std::string stringFromSize(Size s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }
std::string stringFromRect(const Rect& r) { return "{" + stringFromPoint(r.origin) + ", " + stringFromSize(r.size) + "}"; }

Point pointFromString(const std::string& text)
{
    auto v = numbersIn(text, 2);
    return { v[0], v[1] };
}

Size sizeFromString(const std::string& text)
{
    auto v = numbersIn(text, 2);
    return { v[0], v[1] };
}

Rect rectFromString(const std::string& text)
{
    auto v = numbersIn(text, 4);
    return { v[0], v[1], v[2], v[3] };
}

AffineTransform AffineTransform::rotation(double radians)
{
    double c = std::cos(radians), s = std::sin(radians);
    return { c, s, -s, c, 0, 0 };
}

// Applies this transform first and `n` second, so the order matters: moving by 5 and then scaling
// by 2 gives tx = 5 * 2 = 10, while the reverse gives 5.
AffineTransform AffineTransform::then(const AffineTransform& n) const
{
    return { a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx,
        tx * n.b + ty * n.d + n.ty };
}

AffineTransform AffineTransform::inverted() const
{
    double det = a * d - b * c;
    // A transform that flattens the plane has no inverse and is returned unchanged, so callers who
    // need a true inverse must check for that case.
    if (det == 0)
        return *this;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The offset is undone through the inverted matrix: scale 2 with tx 10 inverts to scale 0.5
    // with tx -(10 * 0.5) = -5.
    return { ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id) };
}

Rect AffineTransform::applyToRect(const Rect& r) const
{
    // A rotated or skewed rectangle is no longer upright, so the box around its four moved corners
    // is returned. A quarter turn takes {0, 0, 4, 2} to about {-2, 0, 2, 4}.
    Point corners[4] = { apply({ r.minX(), r.minY() }), apply({ r.maxX(), r.minY() }), apply({ r.minX(), r.maxY() }),
        apply({ r.maxX(), r.maxY() }) };
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (auto& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

} // namespace platform::ui
