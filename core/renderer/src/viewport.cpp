/*
 * Places content in a window at its own aspect ratio, centred between bars, and converts window
 * units to framebuffer pixels.
 */
#include <kevra/renderer/viewport.h>

#include <ostream>

namespace kevra::render {

Viewport Viewport::Create(const glm::ivec2& windowSize, const glm::ivec2& framebufferSize, const glm::ivec2& contentSize)
{
    int aw = windowSize.x, ah = windowSize.y;
    int cw = contentSize.x, ch = contentSize.y;
    int x = 0, y = 0, width = 0, height = 0;
    // Comparing cross products avoids a rounded ratio. Content of 4x3 in a 1920x1080 window
    // compares 5760 with 4320, so the width becomes 4 * 1080 / 3 = 1440 and x becomes 240.
    if (ch * aw > cw * ah) { // the window is wider than the content
        width = (cw * ah) / ch;
        height = ah;
        x = (aw - width) / 2;
    } else {
        width = aw;
        height = (ch * aw) / cw;
        y = (ah - height) / 2;
    }
    // Only the framebuffer's width sets the scale, in whole steps.
    auto s = static_cast<float>(framebufferSize.x / aw);
    return { static_cast<int32_t>(static_cast<float>(x) * s), static_cast<int32_t>(static_cast<float>(y) * s),
        static_cast<int32_t>(static_cast<float>(width) * s), static_cast<int32_t>(static_cast<float>(height) * s) };
}

Viewport Viewport::CreateFromWindowRect(const IntRect& rect, float scale)
{
    // The casts cut fractions off instead of rounding, each value on its own: 101 at scale 1.5
    // becomes 151.
    return { static_cast<int32_t>(static_cast<float>(rect.x) * scale), static_cast<int32_t>(static_cast<float>(rect.y) * scale),
        static_cast<int32_t>(static_cast<float>(rect.width) * scale), static_cast<int32_t>(static_cast<float>(rect.height) * scale) };
}

std::ostream& operator<<(std::ostream& out, const Viewport& v)
{
    return out << "Viewport(" << v.x << ", " << v.y << ", " << v.width << ", " << v.height << ")";
}

} // namespace kevra::render
