/*
 * Checks the bounds, models and callbacks of canvas and image entities, both on the implementation
 * classes and through the public facades. Each test creates entities in a scene and gives them
 * drawings or models. It then reads back bounds, matrices or the model list, and in several cases
 * deletes the entity to see what goes with it. The lifetime rules matter most: a canvas releases
 * the models it made itself but not those passed in, and a deleted image entity must not be called
 * back. The image models use paths without a file, so the tests run the load callbacks by hand.
 */
#include "content_fixture.h"

#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/view.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {
// Takes two opposite corners, not a corner and a size, so the arguments can be compared directly
// with the expected bounds.
std::shared_ptr<Shape2D> Rect(double x0, double y0, double x1, double y1)
{
    auto shape = std::make_shared<Shape2D>();
    shape->BeginPath(FillStyle(Color { 0, 0, 1, 1 }));
    shape->DrawRectangle(x0, y0, x1, y1);
    shape->EndPath();
    return shape;
}

// A stroke that keeps its width and dashes on screen: its meshes follow the entity's transform.
std::shared_ptr<Shape2D> ScreenDashedLine()
{
    auto shape = std::make_shared<Shape2D>();
    shape->SetLineStyle2(FillStyle(Color { 0, 0, 0, 1 }), 2.0, kCapRound, kCapRound, kJoinRound, 4.0f);
    shape->SetLineNonScaling(true);
    shape->SetLineDashParams(DashedLineStyleParams { 0, 0, 1 });
    shape->MoveTo(0, 0);
    shape->LineTo(100, 0);
    shape->Stroke();
    return shape;
}

// Walks the chain from Front through Next until null, so an empty list gives 0 and the cost grows
// with the length.
template <typename List>
int Length(const List& list)
{
    int n = 0;
    for (auto* model = list.Front(); model; model = list.Next(model))
        ++n;
    return n;
}

using ContentEntities = ContentFixture;

void ExpectBounds(const TBounds2D<float>& b, glm::vec2 min, glm::vec2 max)
{
    EXPECT_FLOAT_EQ(b.Mins().x, min.x);
    EXPECT_FLOAT_EQ(b.Mins().y, min.y);
    EXPECT_FLOAT_EQ(b.Maxs().x, max.x);
    EXPECT_FLOAT_EQ(b.Maxs().y, max.y);
}
} // namespace

TEST_F(ContentEntities, CanvasBoundsCoverItsShapesAndReachTheSpatialIndex)
{
    SceneImpl scene;
    CanvasEntityImpl* canvas = scene.CreateCanvasEntity();
    // A canvas without shapes reports a unit box, not an empty one.
    ExpectBounds(canvas->GetBounds(), { 0, 0 }, { 1, 1 });
    ASSERT_TRUE(canvas->Insert(std::shared_ptr<DrawingInterface>(Rect(10, 20, 30, 40))));
    ASSERT_TRUE(canvas->Insert(std::shared_ptr<DrawingInterface>(Rect(-5, 25, 0, 60))));
    // The lowest y is 20, so the unit box of the empty canvas is replaced by the first shape and
    // not merged with it. Then x spans min(10, -5) = -5 to max(30, 0) = 30, and y spans 20 to 60.
    ExpectBounds(canvas->GetBounds(), { -5, 20 }, { 30, 60 });
    // The world box follows at once, without a new transform.
    EXPECT_EQ(canvas->GetWorldBounds().Maxs(), glm::dvec2(30, 60));
    EXPECT_EQ(Length(models.GetShapeModels()), 2);

    View view([] {
        ViewDef def;
        def.camera.SetOrtho(0, 100, 0, 100, -1, 1);
        def.viewport = Viewport { 0, 0, 200, 200 };
        return def;
    }(), 1.0f);
    // 100 units over 200 pixels make two pixels a unit, so the height of 60 - 20 = 40 gives 80.
    // The width of 35 would give only 70.
    EXPECT_FLOAT_EQ(canvas->GetWindowScale(view), 80.0f) << "40 units high at two pixels a unit";

    scene.DeleteEntity(canvas);
    EXPECT_TRUE(models.GetShapeModels().IsEmpty()) << "the models it made go with it";
}

