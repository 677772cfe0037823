#pragma once

#include <kevra/foundation/color.h>
#include <kevra/foundation/variant.h>

#include <glm/mat3x3.hpp>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace kevra::render {

class ImageModel;

struct ColorStop {
    Color color;
    float ratio = 0; // 0 … 1
    bool operator==(const ColorStop&) const = default;
};
static_assert(sizeof(ColorStop) == 20, "colour stops are packed");

enum GradientSpreadType : int32_t { kSpreadPad = 0, kSpreadReflect = 1, kSpreadRepeat = 2 };
enum GradientUnitType : int32_t { kUnitRatio = 0, kUnitPoint = 1 };
enum FillWrapMode : int32_t { kFillRepeat = 0, kFillClamp = 1 };

struct Gradient {
    glm::mat3 matrix { 1 }; // the inverse of the gradient's transform: drawing coordinates into gradient space
    std::vector<ColorStop> stops; // ascending by ratio
    float x0 = 0, y0 = 0; // the start point; a radial gradient's focal point
    float x1 = 0, y1 = 0; // the end point; a radial gradient's centre
    float r = 0;          // never negative; 0 makes the gradient linear
    GradientSpreadType spread = kSpreadPad;
    // Ratio: the points are fractions of the filled geometry's bounds; point: coordinates.
    GradientUnitType unit = kUnitRatio;

    // Replaces the four point coordinates as they are, without clamping.
    void SetGradientBox(float bx0, float by0, float bx1, float by1)
    {
        x0 = bx0;
        y0 = by0;
        x1 = bx1;
        y1 = by1;
    }
    // Exact: a NaN anywhere never compares equal.
    bool operator==(const Gradient&) const = default;
};

// The stored description of a bitmap fill; the image model may be missing while the
// producer knows only the image's id in its source document.
struct BitmapFillDef {
    int32_t character_id = 0;
    glm::mat3 matrix { 1 }; // the inverse of the fill's transform: drawing coordinates into image space
    ImageModel* image = nullptr;
    FillWrapMode wrap = kFillRepeat;
    bool operator==(const BitmapFillDef&) const = default;
};

// A solid colour, a gradient or a bitmap fill (alternatives 0, 1, 2; -1 when empty).
using FillStyle = Variant<Color, Gradient, BitmapFillDef>;

// The live form of a bitmap fill, owned by a shape model; its two matrices are always
// inverse to each other.
class BitmapFill final {
public:
    explicit BitmapFill(const BitmapFillDef& definition);

    void SetTransform(const glm::mat3& transform);
    void SetInverseTransform(const glm::mat3& inverse);

    ImageModel* GetImageModel() const { return m_image; }
    FillWrapMode GetWrapMode() const { return m_wrap; }
    const glm::mat3& GetTransform() const { return m_transform; }
    const glm::mat3& GetInverseTransform() const { return m_inverse; }

private:
    ImageModel* m_image;
    FillWrapMode m_wrap;
    glm::mat3 m_transform { 1 };
    glm::mat3 m_inverse { 1 };
};

// Ratios are clamped to 0 … 1 and sorted; with unit ratio the points are clamped to 0 … 1
// too; a negative radius becomes 0. The gradient keeps the inverse of the transform (a
// singular one gives elements that are not finite).
FillStyle CreateGradient(float x0, float y0, float x1, float y1, float r, const std::vector<ColorStop>& stops,
    GradientSpreadType spread, GradientUnitType unit, const glm::mat3& transform);
FillStyle CreateLinearGradient(float x0, float y0, float x1, float y1, const std::vector<ColorStop>& stops,
    GradientSpreadType spread, GradientUnitType unit);
// The focal point becomes the start point and the centre the end point.
FillStyle CreateRadialGradient(float cx, float cy, float r, float fx, float fy, const std::vector<ColorStop>& stops,
    GradientSpreadType spread, GradientUnitType unit);
FillStyle CreateTransformedRadialGradient(float cx, float cy, float r, float fx, float fy, const glm::mat3& transform,
    const std::vector<ColorStop>& stops, GradientSpreadType spread, GradientUnitType unit);
FillStyle CreateVerticalGradient(const Color& top, const Color& bottom);
FillStyle CreateHorizontalGradient(const Color& left, const Color& right);
// `transform` maps image space into shape space; the fill keeps its inverse.
FillStyle CreateBitmapFill(int32_t imageId, ImageModel* image, FillWrapMode wrap, const glm::mat3& transform);

// Text forms for logs; an unknown enumeration value prints nothing.
std::ostream& operator<<(std::ostream& out, GradientSpreadType spread);
std::ostream& operator<<(std::ostream& out, GradientUnitType unit);
std::ostream& operator<<(std::ostream& out, FillWrapMode wrap);
std::ostream& operator<<(std::ostream& out, const ColorStop& stop);
std::ostream& operator<<(std::ostream& out, const Gradient& gradient);
std::ostream& operator<<(std::ostream& out, const BitmapFillDef& fill);

} // namespace kevra::render
