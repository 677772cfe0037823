/*
 * Checks the geometry behind the shape views and what each view counts as a hit. The free tests
 * call the static path and outline helpers with plain numbers. The fixture tests take an object
 * from a shared scene, set its sizes, build a view on the canvas and probe points in local
 * coordinates, where the origin is the shape's centre and y grows downwards. Sizes must be set
 * before the view is constructed, since it builds its render entity then, or none for an empty
 * shape. The last tests cover fill and border styles and which kinds of object get a view at all.
 */
#include "content_fixture.h"
#include "../scene/scene_test_support.h"

#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/hittest/geometry_hit_test.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/model_maps.h>
#include <kevra/viewer/view/scene_view.h>
#include <kevra/viewer/view/shape_views.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kevra::viewer;
using kevra::NONE;
using kevra::Path;
using kevra::Rectangle;
using kevra::viewer::testing::ModelBuilder;

namespace {

// One object of every shape kind, in a scene; tests set the sizes they need.
class ShapeViewsTest : public ContentFixture {
protected:
    // Every object has to be in the builder before Build, and the scene needs the finished
    // document. The canvas and the hit tester come last and are shared by the views of a test.
    void SetUp() override
    {
        ContentFixture::SetUp();
        builder.Add<tinykdom2::ZBracketFrame>("bracket");
        builder.Add<tinykdom2::ZRectangleFrame>("frame");
        builder.Add<tinykdom2::ZCircleFrame>("circle-frame");
        builder.Add<tinykdom2::ZCircle>("circle");
        builder.Add<tinykdom2::ZTriangle>("triangle");
        builder.Add<tinykdom2::ZLine>("line");
        builder.Add<tinykdom2::ZArrow>("arrow");
        builder.Add<tinykdom2::ZMarker>("marker");
        builder.Add<tinykdom2::ZPencil>("pencil");
        builder.Add<tinykdom2::ZShape>("oval").SetShapeType(tinykdom2::ShapeType::kOval);
        document = builder.Build();
        scene.Init(*document, {});
        canvas = kevra::render::RendererInterface::Get()->CreateScene();
        hits = kevra::render::hittest::IGeometryHitTest::CreateInstance();
    }
    void TearDown() override
    {
        // The canvas was made by the renderer, so it is let go before the base fixture is torn
        // down.
        canvas.reset();
        ContentFixture::TearDown();
    }
    template <class T>
    T& Get(const char* id)
    {
        // The cast is unchecked, so T must match the type added under this id. Asking twice for an
        // id returns the same object with the sizes set earlier, but with its border switched off
        // again.
        auto& object = static_cast<T&>(*scene.GetObjectByStringId(id));
        if constexpr (std::is_base_of_v<HasBorderComponent, T>)
            object.borderThickness = -1; // bounds without a line's half width
        return object;
    }

    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    std::shared_ptr<kevra::render::Scene> canvas;
    std::unique_ptr<kevra::render::hittest::IGeometryHitTest> hits;
};

TEST(ShapeGeometry, CornerRadiusAndLineArc)
{
    EXPECT_DOUBLE_EQ(RectangleView::CornerRadius(200, 100, 10), 2.5);

    struct Case {
        double d, h;
        glm::dvec2 start;
        double radius, originY, sweep;
    };
    // For distance 100 and height 20 the radius is 20/2 + 100 * 100 / (8 * 20) = 72.5, the origin
    // lies at 10 - 72.5 = -62.5, and the sweep is twice asin(50 / 72.5), about 87.2 degrees. A
    // negative distance starts on the right and reverses the sweep's sign, while the radius stays
    // the same because the distance is squared. A height of 0 is a straight line with no radius,
    // so it must not reach the division.
    const Case cases[] = {
        { 100, 0, { -50, 0 }, 0, 0, 0 },
        { 100, 20, { -50, -10 }, 72.5, -62.5, -87.2 },
        { -100, 20, { 50, -10 }, 72.5, -62.5, 87.2 },
    };
    for (const Case& c : cases) {
        CurvedLineComponent line(tinykdom2::ZLine {});
        line.startEndDistance = c.d;
        line.arcHeight = c.h;
        EXPECT_EQ(CurvedLineUtil::GetStartPoint(line), c.start) << c.d << " " << c.h;
        EXPECT_DOUBLE_EQ(CurvedLineUtil::GetRadius(line), c.radius);
        EXPECT_DOUBLE_EQ(CurvedLineUtil::GetOriginY(line), c.originY);
        // The expected sweep is rounded to one decimal, hence the tolerance of half a step.
        EXPECT_NEAR(CurvedLineUtil::GetSweepDegrees(line), c.sweep, 0.05);
        // The arc passes through the middle of its bounding box's bottom edge.
        if (c.h != 0) {
            EXPECT_DOUBLE_EQ(CurvedLineUtil::GetOriginY(line) + CurvedLineUtil::GetRadius(line), c.h / 2);
        }
    }
}

TEST(ShapeGeometry, MarkerCurvesAndPencilPassesThroughEveryPoint)
{
    // Commands counted with the path's closing one: a line alone, or two curves and a line.
    struct Case {
        std::vector<glm::dvec2> points;
        int commands;
    };
    // Two points give an opening command, one line and the closing one, 3 in all. Five points give
    // the opening command, two curves, a line and the closing one, 5 in all.
    for (const Case& c : { Case { { { 0, 0 }, { 10, 0 } }, 3 }, Case { { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 1 }, { 4, 0 } }, 5 } }) {
        auto drawing = kevra::render::DrawingInterface::Create();
        MarkerView::DrawPath(*drawing, c.points);
        drawing->Stroke();
        EXPECT_EQ(drawing->Size(), c.commands) << c.points.size() << " points";
    }
    // The next-to-last point is the stroke's lowest: a path that skips it is not as tall.
    auto pencil = kevra::render::DrawingInterface::Create();
    PencilView::DrawPath(*pencil, { { 0, 0 }, { 10, 0 }, { 10, 50 }, { 20, 0 } });
    pencil->Stroke();
    EXPECT_EQ(pencil->GetBounds(), Rectangle(0, 0, 20, 50));
}

