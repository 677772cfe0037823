#pragma once

#include <glm/vec4.hpp>

#include <cstdint>
#include <iosfwd>

namespace kevra {

// Four channels of 0 to 1.
struct Color final {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    bool operator==(const Color&) const = default;
};

// Per-channel multiply, then add.
struct ColorTransform final {
    Color mul { 1, 1, 1, 1 };
    Color add { 0, 0, 0, 0 };

    bool operator==(const ColorTransform&) const = default;
};

struct ColorPack final {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    bool operator==(const ColorPack&) const = default;
};

// From 0xRRGGBBAA.
Color GetColor(unsigned value);
// From 0xXXRRGGBB with a separate alpha, clamped to 0 … 1.
Color GetColor(unsigned value, float alpha);
Color GetColor(const Color& color, double alpha);
Color GetColor(const glm::vec4& v);

// Packing clamps every channel to 0 … 1 first (a channel that is not a number packs as 0).
// 0xAABBGGRR: the bytes in memory read red, green, blue, alpha.
uint32_t PackColor(const Color& color);
// 0xRRGGBBAA.
uint32_t PackUInt32(const Color& color);
glm::vec4 PackVec4(const Color& color);

Color Mix(float t, const Color& a, const Color& b);
// Each channel ends clamped to 0 … 1.
void ApplyColorTransform(Color& color, const ColorTransform& transform);
Color GetTransformedColor(const Color& color, const ColorTransform& transform);
// The transform that applies `a`, then `b`.
ColorTransform MultiplyColorTransform(const ColorTransform& a, const ColorTransform& b);

std::ostream& operator<<(std::ostream& out, const Color& color);
std::ostream& operator<<(std::ostream& out, const ColorTransform& transform);

} // namespace kevra
