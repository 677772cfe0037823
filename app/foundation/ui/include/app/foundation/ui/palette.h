/*
 * Keeps the colour names in two macro lists and expands them into one function without arguments
 * for each name, returning a colour by value. The lists stay defined after the header, so an
 * including source can expand them again with a macro of its own; only the declaring macro is
 * removed. Around the named colours stand lookups by name, conversions between colours and packed
 * or textual hex, and two brightness shifts. Lookups and shifts answer with an optional, which
 * callers have to test before use, while parsing hex text always yields a colour.
 */
#pragma once

#include <platform/ui/color.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The application's colours, one per interface role, built on five base colours. Every call
// builds a new colour from the role table, so a role that names a base colour follows it.

#define QV_PALETTE_BASE_COLORS(X) \
    X(qv_lightishBlueColor)       \
    X(qv_brioDarkAnthraciteColor) \
    X(qv_brioAnthraciteColor)     \
    X(qv_lightNavyColor)          \
    X(qv_brioDarkGrayColor)

// A new role starts as one more X(...) entry here, which declares its function; the function also
// needs a definition, or code that calls it will not link. Every line except the last must end in
// a backslash with nothing after it. A line comment cannot be placed inside the list, because
// lines are joined before comments are removed and it would swallow the entries that follow. The
// place of an entry matters too, as the list of names is given in declaration order.
#define QV_PALETTE_ROLE_COLORS(X)                          \
    X(qv_controlTextColor)                                 \
    X(qv_defaultBackgroundColor)                           \
    X(qv_textFieldPlaceholderTextColor)                    \
    X(qv_blueButtonBackgroundColor)                        \
    X(qv_facebookBlueColor)                                \
    X(qv_defaultButtonDisabledBackgroundColor)             \
    X(qv_defaultButtonHoverBackgroundColor)                \
    X(qv_darkBlueButtonHoverBackgroundColor)               \
    X(qv_defaultButtonBackgroundColor)                     \
    X(qv_cardPlaceholderColor)                             \
    X(qv_cardBackgroundDisabledColor)                      \
    X(qv_cardDropdownActivatedColor)                       \
    X(qv_cardDropdownBorderColor)                          \
    X(qv_cardTextDisabledColor)                            \
    X(qv_cardOutlineStrokeColor)                           \
    X(qv_kevraLogoTitleColor)                              \
    X(qv_noticeBackgroundColor)                            \
    X(qv_separatorLineColor)                               \
    X(qv_statusMessageGreenTextColor)                      \
    X(qv_statusMessageRedTextColor)                        \
    X(qv_popoverBackgroundColor)                           \
    X(qv_popoverButtonBackgroundColor)                     \
    X(qv_boxBorderColor)                                   \
    X(qv_darkTextColor)                                    \
    X(qv_thumbOverlayColor)                                \
    X(qv_overlayColor)                                     \
    X(qv_viewButtonHoverColor)                             \
    X(qv_cardShadowColor)                                  \
    X(qv_notificationRibbonBackgroundColor)                \
    X(qv_sidebarBackgroundColor)                           \
    X(qv_outlineBackgroundColor)                           \
    X(qv_searchFieldBorderColor)                           \
    X(qv_windowBackgroundColor)                            \
    X(qv_sidebarLightTextColor)                            \
    X(qv_sidebarHeaderTextColor)                           \
    X(qv_sidebarSelectedBackgroundColor)                   \
    X(qv_listViewHeaderTextColor)                          \
    X(qv_collaboratorsListLabelTextColor)                  \
    X(qv_collaboratorsListAvatarBackgroundColor)           \
    X(qv_collaboratorsListAvatarShade0BackgroundColor)     \
    X(qv_collaboratorsListAvatarShade1BackgroundColor)     \
    X(qv_collaboratorsListAvatarShade2BackgroundColor)     \
    X(qv_collaboratorsListAvatarShade3BackgroundColor)     \
    X(qv_collaboratorsListAvatarShade4BackgroundColor)     \
    X(qv_collaboratorsListAvatarShade5BackgroundColor)     \
    X(qv_collaboratorsListAvatarShade6BackgroundColor)     \
    X(qv_collaboratorsListAvatarShade7BackgroundColor)     \
    X(qv_collaboratorsWidgetAddBackgroundColor)            \
    X(qv_detailViewDefaultTextColor)                       \
    X(qv_detailViewDarkTextColor)                          \
    X(qv_detailViewButtonBackgroundColor)                  \
    X(qv_detailViewButtonDisabledBackgroundColor)          \
    X(qv_detailViewButtonDisabledTitleColor)               \
    X(qv_detailViewActionButtonColor)                      \
    X(qv_detailViewBlueLinkColor)                          \
    X(qv_detailViewBlurredOverlayColor)                    \
    X(qv_detailViewHoveredLinkColor)                       \
    X(qv_analyticsLinksViewCellTextColor)                  \
    X(qv_analyticsLinksViewSelectedCellTextColor)          \
    X(qv_analyticsLinksViewSelectedCellBackgroundColor)    \
    X(qv_analyticsLinksViewBorderColor)                    \
    X(qv_notificationRibbonWarningBackgroundColor)         \
    X(qv_discoverableButtonTextColor)                      \
    X(qv_kevraCardPresentButtonBackgroundColor)            \
    X(qv_kevraCardPresentButtonHoverBackgroundColor)       \
    X(qv_kevraCardMiscButtonBackgroundColor)               \
    X(qv_kevraCardMiscButtonHoverBackgroundColor)          \
    X(qv_kevraCardButtonBorderColor)                       \
    X(qv_kevraCardTitleColor)                              \
    X(qv_placeholderKevraCardSubtitleColor)                \
    X(qv_onboardingPopupBackgroundColor)                   \
    X(qv_onboardingPopupTextColor)                         \
    X(qv_onboardingPopupLinkColor)                         \
    X(qv_goldenColor)                                      \
    X(qv_ringChartRegularPercentageStrokeColor)            \
    X(qv_ringChartOnAirPercentageStrokeColor)              \
    X(qv_ringChartOnAirMaxPercentageStrokeColor)           \
    X(qv_analyticsChartAnnotationTextColor)                \
    X(qv_analyticsOnAirLabelBackgroundColor)               \
    X(qv_analyticsHeaderCellTextColor)                     \
    X(qv_analyticsInfoTextColor)                           \
    X(qv_brioLoginDefaultTextColor)                        \
    X(qv_brioLoginCancelButtonColor)                       \
    X(qv_loginFormViewTextFieldPlaceholderTextColor)       \
    X(qv_loginFormViewLoginButtonTextColor)                \
    X(qv_loginFormViewLoginButtonDisabledTextColor)        \
    X(qv_loginFormViewLoginButtonBackgroundColor)          \
    X(qv_loginFormViewLoginButtonDisabledBackgroundColor)  \
    X(qv_loginFormViewLoginButtonHoveredBackgroundColor)   \
    X(qv_loginFormViewGoogleLoginButtonTextColor)          \
    X(qv_loginFormViewGoogleLoginButtonDisabledTextColor)  \
    X(qv_loginFormViewGoogleLoginButtonBackgroundColor)    \
    X(qv_loginFormViewGoogleLoginButtonDisabledBackgroundColor) \
    X(qv_loginFormViewGoogleLoginButtonHoveredBackgroundColor)  \
    X(qv_loginFormViewLabelTextColor)                      \
    X(qv_loginFormViewLabelHoverColor)                     \
    X(qv_loginFormViewLabelDisabledTextColor)              \
    X(qv_loginFormViewLabelBackgroundColor)                \
    X(qv_loginFormViewAlertViewBackgroundColor)            \
    X(qv_brioTemplateChooserBackgroundColor)               \
    X(qv_darkBlueGreyColor)                                \
    X(qv_templateChooserSidebarSelectedColor)              \
    X(qv_templateChooserColorFilterBarTitleColor)          \
    X(qv_kevraCardDropdownButtonBorderColor)               \
    X(qv_kevraCardDropdownButtonBackgroundColor)           \
    X(qv_kevraCardDropdownButtonSelectedBackgroundColor)

