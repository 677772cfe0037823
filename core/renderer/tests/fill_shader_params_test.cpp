/*
 * Checks how a fill is turned into a shader program and the constant record that program reads.
 * ShaderForColorFill picks the program from the kind of fill, its stop count, spread and radius;
 * CreateShaderParamsFromColorFill then packs the fill for a given program, mapping gradient points
 * into the bounds. The two must agree, because a program paired with a fill it can't draw gets a
 * null record. Records come back as a base pointer with a type tag that tells which struct to cast
 * to. The last test runs the whole path through the renderer's FillRect.
 */
#include "renderer_fixture.h"

#include <kevra/renderer/fill_shader_params.h>

#include <gtest/gtest.h>

#include <glm/vec4.hpp>

#include <string>
#include <vector>

namespace kr = kevra::render;
using kevra::Color;

namespace {

const Color kRed { 1, 0, 0, 1 };
const Color kGreen { 0, 1, 0, 1 };
const Color kBlue { 0, 0, 1, 1 };
// With a unit box, ratio points map onto themselves, so tests using it see the effect of stops,
// spread and program alone.
const kevra::Bounds2Df kUnitBounds({ 0, 0 }, { 1, 1 });

// Red to blue along the x axis with no transform. The radius r decides the shape: 0 gives a linear
// gradient, a positive value a radial one.
kr::FillStyle TwoStops(kr::GradientSpreadType spread, float r)
{
    return kr::CreateGradient(0, 0, 1, 0, r, { { kRed, 0 }, { kBlue, 1 } }, spread, kr::kUnitRatio, glm::mat3(1));
}

// Turns a raw colour array from a record into a vector, so that one comparison covers the four
// channels and a failure prints them together.
glm::vec4 Slot(const float (&color)[4])
{
    return glm::vec4(color[0], color[1], color[2], color[3]);
}

// One fill, the program expected for it, and whether choosing that program must also log a
// complaint.
struct ProgramCase {
    const char* name;
    kr::FillStyle fill;
    kr::AvailableShaders program;
    bool logged;
};

TEST(FillShaderParams, EachFillSelectsItsProgram)
{
    // The simple programs need exactly two stops and pad spread; the radius then picks linear or
    // radial. Another stop count or spread goes to the complex program, whatever the radius. A
    // bitmap or empty fill is no colour fill: it still yields the solid program, but with a log
    // message.
    const ProgramCase cases[] = {
        { "colour", kr::FillStyle(kRed), kr::kShaderSolidFill, false },
        { "two stops, pad, r = 0", TwoStops(kr::kSpreadPad, 0), kr::kShaderSimpleLinearGradient, false },
        { "two stops, pad, r = 3", TwoStops(kr::kSpreadPad, 3), kr::kShaderSimpleRadialGradient, false },
        { "two stops, reflect", TwoStops(kr::kSpreadReflect, 0), kr::kShaderComplexGradient, false },
        { "two stops, repeat", TwoStops(kr::kSpreadRepeat, 3), kr::kShaderComplexGradient, false },
        { "three stops", kr::CreateLinearGradient(0, 0, 1, 0, { { kRed, 0 }, { kGreen, 0.5f }, { kBlue, 1 } }, kr::kSpreadPad,
                             kr::kUnitRatio),
            kr::kShaderComplexGradient, false },
        { "one stop", kr::CreateLinearGradient(0, 0, 1, 0, { { kRed, 0 } }, kr::kSpreadPad, kr::kUnitRatio), kr::kShaderComplexGradient,
            false },
        { "bitmap", kr::FillStyle(kr::BitmapFillDef {}), kr::kShaderSolidFill, true },
        { "empty", kr::FillStyle(), kr::kShaderSolidFill, true },
    };
    for (const ProgramCase& c : cases) {
        // A new capture for each case keeps a message logged by one fill from counting for the
        // next; -1 is the result when the message is absent.
        LogCapture log;
        EXPECT_EQ(kr::ShaderForColorFill(c.fill), c.program) << c.name;
        EXPECT_EQ(log.LevelOf("Filltype is not a valid color fill"), c.logged ? 4 : -1) << c.name;
    }
}

TEST(FillShaderParams, ASolidRecordCarriesTheColour)
{
    kr::ShaderConstant* record = kr::CreateShaderParamsFromColorFill(kr::kShaderSolidFill, kr::FillStyle(kGreen), kUnitBounds);
    ASSERT_NE(record, nullptr);
    // The tag is checked with ASSERT because the cast below relies on it; reading the record as
    // the wrong struct would be undefined behaviour.
    ASSERT_EQ(record->type, kr::kConstantsSolidFill);
    EXPECT_EQ(record->mvp_matrix, glm::mat4(1));
    EXPECT_EQ(Slot(static_cast<kr::SolidFillShaderConstants*>(record)->color), glm::vec4(0, 1, 0, 1));
}

TEST(FillShaderParams, ThreeStopsFillTheRemainingSlotsWithTheLast)
{
    kr::FillStyle fill = kr::CreateLinearGradient(0, 0, 1, 0, { { kRed, 0 }, { kGreen, 0.25f }, { kBlue, 0.75f } }, kr::kSpreadReflect,
        kr::kUnitPoint);
    auto* record = static_cast<kr::GradientShaderConstants*>(kr::CreateShaderParamsFromColorFill(kr::kShaderComplexGradient, fill, kUnitBounds));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, kr::kConstantsGradient);
    // The count stays at the real number of stops, 3, although slots 2 to 14 are filled with the
    // last stop. The unused slots thus hold a valid colour and step instead of leftovers.
    EXPECT_EQ(record->count, 3);
    EXPECT_EQ(record->linear, 1);
    EXPECT_EQ(record->spread_reflect, 1);
    EXPECT_EQ(record->spread_repeat, 0);
    EXPECT_EQ(Slot(record->colors[0]), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(record->steps[1], 0.25f);
    for (int i = 2; i < 15; ++i) {
        EXPECT_EQ(Slot(record->colors[i]), glm::vec4(0, 0, 1, 1)) << "slot " << i;
        EXPECT_EQ(record->steps[i], 0.75f) << "slot " << i;
    }
}

TEST(FillShaderParams, OneStopIsNeverLinearAndFillsEverySlot)
{
    kr::FillStyle fill = kr::CreateLinearGradient(0, 0, 1, 0, { { kGreen, 0.5f } }, kr::kSpreadRepeat, kr::kUnitRatio);
    auto* record = static_cast<kr::GradientShaderConstants*>(kr::CreateShaderParamsFromColorFill(kr::kShaderComplexGradient, fill, kUnitBounds));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->count, 1);
    // The linear flag is 0 even though the fill was made as a linear gradient with radius 0: a
    // single stop has one colour everywhere, so direction plays no part.
    EXPECT_EQ(record->linear, 0);
    EXPECT_EQ(record->spread_repeat, 1);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(Slot(record->colors[i]), glm::vec4(0, 1, 0, 1));
        EXPECT_EQ(record->steps[i], 0.5f);
    }
}

