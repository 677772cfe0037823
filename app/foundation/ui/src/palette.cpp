/*
 * Makes the interface's named colours from one table and converts between colours and hexadecimal
 * numbers or text. A generated colour function passes its own name to roleColor, which finds the
 * table row and has make build the colour; qv_paletteColorNamed takes the same path for names
 * given at run time. Colours are not cached but built anew on each call. The colour lists behind
 * the generated functions and the table have to agree, since such a function relies on finding its
 * row. The hex and brightness functions don't use the table.
 */
#include <app/foundation/ui/palette.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

using platform::ui::Color;

namespace {

// How a role is made: a hex value (with an alpha), another palette colour (with its alpha
// replaced, when one is given), a platform colour, or explicit calibrated components.
enum class Recipe { Hex, Same, White, Clear, Calibrated };

// One row of the palette. Which fields count depends on the recipe: hex and alpha for Hex, base
// for Same, components for Calibrated, and none of them for White and Clear.
struct Role {
    const char* name;
    Recipe recipe;
    std::uint64_t hex = 0;
    double alpha = 1.0;
    // Name of another row, looked up when the colour is made; it must exist in the table.
    const char* base = nullptr;
    // Needed as a flag because alpha is 1.0 by default and so can't show whether a replacement was
    // asked for.
    bool replacesAlpha = false;
    // Red, green, blue and alpha, in that order.
    double components[4] = {};
};

constexpr Role hex(const char* name, std::uint64_t value, double alpha = 1.0) { return { name, Recipe::Hex, value, alpha }; }
// Leaves replacesAlpha false, so the base colour comes through with its own alpha and the 1.0 here
// has no effect.
constexpr Role same(const char* name, const char* base) { return { name, Recipe::Same, 0, 1.0, base }; }
constexpr Role sameWithAlpha(const char* name, const char* base, double alpha) { return { name, Recipe::Same, 0, alpha, base, true }; }
constexpr Role white(const char* name) { return { name, Recipe::White }; }
constexpr Role clear(const char* name) { return { name, Recipe::Clear }; }

// A row may name a base further down, as qv_windowBackgroundColor does with
// qv_brioTemplateChooserBackgroundColor, because bases are looked up only when a colour is made.
// Bases must not form a loop, or make would recurse without end. Names have to be unique: the
// search takes the first match, so a later duplicate would not be found. Row order is also the
// order in which qv_paletteColorNames lists the names.
const Role roles[] = {
    hex("qv_lightishBlueColor", 0x3181FF),
    hex("qv_brioDarkAnthraciteColor", 0x152235),
    hex("qv_brioAnthraciteColor", 0x475262),
    hex("qv_lightNavyColor", 0x15549A),
    hex("qv_brioDarkGrayColor", 0x262626),

    same("qv_controlTextColor", "qv_brioAnthraciteColor"),
    white("qv_defaultBackgroundColor"),
    hex("qv_textFieldPlaceholderTextColor", 0x8E939C),
    same("qv_blueButtonBackgroundColor", "qv_lightishBlueColor"),
    hex("qv_facebookBlueColor", 0x5F7AAC),
    hex("qv_defaultButtonDisabledBackgroundColor", 0xADB1B7),
    hex("qv_defaultButtonHoverBackgroundColor", 0xCBD5E4),
    hex("qv_darkBlueButtonHoverBackgroundColor", 0x1966CC),
    hex("qv_defaultButtonBackgroundColor", 0xFFFFFF),
    hex("qv_cardPlaceholderColor", 0xDBDFE5),
    hex("qv_cardBackgroundDisabledColor", 0xF8F8F8),
    hex("qv_cardDropdownActivatedColor", 0xDBDFE5),
    same("qv_cardDropdownBorderColor", "qv_brioAnthraciteColor"),
    hex("qv_cardTextDisabledColor", 0xAFB2B8),
    hex("qv_cardOutlineStrokeColor", 0xC5C5C5),
    hex("qv_kevraLogoTitleColor", 0x1866CC),
    hex("qv_noticeBackgroundColor", 0x142134, 0.8),
    hex("qv_separatorLineColor", 0xD8D8D8),
    hex("qv_statusMessageGreenTextColor", 0x279B69),
    hex("qv_statusMessageRedTextColor", 0xDF4840),
    hex("qv_popoverBackgroundColor", 0xF6F5F6),
    hex("qv_popoverButtonBackgroundColor", 0x116FDB),
    hex("qv_boxBorderColor", 0xB0B0B0),
    hex("qv_darkTextColor", 0x2E2E2E),
    sameWithAlpha("qv_thumbOverlayColor", "qv_brioDarkAnthraciteColor", 0.9),
    same("qv_overlayColor", "qv_brioDarkAnthraciteColor"),
    hex("qv_viewButtonHoverColor", 0x58667A, 0.9),
    { "qv_cardShadowColor", Recipe::Calibrated, 0, 1.0, nullptr, false, { 0.047, 0.13, 0.207, 0.298 } },
    same("qv_notificationRibbonBackgroundColor", "qv_brioAnthraciteColor"),
    // The Brio main window, its sidebar and the sidebar's outline take the edition's own
    // backgrounds (white sidebar text sits on the dark anthracite), and its search field the
    // border of its sibling dropdown buttons; pure red was never meant to ship.
    same("qv_sidebarBackgroundColor", "qv_brioDarkAnthraciteColor"),
    same("qv_outlineBackgroundColor", "qv_brioDarkAnthraciteColor"),
    same("qv_searchFieldBorderColor", "qv_kevraCardDropdownButtonBorderColor"),
    same("qv_windowBackgroundColor", "qv_brioTemplateChooserBackgroundColor"),
    white("qv_sidebarLightTextColor"),
    hex("qv_sidebarHeaderTextColor", 0x8E939C),
    same("qv_sidebarSelectedBackgroundColor", "qv_lightishBlueColor"),
    same("qv_listViewHeaderTextColor", "qv_brioAnthraciteColor"),
    same("qv_collaboratorsListLabelTextColor", "qv_brioAnthraciteColor"),
    same("qv_collaboratorsListAvatarBackgroundColor", "qv_brioAnthraciteColor"),
    same("qv_collaboratorsListAvatarShade0BackgroundColor", "qv_lightishBlueColor"),
    hex("qv_collaboratorsListAvatarShade1BackgroundColor", 0x4CD3D1),
    hex("qv_collaboratorsListAvatarShade2BackgroundColor", 0x2EC986),
    hex("qv_collaboratorsListAvatarShade3BackgroundColor", 0xE28BC0),
    hex("qv_collaboratorsListAvatarShade4BackgroundColor", 0xFA6546),
    hex("qv_collaboratorsListAvatarShade5BackgroundColor", 0xA5577E),
    hex("qv_collaboratorsListAvatarShade6BackgroundColor", 0xEC2E53),
    hex("qv_collaboratorsListAvatarShade7BackgroundColor", 0xDFAB29),
    hex("qv_collaboratorsWidgetAddBackgroundColor", 0xFFFFFF),
    white("qv_detailViewDefaultTextColor"),
    hex("qv_detailViewDarkTextColor", 0x374050),
    hex("qv_detailViewButtonBackgroundColor", 0xDBDFE5),
    hex("qv_detailViewButtonDisabledBackgroundColor", 0xDBDFE5, 0.5),
    hex("qv_detailViewButtonDisabledTitleColor", 0xC2C7CD),
    white("qv_detailViewActionButtonColor"),
    same("qv_detailViewBlueLinkColor", "qv_lightishBlueColor"),
    hex("qv_detailViewBlurredOverlayColor", 0x152235, static_cast<double>(0.8f)),
    hex("qv_detailViewHoveredLinkColor", 0x8E929C),
    same("qv_analyticsLinksViewCellTextColor", "qv_brioDarkAnthraciteColor"),
    white("qv_analyticsLinksViewSelectedCellTextColor"),
    hex("qv_analyticsLinksViewSelectedCellBackgroundColor", 0x475262),
    hex("qv_analyticsLinksViewBorderColor", 0xC5C5C5),
    hex("qv_notificationRibbonWarningBackgroundColor", 0xDFAB29),
    same("qv_discoverableButtonTextColor", "qv_lightishBlueColor"),
    same("qv_kevraCardPresentButtonBackgroundColor", "qv_lightishBlueColor"),
    hex("qv_kevraCardPresentButtonHoverBackgroundColor", 0x15549A),
    same("qv_kevraCardMiscButtonBackgroundColor", "qv_brioDarkAnthraciteColor"),
    same("qv_kevraCardMiscButtonHoverBackgroundColor", "qv_brioAnthraciteColor"),
    hex("qv_kevraCardButtonBorderColor", 0xFFFFFF, 0.2),
    hex("qv_kevraCardTitleColor", 0x475262),
    same("qv_placeholderKevraCardSubtitleColor", "qv_brioAnthraciteColor"),
    hex("qv_onboardingPopupBackgroundColor", 0x00D4D0),
    white("qv_onboardingPopupTextColor"),
    hex("qv_onboardingPopupLinkColor", 0x0000EE),
    hex("qv_goldenColor", 0xDFAB29),
    hex("qv_ringChartRegularPercentageStrokeColor", 0x00D4D0),
    hex("qv_ringChartOnAirPercentageStrokeColor", 0xEC2E53),
    hex("qv_ringChartOnAirMaxPercentageStrokeColor", 0xF26782),
    same("qv_analyticsChartAnnotationTextColor", "qv_brioAnthraciteColor"),
    hex("qv_analyticsOnAirLabelBackgroundColor", 0xC70028),
    same("qv_analyticsHeaderCellTextColor", "qv_brioDarkAnthraciteColor"),
    same("qv_analyticsInfoTextColor", "qv_brioAnthraciteColor"),
    same("qv_brioLoginDefaultTextColor", "qv_brioAnthraciteColor"),
    same("qv_brioLoginCancelButtonColor", "qv_brioDarkGrayColor"),
    hex("qv_loginFormViewTextFieldPlaceholderTextColor", 0x8E939C),
    hex("qv_loginFormViewLoginButtonTextColor", 0xFFFFFF),
    hex("qv_loginFormViewLoginButtonDisabledTextColor", 0xFFFFFF, 0.5),
    hex("qv_loginFormViewLoginButtonBackgroundColor", 0x3181FF),
    hex("qv_loginFormViewLoginButtonDisabledBackgroundColor", 0x3181FF, 0.5),
    hex("qv_loginFormViewLoginButtonHoveredBackgroundColor", 0x1966CC),
    hex("qv_loginFormViewGoogleLoginButtonTextColor", 0x475262),
    hex("qv_loginFormViewGoogleLoginButtonDisabledTextColor", 0x475262, 0.5),
    hex("qv_loginFormViewGoogleLoginButtonBackgroundColor", 0xFFFFFF),
    hex("qv_loginFormViewGoogleLoginButtonDisabledBackgroundColor", 0xECEEF1),
    hex("qv_loginFormViewGoogleLoginButtonHoveredBackgroundColor", 0xECEEF1),
    hex("qv_loginFormViewLabelTextColor", 0xC2C7CD),
    hex("qv_loginFormViewLabelHoverColor", 0x3181FF),
    hex("qv_loginFormViewLabelDisabledTextColor", 0x475262),
    clear("qv_loginFormViewLabelBackgroundColor"),
    hex("qv_loginFormViewAlertViewBackgroundColor", 0xFFFFFF),
    hex("qv_brioTemplateChooserBackgroundColor", 0xECEEF1),
    same("qv_darkBlueGreyColor", "qv_brioDarkAnthraciteColor"),
    same("qv_templateChooserSidebarSelectedColor", "qv_lightNavyColor"),
    hex("qv_templateChooserColorFilterBarTitleColor", 0x1A1A1A),
    hex("qv_kevraCardDropdownButtonBorderColor", 0xC2C7CD),
    clear("qv_kevraCardDropdownButtonBackgroundColor"),
    hex("qv_kevraCardDropdownButtonSelectedBackgroundColor", 0xECEEF1),
};

// Null marks an unknown name. qv_paletteColorNamed turns it into an empty result, while roleColor
// and make count on names that are in the table.
const Role* findRole(std::string_view name)
{
    for (auto& role : roles)
        if (name == role.name)
            return &role;
    return nullptr;
}

Color make(const Role& role)
{
    switch (role.recipe) {
    case Recipe::Hex:
        return qv_colorWithHexRGBAlpha(role.hex, role.alpha);
    case Recipe::Same: {
        // Resolved on every call, so changing a base colour changes every role that names it.
        auto base = make(*findRole(role.base));
        // For example, qv_thumbOverlayColor takes the red, green and blue of 0x152235 and gets
        // alpha 0.9 in place of the base's 1.0.
        return role.replacesAlpha ? base.withAlpha(role.alpha) : base;
    }
    case Recipe::White:
        return Color::white();
    case Recipe::Clear:
        return Color::clear();
    case Recipe::Calibrated:
        return Color::calibratedRGB(role.components[0], role.components[1], role.components[2], role.components[3]);
    }
    // Reached only if the recipe holds a value outside the enumeration, since each case above
    // returns.
    return Color::clear();
}

Color roleColor(const char* name)
{
    return make(*findRole(name));
}

// Moves the wanted byte to the bottom and masks off the rest: for 0x3181FF a shift of 16 gives
// 0x31, 49 / 255 or about 0.192, and a shift of 8 gives 0x81, 129 / 255 or about 0.506.
double byteComponent(std::uint64_t hex, int shift)
{
    // Single-precision division, widened: the colours match what the interface was tuned with.
    return static_cast<double>(static_cast<float>((hex >> shift) & 0xFF) / 255.0f);
}

// Scales the brightness and keeps hue, saturation and alpha. The components are read in device
// RGB, and the result is handed back in calibrated RGB.
std::optional<Color> withBrightness(const Color& color, double factor)
{
    auto device = color.usingSpace(Color::Space::DeviceRGB);
    // Capped at full brightness: 0.9 times 1.3 would be 1.17 and becomes 1.0, while 0.8 times 0.75
    // becomes 0.6. Black stays black, as its brightness of 0 can't be scaled up.
    double brightness = std::min(device.brightness() * factor, 1.0);
    return Color::hsb(device.hue(), device.saturation(), brightness, device.alpha()).usingSpace(Color::Space::CalibratedRGB);
}

} // namespace

