/*
 * The tests feed hand-built SWF fill styles, line styles and path calls to the exporter and check
 * what lands in the Shape2D held by the definition. Style tests mostly ask GetFillStyle directly,
 * while drawing tests go through begin, style, move, draw and end calls and then read back the
 * paths. Two tests draw the same thing by two routes and compare the resulting shapes member by
 * member, so they pin equivalence rather than fixed output. SWF lengths are in twips, twenty to
 * one drawing unit, which is why inputs are multiples of the expected values. The last group
 * covers the free helpers that convert matrices and lengths.
 */
#include "log_lines.h"

#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <span>
#include <vector>

using namespace kevra;
using namespace kevra::xvg;
namespace swf = ::xvg::swf;

namespace {

// A path's commands and points as values gtest compares and prints.
template <typename T>
std::vector<T> Vec(std::span<const T> items)
{
    return { items.begin(), items.end() };
}

// The exporter is built from def and images, so both must be declared before it; members are
// initialised in declaration order. The 20 is the number of twips to a drawing unit, so a width of
// 30 comes out as 1.5.
struct Exported {
    ShapeDef def;
    std::unordered_map<int32_t, ImageDef> images;
    SWFShapeExporter exporter { def, images, 20 };

    // The cast is to a reference, so a shape of another type throws std::bad_cast instead of
    // giving null. The definition must already hold a shape, which is the case as soon as the
    // exporter is constructed.
    render::Shape2D& Shape() { return dynamic_cast<render::Shape2D&>(*def.shape); }
};

// Builds a two-stop gradient from red to blue. The first record's ratio stays at its default,
// which the linear test expects to come out as 0, and the second is 255, the top of the byte
// range, which comes out as 1.
swf::FILLSTYLE Gradient(uint8_t type, swf::MATRIX matrix, uint8_t spread = 0)
{
    swf::FILLSTYLE s;
    s.fill_type = type;
    s.matrix = matrix;
    s.gradient.count = 2;
    s.gradient.spread = spread;
    s.gradient.records[0].color = swf::RGBA(255, 0, 0, 255);
    s.gradient.records[1].ratio = 255;
    s.gradient.records[1].color = swf::RGBA(0, 0, 255, 255);
    return s;
}

} // namespace

TEST(SWFShapeExporter, SolidFillsKeepTheirChannelsOverTwoFiftyFive)
{
    Exported e;
    // The fill type is left at its default, which is what selects a solid colour here. The alpha
    // byte 128 must become 128/255, about 0.502, not 0.5.
    swf::FILLSTYLE s;
    s.color = swf::RGBA(255, 0, 0, 128);
    EXPECT_EQ(*e.exporter.GetFillStyle(s).GetIf<Color>(), (Color { 1, 0, 0, 128 / 255.0f }));
}

TEST(SWFShapeExporter, LinearGradientsSpanTheGradientSquare)
{
    struct Case {
        swf::MATRIX matrix;
        float x0, y0, x1, y1;
    };
    swf::MATRIX identity;
    swf::MATRIX scaledAndMoved;
    // 1 << 15 is 0.5 in 16.16 fixed point. The identity case runs from -819.2 to 819.2, which is
    // 16384 twips either way; halved that is 409.6, and the move of 200 twips adds 10, giving
    // -399.6 and 419.6. The 100 twips in y give 5 at both ends.
    scaledAndMoved.x_scale = swf::Fixed(1 << 15);
    scaledAndMoved.translate_x = swf::Twips(200);
    scaledAndMoved.translate_y = swf::Twips(100);
    for (const Case& c : { Case { identity, -819.2f, 0, 819.2f, 0 }, Case { scaledAndMoved, -399.6f, 5, 419.6f, 5 } }) {
        Exported e;
        render::FillStyle fill = e.exporter.GetFillStyle(Gradient(0x10, c.matrix));
        const auto* g = fill.GetIf<render::Gradient>();
        // An assert rather than an expect, because the lines below dereference the pointer and a
        // fill of another kind would give null.
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(g->x0, c.x0);
        EXPECT_FLOAT_EQ(g->y0, c.y0);
        EXPECT_FLOAT_EQ(g->x1, c.x1);
        EXPECT_FLOAT_EQ(g->y1, c.y1);
        EXPECT_EQ(g->unit, render::kUnitPoint);
        ASSERT_EQ(g->stops.size(), 2u);
        EXPECT_EQ(g->stops[0].ratio, 0.0f);
        EXPECT_EQ(g->stops[1].ratio, 1.0f);
    }
}