TEST(ShapeGeometry, ArrowTipTailAndMirroring)
{
    CurvedLineComponent line(tinykdom2::ZArrow {});
    line.startEndDistance = 100;
    line.arcHeight = 0;
    ArrowView::Outline right = ArrowView::ComputeOutline(line, 10);
    ASSERT_EQ(right.head.size(), 7u);
    ASSERT_EQ(right.tail.size(), 6u);
    // The tip is the middle one of seven head points, with the barbs at 1 and 5 and the joints
    // with the shaft at 0 and 6. For thickness 10 and the tip at x 50, the barbs lie at 50 - 40 =
    // 10 and the joints at 50 - 36 = 14, half a thickness from the axis.
    EXPECT_EQ(right.head[3], glm::dvec2(50, 0));
    EXPECT_EQ(right.head[1], glm::dvec2(10, -20)) << "barbs 20 to the side, 40 before the tip";
    EXPECT_EQ(right.head[0], glm::dvec2(14, -5)) << "the head joins the shaft 36 before the tip";
    EXPECT_EQ(right.tail[2].x, -50);

    line.startEndDistance = -100;
    ArrowView::Outline left = ArrowView::ComputeOutline(line, 10);
    EXPECT_EQ(left.head[3], glm::dvec2(-50, 0));
    // The barb at y -20 is now point 5 instead of point 1, as a half turn about the centre gives.
    // Code that relies on the order of the points must allow for this.
    EXPECT_EQ(left.head[5], glm::dvec2(-10, -20));
}

TEST_F(ShapeViewsTest, RingsAndDiscs)
{
    auto& circle = Get<ZCircle>("circle");
    circle.radius = 50;
    circle.thickness = 20;
    EllipseView ring(canvas, circle);
    EXPECT_DOUBLE_EQ(ring.GetRingThickness(), 10);
    // The ring covers distances from 40 to 50, with the outer edge included. The point (36, 36) is
    // inside the bounding box but about 50.9 from the centre, so it shows that the test is round
    // and not a box.
    for (auto [point, hit] : { std::pair { glm::dvec2(45, 0), true }, { glm::dvec2(0, -30), false }, { glm::dvec2(50, 0), true },
             { glm::dvec2(36, 36), false }, { glm::dvec2(51, 0), false } })
        EXPECT_EQ(ring.HitTest(point), hit) << point.x << "," << point.y;

    // This is the same object as above, so the first view's circle changes too and that view is
    // not probed again. At thickness 100 the hole closes and the centre becomes a hit.
    auto& disc = Get<ZCircle>("circle");
    disc.thickness = 100;
    EllipseView filled(canvas, disc);
    EXPECT_TRUE(filled.HitTest({ 0, 0 }));
    EXPECT_TRUE(filled.HitTest({ 30, 0 }));

    auto& frame = Get<ZCircleFrame>("circle-frame");
    frame.width = 100;
    frame.height = 60;
    EllipseView round(canvas, frame);
    ASSERT_NE(round.GetRenderEntity(), nullptr);
    // A circle frame of 100 by 60 takes the larger side as its diameter and stays centred, so it
    // reaches beyond its own height.
    EXPECT_EQ(round.GetLocalBounds(), Rectangle(-50, -50, 100, 100));

    auto& flat = Get<ZShape>("oval");
    flat.width = 0;
    flat.height = 40;
    EllipseView nothing(canvas, flat);
    // With no width there is nothing to draw, so callers must expect a null render entity.
    EXPECT_EQ(nothing.GetRenderEntity(), nullptr);
}

