/*
 * Checks the view and window geometry helpers against headless platform objects. Each case builds
 * a view, layer or window, applies one helper and compares the resulting frame, path or flags with
 * numbers worked out by hand. Coordinates grow upward from the bottom left, so a larger y is
 * nearer the top. View cases read their result straight away or after an explicit layout pass,
 * while window frames animate on a virtual clock and have to settle first. Window and screen cases
 * pass in their own screen list, so they don't depend on the displays of the machine.
 */
#include <app/foundation/ui/view_geometry.h>
#include <app/foundation/ui/window_geometry.h>

#include <platform/ui/backend.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/image.h>
#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <functional>

using namespace platform::ui;

namespace {

class ViewGeometry : public ::testing::Test {
protected:
    // Clears UI state shared between tests, so that one test's leftovers can't reach the next.
    void SetUp() override { platform::ui::testing::resetUI(); }
};

struct FrameCase {
    // Becomes the suffix of the generated test name, so it must be unique in the list and hold
    // only letters, digits or underscores.
    const char* name;
    std::function<void(View&)> change;
    Rect expected;
};

class ViewFrameSetters : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ViewFrameSetters, ReplaceOneValue)
{
    auto view = View::create({ 10, 20, 50, 60 });
    GetParam().change(*view);
    EXPECT_EQ(view->frame(), GetParam().expected);
}

