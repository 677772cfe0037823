/*
 * Checks the values that fill styles hold after their factory functions have normalised them, and
 * the forwarding helpers of DrawingInterface. The factories clamp and sort stops, clamp points
 * given as ratios, and store the inverse of a transform instead of the transform itself, so code
 * that reads a fill sees these forms and not the arguments. Equality between fills is exact, which
 * is why matrix checks that involve an inverse go through a comparison with a tolerance. A
 * recording subclass stands in for a real drawing and logs the virtual calls as text.
 */
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/fill_style.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace kr = kevra::render;
using kevra::Color;

namespace {

const Color kRed { 1, 0, 0, 1 };
const Color kBlue { 0, 0, 1, 1 };
const Color kGreen { 0, 1, 0, 1 };

// Index 1 is the gradient kind. When the fill holds something else, the expectation fails and an
// empty static gradient is returned, so the test goes on without following a null pointer.
// Otherwise the reference points into the fill and is good only while that fill lives.
const kr::Gradient& AsGradient(const kr::FillStyle& fill)
{
    EXPECT_EQ(fill.GetIndex(), 1);
    static const kr::Gradient kNone;
    return fill.GetIf<kr::Gradient>() ? *fill.GetIf<kr::Gradient>() : kNone;
}

// Pulls out the ratios in stored order, so one comparison checks both clamping and sorting.
std::vector<float> Ratios(const kr::Gradient& gradient)
{
    std::vector<float> ratios;
    for (const kr::ColorStop& stop : gradient.stops)
        ratios.push_back(stop.ratio);
    return ratios;
}

// Goes through the stream operator of T, the same text a log line would show.
template <typename T>
std::string Text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// A 2D affine transform as the fill matrices hold it.
glm::mat3 Affine(float a, float b, float c, float d, float tx, float ty)
{
    // glm takes its values column by column, so the translation is the third column, matrix[2][0]
    // and matrix[2][1]. A point maps to (a * x + c * y + tx, b * x + d * y + ty).
    return glm::mat3(a, b, 0, c, d, 0, tx, ty, 1);
}

// Inverting a float matrix rounds, so elements are compared within 1e-5. The indices run column
// first, as glm stores them.
void ExpectNear(const glm::mat3& actual, const glm::mat3& expected)
{
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5) << "element " << c << ", " << r;
    }
}

TEST(FillStyle, StopRatiosAreClampedAndSorted)
{
    // 1.7 is clamped to 1 and -0.2 to 0, and then the stops are sorted, so blue, given second,
    // comes first.
    kr::FillStyle fill = kr::CreateLinearGradient(0, 0, 1, 0, { { kRed, 1.7f }, { kBlue, -0.2f } }, kr::kSpreadPad, kr::kUnitRatio);
    EXPECT_EQ(Ratios(AsGradient(fill)), (std::vector<float> { 0, 1 }));
    EXPECT_EQ(AsGradient(fill).stops[0].color, kBlue);
    // Sorting moves whole stops: blue ends in the middle because its ratio 0.5 does, so colours
    // stay with their ratios.
    fill = kr::CreateLinearGradient(0, 0, 1, 0, { { kRed, 0.8f }, { kGreen, 0.2f }, { kBlue, 0.5f } }, kr::kSpreadPad, kr::kUnitRatio);
    EXPECT_EQ(Ratios(AsGradient(fill)), (std::vector<float> { 0.2f, 0.5f, 0.8f }));
    EXPECT_EQ(AsGradient(fill).stops[1].color, kBlue);
}

TEST(FillStyle, TheRatioUnitClampsPointsAndThePointUnitDoesNot)
{
    struct Case {
        kr::GradientUnitType unit;
        float x0, x1;
    };
    // The same points, x from -1 to 2, become 0 and 1 as ratios but stay as given in the point
    // unit. The y value 0.5 is inside the ratio range and is kept in both cases.
    for (const Case& c : { Case { kr::kUnitRatio, 0, 1 }, Case { kr::kUnitPoint, -1, 2 } }) {
        kr::FillStyle fill = kr::CreateLinearGradient(-1, 0.5f, 2, 0.5f, { { kRed, 0 } }, kr::kSpreadPad, c.unit);
        const kr::Gradient& g = AsGradient(fill);
        EXPECT_EQ(g.x0, c.x0) << Text(c.unit);
        EXPECT_EQ(g.x1, c.x1) << Text(c.unit);
        EXPECT_EQ(g.y0, 0.5f);
        EXPECT_EQ(g.r, 0.0f);
    }
}