TEST_F(ShapeViewsTest, BracketsAreHitOnTheirBarsAndArms)
{
    auto& frame = Get<ZBracketFrame>("bracket");
    frame.width = 400;
    frame.height = 140;
    frame.thickness = 10;
    BracketView bracket(canvas, frame);
    EXPECT_DOUBLE_EQ(bracket.GetBarThickness(), 7);
    EXPECT_DOUBLE_EQ(bracket.GetArmLength(), 20);
    // The box runs from -200 to 200 and from -70 to 70. The left bar covers x -200 to -193, which
    // takes in -195, and the right one starts at 193, which takes in 197. The point (-190, -68) is
    // past the bar but on the upper arm, while (0, -68) is at the same height in the gap between
    // the arms.
    for (auto [point, hit] : { std::pair { glm::dvec2(0, 0), false }, { glm::dvec2(-195, 0), true }, { glm::dvec2(-190, -68), true },
             { glm::dvec2(0, -68), false }, { glm::dvec2(-201, 0), false }, { glm::dvec2(197, 10), true } })
        EXPECT_EQ(bracket.HitTest(point), hit) << point.x << "," << point.y;
}

TEST_F(ShapeViewsTest, TrianglesAndRectangles)
{
    auto& triangle = Get<ZTriangle>("triangle");
    triangle.width = 100;
    triangle.height = 80;
    TriangleView view(canvas, triangle);
    EXPECT_TRUE(view.HitTest({ 0, 0 }));
    EXPECT_TRUE(view.HitTest({ 0, -40 })) << "the apex";
    // The triangle widens from the apex at y -40 to 50 on each side at y 40. At y -30 it is only
    // 50 * 10 / 80 = 6.25 wide on each side, so x -40 is well outside.
    EXPECT_FALSE(view.HitTest({ -40, -30 })) << "beside the apex, inside the box";
    EXPECT_TRUE(view.HitTest({ -50, 40 }));

    auto& frame = Get<ZRectangleFrame>("frame");
    frame.width = 200;
    frame.height = 100;
    RectangleView rectangle(canvas, frame);
    EXPECT_EQ(rectangle.GetLocalBounds(), Rectangle(-100, -50, 200, 100));
    EXPECT_TRUE(rectangle.HitTest({ 100, 50 }));
}

TEST_F(ShapeViewsTest, StrokedFiguresHitTheirContour)
{
    auto& line = Get<ZLine>("line");
    line.startEndDistance = 100;
    line.arcHeight = 0;
    line.thickness = 10;
    // The view gets a plain pointer to the hit tester, which the fixture keeps alive longer than
    // the views in the test body.
    LineView straight(canvas, line, hits.get());
    EXPECT_TRUE(straight.HitTest({ 0, 0 }));
    // The line spans x -50 to 50 and is 5 thick on each side, so this point lies just within its
    // end and its edge.
    EXPECT_TRUE(straight.HitTest({ 49, 4 }));
    EXPECT_FALSE(straight.HitTest({ 0, 30 }));

    auto& zero = Get<ZLine>("line");
    // The same line again, now without length: the view has no render entity, and a hit test must
    // cope with that and answer no.
    zero.startEndDistance = 0;
    LineView point(canvas, zero, hits.get());
    EXPECT_EQ(point.GetRenderEntity(), nullptr);
    EXPECT_FALSE(point.HitTest({ 0, 0 }));

    auto& arrow = Get<ZArrow>("arrow");
    arrow.startEndDistance = 100;
    arrow.arcHeight = 0;
    arrow.thickness = 10;
    ArrowView pointer(canvas, arrow, hits.get());
    EXPECT_TRUE(pointer.HitTest({ 0, 0 }));
    // The barb's edge runs from (10, -20) to the tip at (50, 0) and so reaches y -15 at x 20. At x
    // -20 there is only the shaft, 5 to each side, and the same height misses.
    EXPECT_TRUE(pointer.HitTest({ 20, -15 })) << "inside a barb";
    EXPECT_FALSE(pointer.HitTest({ -20, -15 }));

    auto& pencil = Get<ZPencil>("pencil");
    pencil.points = { { 0, 0 }, { 50, 0 }, { 50, 50 } };
    pencil.thickness = 4;
    PencilView stroke(canvas, pencil, hits.get());
    EXPECT_TRUE(stroke.HitTest({ 50, 25 }));
    // This point is halfway between the stroke's first and last points, so a hit would mean that
    // the open path had been closed or filled.
    EXPECT_FALSE(stroke.HitTest({ 25, 25 }));
}

