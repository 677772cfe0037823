/*
 * Builds colors from hex numbers, hex strings, hue, saturation and brightness, or names, and hands
 * them to the current graphics context. hue(), saturation() and brightness() undo hsb() from the
 * stored red, green and blue. Setting a color while no context is current does nothing.
 */
#include <platform/ui/color.h>
#include <platform/ui/graphics_context.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace platform::ui {

Color Color::fromHex(std::uint32_t rgb, double alpha)
{
    return sRGB(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

std::optional<Color> Color::fromHexString(const std::string& text)
{
    std::string s = text;
    if (!s.empty() && s[0] == '#')
        s.erase(0, 1);
    // Six digits mean red, green and blue, and eight add alpha at the end. Short forms such as
    // "#FFF" are refused.
    if (s.size() != 6 && s.size() != 8)
        return std::nullopt;
    // Checked before parsing because std::stoul throws on text without digits and accepts signs,
    // spaces and a "0x" prefix.
    for (char ch : s)
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            return std::nullopt;
    auto value = std::stoul(s, nullptr, 16);
    // "#FF000080" splits into 0xFF0000 and an alpha of 0x80 / 255, about 0.5.
    if (s.size() == 8)
        return fromHex(static_cast<std::uint32_t>(value >> 8), (value & 0xff) / 255.0);
    return fromHex(static_cast<std::uint32_t>(value));
}

Color Color::hsb(double h, double s, double v, double a)
{
    // Wraps the hue into one turn, so -0.25 becomes 0.75 and 1 becomes 0.
    h = h - std::floor(h);
    double r = v, g = v, b = v;
    if (s > 0) {
        double sector = h * 6.0;
        // The remainder covers a tiny negative hue that rounds up to exactly 1 when wrapped:
        // sector 6 becomes sector 0, which is red again.
        int i = static_cast<int>(std::floor(sector)) % 6;
        // f is the position within the sector. Hue 0.25 with full saturation and brightness gives
        // sector 1.5, so i = 1, f = 0.5, q = 0.5 and p = 0: red 0.5, green 1, blue 0.
        double f = sector - std::floor(sector);
        double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    return sRGB(r, g, b, a);
}

double Color::brightness() const
{
    return std::max({ m_r, m_g, m_b });
}

double Color::saturation() const
{
    double mx = brightness(), mn = std::min({ m_r, m_g, m_b });
    // Black has no largest component to divide by, so it counts as unsaturated.
    return mx <= 0 ? 0 : (mx - mn) / mx;
}

double Color::hue() const
{
    double mx = brightness(), mn = std::min({ m_r, m_g, m_b });
    double d = mx - mn;
    // Grays have no hue; 0 stands in and the division by d is avoided.
    if (d <= 0)
        return 0;
    double h;
    if (mx == m_r)
        h = (m_g - m_b) / d;
    else if (mx == m_g)
        h = 2 + (m_b - m_r) / d;
    else
        h = 4 + (m_r - m_g) / d;
    h /= 6;
    // Reds that lean to blue come out negative: (1, 0, 0.5) gives -0.5 / 6, about -0.083, which
    // wraps to 0.917.
    if (h < 0)
        h += 1;
    return h;
}

Color Color::blended(double fraction, const Color& other) const
{
    // Fraction 0 keeps this color and 1 reaches the other; the fraction is not clamped.
    auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return Color(m_space, mix(m_r, other.m_r), mix(m_g, other.m_g), mix(m_b, other.m_b), mix(m_a, other.m_a));
}

std::string Color::hexString() const
{
    // Clamping keeps each component within two digits, so six characters and the terminator fit
    // the buffer. 0.5 becomes 127.5, rounds to 128 and prints as 80. Alpha is left out.
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", byte(m_r), byte(m_g), byte(m_b));
    return buffer;
}

std::optional<Color> Color::named(const std::string& name)
{
    // Filled on the first call and kept, so later lookups return the values the color functions
    // gave at that moment.
    static const std::map<std::string, Color> table = {
        { "clearColor", clear() }, { "blackColor", black() }, { "whiteColor", white() }, { "grayColor", gray() },
        { "lightGrayColor", lightGray() }, { "darkGrayColor", darkGray() }, { "redColor", redColor() }, { "greenColor", greenColor() },
        { "blueColor", blueColor() }, { "yellowColor", yellow() }, { "orangeColor", orange() }, { "systemGrayColor", systemGray() },
        { "systemBlueColor", systemBlue() }, { "controlTextColor", controlTextColor() },
        { "disabledControlTextColor", disabledControlTextColor() }, { "labelColor", labelColor() },
        { "secondaryLabelColor", secondaryLabelColor() }, { "textColor", textColor() },
        { "textBackgroundColor", textBackgroundColor() }, { "placeholderTextColor", placeholderTextColor() },
        { "controlColor", controlColor() }, { "controlBackgroundColor", controlBackgroundColor() },
        { "windowBackgroundColor", windowBackgroundColor() }, { "selectedControlColor", selectedControlColor() },
        { "selectedTextBackgroundColor", selectedTextBackgroundColor() },
        { "alternateSelectedControlColor", alternateSelectedControlColor() },
        { "keyboardFocusIndicatorColor", keyboardFocusIndicatorColor() }, { "gridColor", gridColor() },
        { "separatorColor", separatorColor() },
    };
    auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

void Color::set() const
{
    if (auto* context = GraphicsContext::current()) {
        context->setFillColor(*this);
        context->setStrokeColor(*this);
    }
}

void Color::setFill() const
{
    if (auto* context = GraphicsContext::current())
        context->setFillColor(*this);
}

void Color::setStroke() const
{
    if (auto* context = GraphicsContext::current())
        context->setStrokeColor(*this);
}

} // namespace platform::ui
