#include <kevra/foundation/color.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ostream>

namespace kevra {

namespace {
// The float nearest to 1/255; bytes are multiplied by it so that packing gives them back.
const float K = std::bit_cast<float>(0x3B808081u);

float Byte(unsigned value, int shift)
{
    return static_cast<float>((value >> shift) & 0xFF) * K;
}

uint32_t PackChannel(float channel)
{
    if (!(channel > 0))
        return 0;
    return static_cast<uint32_t>(std::min(channel, 1.0f) * 255.0f);
}

float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}
} // namespace

Color GetColor(unsigned value)
{
    return { Byte(value, 24), Byte(value, 16), Byte(value, 8), Byte(value, 0) };
}

Color GetColor(unsigned value, float alpha)
{
    return { Byte(value, 16), Byte(value, 8), Byte(value, 0), Clamp01(alpha) };
}

Color GetColor(const Color& color, double alpha)
{
    return { color.r, color.g, color.b, static_cast<float>(alpha) };
}

Color GetColor(const glm::vec4& v)
{
    return { v.x, v.y, v.z, v.w };
}

uint32_t PackColor(const Color& c)
{
    return PackChannel(c.r) | (PackChannel(c.g) << 8) | (PackChannel(c.b) << 16) | (PackChannel(c.a) << 24);
}

uint32_t PackUInt32(const Color& c)
{
    return (PackChannel(c.r) << 24) | (PackChannel(c.g) << 16) | (PackChannel(c.b) << 8) | PackChannel(c.a);
}

glm::vec4 PackVec4(const Color& c)
{
    return { c.r, c.g, c.b, c.a };
}

Color Mix(float t, const Color& a, const Color& b)
{
    return { a.r * (1 - t) + b.r * t, a.g * (1 - t) + b.g * t, a.b * (1 - t) + b.b * t, a.a * (1 - t) + b.a * t };
}

void ApplyColorTransform(Color& c, const ColorTransform& t)
{
    c.r = Clamp01(t.mul.r * c.r + t.add.r);
    c.g = Clamp01(t.mul.g * c.g + t.add.g);
    c.b = Clamp01(t.mul.b * c.b + t.add.b);
    c.a = Clamp01(t.mul.a * c.a + t.add.a);
}

Color GetTransformedColor(const Color& color, const ColorTransform& transform)
{
    Color result = color;
    ApplyColorTransform(result, transform);
    return result;
}

ColorTransform MultiplyColorTransform(const ColorTransform& a, const ColorTransform& b)
{
    ColorTransform r;
    r.mul = { a.mul.r * b.mul.r, a.mul.g * b.mul.g, a.mul.b * b.mul.b, a.mul.a * b.mul.a };
    r.add = { a.add.r * b.mul.r + b.add.r, a.add.g * b.mul.g + b.add.g, a.add.b * b.mul.b + b.add.b, a.add.a * b.mul.a + b.add.a };
    return r;
}

std::ostream& operator<<(std::ostream& out, const Color& c)
{
    return out << "Color(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

std::ostream& operator<<(std::ostream& out, const ColorTransform& t)
{
    return out << "Cxform(mul=" << t.mul << ",add=" << t.add << ")";
}

} // namespace kevra