TEST_F(ContentEntities, TransformDependentModelsAreCopiedPerEntity)
{
    SceneImpl scene;
    ShapeModelLocal* shared = models.CreateShapeModel(ScreenDashedLine());
    ShapeModelLocal* plain = models.CreateShapeModel(Rect(0, 0, 1, 1));
    ASSERT_TRUE(shared->IsTransformDependent());
    CanvasEntityImpl* a = scene.CreateCanvasEntity();
    CanvasEntityImpl* b = scene.CreateCanvasEntity();
    a->Insert(shared);
    a->Insert(plain);
    b->Insert(shared);
    ASSERT_EQ(a->GetShapes().size(), 2u);
    ShapeModelLocal* copyA = a->GetShapes()[0];
    ShapeModelLocal* copyB = b->GetShapes()[0];
    // Even a single user gets a copy. Otherwise the stretch applied to one entity below would also
    // change the model its caller still holds.
    EXPECT_NE(copyA, shared);
    EXPECT_NE(copyA, copyB);
    EXPECT_EQ(&copyA->GetShape2D(), &shared->GetShape2D()) << "copies share the drawing";
    EXPECT_EQ(a->GetShapes()[1], plain) << "others are shared as they are";

    // Stretching one entity changes only its own copy's view of the stroke.
    a->SetTransform(glm::dvec2(0, 0), glm::dvec2(4, 1), 0.0);
    // A scale of (4, 1) stretches x only, so the ratio of this copy moves away from 1 while the
    // other entity's copy stays there.
    EXPECT_NE(copyA->GetAnisotropyRatio(), copyB->GetAnisotropyRatio());
    EXPECT_FLOAT_EQ(copyB->GetAnisotropyRatio(), 1.0f);

    scene.DeleteEntity(a);
    scene.DeleteEntity(b);
    // The copies are released; what the caller passed in stays.
    EXPECT_EQ(Length(models.GetShapeModels()), 2);
}

TEST_F(ContentEntities, ImageEntitiesMapTheirClipOntoTheirSize)
{
    SceneImpl scene;
    ImageEntityImpl* image = scene.CreateImageEntity();
    image->SetSize(200, 100);
    ExpectBounds(image->GetBounds(), { -100, -50 }, { 100, 50 });

    struct Case {
        glm::vec4 clip; // x, y, width, height
        glm::vec2 size;
        glm::dvec2 uv;
        glm::dvec2 local;
    };
    for (const Case& c : {
             // The clip starts at 0.5 and is 0.5 wide, so u = 0.75 lies in its middle: ((0.75 -
             // 0.5) / 0.5 - 0.5) × 100 = 0. In the next row u = 0.5 is the clip's left edge and
             // gives -50.
             Case { { 0.5f, 0, 0.5f, 1 }, { 100, 100 }, { 0.75, 0.5 }, { 0, 0 } },
             Case { { 0.5f, 0, 0.5f, 1 }, { 100, 100 }, { 0.5, 0 }, { -50, -50 } },
             Case { { 0, 0, 1, 1 }, { 200, 100 }, { 1, 1 }, { 100, 50 } },
         }) {
        image->SetSize(c.size.x, c.size.y);
        image->SetClipRect(c.clip.x, c.clip.y, c.clip.z, c.clip.w);
        glm::dvec4 p = image->GetModelMatrix() * glm::dvec4(c.uv, 0, 1);
        EXPECT_NEAR(p.x, c.local.x, 1e-9);
        EXPECT_NEAR(p.y, c.local.y, 1e-9);
    }
    // The transform comes after the clip mapping.
    image->SetTransform(glm::dvec2(10, 20), glm::dvec2(1, 1), 0.0);
    // The last case left the clip at the whole image, so its centre (0.5, 0.5) lands exactly on
    // the entity's position.
    glm::dvec4 p = image->GetModelMatrix() * glm::dvec4(0.5, 0.5, 0, 1);
    EXPECT_NEAR(p.x, 10, 1e-9);
    EXPECT_NEAR(p.y, 20, 1e-9);

    image->SetClipRect(-0.5f, 0, 1, 1);
    // The request spans x from -0.5 to 0.5 and is cut to the image's range of 0 to 1, leaving 0 to
    // 0.5.
    ExpectBounds(image->GetClipRect(), { 0, 0 }, { 0.5f, 1 });
    image->SetClipRect(2, 2, 1, 1);
    EXPECT_TRUE(image->GetClipRect().IsCleared()) << "outside the image nothing is left";
}

