/*
 * Chooses the shader program for a colour or gradient fill and packs the fill into the constants
 * record of that program. The two steps belong together: the program from ShaderForColorFill goes
 * to CreateShaderParamsFromColorFill with the same fill, and a program of the wrong kind for the
 * fill yields null. Records come from the renderer's per-frame allocation, so they must not be
 * kept beyond the frame, and callers have to check for null.
 */
#include <kevra/renderer/fill_shader_params.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/renderer.h>

#include <algorithm>

namespace kevra::render {

namespace {

void CopyColor(float (&out)[4], const Color& color)
{
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
    out[3] = color.a;
}

// Matrix and points of a gradient record, the points brought out of the bounds' fractions
// for unit ratio.
template <typename Record>
Record* GradientRecord(const Gradient& gradient, const Bounds2Df& bounds)
{
    Record* record = GetRenderer()->AllocateFrameRecord<Record>();
    if (!record)
        return nullptr;
    // CreateGradient has already inverted the matrix, so it is copied as it stands.
    record->grad_inv_matrix = gradient.matrix;
    glm::vec2 p0(gradient.x0, gradient.y0);
    glm::vec2 p1(gradient.x1, gradient.y1);
    if (gradient.unit == kUnitRatio)
        ConvertGradientBoxToPoints(bounds, p0, p1, gradient.matrix);
    record->p0[0] = p0.x;
    record->p0[1] = p0.y;
    record->p1[0] = p1.x;
    record->p1[1] = p1.y;
    return record;
}

template <typename Record>
Record* SimpleGradientRecord(const Gradient& gradient, const Bounds2Df& bounds)
{
    // Checked before allocating, so a short gradient takes no frame memory and the loop below can
    // read stops 0 and 1.
    if (gradient.stops.size() < 2)
        return nullptr;
    Record* record = GradientRecord<Record>(gradient, bounds);
    if (!record)
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        CopyColor(record->colors[i], gradient.stops[static_cast<std::size_t>(i)].color);
        record->steps[i] = gradient.stops[static_cast<std::size_t>(i)].ratio;
    }
    return record;
}

GradientShaderConstants* ComplexGradientRecord(const Gradient& gradient, const Bounds2Df& bounds)
{
    GradientShaderConstants* record = GradientRecord<GradientShaderConstants>(gradient, bounds);
    if (!record)
        return nullptr;
    // The program holds 15 stops; a gradient with more keeps its first 15.
    int count = std::min(static_cast<int>(gradient.stops.size()), GradientShaderConstants::kMaxStops);
    record->radius = gradient.r;
    // A zero radius means linear, but only with at least two stops; a single stop sets 0 here even
    // without a radius.
    record->linear = gradient.r == 0 && gradient.stops.size() > 1 ? 1 : 0;
    for (int i = 0; i < GradientShaderConstants::kMaxStops; ++i) {
        // Slots past the last stop repeat it; a gradient without stops leaves them clear.
        if (count == 0) {
            CopyColor(record->colors[i], Color {});
            record->steps[i] = 0;
            continue;
        }
        // With 3 stops, slots 3 to 14 all take the values of stop 2.
        const ColorStop& stop = gradient.stops[static_cast<std::size_t>(std::min(i, count - 1))];
        CopyColor(record->colors[i], stop.color);
        record->steps[i] = stop.ratio;
    }
    // This is the limited count: a gradient with 20 stops stores 15.
    record->count = count;
    // Pad has no flag of its own; it is the case where both are 0.
    record->spread_repeat = gradient.spread == kSpreadRepeat ? 1 : 0;
    record->spread_reflect = gradient.spread == kSpreadReflect ? 1 : 0;
    return record;
}

} // namespace

// The simple programs take exactly two padded stops, with the radius deciding between linear and
// radial. Every other gradient, including one with no stops or a single stop, goes to the complex
// program.
AvailableShaders ShaderForColorFill(const FillStyle& fill)
{
    if (fill.Is<Color>())
        return kShaderSolidFill;
    if (const Gradient* gradient = fill.GetIf<Gradient>()) {
        if (gradient->stops.size() == 2 && gradient->spread == kSpreadPad)
            return gradient->r == 0 ? kShaderSimpleLinearGradient : kShaderSimpleRadialGradient;
        return kShaderComplexGradient;
    }
    // A bitmap fill ends up here. The solid program it gets then finds no colour in the fill, so
    // the parameter step returns null.
    LogError("Filltype is not a valid color fill");
    return kShaderSolidFill;
}

ShaderConstant* CreateShaderParamsFromColorFill(AvailableShaders program, const FillStyle& fill, const Bounds2Df& bounds)
{
    switch (program) {
    case kShaderSimpleLinearGradient:
    case kShaderSimpleRadialGradient:
    case kShaderComplexGradient: {
        const Gradient* gradient = fill.GetIf<Gradient>();
        if (!gradient)
            return nullptr;
        if (program == kShaderSimpleLinearGradient)
            return SimpleGradientRecord<SimpleLinearGradientShaderConstants>(*gradient, bounds);
        if (program == kShaderComplexGradient)
            return ComplexGradientRecord(*gradient, bounds);
        SimpleRadialGradientShaderConstants* record = SimpleGradientRecord<SimpleRadialGradientShaderConstants>(*gradient, bounds);
        // The shared helper fills matrix, points and stops; the radius is the one value left to
        // add for this record.
        if (record)
            record->radius = gradient->r;
        return record;
    }
    case kShaderSolidFill: {
        const Color* color = fill.GetIf<Color>();
        if (!color)
            return nullptr;
        SolidFillShaderConstants* record = GetRenderer()->AllocateFrameRecord<SolidFillShaderConstants>();
        if (record)
            CopyColor(record->color, *color);
        return record;
    }
    default:
        return nullptr;
    }
}

// Reduces a fill to one colour. A gradient gives its first stop, which has the lowest ratio since
// CreateGradient sorts them; a bitmap or a gradient without stops gives opaque black.
Color GetFillColor(const FillStyle& fill)
{
    if (const Color* color = fill.GetIf<Color>())
        return *color;
    if (const Gradient* gradient = fill.GetIf<Gradient>(); gradient && !gradient->stops.empty())
        return gradient->stops.front().color;
    return Color { 0, 0, 0, 1 };
}

void ApplyColorTransform(FillStyle& fill, const ColorTransform& transform)
{
    if (Color* color = fill.GetIf<Color>()) {
        // The function being defined hides the single-colour one of the same name in the outer
        // namespace, hence the qualified call.
        kevra::ApplyColorTransform(*color, transform);
    } else if (Gradient* gradient = fill.GetIf<Gradient>()) {
        for (ColorStop& stop : gradient->stops)
            kevra::ApplyColorTransform(stop.color, transform);
    }
}

// Turns box fractions into coordinates in place, then applies the affine part of m, whose column 2
// is the translation. For bounds from (10, 20) to (110, 70), the fraction (1, 0.5) becomes (1 *
// 100 + 10, 0.5 * 50 + 20) = (110, 45) before the matrix.
void ConvertGradientBoxToPoints(const Bounds2Df& bounds, glm::vec2& p0, glm::vec2& p1, const glm::mat3& m)
{
    glm::vec2 corner = bounds.Mins();
    glm::vec2 size = bounds.GetSize();
    for (glm::vec2* p : { &p0, &p1 }) {
        float x = p->x * size.x + corner.x;
        float y = p->y * size.y + corner.y;
        *p = glm::vec2(m[0][0] * x + m[1][0] * y + m[2][0], m[0][1] * x + m[1][1] * y + m[2][1]);
    }
}

} // namespace kevra::render