TEST(SWFShapeExporter, GradientSpreads)
{
    // The value 3 has no mode of its own and must fall back to repeat, the same as 2.
    const std::pair<uint8_t, render::GradientSpreadType> cases[] = {
        { 0, render::kSpreadPad }, { 1, render::kSpreadReflect }, { 2, render::kSpreadRepeat }, { 3, render::kSpreadRepeat }
    };
    for (auto [spread, expected] : cases) {
        Exported e;
        // These are the linear, radial and focal radial types; the spread has to be carried over
        // for each of them, not just for the linear one.
        for (uint8_t type : { 0x10, 0x12, 0x13 }) {
            render::FillStyle fill = e.exporter.GetFillStyle(Gradient(type, {}, spread));
            ASSERT_NE(fill.GetIf<render::Gradient>(), nullptr);
            EXPECT_EQ(fill.GetIf<render::Gradient>()->spread, expected) << int(spread) << " " << int(type);
        }
    }
}

TEST(SWFShapeExporter, BitmapFillsClampOnlyTheClippedTypes)
{
    Exported e;
    // The exporter holds a reference to this map, so an entry added after construction is still
    // found. Without an entry for id 7 the fill would be magenta and the bitmap lookup below would
    // give null.
    e.images[7] = { Path(NONE, "7.png"), 4, 4 };
    for (auto [type, wrap] : { std::pair { 0x40, render::kFillRepeat }, std::pair { 0x41, render::kFillClamp },
             std::pair { 0x42, render::kFillRepeat }, std::pair { 0x43, render::kFillClamp } }) {
        swf::FILLSTYLE s;
        s.fill_type = static_cast<uint8_t>(type);
        s.bitmap_id = 7;
        // Bitmap matrices in SWF map image pixels to twips, so a scale of 20 means one pixel
        // covers 20 twips. Divided by the 20 twips of a drawing unit that is 1, hence the identity
        // matrix expected below.
        s.matrix.x_scale = swf::Fixed(20 << 16); // one image pixel to one drawing pixel
        s.matrix.y_scale = swf::Fixed(20 << 16);
        render::FillStyle fill = e.exporter.GetFillStyle(s);
        const auto* bitmap = fill.GetIf<render::BitmapFillDef>();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->character_id, 7);
        EXPECT_EQ(bitmap->wrap, wrap);
        EXPECT_EQ(bitmap->matrix, glm::mat3(1));
    }
}

TEST(SWFShapeExporter, MissingBitmapsAndUnknownTypesFillMagenta)
{
    LogLines log;
    Exported e;
    swf::FILLSTYLE missing;
    missing.fill_type = 0x41;
    missing.bitmap_id = 9;
    swf::FILLSTYLE unknown;
    unknown.fill_type = 0x20;
    const Color magenta { 1, 0, 1, 1 };
    // Set twice on purpose: the warning is expected once per call, with no suppression of repeats
    // for the same id.
    e.exporter.SetFillStyle(missing);
    e.exporter.SetFillStyle(missing);
    // This runs before the messages are compared, so the exact list of two below also shows that
    // an unknown type falls back to magenta without adding a message.
    EXPECT_EQ(*e.exporter.GetFillStyle(unknown).GetIf<Color>(), magenta);
    EXPECT_EQ(log.Messages(), (std::vector<std::string> { "Fill image with id: 9 is missing", "Fill image with id: 9 is missing" }));
    EXPECT_EQ(log.Lines()[0].level, 3u);
    // Asked for after the log has been checked, so anything this lookup logs does not disturb the
    // expected list.
    EXPECT_EQ(*e.exporter.GetFillStyle(missing).GetIf<Color>(), magenta);
}