TEST_F(ContentEntities, ImageEntitiesFallBackToTheDefaultModelAndDropTheirCallbacks)
{
    // The counter is global and may already include other entities, so the test compares against
    // its value at the start.
    int live = Statistics::statics.image_entities;
    SceneImpl scene;
    ImageEntityImpl* image = scene.CreateImageEntity();
    EXPECT_EQ(Statistics::statics.image_entities, live + 1);
    ImageModelLocal* fallback = GetImageManager()->GetDefaultModel();
    EXPECT_EQ(image->GetModel(), fallback);
    EXPECT_EQ(image->GetImageResolution(), glm::ivec2(fallback->GetWidth(), fallback->GetHeight()));

    auto* first = static_cast<ImageModelLocal*>(models.CreateImageModel("a", Path(NONE, "/nonexistent/a.png"), false));
    auto* second = static_cast<ImageModelLocal*>(models.CreateImageModel("b", Path(NONE, "/nonexistent/b.png"), false));
    std::vector<bool> heard;
    image->SetModel(first, [&](ImageEntity& facade, bool ok) {
        EXPECT_EQ(EntityImpl::GetImplForEntity(facade), image);
        heard.push_back(ok);
    });
    EXPECT_EQ(image->GetImageFile(), Path(NONE, "/nonexistent/a.png"));
    image->SetModel(second, [&](ImageEntity&, bool ok) { heard.push_back(ok); });
    // Both callbacks are still pending at this point: neither model has loaded. Deleting the
    // entity has to withdraw them, since the first refers to it and both write to the local
    // vector.
    scene.DeleteEntity(image);
    EXPECT_EQ(Statistics::statics.image_entities, live);

    // Neither model calls back into the deleted entity.
    first->ExecuteLoadCallbacks(true);
    second->ExecuteLoadCallbacks(true);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ContentEntities, ALoadedModelAnswersTheEntityAtOnce)
{
    SceneImpl scene;
    ImageEntityImpl* image = scene.CreateImageEntity();
    std::vector<bool> heard;
    // The default model is already loaded, so the callback runs before SetModel returns and the
    // result can be checked on the next line.
    image->SetModel(GetImageManager()->GetDefaultModel(), [&](ImageEntity&, bool ok) { heard.push_back(ok); });
    EXPECT_EQ(heard, std::vector<bool> { true });
    scene.DeleteEntity(image);
}

TEST_F(ContentEntities, FacadesReachTheirImplementations)
{
    Scene scene;
    ImageModel* model = models.CreateImageModel("c", Path(NONE, "/nonexistent/c.png"), false);
    ImageEntity* image = scene.CreateImageEntity(model);
    image->SetSize(40, 20);
    image->SetClipRect(0, 0, 0.5f, 1);
    // Calls on the facade are checked on the object behind it, so a value lost on the way between
    // the two would show up here.
    auto* impl = static_cast<ImageEntityImpl*>(EntityImpl::GetImplForEntity(image));
    EXPECT_EQ(impl->GetModel(), model);
    EXPECT_EQ(impl->GetSize(), glm::vec2(40, 20));
    ExpectBounds(impl->GetClipRect(), { 0, 0 }, { 0.5f, 1 });
    EXPECT_EQ(image->GetImageFile(), Path(NONE, "/nonexistent/c.png"));

    CanvasEntity* canvas = scene.CreateCanvasEntity();
    canvas->Insert(std::shared_ptr<DrawingInterface>(Rect(0, 0, 5, 5)));
    // One drawing and one ready model go in, which uses both forms of Insert. Boxes of 5 × 5 and 8
    // × 9 from the origin together give 8 × 9.
    canvas->Insert(static_cast<ShapeModel*>(models.CreateShapeModel(Rect(0, 0, 8, 9))));
    ExpectBounds(canvas->GetBounds(), { 0, 0 }, { 8, 9 });
}
