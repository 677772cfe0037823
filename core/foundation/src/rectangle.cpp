/*
 * Keeps axis-aligned rectangles as a low corner plus a size, and builds them from bounds,
 * transforms and points. The transform constructors share Construct, which sizes a box around a
 * turned area and centres it on the translation; the one taking a rectangle then shifts that box
 * by the mapped centre. Include grows a rectangle in place.
 */
#include <kevra/foundation/rectangle.h>

#include <kevra/foundation/transform2d.h>

#include <cmath>
#include <utility>

namespace kevra {

Rectangle::Rectangle(const TBounds2D<float>& bounds)
    : x(bounds.Mins().x), y(bounds.Mins().y), width(bounds.GetSize().x), height(bounds.GetSize().y)
{
}

Rectangle::Rectangle(const TBounds2D<double>& bounds)
    : x(bounds.Mins().x), y(bounds.Mins().y), width(bounds.GetSize().x), height(bounds.GetSize().y)
{
}

Rectangle::Rectangle(const Transform2D& transform, double width, double height)
{
    Construct(transform, width, height);
}

void Rectangle::Construct(const Transform2D& transform, double w, double h)
{
    // Absolute values make the box enclose the area at any angle. A 4 by 2 area at scale 1 and a
    // quarter turn has c = 0 and s = 1, giving a box 2 wide and 4 high.
    double c = std::fabs(std::cos(transform.rotation)), s = std::fabs(std::sin(transform.rotation));
    width = transform.scale * (c * w + s * h);
    height = transform.scale * (c * h + s * w);
    x = transform.x - width / 2;
    y = transform.y - height / 2;
}

Rectangle::Rectangle(const Transform2D& transform, const Rectangle& rectangle)
{
    Construct(transform, rectangle.width, rectangle.height);
    // The rectangle's centre lands where the transform maps it, turned the same way as
    // every other point.
    glm::dvec2 centre(rectangle.x + rectangle.width / 2, rectangle.y + rectangle.height / 2);
    if (centre.x != 0 || centre.y != 0) {
        glm::dvec2 offset = transform.TransformVector(centre);
        x += offset.x;
        y += offset.y;
    }
}

void Rectangle::Swap(Rectangle& other)
{
    std::swap(*this, other);
}

void Rectangle::Include(const glm::dvec2& p)
{
    // Moving the low edge must widen by the same amount to keep the high edge still: x 2, width 3
    // and point 0 give x 0, width 5.
    if (x > p.x) {
        width += x - p.x;
        x = p.x;
    }
    if (p.x > x + width)
        width = p.x - x;
    if (y > p.y) {
        height += y - p.y;
        y = p.y;
    }
    if (p.y > y + height)
        height = p.y - y;
}

void Rectangle::Include(const Rectangle& rectangle)
{
    Include(glm::dvec2(rectangle.x, rectangle.y));
    Include(glm::dvec2(rectangle.x + rectangle.width, rectangle.y + rectangle.height));
}

void Rectangle::ToPoints(glm::dvec2* out) const
{
    out[0] = { x, y };
    out[1] = { x + width, y };
    out[2] = { x + width, y + height };
    out[3] = { x, y + height };
}

// Scales about the rectangle's own centre, then translates; the rotation plays no part.
Rectangle Rectangle::Transform(const Rectangle& r, const Transform2D& t)
{
    glm::dvec2 size = t.scale * r.Size();
    glm::dvec2 corner = t.Translation() - (size - r.Size()) / 2.0 + r.Corner();
    return Rectangle(corner, size.x, size.y);
}

} // namespace kevra