TEST(SWFShapeExporter, LineStylesMapCapsJoinsAndMiterLimits)
{
    struct Case {
        uint8_t startCap, endCap, join;
        uint16_t miter;
        render::LineCapType start, end;
        render::LineJoinType joinType;
        float limit;
    };
    // Cap 0 is round, 1 is butt and 2 is square, while the out-of-range 3 falls back to round.
    // Join 0 is round, 1 is square and 2 is miter, but here the out-of-range 3 falls back to
    // miter. The miter limit is 8.8 fixed point, so 768 / 256 gives 3.
    const Case cases[] = {
        { 3, 2, 2, 768, render::kCapRound, render::kCapSquare, render::kJoinMiter, 3.0f },
        { 1, 0, 1, 0, render::kCapButt, render::kCapRound, render::kJoinSquare, 0.0f },
        { 0, 3, 0, 0, render::kCapRound, render::kCapRound, render::kJoinRound, 0.0f },
        { 0, 0, 3, 0, render::kCapRound, render::kCapRound, render::kJoinMiter, 0.0f },
    };
    for (const Case& c : cases) {
        Exported e;
        swf::LINESTYLE2 line;
        line.width = 30;
        line.color = swf::RGBA(0, 255, 0, 255);
        line.start_cap = c.startCap;
        line.end_cap = c.endCap;
        line.join = c.join;
        line.miter_limit = c.miter;
        // The style is checked through the finished shape, so a line has to be drawn and stroked
        // before it is read back.
        e.exporter.SetLineStyle(line);
        e.exporter.MoveTo({ 0, 0 });
        e.exporter.LineTo({ 20, 0 });
        e.exporter.Stroke();
        const render::LineStyle& style = e.Shape().GetLineStyles().at(0);
        EXPECT_FLOAT_EQ(style.width, 1.5f);
        EXPECT_EQ(style.start_cap, c.start);
        EXPECT_EQ(style.end_cap, c.end);
        EXPECT_EQ(style.join, c.joinType);
        EXPECT_FLOAT_EQ(style.miter_limit, c.limit);
        EXPECT_EQ(*style.fill.GetIf<Color>(), (Color { 0, 1, 0, 1 }));
    }
}

TEST(SWFShapeExporter, DrawsInDrawingUnitsIntoTheDefinitionsShape)
{
    Exported e;
    ASSERT_NE(e.def.shape, nullptr);
    swf::FILLSTYLE red;
    red.color = swf::RGBA(255, 0, 0, 255);
    e.exporter.BeginShape();
    e.exporter.BeginFill();
    e.exporter.BeginPath();
    e.exporter.SetFillStyle(red);
    e.exporter.MoveTo({ 20, 40 });
    e.exporter.CurveTo({ 30, 40 }, { 40, 60 });
    e.exporter.LineTo({ 20, 40 });
    e.exporter.EndPath();
    e.exporter.EndFill();
    e.exporter.EndShape();
    const auto& paths = e.Shape().GetPaths();
    // The shape may hold empty paths besides the drawn one, so the test looks for the first path
    // with content instead of assuming an index.
    auto drawn = std::find_if(paths.begin(), paths.end(), [](const render::Path2D& p) { return !p.IsEmpty(); });
    ASSERT_NE(drawn, paths.end());
    const auto& points = drawn->GetPoints();
    // The points are indexed back from the end, so the size is checked first: with fewer than four
    // the unsigned subtraction would wrap. Counting from the end also allows for extra points at
    // the front.
    ASSERT_GE(points.size(), 4u);
    EXPECT_EQ(points[points.size() - 4], glm::dvec2(1, 2));
    EXPECT_EQ(points[points.size() - 3], glm::dvec2(1.5, 2));
    EXPECT_EQ(points[points.size() - 2], glm::dvec2(2, 3));
    EXPECT_EQ(points[points.size() - 1], glm::dvec2(1, 2));
    EXPECT_EQ(*e.Shape().GetFillStyle(drawn->GetFillStyleIndex()).GetIf<Color>(), (Color { 1, 0, 0, 1 }));
}

