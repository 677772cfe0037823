/*
 * Checks the interface's colours and font roles against tables written out here, so a changed
 * value, name or order shows up as a failed row. The colour tests look roles up by name and then
 * pin the arithmetic behind them: hex to components, brightness scaling, and hex text in both
 * directions. The font tests ask for a role's face and for the system font that stands in when the
 * face is missing. They read a process-wide log recorder, which the fixture starts and stops
 * around each test and which some tests restart to judge a shorter stretch of calls.
 */
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>

#include <testing/foundation/log_capture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using platform::ui::Color;

namespace {

// The division must happen in float and be widened afterwards. For 0x8E, 142 / 255 gives
// 0.55686277 this way but 0.55686275 in double, and the exact comparisons below would notice the
// difference.
double single(unsigned byte)
{
    return static_cast<double>(static_cast<float>(byte) / 255.0f);
}

// One row of the palette table. Alpha is kept apart from the 0xRRGGBB value because the six-digit
// hex string used for the comparison has no place for it.
struct RoleCase {
    const char* name;
    std::uint32_t rgb;
    double alpha;
};

// Every palette colour as the interface was designed with it. The four Brio roles that were
// pure red take their edition's neighbours.
const RoleCase expectedRoles[] = {
    { "qv_lightishBlueColor", 0x3181FF, 1 }, { "qv_brioDarkAnthraciteColor", 0x152235, 1 },
    { "qv_brioAnthraciteColor", 0x475262, 1 }, { "qv_lightNavyColor", 0x15549A, 1 }, { "qv_brioDarkGrayColor", 0x262626, 1 },
    { "qv_controlTextColor", 0x475262, 1 }, { "qv_defaultBackgroundColor", 0xFFFFFF, 1 },
    { "qv_textFieldPlaceholderTextColor", 0x8E939C, 1 }, { "qv_blueButtonBackgroundColor", 0x3181FF, 1 },
    { "qv_facebookBlueColor", 0x5F7AAC, 1 }, { "qv_defaultButtonDisabledBackgroundColor", 0xADB1B7, 1 },
    { "qv_defaultButtonHoverBackgroundColor", 0xCBD5E4, 1 }, { "qv_darkBlueButtonHoverBackgroundColor", 0x1966CC, 1 },
    { "qv_defaultButtonBackgroundColor", 0xFFFFFF, 1 }, { "qv_cardPlaceholderColor", 0xDBDFE5, 1 },
    { "qv_cardBackgroundDisabledColor", 0xF8F8F8, 1 }, { "qv_cardDropdownActivatedColor", 0xDBDFE5, 1 },
    { "qv_cardDropdownBorderColor", 0x475262, 1 }, { "qv_cardTextDisabledColor", 0xAFB2B8, 1 },
    { "qv_cardOutlineStrokeColor", 0xC5C5C5, 1 }, { "qv_kevraLogoTitleColor", 0x1866CC, 1 },
    { "qv_noticeBackgroundColor", 0x142134, 0.8 }, { "qv_separatorLineColor", 0xD8D8D8, 1 },
    { "qv_statusMessageGreenTextColor", 0x279B69, 1 }, { "qv_statusMessageRedTextColor", 0xDF4840, 1 },
    { "qv_popoverBackgroundColor", 0xF6F5F6, 1 }, { "qv_popoverButtonBackgroundColor", 0x116FDB, 1 },
    { "qv_boxBorderColor", 0xB0B0B0, 1 }, { "qv_darkTextColor", 0x2E2E2E, 1 }, { "qv_thumbOverlayColor", 0x152235, 0.9 },
    { "qv_overlayColor", 0x152235, 1 }, { "qv_viewButtonHoverColor", 0x58667A, 0.9 },
    { "qv_notificationRibbonBackgroundColor", 0x475262, 1 }, { "qv_sidebarBackgroundColor", 0x152235, 1 },
    { "qv_outlineBackgroundColor", 0x152235, 1 }, { "qv_searchFieldBorderColor", 0xC2C7CD, 1 },
    { "qv_windowBackgroundColor", 0xECEEF1, 1 }, { "qv_sidebarLightTextColor", 0xFFFFFF, 1 },
    { "qv_sidebarHeaderTextColor", 0x8E939C, 1 }, { "qv_sidebarSelectedBackgroundColor", 0x3181FF, 1 },
    { "qv_listViewHeaderTextColor", 0x475262, 1 }, { "qv_collaboratorsListLabelTextColor", 0x475262, 1 },
    { "qv_collaboratorsListAvatarBackgroundColor", 0x475262, 1 }, { "qv_collaboratorsListAvatarShade0BackgroundColor", 0x3181FF, 1 },
    { "qv_collaboratorsListAvatarShade1BackgroundColor", 0x4CD3D1, 1 }, { "qv_collaboratorsListAvatarShade2BackgroundColor", 0x2EC986, 1 },
    { "qv_collaboratorsListAvatarShade3BackgroundColor", 0xE28BC0, 1 }, { "qv_collaboratorsListAvatarShade4BackgroundColor", 0xFA6546, 1 },
    { "qv_collaboratorsListAvatarShade5BackgroundColor", 0xA5577E, 1 }, { "qv_collaboratorsListAvatarShade6BackgroundColor", 0xEC2E53, 1 },
    { "qv_collaboratorsListAvatarShade7BackgroundColor", 0xDFAB29, 1 }, { "qv_collaboratorsWidgetAddBackgroundColor", 0xFFFFFF, 1 },
    { "qv_detailViewDefaultTextColor", 0xFFFFFF, 1 }, { "qv_detailViewDarkTextColor", 0x374050, 1 },
    { "qv_detailViewButtonBackgroundColor", 0xDBDFE5, 1 }, { "qv_detailViewButtonDisabledBackgroundColor", 0xDBDFE5, 0.5 },
    { "qv_detailViewButtonDisabledTitleColor", 0xC2C7CD, 1 }, { "qv_detailViewActionButtonColor", 0xFFFFFF, 1 },
    { "qv_detailViewBlueLinkColor", 0x3181FF, 1 }, { "qv_detailViewBlurredOverlayColor", 0x152235, 0.800000011920929 },
    { "qv_detailViewHoveredLinkColor", 0x8E929C, 1 }, { "qv_analyticsLinksViewCellTextColor", 0x152235, 1 },
    { "qv_analyticsLinksViewSelectedCellTextColor", 0xFFFFFF, 1 }, { "qv_analyticsLinksViewSelectedCellBackgroundColor", 0x475262, 1 },
    { "qv_analyticsLinksViewBorderColor", 0xC5C5C5, 1 }, { "qv_notificationRibbonWarningBackgroundColor", 0xDFAB29, 1 },
    { "qv_discoverableButtonTextColor", 0x3181FF, 1 }, { "qv_kevraCardPresentButtonBackgroundColor", 0x3181FF, 1 },
    { "qv_kevraCardPresentButtonHoverBackgroundColor", 0x15549A, 1 }, { "qv_kevraCardMiscButtonBackgroundColor", 0x152235, 1 },
    { "qv_kevraCardMiscButtonHoverBackgroundColor", 0x475262, 1 }, { "qv_kevraCardButtonBorderColor", 0xFFFFFF, 0.2 },
    { "qv_kevraCardTitleColor", 0x475262, 1 }, { "qv_placeholderKevraCardSubtitleColor", 0x475262, 1 },
    { "qv_onboardingPopupBackgroundColor", 0x00D4D0, 1 }, { "qv_onboardingPopupTextColor", 0xFFFFFF, 1 },
    { "qv_onboardingPopupLinkColor", 0x0000EE, 1 }, { "qv_goldenColor", 0xDFAB29, 1 },
    { "qv_ringChartRegularPercentageStrokeColor", 0x00D4D0, 1 }, { "qv_ringChartOnAirPercentageStrokeColor", 0xEC2E53, 1 },
    { "qv_ringChartOnAirMaxPercentageStrokeColor", 0xF26782, 1 }, { "qv_analyticsChartAnnotationTextColor", 0x475262, 1 },
    { "qv_analyticsOnAirLabelBackgroundColor", 0xC70028, 1 }, { "qv_analyticsHeaderCellTextColor", 0x152235, 1 },
    { "qv_analyticsInfoTextColor", 0x475262, 1 }, { "qv_brioLoginDefaultTextColor", 0x475262, 1 },
    { "qv_brioLoginCancelButtonColor", 0x262626, 1 }, { "qv_loginFormViewTextFieldPlaceholderTextColor", 0x8E939C, 1 },
    { "qv_loginFormViewLoginButtonTextColor", 0xFFFFFF, 1 }, { "qv_loginFormViewLoginButtonDisabledTextColor", 0xFFFFFF, 0.5 },
    { "qv_loginFormViewLoginButtonBackgroundColor", 0x3181FF, 1 }, { "qv_loginFormViewLoginButtonDisabledBackgroundColor", 0x3181FF, 0.5 },
    { "qv_loginFormViewLoginButtonHoveredBackgroundColor", 0x1966CC, 1 }, { "qv_loginFormViewGoogleLoginButtonTextColor", 0x475262, 1 },
    { "qv_loginFormViewGoogleLoginButtonDisabledTextColor", 0x475262, 0.5 },
    { "qv_loginFormViewGoogleLoginButtonBackgroundColor", 0xFFFFFF, 1 },
    { "qv_loginFormViewGoogleLoginButtonDisabledBackgroundColor", 0xECEEF1, 1 },
    { "qv_loginFormViewGoogleLoginButtonHoveredBackgroundColor", 0xECEEF1, 1 }, { "qv_loginFormViewLabelTextColor", 0xC2C7CD, 1 },
    { "qv_loginFormViewLabelHoverColor", 0x3181FF, 1 }, { "qv_loginFormViewLabelDisabledTextColor", 0x475262, 1 },
    { "qv_loginFormViewLabelBackgroundColor", 0x000000, 0 }, { "qv_loginFormViewAlertViewBackgroundColor", 0xFFFFFF, 1 },
    { "qv_brioTemplateChooserBackgroundColor", 0xECEEF1, 1 }, { "qv_darkBlueGreyColor", 0x152235, 1 },
    { "qv_templateChooserSidebarSelectedColor", 0x15549A, 1 }, { "qv_templateChooserColorFilterBarTitleColor", 0x1A1A1A, 1 },
    { "qv_kevraCardDropdownButtonBorderColor", 0xC2C7CD, 1 }, { "qv_kevraCardDropdownButtonBackgroundColor", 0x000000, 0 },
    { "qv_kevraCardDropdownButtonSelectedBackgroundColor", 0xECEEF1, 1 },
};

// Walks the table in order and collects the names on the way, so the final comparison proves that
// the palette lists the same roles in the same order, with none added or dropped. A new role
// therefore needs a row at its matching position here.
TEST(Palette, EveryRoleHasItsDesignedValue)
{
    std::vector<std::string> expectedNames;
    for (auto& role : expectedRoles) {
        SCOPED_TRACE(role.name);
        expectedNames.emplace_back(role.name);
        auto colour = qv_paletteColorNamed(role.name);
        // Leaves the test at the first unknown name, because the next lines dereference the
        // optional.
        ASSERT_TRUE(colour.has_value());
        // Comparing hex strings rounds both sides to eight bits a channel, so a last-digit
        // difference between float and double division does not matter here. The exact components
        // are checked in a test of their own.
        EXPECT_EQ(hexRGBString(*colour), hexRGBString(Color::fromHex(role.rgb)));
        // This comparison allows four units in the last place, which is still fine enough to tell
        // 0.8 from 0.800000011920929. Both values occur in the table, and swapping them would
        // fail.
        EXPECT_DOUBLE_EQ(colour->alpha(), role.alpha);
    }
    // The shadow is the one role in explicit calibrated components.
    auto shadow = qv_cardShadowColor();
    // Checked through its own method and by whole colour, since these components are fractions
    // rather than bytes and a hex string would lose both their precision and the 0.298 alpha.
    EXPECT_EQ(shadow, Color::calibratedRGB(0.047, 0.13, 0.207, 0.298));
    // The shadow has no table row, so its name is put in by position. Index 32 lies between
    // qv_viewButtonHoverColor (31) and qv_notificationRibbonBackgroundColor; adding or removing a
    // row before that point means moving this number too.
    expectedNames.insert(expectedNames.begin() + 32, "qv_cardShadowColor");
    EXPECT_EQ(qv_paletteColorNames(), expectedNames);
}

TEST(Palette, NoRoleIsPureRed)
{
    // Takes the names from the palette itself rather than from the table above, so a role added
    // later is covered without a change here.
    for (auto& name : qv_paletteColorNames())
        EXPECT_NE(hexRGBString(*qv_paletteColorNamed(name)), "FF0000") << name;
}

TEST(Palette, NamedMethodsAgreeWithTheTable)
{
    // A role can be reached by its method or by its name, and both ways must give an equal colour.
    EXPECT_EQ(qv_kevraCardTitleColor(), *qv_paletteColorNamed("qv_kevraCardTitleColor"));
    EXPECT_EQ(qv_sidebarSelectedBackgroundColor(), qv_lightishBlueColor());
    // The two roles share the bytes 0x152235 and differ in opacity alone. The next line makes sure
    // that withAlpha returned a new colour and left the overlay role opaque.
    EXPECT_EQ(qv_thumbOverlayColor(), qv_overlayColor().withAlpha(0.9));
    EXPECT_EQ(qv_overlayColor().alpha(), 1.0);
    // An unknown name gives an empty optional, not a default colour, so callers have to check
    // before they dereference.
    EXPECT_FALSE(qv_paletteColorNamed("qv_noSuchColor").has_value());
}

// Compares with EXPECT_EQ and no tolerance, so moving the division to double would fail here
// although the hex strings would stay the same.
TEST(Palette, HexConstructorDividesInSinglePrecision)
{
    auto colour = qv_colorWithHexRGB(0x3181FF);
    EXPECT_EQ(colour.space(), Color::Space::sRGB);
    EXPECT_EQ(colour.red(), single(0x31));
    EXPECT_EQ(colour.green(), single(0x81));
    EXPECT_EQ(colour.blue(), single(0xFF));
    EXPECT_EQ(colour.alpha(), 1.0);
    // The literal is 142 / 255 rounded to float. In double the quotient is 0.5568627450980392,
    // which parts from it at the eighth decimal.
    EXPECT_EQ(qv_colorWithHexRGB(0x8E0000).red(), 0.5568627715110779);
    // Bits above the low 24 are ignored.
    EXPECT_EQ(qv_colorWithHexRGBAlpha(0xAB003181FFull, 0.5), qv_colorWithHexRGBAlpha(0x3181FF, 0.5));
}

// One brightness step. The rows fit a factor of 0.75 for darker and 1.3 for lighter with a ceiling
// of 1: 0.8 becomes 0.6, 0.5 becomes 0.65, and 0.9 would become 1.17 but stops at 1.
struct BrightnessCase {
    // Used as the suffix of the test's name, so it must be unique among the rows and hold nothing
    // but letters, digits and underscores.
    const char* name;
    double brightness;
    // Chooses the function under test: qv_lighterColor when true, qv_darkerColor when false.
    bool lighter;
    double expected;
};

class PaletteBrightness : public ::testing::TestWithParam<BrightnessCase> {};

// Runs once for each row with the same hue, saturation and alpha, so brightness is the one input
// that varies.
TEST_P(PaletteBrightness, ScalesBrightnessOnly)
{
    auto& c = GetParam();
    auto source = Color::hsb(0.6, 0.5, c.brightness, 0.7);
    auto result = c.lighter ? qv_lighterColor(source) : qv_darkerColor(source);
    ASSERT_TRUE(result.has_value());
    EXPECT_NEAR(result->brightness(), c.expected, 1e-9);
    EXPECT_NEAR(result->hue(), 0.6, 1e-9);
    // Matters most for the capped row. Scaling and clamping the RGB components one by one would
    // turn 0.9 and 0.45 into 1 and 0.585, dropping saturation to 0.415, so the ceiling has to
    // apply to brightness itself.
    EXPECT_NEAR(result->saturation(), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(result->alpha(), 0.7);
    // The result is in calibrated RGB, so comparing it for equality with an sRGB palette colour is
    // not a like-for-like check.
    EXPECT_EQ(result->space(), Color::Space::CalibratedRGB);
}

// The last argument names the instances after their rows, so a failure reads as
// PaletteBrightness.ScalesBrightnessOnly/lighterCapped instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Palette, PaletteBrightness,
    ::testing::Values(BrightnessCase { "darker", 0.8, false, 0.6 }, BrightnessCase { "lighterCapped", 0.9, true, 1.0 },
        BrightnessCase { "lighter", 0.5, true, 0.65 }, BrightnessCase { "darkerOfFull", 1.0, false, 0.75 }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Palette, HexStringRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(hexRGBString(Color::deviceRGB(1, 0, 0)), "FF0000");
    // 0.5 * 255 is 127.5, which must go up to 128, or 0x80. Truncating would give 7F.
    EXPECT_EQ(hexRGBString(Color::deviceRGB(0.5, 0.5, 0.5)), "808080");
    EXPECT_EQ(hexRGBString(Color::sRGB(0, 0, 0, 0)), "000000");
    // A round trip through float components: the division error is far smaller than half a step,
    // so the bytes come back unchanged, and each keeps its leading zero.
    EXPECT_EQ(hexRGBString(qv_colorWithHexRGB(0x0A0B0C)), "0A0B0C");
    // Extended components still give six digits.
    EXPECT_EQ(hexRGBString(Color::deviceRGB(1.2, -0.1, 0.5)), "FF0080");
}

// A piece of text and the 0xRRGGBB value that should be read from it.
struct HexStringCase {
    const char* text;
    std::uint32_t rgb;
};

class PaletteHexString : public ::testing::TestWithParam<HexStringCase> {};

// The parser returns a colour for malformed text too, so there is no optional to check; text
// without a leading hex digit, such as "zzzz", comes out black.
TEST_P(PaletteHexString, ScansOneHexNumber)
{
    auto& c = GetParam();
    auto colour = colorWithHexRGBString(c.text);
    // Parsed text gives a device RGB colour divided in double, whereas qv_colorWithHexRGB gives
    // sRGB divided in float. The two are therefore not interchangeable, even for the same digits.
    auto expected = Color::deviceRGB(((c.rgb >> 16) & 0xFF) / 255.0, ((c.rgb >> 8) & 0xFF) / 255.0, (c.rgb & 0xFF) / 255.0);
    EXPECT_EQ(colour, expected) << c.text;
}

// Scanning skips leading blanks and a "#" or "0x" prefix, accepts either letter case and stops at
// the first other character. So "12G4" yields 0x12, which lands in the blue byte, and ten F
// digits, too many for 32 bits, still give white. The rows have no name function because text such
// as "#6AB3FF" is not a valid test name; they run as /0 to /8.
INSTANTIATE_TEST_SUITE_P(Palette, PaletteHexString,
    ::testing::Values(HexStringCase { "6AB3FF", 0x6AB3FF }, HexStringCase { "#6AB3FF", 0x6AB3FF }, HexStringCase { "0x6AB3FF", 0x6AB3FF },
        HexStringCase { "  #6ab3ff;", 0x6AB3FF }, HexStringCase { "087fff", 0x087FFF }, HexStringCase { "zzzz", 0x000000 },
        HexStringCase { "", 0x000000 }, HexStringCase { "12G4", 0x000012 }, HexStringCase { "FFFFFFFFFF", 0xFFFFFF }));

// The missing-face lines are the diagnostic log's error-level records.
class Fonts : public ::testing::Test {
protected:
    // The recorder is shared by the whole process, and the exact message counts below rely on each
    // test beginning with an empty record.
    void SetUp() override { DiagnosticLogRecorder::shared().start(); }
    void TearDown() override { DiagnosticLogRecorder::shared().stop(); }
    // Returns the texts of the error-level records in the order they were logged. Records of other
    // levels are passed over, so extra informational logging does not break the tests that use
    // this.
    static std::vector<std::string> errors()
    {
        std::vector<std::string> texts;
        for (auto& message : DiagnosticLogRecorder::shared().messages())
            if (message.level == Log::Level::error)
                texts.push_back(message.text);
        return texts;
    }
};

struct FaceCase {
    const char* role;
    const char* face;
    // Follows the face, not the role: in this table SemiBold and Bold fall back to bold, Regular
    // and Medium to the plain system font.
    bool bold;
};

// Rows stand in the order qv_fontRoleNames() reports, because the names collected from them are
// compared with that list as a whole.
const FaceCase expectedFaces[] = {
    { "qv_kevraCardTitleLabelFontOfSize", "RalewayKevra-SemiBold", true },
    { "qv_kevraCardSubtitleLabelFontOfSize", "RalewayKevra-Regular", false },
    { "qv_kevraCardDiscoverableLabelFontOfSize", "RalewayKevra-SemiBold", true },
    { "qv_searchPlaceholderCardSubtitleFontOfSize", "RalewayKevra-SemiBold", true },
    { "qv_sidebarHeaderFontOfSize", "RalewayKevra-Bold", true },
    { "qv_sidebarItemFontOfSize", "RalewayKevra-Medium", false },
    { "qv_accountButtonFontOfSize", "RalewayKevra-Medium", false },
    { "qv_newKevraButtonFontOfSize", "RalewayKevra-Bold", true },
    { "qv_listViewRibbonFontOfSize", "RalewayKevra-Medium", false },
    { "qv_listViewRibbonButtonFontOfSize", "RalewayKevra-Bold", true },
    { "qv_mainViewSearchFieldFontOfSize", "RalewayKevra-Medium", false },
    { "qv_mainViewCurrentFolderFontOfSize", "RalewayKevra-SemiBold", true },
    { "qv_mainViewRefreshFontOfSize", "RalewayKevra-Medium", false },
    { "qv_onboardingPopupTitleFontOfSize", "RalewayKevra-Bold", true },
    { "qv_onboardingPopupMessageFontOfSize", "RalewayKevra-Regular", false },
    { "qv_onboardingPopupLinkFontOfSize", "RalewayKevra-SemiBold", true },
    { "qv_detailViewTitleFontOfSize", "RalewayKevra-Medium", false },
    { "qv_detailViewLabelFontOfSize", "RalewayKevra-Medium", false },
    { "qv_detailViewInfoLabelFontOfSize", "RalewayKevra-Regular", false },
    { "qv_detailViewButtonFontOfSize", "RalewayKevra-SemiBold", true },
    { "qv_detailViewBoldButtonFontOfSize", "RalewayKevra-Bold", true },
    { "qv_detailViewActionButtonFontOfSize", "RalewayKevra-Medium", false },
    { "qv_collaboratorsWidgetLoadingLabelFontOfSize", "RalewayKevra-Regular", false },
    { "qv_collaboratorsWidgetCountMoreFontOfSize", "RalewayKevra-Bold", true },
    { "qv_collaboratorsWidgetInitialsFontOfSize", "RalewayKevra-Bold", true },
    { "qv_noSearchResultsTitleLabelFontOfSize", "RalewayKevra-Regular", false },
    { "qv_noSearchResultsMessageLabelFontOfSize", "RalewayKevra-SemiBold", true },
};

// The bundle ships the faces: each role takes its own face, and says nothing.
TEST_F(Fonts, EveryRoleTakesItsFaceAndFallsBackFromItAsTheFaceSays)
{
    // Gathered row by row and compared after the loop, which catches a role that is missing here
    // as well as one that has moved.
    std::vector<std::string> names;
    for (auto& c : expectedFaces) {
        SCOPED_TRACE(c.role);
        names.emplace_back(c.role);
        // Restarted for each role, so a missing-face error is reported under the role that caused
        // it and not under the ones after it.
        DiagnosticLogRecorder::shared().start();
        auto font = qv_fontForRole(c.role, 17);
        ASSERT_TRUE(font.has_value());
        // A fallback would also produce a usable font of the right size; it is the face name that
        // proves the bundled face was found.
        EXPECT_EQ(font->fontName(), c.face);
        EXPECT_DOUBLE_EQ(font->pointSize(), 17);
        EXPECT_TRUE(errors().empty());
        // The fallback is asked for directly, since with the faces present the lookup above does
        // not reach it.
        auto face = qv_faceOfFontRole(c.role);
        ASSERT_TRUE(face);
        EXPECT_EQ(qv_fallbackFontForFace(*face, 17), c.bold ? platform::ui::Font::boldSystemFont(17) : platform::ui::Font::systemFont(17));
    }
    EXPECT_EQ(qv_fontRoleNames(), names);
    EXPECT_FALSE(qv_fontForRole("qv_noSuchFontOfSize", 12).has_value());
}

// The repeated call is the point: a failed lookup is neither remembered nor silenced, so two calls
// leave two identical lines. Caching the failure would leave one.
TEST_F(Fonts, AMissingFaceFallsBackAndEachCallLooksUpAndLogsAgain)
{
    auto fallback = platform::ui::Font::boldSystemFont(21);
    auto first = qv_fontNamedOrFallback("RalewayKevra-Missing", 21, fallback);
    auto second = qv_fontNamedOrFallback("RalewayKevra-Missing", 21, fallback);
    EXPECT_EQ(first, fallback);
    EXPECT_EQ(second, first);
    // The comma at the end belongs to the logged text and has to stay for the comparison to hold.
    EXPECT_EQ(errors(), (std::vector<std::string> { "Could not find font with name RalewayKevra-Missing,",
                          "Could not find font with name RalewayKevra-Missing," }));
}

TEST_F(Fonts, MissingFaceIsACrashReportForInvestigationWithItsCallSite)
{
    (void)qv_fontNamedOrFallback("RalewayKevra-Missing", 13, platform::ui::Font::systemFont(13));
    auto messages = DiagnosticLogRecorder::shared().messages();
    // Stops here on any other count, because the next line refers to the first element. All levels
    // are counted, so one missing face must produce exactly one record.
    ASSERT_EQ(messages.size(), 1u);
    const auto& line = messages[0];
    EXPECT_EQ(line.text, "Could not find font with name RalewayKevra-Missing,");
    EXPECT_EQ(line.level, Log::Level::error);
    // Compared as a vector, so the order of the two tags matters as well as their presence.
    EXPECT_EQ(line.tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
    EXPECT_TRUE(line.userInfo.empty());
    // The recorded place is the caller's file, not the one that implements the lookup, so a report
    // points to the code that asked for the face. A substring is searched for because the
    // directory part depends on the build.
    EXPECT_NE(line.fileName.find("palette_test.cpp"), std::string::npos) << line.fileName;
    EXPECT_FALSE(line.functionName.empty());
    EXPECT_GT(line.lineNumber, 0);
}

// Covers fonts outside the role table: the Black face, which no role above uses, and the plain
// interface fonts, which come straight from the system.
TEST_F(Fonts, FacesWithoutFallbackOrLog)
{
    EXPECT_EQ(qv_fallbackFontForFace(QVFontFace::Black, 28), platform::ui::Font::boldSystemFont(28));
    EXPECT_EQ(qv_fallbackFontForFace(QVFontFace::Medium, 12), platform::ui::Font::systemFont(12));
    EXPECT_EQ(qv_ralewayBlackOfSize(28).fontName(), "RalewayKevra-Black");
    EXPECT_EQ(qv_ralewayMediumOfSize(12).fontName(), "RalewayKevra-Medium");
    // Starts a new stretch of recording, so that the check for errors at the end judges the calls
    // from here on.
    DiagnosticLogRecorder::shared().start();
    EXPECT_EQ(qv_uiFontOfSize(13), platform::ui::Font::systemFont(13));
    EXPECT_EQ(qv_boldUIFontOfSize(13), platform::ui::Font::boldSystemFont(13));
    // The logo font may be absent: it answers with an empty optional and, as the next line shows,
    // without an error. Callers have to handle having no font.
    EXPECT_FALSE(qv_logoFontOfSize(40).has_value());
    EXPECT_TRUE(errors().empty());
}

} // namespace