// The centre setters move the origin and keep the size: centerX 100 with width 50 gives x = 100 -
// 25 = 75, and centerY 100 with height 60 gives y = 100 - 30 = 70.
INSTANTIATE_TEST_SUITE_P(ViewGeometry, ViewFrameSetters,
    ::testing::Values(FrameCase { "x", [](View& v) { setQv_x(v, 5); }, { 5, 20, 50, 60 } },
        FrameCase { "y", [](View& v) { setQv_y(v, 7); }, { 10, 7, 50, 60 } },
        FrameCase { "width", [](View& v) { setQv_width(v, 200); }, { 10, 20, 200, 60 } },
        FrameCase { "height", [](View& v) { setQv_height(v, 3); }, { 10, 20, 50, 3 } },
        FrameCase { "centerX", [](View& v) { setQv_centerX(v, 100); }, { 75, 20, 50, 60 } },
        FrameCase { "centerY", [](View& v) { setQv_centerY(v, 100); }, { 10, 70, 50, 60 } }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(ViewGeometry, GettersReadTheFrameAndItsCentre)
{
    auto view = View::create({ 60, 20, 40, 10 });
    EXPECT_EQ(qv_x(*view), 60);
    EXPECT_EQ(qv_y(*view), 20);
    EXPECT_EQ(qv_width(*view), 40);
    EXPECT_EQ(qv_height(*view), 10);
    EXPECT_EQ(qv_centerX(*view), 80);
    EXPECT_EQ(qv_centerY(*view), 25);
    // Moving the centre from 80 to 100 shifts x by the same 20, from 60 to 80; the other three
    // values stay.
    setQv_centerX(*view, 100);
    EXPECT_EQ(view->frame(), Rect(80, 20, 40, 10));
}

TEST_F(ViewGeometry, BackgroundColourLivesOnTheLayer)
{
    auto view = View::create({ 0, 0, 10, 10 });
    // A view that was given no colour reads as clear, not as an error.
    EXPECT_EQ(qv_backgroundColor(*view), Color::clear());
    setQv_backgroundColor(*view, Color::fromHex(0x3181FF));
    EXPECT_TRUE(view->wantsLayer());
    ASSERT_TRUE(view->layer());
    EXPECT_EQ(qv_backgroundColor(*view), Color::fromHex(0x3181FF));
    // Rendered at scale 1, so one point is one pixel and (5, 5) lies well inside the 10 × 10 view.
    // The pixel proves that the colour is drawn as well as stored.
    auto pixel = view->renderToImage(1)->pixelAt(5, 5);
    EXPECT_EQ(pixel, (Image::Pixel { 0x31, 0x81, 0xFF, 255 }));
}

TEST_F(ViewGeometry, ClearRemovesEverySubviewAndSublayer)
{
    auto view = View::create({ 0, 0, 10, 10 });
    for (int i = 0; i < 3; ++i)
        view->addSubview(View::create());
    qv_clear(*view);
    EXPECT_TRUE(view->subviews().empty());

    auto layer = Layer::create();
    for (int i = 0; i < 3; ++i)
        layer->addSublayer(Layer::create());
    // Holding a reference keeps the sublayer alive after it is removed, so its back pointer can
    // still be examined below.
    auto first = layer->sublayers().front();
    qv_clear(*layer);
    EXPECT_TRUE(layer->sublayers().empty());
    EXPECT_EQ(first->superlayer(), nullptr);
}

// The two format strings are what the constraint should translate to; the frame is what layout
// should then make of them.
struct PinCase {
    SubviewConstraint constraint;
    const char* horizontal;
    const char* vertical;
    Rect expected; // in a 200 × 100 superview, the subview 30 × 20 at (5, 5) before
};

class ViewPinning : public ::testing::TestWithParam<PinCase> {};

TEST_P(ViewPinning, FollowsTheCaseEdges)
{
    auto& c = GetParam();
    auto formats = visualFormatsForSubviewConstraint(c.constraint);
    EXPECT_EQ(formats.first, c.horizontal);
    EXPECT_EQ(formats.second, c.vertical);

    auto superview = View::create({ 0, 0, 200, 100 });
    auto subview = View::create({ 5, 5, 30, 20 });
    addSubviewWithConstraints(*superview, subview, c.constraint);
    EXPECT_FALSE(subview->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(subview->superview(), superview);
    // The superview grows only after pinning, so the expected frames prove that the constraints
    // follow its edges. Its new size is 300 × 150, and nothing moves until the layout pass on the
    // next line.
    superview->setFrameSize({ 300, 150 });
    superview->layoutSubtreeIfNeeded();
    EXPECT_EQ(subview->frame(), c.expected);
}

// A docked subview stretches along its edge and keeps its own size across it. On top, y = 150 - 20
// = 130 with height 20 kept; on the right, x = 300 - 30 = 270 with width 30 kept. The enum's
// number serves as test name, so each constraint may appear once.
INSTANTIATE_TEST_SUITE_P(ViewGeometry, ViewPinning,
    ::testing::Values(PinCase { SubviewConstraint::fillBounds, "H:|-0-[subview]-0-|", "V:|-0-[subview]-0-|", { 0, 0, 300, 150 } },
        PinCase { SubviewConstraint::dockOnTop, "H:|-0-[subview]-0-|", "V:|-0-[subview]", { 0, 130, 300, 20 } },
        PinCase { SubviewConstraint::dockOnBottom, "H:|-0-[subview]-0-|", "V:[subview]-0-|", { 0, 0, 300, 20 } },
        PinCase { SubviewConstraint::dockOnLeft, "H:|-0-[subview]", "V:|-0-[subview]-0-|", { 0, 0, 30, 150 } },
        PinCase { SubviewConstraint::dockOnRight, "H:[subview]-0-|", "V:|-0-[subview]-0-|", { 270, 0, 30, 150 } }),
    [](auto& info) { return std::to_string(static_cast<int>(info.param.constraint)); });

TEST_F(ViewGeometry, CircleMaskClipsToTheInscribedEllipse)
{
    auto view = View::create({ 0, 0, 20, 20 });
    setQv_backgroundColor(*view, Color::black());
    adjustCircleMask(*view); // no mask yet: nothing happens
    EXPECT_EQ(view->layer()->mask(), nullptr);
    addCircleMask(*view);
    auto mask = std::dynamic_pointer_cast<ShapeLayer>(view->layer()->mask());
    // Stops the test here if the mask is missing or of another layer class, since the lines below
    // dereference it.
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->path().bounds(), Rect(0, 0, 20, 20));
    EXPECT_EQ(mask->fillColor(), Color::white());
    EXPECT_EQ(mask->lineWidth(), 0);
    // The view's layer drawn through its mask.
    auto image = Image::drawn({ 20, 20 }, false, [&](GraphicsContext& context, const Rect&) { view->layer()->render(context); }, 1);
    // The centre is inside the ellipse and stays opaque; the two opposite corners lie outside it
    // and must be fully transparent, although the black background covers the whole square.
    EXPECT_EQ(image->pixelAt(10, 10).a, 255);
    EXPECT_EQ(image->pixelAt(0, 0).a, 0);
    EXPECT_EQ(image->pixelAt(19, 19).a, 0);

    // The path is refitted by the explicit call after the resize. The check reads the pointer
    // taken earlier, so the existing mask layer has to be changed, not swapped for a new one.
    view->setFrameSize({ 40, 20 });
    adjustCircleMask(*view);
    EXPECT_EQ(mask->path().bounds(), Rect(0, 0, 40, 20));
}

TEST_F(ViewGeometry, PathConversionKeepsEveryElement)
{
    BezierPath path;
    path.moveTo({ 1, 2 });
    path.lineTo({ 3, 4 });
    path.curveTo({ 9, 9 }, { 5, 6 }, { 7, 8 });
    path.closePath();
    // A width other than 1 shows that the conversion carries over the elements but not the line
    // width.
    path.setLineWidth(5);
    auto converted = cgPath(path);
    EXPECT_EQ(converted.elements(), path.elements());
    EXPECT_EQ(converted.lineWidth(), 1);
}

TEST_F(ViewGeometry, RectCentredInContainer)
{
    // The inner rectangle's origin is ignored: x = (356 - 100) / 2 = 128 and y = (277 - 50) / 2 =
    // 113.5, with the half point kept. In the next case the container's origin is added: 100 + (50
    // - 10) / 2 = 120 and 200 + (50 - 20) / 2 = 215.
    EXPECT_EQ(QVCGRectCenterInRect({ 0, 0, 356, 277 }, { 7, 9, 100, 50 }), Rect(128, 113.5, 100, 50));
    EXPECT_EQ(QVCGRectCenterInRect({ 100, 200, 50, 50 }, { 0, 0, 10, 20 }), Rect(120, 215, 10, 20));
    auto layer = qv_layerWithFrame<ShapeLayer>({ 1, 2, 3, 4 });
    EXPECT_EQ(layer->frame(), Rect(1, 2, 3, 4));
}

class NibView final : public View {};

TEST_F(ViewGeometry, LoadsTheViewClassFromItsBuilder)
{
    auto wanted = std::make_shared<NibView>();
    InterfaceBuilders::shared().add("NibView", [wanted](const std::shared_ptr<Object>&) {
        BuildResult result;
        // A plain view comes first and a second NibView last, so the loader has to skip objects of
        // other classes and then take the first match.
        result.topLevelObjects = { View::create(), wanted, std::make_shared<NibView>() };
        return result;
    });
    EXPECT_EQ(qv_className<NibView>(), "NibView");
    EXPECT_EQ(loadFromNib<NibView>(), wanted);
    // Registering under the same name replaces the earlier builder. This one yields no NibView,
    // which must raise an assertion, just as a missing builder does further down.
    InterfaceBuilders::shared().add("NibView", [](const std::shared_ptr<Object>&) {
        BuildResult result;
        result.topLevelObjects = { View::create() };
        return result;
    });
    EXPECT_THROW(loadFromNib<NibView>(), platform::base::AssertionFailure);
    InterfaceBuilders::shared().remove("NibView");
    EXPECT_THROW(loadFromNib<NibView>(), platform::base::AssertionFailure);
}

// Two screens side by side: the main one at the origin, an external one to its right.
QVScreenList twoScreens()
{
    return { std::make_shared<Screen>(Rect { 0, 0, 1440, 900 }, Rect { 0, 0, 1440, 877 }, 2.0),
        std::make_shared<Screen>(Rect { 1440, 100, 1920, 1080 }, Rect { 1440, 100, 1920, 1050 }, 1.0) };
}

// Window frames animate on the clock: each change is let run out before it is read.
class WindowGeometry : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        // This override hides the base set-up from the test runner, so the virtual clock has to be
        // set up by this explicit call.
        VirtualClockTest::SetUp();
        platform::ui::testing::resetUI();
    }
    // Two virtual seconds, enough for a frame animation to finish; until then frame() doesn't give
    // the final value.
    void settle() { advanceSeconds(2); }
};