TEST(FillShaderParams, MoreThanFifteenStopsKeepTheFirstFifteen)
{
    std::vector<kr::ColorStop> stops;
    // Stops run from 0 to 19/20 in steps of 1/20. The record has room for 15, so the last one kept
    // is stop 14 at 14/20 = 0.7, and the five from 0.75 to 0.95 are dropped, not blended in.
    for (int i = 0; i < 20; ++i)
        stops.push_back({ Color { float(i) / 20, 0, 0, 1 }, float(i) / 20 });
    kr::FillStyle fill = kr::CreateLinearGradient(0, 0, 1, 0, stops, kr::kSpreadPad, kr::kUnitRatio);
    auto* record = static_cast<kr::GradientShaderConstants*>(kr::CreateShaderParamsFromColorFill(kr::kShaderComplexGradient, fill, kUnitBounds));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->count, 15);
    EXPECT_EQ(record->steps[14], 14.0f / 20);
}

TEST(FillShaderParams, SimpleRecordsTakeTheTwoStopsAndTheRadius)
{
    auto* linear = static_cast<kr::SimpleLinearGradientShaderConstants*>(
        kr::CreateShaderParamsFromColorFill(kr::kShaderSimpleLinearGradient, TwoStops(kr::kSpreadPad, 0), kUnitBounds));
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->type, kr::kConstantsSimpleLinearGradient);
    EXPECT_EQ(Slot(linear->colors[1]), glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(linear->steps[1], 1.0f);
    // The same two stops with radius 3 give a different struct, which carries the radius; the
    // linear one is chosen by its program and not by the tag of an earlier record.
    auto* radial = static_cast<kr::SimpleRadialGradientShaderConstants*>(
        kr::CreateShaderParamsFromColorFill(kr::kShaderSimpleRadialGradient, TwoStops(kr::kSpreadPad, 3), kUnitBounds));
    ASSERT_NE(radial, nullptr);
    EXPECT_EQ(radial->type, kr::kConstantsSimpleRadialGradient);
    EXPECT_EQ(radial->radius, 3.0f);
    EXPECT_EQ(Slot(radial->colors[0]), glm::vec4(1, 0, 0, 1));
}

