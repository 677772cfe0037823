#pragma once

#include <kevra/foundation/color.h>

#include <glm/mat3x3.hpp>

#include <cstdint>
#include <variant>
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
    glm::mat3 matrix { 1 }; // drawing coordinates into gradient space
    std::vector<ColorStop> stops;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, r = 0;
    GradientSpreadType spread = kSpreadPad;
    GradientUnitType unit = kUnitRatio;
    bool operator==(const Gradient&) const = default;
};

struct BitmapFillDef {
    int32_t character_id = 0;
    glm::mat3 matrix { 1 }; // drawing coordinates into image space
    ImageModel* image = nullptr;
    FillWrapMode wrap = kFillRepeat;
    bool operator==(const BitmapFillDef&) const = default;
};

// A solid colour, a gradient or a bitmap fill (alternatives 0, 1, 2).
using FillStyle = std::variant<Color, Gradient, BitmapFillDef>;

} // namespace kevra::render