TEST_F(WindowGeometry, SizeWithoutForceOnlyGrows)
{
    auto window = Window::create({ 100, 100, 800, 600 });
    auto before = window->frame();
    // Both requested sides are smaller than the current ones, so without force nothing changes.
    // With force the window shrinks to them.
    qv_setSizeForce(*window, { 700, 500 }, false, twoScreens());
    EXPECT_EQ(window->frame(), before);
    qv_setSizeForce(*window, { 700, 500 }, true, twoScreens());
    EXPECT_EQ(window->frame(), before); // animating towards the new frame
    settle();
    // The requested size is that of the content, so the title bar's height comes on top of it.
    EXPECT_EQ(window->frame().size, (Size { 700, 500 + Window::TitleBarHeight }));
}

TEST_F(WindowGeometry, SizeCentresOnTheWindowsOwnScreen)
{
    auto screens = twoScreens();
    auto onMain = Window::create({ 100, 100, 400, 300 });
    qv_setSizeForce(*onMain, { 600, 400 }, false, screens);
    settle();
    // The height is 400 plus a title bar of 22. Centring uses the full screen frame, not the
    // visible one: x = (1440 - 600) / 2 = 420 and y = (900 - 422) / 2 = 239.
    EXPECT_EQ(onMain->frame(), Rect(420, (900 - 422) / 2.0, 600, 422));

    auto onExternal = Window::create({ 2000, 400, 400, 300 });
    qv_setSizeForce(*onExternal, { 600, 400 }, false, screens);
    settle();
    EXPECT_EQ(onExternal->frame(), Rect(1440 + 660, 100 + (1080 - 422) / 2.0, 600, 422));
    EXPECT_EQ(QVScreens::screenContainingRect(onExternal->frame(), screens), screens[1]);
}