TEST(FillShaderParams, RatioPointsAreMappedIntoTheBoundsAndThroughTheMatrix)
{
    // The box is 20 wide and 40 high, so the ratio point (0.5, 0.5) becomes (10 + 0.5 * 20, 20 +
    // 0.5 * 40) = (20, 40). Points in the point unit skip this step. In the third case the inverse
    // matrix follows the mapping: ((20 - 4) / 2, 40 / 2) = (8, 20).
    const kevra::Bounds2Df bounds({ 10, 20 }, { 30, 60 });
    struct Case {
        kr::GradientUnitType unit;
        glm::mat3 transform;
        glm::vec2 p0;
    };
    const Case cases[] = {
        { kr::kUnitRatio, glm::mat3(1), { 20, 40 } },
        { kr::kUnitPoint, glm::mat3(1), { 0.5f, 0.5f } },
        // The gradient keeps the inverse of (scale 2, move by (4, 0)): halve after moving back.
        { kr::kUnitRatio, glm::mat3(2, 0, 0, 0, 2, 0, 4, 0, 1), { 8, 20 } },
    };
    for (const Case& c : cases) {
        kr::FillStyle fill = kr::CreateGradient(0.5f, 0.5f, 1, 1, 0, { { kRed, 0 }, { kBlue, 1 } }, kr::kSpreadPad, c.unit, c.transform);
        auto* record = static_cast<kr::SimpleLinearGradientShaderConstants*>(
            kr::CreateShaderParamsFromColorFill(kr::kShaderSimpleLinearGradient, fill, bounds));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(glm::vec2(record->p0[0], record->p0[1]), c.p0) << int(c.unit);
        // The record carries the gradient's inverse matrix as stored, in addition to the start
        // point that has already been through it.
        EXPECT_EQ(record->grad_inv_matrix, fill.GetIf<kr::Gradient>()->matrix);
    }
    // The function rewrites both points in place. Each coordinate picks a side of the box: (0, 1)
    // is the left edge and the larger y, giving (10, 60).
    glm::vec2 p0(0, 1), p1(1, 0);
    kr::ConvertGradientBoxToPoints(bounds, p0, p1, glm::mat3(1));
    EXPECT_EQ(p0, glm::vec2(10, 60));
    EXPECT_EQ(p1, glm::vec2(30, 20));
}