TEST_F(ShapeViewsTest, BorderAndFillStyles)
{
    auto& frame = Get<ZRectangleFrame>("frame");
    // Only a negative thickness means no border. Zero still strokes, so it cannot be used to
    // switch the border off.
    for (auto [thickness, stroked] : { std::pair { -1.0, false }, { 0.0, true }, { 3.0, true } }) {
        frame.borderThickness = thickness;
        auto drawing = kevra::render::DrawingInterface::Create();
        SetBorderStrokeStyle(*drawing, frame);
        drawing->BeginPath(kevra::render::FillStyle(kevra::Color { 1, 0, 0, 1 }));
        drawing->DrawRectangle(0, 0, 10, 10);
        drawing->EndPath();
        EXPECT_EQ(drawing->IsStroked(), stroked) << thickness;
    }

    frame.gradStartColor = { 1, 0, 0, 1 };
    frame.gradEndColor = { 0, 0, 1, 1 };
    frame.gradStartAlpha = frame.gradEndAlpha = 1;
    frame.fillType = FILL_RADIAL_GRADIENT;
    auto radial = CreateFillStyle(frame);
    ASSERT_NE(radial.GetIf<kevra::render::Gradient>(), nullptr) << "a radial fill is not flat black";
    EXPECT_GT(radial.GetIf<kevra::render::Gradient>()->r, 0);
    frame.fillType = FILL_LINEAR_GRADIENT;
    ASSERT_NE(CreateFillStyle(frame).GetIf<kevra::render::Gradient>(), nullptr);
    frame.fillType = FILL_SOLID;
    frame.color = { 0, 1, 0, 1 };
    frame.alpha = 0.5;
    // The colour's own alpha is 1, and the result carries the frame's separate alpha of 0.5.
    EXPECT_EQ(*CreateFillStyle(frame).GetIf<kevra::Color>(), (kevra::Color { 0, 1, 0, 0.5f }));
}

TEST_F(ShapeViewsTest, OnlyDrawnKindsGetAView)
{
    // A separate builder is needed because SetUp has already built the fixture's scene from its
    // own.
    ModelBuilder kinds;
    kinds.Add<tinykdom2::ZGroup>("group");
    kinds.Add<tinykdom2::ZZoomArea>("zoom");
    kinds.Add<tinykdom2::ZInvisibleFrame>("invisible");
    kinds.Add<tinykdom2::ZShape>("nothing").SetShapeType(tinykdom2::ShapeType::kUnknown);
    kinds.AddBox<tinykdom2::ZSquare>("square", 0, 0, 10, 10);
    kinds.Add<tinykdom2::ZShape>("triangle").SetShapeType(tinykdom2::ShapeType::kTriangle);
    auto kindsDocument = kinds.Build();
    Scene kindsScene;
    kindsScene.Init(*kindsDocument, {});
    ModelMaps maps(Path(NONE, "/nonexistent/doc"), &models);
    SceneView view;
    view.Init(&kindsScene, &maps);
    // Six objects give two views: the group, the zoom area, the invisible frame and the shape of
    // unknown type are skipped. The remaining views keep the scene's order, so an index into the
    // views is not an index into the objects.
    ASSERT_EQ(view.GetViews().size(), 2u);
    EXPECT_EQ(&view.GetViews()[0]->GetSceneEntity(), kindsScene.GetObjectByStringId("square"));
    EXPECT_NE(dynamic_cast<TriangleView*>(view.GetViews()[1].get()), nullptr);
    view.Clear();
}

} // namespace