TEST_F(WindowGeometry, HeightIsCutToTheVisibleFrame)
{
    auto window = Window::create({ 100, 100, 400, 300 });
    qv_setSizeForce(*window, { 500, 2000 }, false, twoScreens());
    settle();
    // The whole window, title bar included, is cut to the visible height of 877, yet still centred
    // in the full 900: (900 - 877) / 2 = 11.5.
    EXPECT_EQ(window->frame(), Rect(470, 11.5, 500, 877));
}

TEST_F(WindowGeometry, ResizabilityAndFullScreenBehaviour)
{
    auto window = Window::create({ 0, 0, 200, 100 });
    qv_setResizable(*window, true);
    EXPECT_TRUE(window->styleMask() & WindowStyleMask::Resizable);
    EXPECT_EQ(window->collectionBehavior(), WindowCollectionBehavior::FullScreenPrimary);
    qv_setResizableWithFullscreenBehavior(*window, true, WindowCollectionBehavior::FullScreenAuxiliary);
    EXPECT_EQ(window->collectionBehavior(), 0x180u);
    // An unrelated flag is added so that the next call can show that it clears the full-screen
    // bits and leaves the others alone.
    window->setCollectionBehavior(window->collectionBehavior() | WindowCollectionBehavior::Managed);
    qv_setResizable(*window, false);
    EXPECT_FALSE(window->styleMask() & WindowStyleMask::Resizable);
    EXPECT_EQ(window->collectionBehavior(), WindowCollectionBehavior::Managed);

    EXPECT_FALSE(qv_isFullScreen(*window));
    // Leaving full screen when the window isn't in it must do nothing, rather than toggle it on.
    qv_exitFullScreen(*window);
    EXPECT_FALSE(qv_isFullScreen(*window));
    window->toggleFullScreen();
    settle();
    EXPECT_TRUE(qv_isFullScreen(*window));
    qv_exitFullScreen(*window);
    settle();
    EXPECT_FALSE(qv_isFullScreen(*window));
    EXPECT_EQ(qv_titlebarHeight(*window), Window::TitleBarHeight);
}

