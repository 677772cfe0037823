#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::ui {

// An RGBA colour with components 0…1. Every space here is sRGB underneath: the calibrated and
// device spaces keep the components and only record the space they were asked for, which
// equality compares like the components.
class Color final {
public:
    enum class Space { sRGB, CalibratedRGB, DeviceRGB };

    constexpr Color() = default;
    static Color sRGB(double r, double g, double b, double a = 1.0) { return Color(Space::sRGB, r, g, b, a); }
    static Color calibratedRGB(double r, double g, double b, double a = 1.0) { return Color(Space::CalibratedRGB, r, g, b, a); }
    static Color deviceRGB(double r, double g, double b, double a = 1.0) { return Color(Space::DeviceRGB, r, g, b, a); }
    static Color white(double white, double alpha) { return sRGB(white, white, white, alpha); }
    // 0xRRGGBB, each component the byte divided by 255.
    static Color fromHex(std::uint32_t rgb, double alpha = 1.0);
    // "RRGGBB", "#RRGGBB" or "RRGGBBAA"; none for anything else.
    static std::optional<Color> fromHexString(const std::string& text);
    // Hue, saturation and brightness 0…1.
    static Color hsb(double hue, double saturation, double brightness, double alpha = 1.0);

    static Color clear() { return sRGB(0, 0, 0, 0); }
    static Color black() { return sRGB(0, 0, 0); }
    static Color white() { return sRGB(1, 1, 1); }
    static Color gray() { return sRGB(0.5, 0.5, 0.5); }
    static Color lightGray() { return sRGB(2.0 / 3, 2.0 / 3, 2.0 / 3); }
    static Color darkGray() { return sRGB(1.0 / 3, 1.0 / 3, 1.0 / 3); }
    static Color redColor() { return sRGB(1, 0, 0); }
    static Color greenColor() { return sRGB(0, 1, 0); }
    static Color blueColor() { return sRGB(0, 0, 1); }
    static Color yellow() { return sRGB(1, 1, 0); }
    static Color orange() { return sRGB(1, 0.5, 0); }
    // The system palette of this layer's flat look.
    static Color systemGray() { return fromHex(0x8E8E93); }
    static Color systemBlue() { return fromHex(0x007AFF); }
    static Color controlTextColor() { return sRGB(0, 0, 0, 0.85); }
    static Color disabledControlTextColor() { return sRGB(0, 0, 0, 0.25); }
    static Color labelColor() { return sRGB(0, 0, 0, 0.85); }
    static Color secondaryLabelColor() { return sRGB(0, 0, 0, 0.5); }
    static Color textColor() { return black(); }
    static Color textBackgroundColor() { return white(); }
    static Color placeholderTextColor() { return sRGB(0, 0, 0, 0.25); }
    static Color controlColor() { return white(); }
    static Color controlBackgroundColor() { return white(); }
    static Color windowBackgroundColor() { return fromHex(0xECECEC); }
    static Color selectedControlColor() { return fromHex(0xB3D7FF); }
    static Color selectedTextBackgroundColor() { return fromHex(0xB3D7FF); }
    static Color alternateSelectedControlColor() { return fromHex(0x0063E1); }
    static Color keyboardFocusIndicatorColor() { return sRGB(0.23, 0.6, 1.0, 0.5); }
    static Color gridColor() { return fromHex(0xE6E6E6); }
    static Color separatorColor() { return sRGB(0, 0, 0, 0.1); }
    // Looks a colour up by its platform name ("whiteColor", "systemGrayColor", …).
    static std::optional<Color> named(const std::string& name);

    Space space() const { return m_space; }
    double red() const { return m_r; }
    double green() const { return m_g; }
    double blue() const { return m_b; }
    double alpha() const { return m_a; }
    double hue() const;
    double saturation() const;
    double brightness() const;

    Color withAlpha(double alpha) const { return Color(m_space, m_r, m_g, m_b, alpha); }
    Color usingSpace(Space space) const { return Color(space, m_r, m_g, m_b, m_a); }
    // This colour moved `fraction` of the way to `other`.
    Color blended(double fraction, const Color& other) const;
    std::string hexString() const; // "RRGGBB"

    // Make this the fill and stroke (or only one) colour of the current graphics context.
    void set() const;
    void setFill() const;
    void setStroke() const;

    bool operator==(const Color& other) const = default;

private:
    constexpr Color(Space space, double r, double g, double b, double a) : m_space(space), m_r(r), m_g(g), m_b(b), m_a(a) {}
    Space m_space = Space::sRGB;
    double m_r = 0, m_g = 0, m_b = 0, m_a = 0;
};

} // namespace platform::ui
