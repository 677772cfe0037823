/*
 * Looks up every font role and the Raleway helpers and checks the faces they give. The log
 * recorder runs from before the first lookup until after the last, so a missing-face record from
 * any of them fails the test.
 */
#include <app/foundation/ui/fonts.h>

#include <testing/foundation/log_capture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The faces the controls draw with ship in the bundle: every role resolves to its own face and
// writes no missing-face record.
TEST(RoleFonts, EveryRoleResolvesToAShippedFaceWithoutAMissingFaceRecord)
{
    DiagnosticLogRecorder::shared().start();
    for (const auto& role : qv_fontRoleNames()) {
        SCOPED_TRACE(role);
        auto face = qv_faceOfFontRole(role);
        ASSERT_TRUE(face);
        auto font = qv_fontForRole(role, 15);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->familyName(), "Raleway");
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(font->fontName().rfind("RalewayKevra-", 0), 0u) << font->fontName();
        EXPECT_DOUBLE_EQ(font->pointSize(), 15);
    }
    struct Face {
        platform::ui::Font font;
        const char* name;
    };
    for (const auto& f : { Face { qv_ralewayRegularOfSize(12), "RalewayKevra-Regular" }, Face { qv_ralewayMediumOfSize(12), "RalewayKevra-Medium" },
             Face { qv_ralewaySemiboldOfSize(12), "RalewayKevra-SemiBold" }, Face { qv_ralewayBoldOfSize(12), "RalewayKevra-Bold" },
             Face { qv_ralewayBlackOfSize(12), "RalewayKevra-Black" } })
        EXPECT_EQ(f.font.fontName(), f.name);
    // The strict comparison also fails if two helpers fall back to one and the same face.
    EXPECT_LT(qv_ralewayRegularOfSize(12).weight(), qv_ralewayMediumOfSize(12).weight());
    EXPECT_LT(qv_ralewaySemiboldOfSize(12).weight(), qv_ralewayBoldOfSize(12).weight());
    EXPECT_TRUE(DiagnosticLogRecorder::shared().messages().empty());
    DiagnosticLogRecorder::shared().stop();
}

} // namespace