// A mismatch is reported by a null return, so callers have to test the pointer before they read
// the record or its tag.
TEST(FillShaderParams, AProgramGetsNoRecordForAFillItDoesNotDraw)
{
    EXPECT_EQ(kr::CreateShaderParamsFromColorFill(kr::kShaderImage, kr::FillStyle(kRed), kUnitBounds), nullptr);
    EXPECT_EQ(kr::CreateShaderParamsFromColorFill(kr::kShaderSolidFill, TwoStops(kr::kSpreadPad, 0), kUnitBounds), nullptr);
    EXPECT_EQ(kr::CreateShaderParamsFromColorFill(kr::kShaderComplexGradient, kr::FillStyle(kRed), kUnitBounds), nullptr);
    EXPECT_EQ(kr::CreateShaderParamsFromColorFill(kr::kShaderSolidFill, kr::FillStyle(), kUnitBounds), nullptr);
}

TEST(FillShaderParams, FillColourAndColourTransform)
{
    EXPECT_EQ(kr::GetFillColor(kr::FillStyle(kGreen)), kGreen);
    // A gradient is represented by its first stop; fills without a colour of their own fall back
    // to opaque black.
    EXPECT_EQ(kr::GetFillColor(TwoStops(kr::kSpreadPad, 0)), kRed);
    EXPECT_EQ(kr::GetFillColor(kr::FillStyle(kr::BitmapFillDef {})), (Color { 0, 0, 0, 1 }));
    EXPECT_EQ(kr::GetFillColor(kr::FillStyle()), (Color { 0, 0, 0, 1 }));

    // The first four values multiply the channels and the last four are added, so an alpha of 1
    // becomes 1 * 0.5 + 0 = 0.5 and the other channels keep their values.
    kevra::ColorTransform halfAlpha { { 1, 1, 1, 0.5f }, { 0, 0, 0, 0 } };
    kr::FillStyle gradient = TwoStops(kr::kSpreadPad, 0);
    kr::ApplyColorTransform(gradient, halfAlpha);
    for (const kr::ColorStop& stop : gradient.GetIf<kr::Gradient>()->stops)
        EXPECT_EQ(stop.color.a, 0.5f);
    kr::FillStyle colour(kRed);
    kr::ApplyColorTransform(colour, halfAlpha);
    EXPECT_EQ(colour, kr::FillStyle(Color { 1, 0, 0, 0.5f }));
    // A bitmap fill has no colour to change, so the transform must leave it equal to a fresh one.
    kr::FillStyle bitmap(kr::BitmapFillDef {});
    kr::ApplyColorTransform(bitmap, halfAlpha);
    EXPECT_EQ(bitmap, kr::FillStyle(kr::BitmapFillDef {}));

    // The transform applies before packing: the record carries the transformed stops.
    auto* record = static_cast<kr::SimpleLinearGradientShaderConstants*>(
        kr::CreateShaderParamsFromColorFill(kr::kShaderSimpleLinearGradient, gradient, kUnitBounds));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Slot(record->colors[1]), glm::vec4(0, 0, 1, 0.5f));
}

using FillRectGradientTest = RendererFixture;

TEST_F(FillRectGradientTest, GradientsDrawWithTheirProgramOverTheRectangle)
{
    StartFrame();
    renderer.FillRect(10, 20, 100, 50, kr::CreateHorizontalGradient(kRed, kBlue));
    EXPECT_EQ(calls->Count("Use(Simple linear gradient GLSL 1.20)"), 1);
    // Six indices are two triangles, which make up the rectangle.
    EXPECT_EQ(calls->Count("DrawIndexedPrimitives(6, 0, 0)"), 1);
    ASSERT_EQ(calls->submitted.size(), 1u);
    EXPECT_EQ(calls->submitted[0].type, kr::kConstantsSimpleLinearGradient);

    // Clearing the recorded calls first lets the check below prove that the empty fill issued
    // none, not even a program change.
    calls->Clear();
    LogCapture log;
    renderer.FillRect(10, 20, 100, 50, kr::FillStyle());
    EXPECT_TRUE(calls->calls.empty()) << "an empty fill draws nothing";
    EXPECT_TRUE(log.Contains("Filltype is not a valid color fill"));
}

} // namespace
