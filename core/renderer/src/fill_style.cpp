/*
 * Builds gradient and bitmap fills and writes their parts as text. The gradient factories all end
 * in CreateGradient, which brings the input into the form later code relies on: ratios within 0 to
 * 1, stops in ascending order, no negative radius. Transforms are stored inverted in both kinds of
 * fill, and BitmapFill keeps the two directions side by side.
 */
#include <kevra/renderer/fill_style.h>

#include <fmt/format.h>

#include <glm/matrix.hpp>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace kevra::render {

namespace {

// Goes through operator<<, so the enums need no fmt formatter and floats get the stream's default
// six significant digits: a third prints as 0.333333.
template <typename T>
std::string Text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

BitmapFill::BitmapFill(const BitmapFillDef& definition)
    : m_image(definition.image)
    , m_wrap(definition.wrap)
{
    // The definition carries the inverse already, as CreateBitmapFill stores it. Passing it to
    // SetTransform would swap the two directions.
    SetInverseTransform(definition.matrix);
}

// This setter and the next each write both matrices, so the pair stays consistent. The argument
// must be invertible: a zero scale has determinant 0 and leaves no finite inverse.
void BitmapFill::SetTransform(const glm::mat3& transform)
{
    m_transform = transform;
    m_inverse = glm::inverse(transform);
}

void BitmapFill::SetInverseTransform(const glm::mat3& inverse)
{
    m_inverse = inverse;
    m_transform = glm::inverse(inverse);
}

FillStyle CreateGradient(float x0, float y0, float x1, float y1, float r, const std::vector<ColorStop>& stops,
    GradientSpreadType spread, GradientUnitType unit, const glm::mat3& transform)
{
    Gradient gradient;
    gradient.stops = stops;
    // Clamping comes before sorting, so the order is that of the stored ratios; 1.2 and 1.5 both
    // become 1.
    for (ColorStop& stop : gradient.stops)
        stop.ratio = std::clamp(stop.ratio, 0.0f, 1.0f);
    std::sort(gradient.stops.begin(), gradient.stops.end(), [](const ColorStop& a, const ColorStop& b) { return a.ratio < b.ratio; });
    // Only fractions of the box are limited, so an x1 of 1.4 becomes 1. Point coordinates may lie
    // anywhere.
    if (unit == kUnitRatio) {
        x0 = std::clamp(x0, 0.0f, 1.0f);
        y0 = std::clamp(y0, 0.0f, 1.0f);
        x1 = std::clamp(x1, 0.0f, 1.0f);
        y1 = std::clamp(y1, 0.0f, 1.0f);
    }
    gradient.SetGradientBox(x0, y0, x1, y1);
    // A negative radius becomes 0, which the shader choice reads as a linear gradient.
    gradient.r = std::max(r, 0.0f);
    gradient.spread = spread;
    gradient.unit = unit;
    // Inverted once here, so the code that fills shader records can copy it directly.
    gradient.matrix = glm::inverse(transform);
    return FillStyle(std::move(gradient));
}

FillStyle CreateLinearGradient(float x0, float y0, float x1, float y1, const std::vector<ColorStop>& stops,
    GradientSpreadType spread, GradientUnitType unit)
{
    return CreateGradient(x0, y0, x1, y1, 0, stops, spread, unit, glm::mat3(1));
}

// The focal point becomes the gradient's first point and the centre its second, the reverse of the
// parameter order here.
FillStyle CreateRadialGradient(float cx, float cy, float r, float fx, float fy, const std::vector<ColorStop>& stops,
    GradientSpreadType spread, GradientUnitType unit)
{
    return CreateGradient(fx, fy, cx, cy, r, stops, spread, unit, glm::mat3(1));
}

FillStyle CreateTransformedRadialGradient(float cx, float cy, float r, float fx, float fy, const glm::mat3& transform,
    const std::vector<ColorStop>& stops, GradientSpreadType spread, GradientUnitType unit)
{
    return CreateGradient(fx, fy, cx, cy, r, stops, spread, unit, transform);
}

// Two padded stops and a zero radius, so this qualifies for the simple linear program. The axis
// runs from y 0 to y 1 of whatever box is filled.
FillStyle CreateVerticalGradient(const Color& top, const Color& bottom)
{
    return CreateLinearGradient(0, 0, 0, 1, { { top, 0 }, { bottom, 1 } }, kSpreadPad, kUnitRatio);
}

FillStyle CreateHorizontalGradient(const Color& left, const Color& right)
{
    return CreateLinearGradient(0, 0, 1, 0, { { left, 0 }, { right, 1 } }, kSpreadPad, kUnitRatio);
}

FillStyle CreateBitmapFill(int32_t imageId, ImageModel* image, FillWrapMode wrap, const glm::mat3& transform)
{
    BitmapFillDef fill;
    fill.character_id = imageId;
    fill.image = image;
    fill.wrap = wrap;
    // The caller gives the forward transform; the definition holds its inverse, which the
    // BitmapFill constructor expects.
    fill.matrix = glm::inverse(transform);
    return FillStyle(fill);
}

std::ostream& operator<<(std::ostream& out, GradientSpreadType spread)
{
    switch (spread) {
    case kSpreadPad:
        return out << "pad";
    case kSpreadReflect:
        return out << "reflect";
    case kSpreadRepeat:
        return out << "repeat";
    }
    // An unknown value prints nothing, as in the two operators that follow.
    return out;
}

std::ostream& operator<<(std::ostream& out, GradientUnitType unit)
{
    switch (unit) {
    case kUnitRatio:
        return out << "ratio";
    case kUnitPoint:
        return out << "point";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, FillWrapMode wrap)
{
    switch (wrap) {
    case kFillRepeat:
        return out << "repeat";
    case kFillClamp:
        return out << "clamp";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const ColorStop& stop)
{
    return out << "(o=" << stop.ratio << ", c=" << stop.color << ")";
}

std::ostream& operator<<(std::ostream& out, const Gradient& g)
{
    out << fmt::format("Gradient(x0={}, y0={}, x1={}, y1={}, r={}, spread={}, unit={}", Text(g.x0), Text(g.y0), Text(g.x1), Text(g.y1),
        Text(g.r), Text(g.spread), Text(g.unit));
    out << "stops={";
    for (std::size_t i = 0; i < g.stops.size(); ++i)
        out << (i ? ", " : "") << g.stops[i];
    return out << "}";
}

std::ostream& operator<<(std::ostream& out, const BitmapFillDef& fill)
{
    char pointer[32];
    // The text %p produces depends on the C library, so this output can differ between platforms
    // for the same address.
    std::snprintf(pointer, sizeof(pointer), "%p", static_cast<const void*>(fill.image));
    return out << "BitmapFillDef(image_model=" << pointer << ", wrap_mode=" << fill.wrap << ")";
}

} // namespace kevra::render