TEST(FillStyle, RadialGradientsStartAtTheFocalPoint)
{
    // The arguments are centre (10, 20), radius 5 and focal point (11, 21). In the stored gradient
    // the focal point is the start and the centre the end, the reverse of the argument order.
    kr::FillStyle fill = kr::CreateRadialGradient(10, 20, 5, 11, 21, { { kRed, 0 }, { kBlue, 1 } }, kr::kSpreadPad, kr::kUnitPoint);
    const kr::Gradient& g = AsGradient(fill);
    EXPECT_EQ(glm::vec4(g.x0, g.y0, g.x1, g.y1), glm::vec4(11, 21, 10, 20));
    EXPECT_EQ(g.r, 5.0f);
    EXPECT_EQ(AsGradient(kr::CreateRadialGradient(10, 20, -3, 11, 21, {}, kr::kSpreadPad, kr::kUnitPoint)).r, 0.0f)
        << "a negative radius makes the gradient linear";

    glm::mat3 transform = Affine(2, 0, 0, 4, 10, 20);
    kr::FillStyle transformed
        = kr::CreateTransformedRadialGradient(10, 20, 5, 11, 21, transform, { { kRed, 0 } }, kr::kSpreadReflect, kr::kUnitPoint);
    const kr::Gradient& t = AsGradient(transformed);
    // The fill keeps the inverse of the transform, while the points stay untransformed: x0 is
    // still 11. Applying the transform to the points here as well would count it twice.
    ExpectNear(t.matrix, glm::inverse(transform));
    EXPECT_EQ(t.x0, 11.0f);
    EXPECT_EQ(t.spread, kr::kSpreadReflect);
}

TEST(FillStyle, VerticalAndHorizontalGradientsAreUnitLinearGradients)
{
    EXPECT_EQ(kr::CreateVerticalGradient(kRed, kBlue),
        kr::CreateLinearGradient(0, 0, 0, 1, { { kRed, 0 }, { kBlue, 1 } }, kr::kSpreadPad, kr::kUnitRatio));
    EXPECT_EQ(kr::CreateHorizontalGradient(kRed, kBlue),
        kr::CreateLinearGradient(0, 0, 1, 0, { { kRed, 0 }, { kBlue, 1 } }, kr::kSpreadPad, kr::kUnitRatio));
    EXPECT_NE(kr::CreateVerticalGradient(kRed, kBlue), kr::CreateHorizontalGradient(kRed, kBlue));
}

// Each change is made on a new copy of a, so one difference at a time decides the result.
TEST(FillStyle, EqualityIsExactAndNeedsTheSameKind)
{
    kr::FillStyle a = kr::CreateVerticalGradient(kRed, kBlue);
    kr::FillStyle b = a;
    EXPECT_EQ(a, b);
    // This element is the x translation, 0 before. A comparison with a tolerance of 1e-5 would
    // miss a change of 1e-7; exact equality must not.
    b.GetIf<kr::Gradient>()->matrix[2][0] = 1e-7f;
    EXPECT_NE(a, b) << "one matrix element differs";
    b = a;
    b.GetIf<kr::Gradient>()->stops[1].ratio = std::nanf("");
    EXPECT_NE(b, b) << "a NaN never equals itself";
    EXPECT_NE(kr::FillStyle(kRed), a) << "a colour and a gradient never compare equal";
    // A default colour is still a colour, so a fill that holds one differs from a fill that holds
    // nothing.
    EXPECT_NE(kr::FillStyle(Color {}), kr::FillStyle()) << "nor a colour and an empty fill";
    EXPECT_EQ(kr::FillStyle(), kr::FillStyle());
    EXPECT_EQ(kr::FillStyle(kr::BitmapFillDef {}).GetIndex(), 2);
}