// Each name in the two lists becomes a function that looks up its own spelling, so a new colour
// needs both a list entry and a table row, spelled alike.
#define QV_PALETTE_DEFINE(name) \
    Color name() { return roleColor(#name); }
QV_PALETTE_BASE_COLORS(QV_PALETTE_DEFINE)
QV_PALETTE_ROLE_COLORS(QV_PALETTE_DEFINE)
#undef QV_PALETTE_DEFINE

Color qv_colorWithHexRGB(std::uint64_t hex)
{
    return qv_colorWithHexRGBAlpha(hex, 1.0);
}

Color qv_colorWithHexRGBAlpha(std::uint64_t hex, double alpha)
{
    // Bits above the lowest 24 are ignored, so a byte in front of the red has no effect; alpha
    // comes from the parameter alone.
    return Color::sRGB(byteComponent(hex, 16), byteComponent(hex, 8), byteComponent(hex, 0), alpha);
}

std::optional<Color> qv_paletteColorNamed(std::string_view name)
{
    auto role = findRole(name);
    if (!role)
        return std::nullopt;
    return make(*role);
}

const std::vector<std::string>& qv_paletteColorNames()
{
    // Filled once, on the first call, and then shared by reference.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (auto& role : roles)
            result.emplace_back(role.name);
        return result;
    }();
    return names;
}

std::optional<Color> qv_lighterColor(const Color& color)
{
    return withBrightness(color, 1.3);
}

std::optional<Color> qv_darkerColor(const Color& color)
{
    // Darkening doesn't undo qv_lighterColor: 1.3 times 0.75 is 0.975, and the cap may already
    // have cut the brightness.
    return withBrightness(color, 0.75);
}

// Gives six upper-case digits without a prefix; alpha is dropped.
std::string hexRGBString(const Color& color)
{
    auto device = color.usingSpace(Color::Space::DeviceRGB);
    // Rounds to the nearest step and clamps before the cast, so a component outside 0 to 1 still
    // fits two digits: 0.5 gives 127.5, rounded to 128 or 80 in hex, and 1.2 gives 306, held at
    // 255 or FF.
    auto byte = [](double component) { return static_cast<unsigned>(std::clamp(std::lround(component * 255), 0L, 255L)); };
    // Six digits and the terminating zero need seven of these bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", byte(device.red()), byte(device.green()), byte(device.blue()));
    return text;
}

// Reads the text leniently and reports no failure: if no hex digit leads after trimming, the
// result is opaque black. Digits fill from the right and short forms are not expanded, so "FFF" is
// 0x000FFF: red 0, green 15, blue 255.
Color colorWithHexRGBString(std::string_view text)
{
    // The cast matters where char is signed: a negative value other than EOF is undefined
    // behaviour for std::isalnum.
    auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    // Strips decoration from both ends, so "#3181FF;" leaves "3181FF".
    while (!text.empty() && !isAlnum(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && !isAlnum(text.back()))
        text.remove_suffix(1);
    // With the prefix left in, the scan below would read the 0, stop at the x and give black.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && std::isxdigit(static_cast<unsigned char>(text[2])))
        text.remove_prefix(2);
    std::uint64_t value = 0;
    for (char c : text) {
        // The first other character ends the number: "12G4" reads as 0x12, which is blue 18 with
        // no red or green.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            break;
        // Letters map to 10 to 15 in either case: 'B' is lowered to 'b', which is 1 past 'a', plus
        // 10 makes 11.
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        // A value too large for 32 bits scans as the largest one, as the scanner does.
        value = std::min<std::uint64_t>(value * 16 + static_cast<std::uint64_t>(digit), std::numeric_limits<std::uint32_t>::max());
    }
    auto component = [value](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    // The digits are taken as calibrated RGB, whereas qv_colorWithHexRGBAlpha takes them as sRGB,
    // so the two functions are not interchangeable for the same digits.
    return Color::calibratedRGB(component(16), component(8), component(0), 1.0).usingSpace(Color::Space::DeviceRGB);
}