// The exporter holds a path's end back until it knows the next path's size; with or without
// the size hints, and whatever call comes next, the shape must be what the plain calls draw.
TEST(SWFShapeExporter, SizeHintsLeaveTheDrawnShapeAsThePlainCallsDrawIt)
{
    swf::FILLSTYLE red;
    red.color = swf::RGBA(255, 0, 0, 255);
    swf::LINESTYLE2 line;
    line.width = 20;
    // Each value picks what happens between the first path's end and the shared LineTo and Stroke
    // after the switch.
    enum Next { kHinted, kLineFirst, kMoveFirst, kFillFirst, kEndOnly };
    for (Next next : { kHinted, kLineFirst, kMoveFirst, kFillFirst, kEndOnly }) {
        Exported e;
        render::Shape2D plain;
        // Runs one step on the exporter and its counterpart on a bare Shape2D. Hints, BeginShape
        // and EndShape are called on the exporter alone, since they must not alter the result.
        auto both = [&](auto exporterCall, auto shapeCall) {
            exporterCall();
            shapeCall();
        };
        e.exporter.BeginShape();
        e.exporter.ExpectShape(1, 2);
        e.exporter.ExpectPath(1, 1, 1);
        both([&] { e.exporter.BeginPath(); }, [&] { plain.BeginPath(); });
        // The plain shape takes its fill from the exporter's own conversion, so the comparison is
        // about path building and not about how colours are converted.
        both([&] { e.exporter.SetFillStyle(red); }, [&] { plain.SetFillStyle(e.exporter.GetFillStyle(red)); });
        both([&] { e.exporter.MoveTo({ 20, 20 }); }, [&] { plain.MoveTo(1, 1); });
        both([&] { e.exporter.CurveTo({ 40, 20 }, { 40, 40 }); }, [&] { plain.QuadraticCurveTo(2, 1, 2, 2); });
        both([&] { e.exporter.LineTo({ 0, 40 }); }, [&] { plain.LineTo(0, 2); });
        both([&] { e.exporter.EndPath(); }, [&] { plain.EndPath(); });
        switch (next) {
        case kHinted:
            e.exporter.ExpectPath(0, 2, 0);
            // Spells out what the default LINESTYLE2 must become: opaque black, round caps and
            // joins, no miter limit, and a width of 20 twips as 1 unit.
            both([&] { e.exporter.SetLineStyle(line); }, [&] { plain.SetLineStyle2(render::FillStyle(Color { 0, 0, 0, 1 }), 1, render::kCapRound, render::kCapRound, render::kJoinRound, 0); });
            break;
        case kLineFirst:
            both([&] { e.exporter.LineTo({ 20, 0 }); }, [&] { plain.LineTo(1, 0); });
            break;
        case kMoveFirst:
            both([&] { e.exporter.MoveTo({ 20, 0 }); }, [&] { plain.MoveTo(1, 0); });
            break;
        case kFillFirst:
            both([&] { e.exporter.BeginPath(); }, [&] { plain.BeginPath(); });
            break;
        // Nothing is added here, so the LineTo after the switch is itself the first call to follow
        // EndPath.
        case kEndOnly:
            break;
        }
        both([&] { e.exporter.LineTo({ 60, 0 }); }, [&] { plain.LineTo(3, 0); });
        both([&] { e.exporter.Stroke(); }, [&] { plain.Stroke(); });
        e.exporter.EndShape();

        const render::Shape2D& drawn = e.Shape();
        // The loop indexes both path lists by the plain shape's count, so unequal counts must stop
        // the test here.
        ASSERT_EQ(drawn.GetPaths().size(), plain.GetPaths().size()) << next;
        for (size_t i = 0; i < plain.GetPaths().size(); ++i) {
            const render::Path2D& a = drawn.GetPaths()[i];
            const render::Path2D& b = plain.GetPaths()[i];
            EXPECT_EQ(Vec(a.GetCommands()), Vec(b.GetCommands())) << next << " path " << i;
            EXPECT_EQ(Vec(a.GetPoints()), Vec(b.GetPoints())) << next << " path " << i;
            EXPECT_EQ(a.IsClosed(), b.IsClosed()) << next << " path " << i;
            EXPECT_EQ(a.GetFillStyleIndex(), b.GetFillStyleIndex()) << next << " path " << i;
            EXPECT_EQ(a.GetLineStyleIndex(), b.GetLineStyleIndex()) << next << " path " << i;
        }
        EXPECT_EQ(drawn.GetFillStyles(), plain.GetFillStyles()) << next;
        EXPECT_EQ(drawn.GetSubPathStart(), plain.GetSubPathStart()) << next;
        EXPECT_EQ(drawn.Size(), plain.Size()) << next;
    }
}

TEST(TwipHelpers, MatricesAndRounding)
{
    swf::MATRIX m;
    m.x_scale = swf::Fixed(1 << 17);
    m.rotate_skew0 = swf::Fixed(1 << 15);
    m.rotate_skew1 = swf::Fixed(-(1 << 14));
    m.translate_x = swf::Twips(400);
    m.translate_y = swf::Twips(-60);
    // glm fills matrices column by column, so the first column is scale 2 and skew 0.5, the second
    // is skew -0.25 and the default y scale 1. Only the translation is divided by 20: 400 and -60
    // become 20 and -3, and TwipsMatrix multiplies them back.
    glm::mat3 t = TransformFromMatrix(m, 20);
    EXPECT_EQ(t, glm::mat3(2, 0.5f, 0, -0.25f, 1, 0, 20, -3, 1));
    EXPECT_EQ(TwipsMatrix(t), TransformFromMatrix(m, 1));

    // 0.025 is half a twip, and halves round away from zero on both sides. 0.074 is 1.48 twips,
    // which truncates to 1, or 0.05.
    EXPECT_FLOAT_EQ(RoundToTwips(0.025f), 0.05f);
    EXPECT_FLOAT_EQ(RoundToTwips(-0.025f), -0.05f);
    EXPECT_FLOAT_EQ(TruncToTwips(0.074f), 0.05f);
    EXPECT_FLOAT_EQ(Untwips(30), 1.5f);
}