TEST(FillStyle, BitmapFillsKeepTheInverseOfTheirTransform)
{
    // This maps (1, 0) to (5, 9) and (0, 1) to (2, 7). The off-diagonal terms differ in size and
    // sign, so a transposed matrix or a missing inverse would show up.
    glm::mat3 transform = Affine(0, 2, -3, 0, 5, 7); // turned a quarter, scaled, moved
    kr::FillStyle fill = kr::CreateBitmapFill(12, nullptr, kr::kFillClamp, transform);
    const kr::BitmapFillDef* def = fill.GetIf<kr::BitmapFillDef>();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->character_id, 12);
    EXPECT_EQ(def->wrap, kr::kFillClamp);
    ExpectNear(def->matrix, glm::inverse(transform));

    // The live fill is built from the definition, which holds the inverse, yet GetTransform gives
    // the forward matrix back. Setting either form must update what the other getter returns, and
    // the lines below check both directions.
    kr::BitmapFill live(*def);
    ExpectNear(live.GetTransform(), transform);
    EXPECT_EQ(live.GetWrapMode(), kr::kFillClamp);
    glm::mat3 other = Affine(4, 0, 0, 0.5f, -1, 2);
    live.SetTransform(other);
    ExpectNear(live.GetInverseTransform(), glm::inverse(other));
    live.SetInverseTransform(glm::inverse(other));
    ExpectNear(live.GetTransform(), other);
}

TEST(FillStyle, TextFormsForLogs)
{
    EXPECT_EQ(Text(kr::kSpreadReflect) + Text(kr::kUnitPoint) + Text(kr::kFillClamp), "reflectpointclamp");
    // A value outside the enumeration prints as an empty string instead of failing, so logging a
    // bad value is harmless to the stream.
    EXPECT_EQ(Text(static_cast<kr::GradientSpreadType>(9)), "");
    EXPECT_EQ(Text(kr::ColorStop { kRed, 0.5f }), "(o=0.5, c=Color(1, 0, 0, 1))");
    kr::FillStyle gradient = kr::CreateLinearGradient(0, 0, 1, 0, { { kRed, 0 }, { kBlue, 1 } }, kr::kSpreadRepeat, kr::kUnitRatio);
    EXPECT_EQ(Text(gradient), "Gradient(x0=0, y0=0, x1=1, y1=0, r=0, spread=repeat, unit=ratiostops={(o=0, c=Color(1, 0, 0, 1)), "
                              "(o=1, c=Color(0, 0, 1, 1))}");
    kr::BitmapFillDef def;
    // Printing shows the pointer's address and does not follow it. No image exists at 0x1000, so
    // this definition must not be passed to code that would read the image.
    def.image = reinterpret_cast<kr::ImageModel*>(0x1000);
    EXPECT_EQ(Text(def), "BitmapFillDef(image_model=0x1000, wrap_mode=repeat)");
}

// A drawing that records the calls the interface's own helpers make.
class RecordingDrawing final : public kr::DrawingInterface {
public:
    using DrawingInterface::ArcTo;
    using DrawingInterface::CubicCurveTo;
    using DrawingInterface::DrawLine;
    using DrawingInterface::DrawRectangle;
    using DrawingInterface::LineTo;
    using DrawingInterface::MoveTo;
    using DrawingInterface::QuadraticCurveTo;

    // Calls in the order they arrive, one string each. The overrides below share names with the
    // base's point overloads and would hide them, so the using declarations above are needed for
    // calls such as MoveTo(glm::dvec2) to compile.
    std::vector<std::string> calls;

