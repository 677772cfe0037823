#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <iosfwd>

namespace kevra::render {

// A rectangle of whole window pixels, origin top left.
struct IntRect final {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const IntRect&) const = default;
};

// A pixel rectangle of the render target, origin top left.
struct Viewport final {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    // Fits the content's aspect ratio into the window, centred, in whole numbers, then
    // scales by the whole-number ratio of framebuffer width to window width. Callers pass
    // positive sizes.
    static Viewport Create(const glm::ivec2& windowSize, const glm::ivec2& framebufferSize, const glm::ivec2& contentSize);
    // Each field times the scale, truncated toward zero.
    static Viewport CreateFromWindowRect(const IntRect& rect, float scale);

    Viewport operator*(int k) const { return { x * k, y * k, width * k, height * k }; }
    bool operator==(const Viewport&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Viewport& viewport);

} // namespace kevra::render