TEST(TwipHelpers, UniformScaling)
{
    glm::dmat4 rotated = glm::rotate(glm::scale(glm::dmat4(1), glm::dvec3(2, 2, 1)), M_PI / 6, glm::dvec3(0, 0, 1));
    EXPECT_TRUE(HasUniformScaling(rotated));
    // A mirrored axis still counts as uniform, because only the size of the scale matters and not
    // its sign.
    EXPECT_TRUE(HasUniformScaling(glm::scale(glm::dmat4(1), glm::dvec3(-2, 2, 1))));
    EXPECT_FALSE(HasUniformScaling(glm::scale(glm::dmat4(1), glm::dvec3(2, 3, 1))));
    glm::dmat4 skewed(1);
    // This leans the y axis to (0.5, 1), so it is neither perpendicular to the x axis nor of the
    // same length.
    skewed[1][0] = 0.5;
    EXPECT_FALSE(HasUniformScaling(skewed));
}

// A line drawn along the outline just filled is copied from the fill's path where that gives
// the same path; wherever it would not (a second move, a path that moved first), the steps
// are drawn again. Either way the shape must be what drawing the steps twice makes.
TEST(SWFShapeExporter, DrawingStepsAgainDrawsWhatDrawingThemTwiceDoes)
{
    using ::xvg::PathStep;
    // A Move or Line step uses up one point and a Curve two, the control point and then the end,
    // so the first case needs five points for its four steps.
    struct Case {
        const char* name;
        std::vector<PathStep> steps;
        std::vector<::xvg::Point> points;
        bool moveFirst; // the line's path moves before its steps
    };
    const Case cases[] = {
        { "moves first", { PathStep::Move, PathStep::Line, PathStep::Curve, PathStep::Line },
            { { 20, 20 }, { 40, 20 }, { 60, 20 }, { 60, 60 }, { 20, 20 } }, false },
        { "starts at the origin", { PathStep::Line, PathStep::Line }, { { 20, 0 }, { 20, 20 } }, false },
        { "moves twice", { PathStep::Move, PathStep::Line, PathStep::Move, PathStep::Line },
            { { 20, 20 }, { 40, 20 }, { 0, 40 }, { 0, 60 } }, false },
        { "line path moved first", { PathStep::Line, PathStep::Curve }, { { 20, 0 }, { 40, 0 }, { 40, 20 } }, true },
    };
    swf::FILLSTYLE red;
    red.color = swf::RGBA(255, 0, 0, 255);
    swf::LINESTYLE2 line;
    line.width = 20;
    for (const Case& c : cases) {
        Exported again, twice;
        for (bool copy : { true, false }) {
            SWFShapeExporter& x = copy ? again.exporter : twice.exporter;
            x.BeginShape();
            x.ExpectShape(1, 1);
            // The same hint is given for all cases although their steps differ, so the result must
            // not depend on the hint matching what is drawn.
            x.ExpectPath(2, 2, 1);
            x.BeginPath();
            x.SetFillStyle(red);
            x.DrawSteps(c.steps, c.points);
            x.EndPath();
            x.ExpectPath(2, 2, 1);
            x.SetLineStyle(line);
            if (c.moveFirst)
                x.MoveTo({ 100, 100 });
            // DrawStepsAgain is given the very steps and points that DrawSteps drew for the fill;
            // that earlier call is what makes a copy possible.
            copy ? x.DrawStepsAgain(c.steps, c.points) : x.DrawSteps(c.steps, c.points);
            x.Stroke();
            x.EndShape();
        }
        const render::Shape2D& a = again.Shape();
        const render::Shape2D& b = twice.Shape();
        ASSERT_EQ(a.GetPaths().size(), b.GetPaths().size()) << c.name;
        for (size_t i = 0; i < a.GetPaths().size(); ++i) {
            const render::Path2D& p = a.GetPaths()[i];
            const render::Path2D& q = b.GetPaths()[i];
            EXPECT_EQ(Vec(p.GetCommands()), Vec(q.GetCommands())) << c.name << " path " << i;
            EXPECT_EQ(Vec(p.GetPoints()), Vec(q.GetPoints())) << c.name << " path " << i;
            EXPECT_EQ(p.IsClosed(), q.IsClosed()) << c.name << " path " << i;
            EXPECT_EQ(p.GetLineStyleIndex(), q.GetLineStyleIndex()) << c.name << " path " << i;
        }
        EXPECT_EQ(a.GetSubPathStart(), b.GetSubPathStart()) << c.name;
        // Bounds and sub-path start are kept apart from the path lists, so a copied path has to
        // bring them up to date just as drawing does.
        EXPECT_EQ(a.GetBounds(), b.GetBounds()) << c.name;
    }
}