    void BeginPath() override { calls.push_back("BeginPath"); }
    void BeginPath(const kr::FillStyle&) override { calls.push_back("BeginPath(fill)"); }
    void EndPath() override { calls.push_back("EndPath"); }
    // fmt prints a whole double without a fraction, so 1.0 appears as 1; the expected strings in
    // the test rely on that.
    void MoveTo(double x, double y) override { calls.push_back(fmt::format("MoveTo({}, {})", x, y)); }
    void LineTo(double x, double y) override { calls.push_back(fmt::format("LineTo({}, {})", x, y)); }
    void QuadraticCurveTo(double cx, double cy, double x, double y) override
    {
        calls.push_back(fmt::format("QuadraticCurveTo({}, {}, {}, {})", cx, cy, x, y));
    }
    void CubicCurveTo(double a, double b, double c, double d, double x, double y) override
    {
        calls.push_back(fmt::format("CubicCurveTo({}, {}, {}, {}, {}, {})", a, b, c, d, x, y));
    }
    void Stroke() override { calls.push_back("Stroke"); }
    void ArcTo(double cx, double cy, double angle) override { calls.push_back(fmt::format("ArcTo({}, {}, {})", cx, cy, angle)); }
    void DrawRectangle(double a, double b, double c, double d) override
    {
        calls.push_back(fmt::format("DrawRectangle({}, {}, {}, {})", a, b, c, d));
    }
    void DrawLine(double a, double b, double c, double d) override { calls.push_back(fmt::format("DrawLine({}, {}, {}, {})", a, b, c, d)); }
    // The getters return fixed values, so a setter leaves its mark in the log but does not change
    // what is read back.
    kr::FillStyle GetFillStyle() const override { return {}; }
    kr::PathWindingType GetWinding() const override { return kr::kWindingEvenOdd; }
    void SetFillStyle(const kr::FillStyle&) override { calls.push_back("SetFillStyle"); }
    void SetLineStyle2(const kr::FillStyle& fill, double width, kr::LineCapType start, kr::LineCapType end, kr::LineJoinType join,
        float miter) override
    {
        // The fill is logged by the index of its kind, and the enumerations as ints, so the entry
        // is made of plain numbers.
        calls.push_back(fmt::format("SetLineStyle2({}, {}, {}, {}, {}, {})", fill.GetIndex(), width, int(start), int(end), int(join), miter));
    }
    // This setter and the other empty ones leave no trace in the log; a test that needs to see
    // them has to add an entry first.
    void SetLineNonScaling(bool) override {}
    void SetLineDashParams(const kr::DashedLineStyleParams&) override {}
    void SetWinding(kr::PathWindingType) override {}
    void ResetStyles() override {}
    kevra::Rectangle GetBounds() const override { return {}; }
    void Transform(float, float, float, float) override {}
    void Transform(float, float, float, float, float, float) override {}
    bool IsStroked() const override { return false; }
    // Follows the log, so the drawing stops being empty after the first recorded call, even one
    // that adds no geometry, such as SetFillStyle.
    bool IsEmpty() const override { return calls.empty(); }
    int Size() const override { return 0; }
};

TEST(DrawingInterface, PointFormsAndLineStyleForwardToTheVirtualOperations)
{
    RecordingDrawing drawing;
    drawing.MoveTo(glm::dvec2(1, 2));
    drawing.LineTo(glm::dvec2(3, 4));
    drawing.QuadraticCurveTo(glm::dvec2(5, 6), glm::dvec2(7, 8));
    drawing.CubicCurveTo(glm::dvec2(1, 1), glm::dvec2(2, 2), glm::dvec2(3, 3));
    drawing.ArcTo(glm::dvec2(0.5, 1.5), 90);
    drawing.DrawRectangle(glm::dvec2(0, 0), glm::dvec2(10, 20));
    drawing.DrawLine(glm::dvec2(1, 0), glm::dvec2(0, 1));
    // One cap is passed here, but the virtual call takes one for each end, so the helper hands it
    // on twice. The colour arrives wrapped in a fill of index 0, and the entry reads fill 0, width
    // 2, caps 2 and 2, join 1, miter 4.
    drawing.SetLineStyle(kRed, 2.0, kr::kCapSquare, kr::kJoinMiter, 4.0f);
    EXPECT_EQ(drawing.calls, (std::vector<std::string> {
                                 "MoveTo(1, 2)",
                                 "LineTo(3, 4)",
                                 "QuadraticCurveTo(5, 6, 7, 8)",
                                 "CubicCurveTo(1, 1, 2, 2, 3, 3)",
                                 "ArcTo(0.5, 1.5, 90)",
                                 "DrawRectangle(0, 0, 10, 20)",
                                 "DrawLine(1, 0, 0, 1)",
                                 "SetLineStyle2(0, 2, 2, 2, 1, 4)", // square caps at both ends
                             }));
    // Pins the default values, so a changed default fails here instead of silently altering lines
    // that set no dash parameters.
    EXPECT_EQ(kr::DashedLineStyleParams {}, (kr::DashedLineStyleParams { -1, 0.0f, 1.0f }));
}

} // namespace