// Turns a list entry into a prototype: X(qv_goldenColor) becomes a declaration of qv_goldenColor()
// returning a Color. The semicolon belongs to this macro because the lists put nothing between
// their entries. It is undefined again after use, so that the helper name does not reach the files
// that include this header.
#define QV_PALETTE_DECLARE(name) platform::ui::Color name();
// Base names are expanded before role names, and that is the declaration order the list of names
// refers to. The first function declared is thus qv_lightishBlueColor and the first role, after
// the five base colours, is qv_controlTextColor. No semicolon follows either use, since each
// expansion already ends in one.
QV_PALETTE_BASE_COLORS(QV_PALETTE_DECLARE)
QV_PALETTE_ROLE_COLORS(QV_PALETTE_DECLARE)
#undef QV_PALETTE_DECLARE

// The low 24 bits as red, green and blue bytes, each divided by 255 in single precision; sRGB.
platform::ui::Color qv_colorWithHexRGB(std::uint64_t hex);
// Alpha is an argument of its own because only the low 24 bits of the number count as colour: by
// the rule above, 0xFF3366 gives 1.0, 0.2 and 0.4, and 0x80FF3366 gives the same, its top byte
// ignored. As the division is done in single precision, 51 / 255 is not exactly the double 0.2, so
// compare components with a tolerance.
platform::ui::Color qv_colorWithHexRGBAlpha(std::uint64_t hex, double alpha);

// A base or role colour by its method name; none for a name the palette does not hold.
std::optional<platform::ui::Color> qv_paletteColorNamed(std::string_view name);
// Every base and role name, in declaration order.
const std::vector<std::string>& qv_paletteColorNames();

// Brightness × 1.3 capped at 1, and brightness × 0.75; hue, saturation and alpha kept, in the
// calibrated space. None for a colour that has no device-RGB form.
std::optional<platform::ui::Color> qv_lighterColor(const platform::ui::Color& color);
// The two shifts do not undo each other. A brightness of 0.6 goes up to 0.78 and back down to
// 0.585, and one of 0.8 would reach 1.04, is capped at 1 and comes back as 0.75. Derive hover or
// pressed shades from the original colour each time instead of shifting an already shifted one.
// Black stays black either way, since its brightness is zero.
std::optional<platform::ui::Color> qv_darkerColor(const platform::ui::Color& color);

// "RRGGBB" of the device-RGB form, each component rounded half away from zero; alpha is left out.
std::string hexRGBString(const platform::ui::Color& color);
// Drops everything that is not a letter or digit at both ends, then scans one hex number
// (optional "0x"); opaque black when nothing scans. Device RGB.
platform::ui::Color colorWithHexRGBString(std::string_view text);