TEST_F(WindowGeometry, DashboardMinimumFollowsTheMainScreen)
{
    // The minimum height is 550 or the main screen's visible height, whichever is less: 877 gives
    // 550, 500 gives 500, and an empty list gives 0. The width stays 1100 throughout.
    EXPECT_EQ(qv_minimumDashboardSize(twoScreens()), (Size { 1100, 550 }));
    QVScreenList low { std::make_shared<Screen>(Rect { 0, 0, 1280, 520 }, Rect { 0, 0, 1280, 500 }, 1.0) };
    EXPECT_EQ(qv_minimumDashboardSize(low), (Size { 1100, 500 }));
    EXPECT_EQ(qv_minimumDashboardSize(QVScreenList {}), (Size { 1100, 0 }));

    auto window = Window::create({ 0, 0, 300, 200 });
    qv_resizeToFitDashboard(*window, twoScreens());
    settle();
    EXPECT_EQ(window->minSize(), (Size { 1100, 550 }));
    EXPECT_EQ(window->frame(), Rect(170, (900 - 572) / 2.0, 1100, 572));
}

TEST_F(WindowGeometry, ScreensByRectangleAndOrigin)
{
    auto screens = twoScreens();
    EXPECT_TRUE(QVScreens::hasMultipleScreens(screens));
    EXPECT_EQ(QVScreens::screenContainingRect({ 10, 10, 100, 100 }, screens), screens[0]);
    EXPECT_EQ(QVScreens::screenContainingRect({ 1500, 200, 100, 100 }, screens), screens[1]);
    // This rectangle spans x 1400 to 1500 across the border at 1440. A screen must contain it
    // whole, so neither matches.
    EXPECT_EQ(QVScreens::screenContainingRect({ 1400, 200, 100, 100 }, screens), nullptr);
    EXPECT_EQ(QVScreens::screenNotContainingRect({ 10, 10, 100, 100 }, screens), screens[1]);
    EXPECT_EQ(QVScreens::anyExternalScreen(screens), screens[1]);
    EXPECT_EQ(QVScreens::primaryScreen(screens), screens[0]);

    QVScreenList single { screens[0] };
    EXPECT_FALSE(QVScreens::hasMultipleScreens(single));
    EXPECT_EQ(QVScreens::anyExternalScreen(single), nullptr);
    EXPECT_EQ(QVScreens::primaryScreen(single), screens[0]);
    // A list whose sole screen isn't at the origin still has a primary one.
    EXPECT_EQ(QVScreens::primaryScreen({ screens[1] }), screens[1]);
    // The platform's own list: one headless screen.
    EXPECT_FALSE(QVScreens::hasMultipleScreens());
    EXPECT_EQ(QVScreens::anyExternalScreen(), nullptr);
}

TEST_F(WindowGeometry, FrameTranslatedIntoAScreen)
{
    Screen screen({ 0, 0, 1440, 900 }, { 0, 0, 1440, 877 }, 2);
    // A frame larger than the screen is cut to the visible frame. A smaller one keeps its size and
    // is centred there, whatever its old origin: (1440 - 400) / 2 = 520 and (877 - 300) / 2 =
    // 288.5.
    EXPECT_EQ(QVScreens::translateFrameToScreen({ 50, 50, 3000, 2000 }, screen), Rect(0, 0, 1440, 877));
    EXPECT_EQ(QVScreens::translateFrameToScreen({ 50, 50, 400, 300 }, screen), Rect(520, 288.5, 400, 300));
    Screen external({ 1440, 100, 1920, 1080 }, { 1440, 100, 1920, 1050 }, 1);
    // The target's own origin is added: 1440 + (1920 - 400) / 2 = 2200 and 100 + (1050 - 300) / 2
    // = 475.
    EXPECT_EQ(QVScreens::translateFrameToScreen({ 0, 0, 400, 300 }, external), Rect(2200, 475, 400, 300));
}

} // namespace
