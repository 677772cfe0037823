/*
 * Drives an EngineView over an offscreen window and checks both the events it queues and the
 * pixels it draws. Input goes in directly through HandleEvent, or is raised on the window and
 * fetched by ProcessEvents; Queued then takes out what came of it, in order. The event queue,
 * mouse state, GL implementation and engine are reached through free functions and outlive a
 * fixture, so the fixture drains the queue around each test, and a test that initialises GL or the
 * engine shuts it down again.
 */
#include <kevra/engine/engine.h>
#include <kevra/engine/engine_view.h>
#include <kevra/engine/gl_impl.h>
#include <kevra/engine/render_window.h>
#include <kevra/renderer/renderer.h>

#include <log_capture.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <GL/gl.h>

namespace kp = kevra::platform;
using kp::NativeEvent;

namespace {

void DrainQueue()
{
    kp::Event ignored;
    while (kp::PollEvent(ignored)) {
    }
}

// Reading empties the queue, so a second call returns only what was pushed since the first.
std::vector<kp::Event> Queued()
{
    std::vector<kp::Event> events;
    kp::Event event;
    while (kp::PollEvent(event))
        events.push_back(event);
    return events;
}

NativeEvent Native(NativeEvent::Kind kind)
{
    NativeEvent event;
    event.kind = kind;
    return event;
}

// Gives each test a fresh view on a window of 64 x 32 pixels at two pixels a point, which makes 32
// x 16 points. The view is not marked ready, so tests that need engine frames or resize events do
// that themselves.
class EngineViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drained before the view is made, because making it queues the window's creation event,
        // which the first test counts.
        DrainQueue();
        headless = std::shared_ptr<kp::HeadlessWindow>(kp::HeadlessWindow::Create({ 64, 32 }, 2.0f));
        // A fatal failure here keeps the test's body from running, so the bodies can use headless
        // and view without checking them. TearDown still runs, with view empty.
        ASSERT_TRUE(headless) << "no headless OpenGL context";
        view = std::make_unique<kp::EngineView>(headless);
    }
    void TearDown() override
    {
        // The view goes before the drain, so that anything queued up to its end is removed too and
        // can't reach the next test.
        view.reset();
        DrainQueue();
    }

    std::shared_ptr<kp::HeadlessWindow> headless;
    std::unique_ptr<kp::EngineView> view;
};

TEST_F(EngineViewTest, TheWindowAnnouncesItselfAndMeasuresInPointsAndPixels)
{
    std::vector<kp::Event> events = Queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kp::kWindowCreated);
    EXPECT_EQ(events[0].window, view->GetRenderWindow());
    kp::RenderWindow* window = view->GetRenderWindow();
    EXPECT_EQ(window->GetPixelSize(), (kp::Size { 64, 32 }));
    EXPECT_EQ(window->GetPointSize(), (kp::Size { 32, 16 }));
    EXPECT_EQ(window->GetPointFactor(), 2.0f);
}

// The creation event queued by SetUp points to the view's render window. If it stayed in the queue
// after the view was gone, whoever polled it next would get a dangling pointer.
TEST_F(EngineViewTest, AViewGoneBeforeTheEngineRanLeavesNoEventBehind)
{
    view.reset();
    EXPECT_TRUE(Queued().empty());
}

// Ten native events go in and eight come out: the repeated key press and the press of button 3 are
// dropped. The order of the rest is kept, which the indices below depend on.
TEST_F(EngineViewTest, InputBecomesPlatformEvents)
{
    DrainQueue();
    NativeEvent key = Native(NativeEvent::Kind::KeyDown);
    key.key = 0x40000050;
    key.modifiers = 0x0201; // left shift, right alt
    view->HandleEvent(key);
    key.repeat = true;
    view->HandleEvent(key); // a held key repeats nothing
    NativeEvent up = Native(NativeEvent::Kind::KeyUp);
    up.key = 27;
    view->HandleEvent(up);

    NativeEvent press = Native(NativeEvent::Kind::MouseButtonDown);
    press.button = kp::kMouseButtonSecondary;
    press.clicks = 2;
    press.x = 5;
    press.y = 7;
    view->HandleEvent(press);
    // Sent while the secondary button is down and with no button of its own; the view has to
    // remember the press and put button 2 on the queued motion.
    NativeEvent drag = Native(NativeEvent::Kind::MouseMotion);
    drag.x = 8;
    drag.y = 9;
    drag.xrel = 3;
    drag.yrel = 2;
    view->HandleEvent(drag);
    NativeEvent middle = Native(NativeEvent::Kind::MouseButtonDown);
    middle.button = 3;
    view->HandleEvent(middle); // no such button here
    NativeEvent release = Native(NativeEvent::Kind::MouseButtonUp);
    release.button = kp::kMouseButtonSecondary;
    release.x = 8;
    release.y = 9;
    view->HandleEvent(release);
    // The release above ended the drag, so this motion must carry button 0. Its position is also
    // the one the wheel event reports, as the wheel sets none.
    NativeEvent move = Native(NativeEvent::Kind::MouseMotion);
    move.x = 10;
    move.y = 11;
    view->HandleEvent(move);
    NativeEvent wheel = Native(NativeEvent::Kind::MouseWheel);
    wheel.wheel_y = -1;
    view->HandleEvent(wheel);
    view->HandleEvent(Native(NativeEvent::Kind::FocusLost));

    std::vector<kp::Event> events = Queued();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].type, kp::kKeyDown);
    EXPECT_EQ(events[0].key, kp::kKeyArrowLeft);
    EXPECT_EQ(events[0].modifiers, kp::kModShift | kp::kModAlt);
    EXPECT_EQ(events[1].type, kp::kKeyUp);
    EXPECT_EQ(events[1].key, kp::kKeyEscape);
    EXPECT_EQ(events[2].type, kp::kMouseButtonDown);
    EXPECT_EQ(events[2].button, 2);
    EXPECT_EQ(events[2].clicks, 2);
    EXPECT_EQ(events[3].type, kp::kMouseMotion);
    EXPECT_EQ(events[3].button, 2) << "a right-button drag";
    EXPECT_EQ(events[3].xrel, 3);
    EXPECT_EQ(events[4].type, kp::kMouseButtonUp);
    EXPECT_EQ(events[5].type, kp::kMouseMotion);
    EXPECT_EQ(events[5].button, 0) << "a plain move";
    EXPECT_EQ(events[6].type, kp::kMouseWheel);
    EXPECT_EQ(events[6].x, 10) << "the wheel scrolls where the mouse is";
    EXPECT_EQ(events[6].wheel_y, -1);
    EXPECT_EQ(events[7].type, kp::kWindowFocusLost);
    int x = 0, y = 0;
    // The return value is the buttons still held, none after the release, and x and y are those of
    // the last plain move.
    EXPECT_EQ(kp::GetMouseState(x, y), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 11);
}

// Fingers reach the canvas as touches, and a gesture of two as a pinch and a rotation with
// their phases (began, changed for each step, ended) at the fingers' centre.
TEST_F(EngineViewTest, TouchesAndGesturesBecomeTouchPinchAndRotationEvents)
{
    DrainQueue();
    // Fills both forms of the position, whole and fractional, as the translation from the window
    // layer does: 10.5 gives x 10 and gesture_x 10.5.
    auto at = [](NativeEvent::Kind kind, float x, float y) {
        NativeEvent event = Native(kind);
        event.x = static_cast<int32_t>(x);
        event.y = static_cast<int32_t>(y);
        event.gesture_x = x;
        event.gesture_y = y;
        return event;
    };
    view->HandleEvent(at(NativeEvent::Kind::TouchBegin, 4, 5));
    view->HandleEvent(at(NativeEvent::Kind::TouchMove, 6, 5));
    view->HandleEvent(at(NativeEvent::Kind::GestureBegin, 10.5f, 8));
    NativeEvent step = at(NativeEvent::Kind::GestureChange, 11.5f, 8);
    step.scale = 1.25f;
    step.rotation = 0.5f;
    view->HandleEvent(step);
    view->HandleEvent(at(NativeEvent::Kind::GestureEnd, 11.5f, 8));
    view->HandleEvent(at(NativeEvent::Kind::TouchEnd, 6, 5));

    std::vector<kp::Event> events = Queued();
    std::vector<int64_t> types;
    for (const kp::Event& event : events)
        types.push_back(event.type);
    // Each touch gives one event, while each gesture step gives two, the pinch before the
    // rotation. Three touches and three gesture steps therefore make nine events, with the pinches
    // at indices 2, 4 and 6 and the rotations right behind them.
    EXPECT_EQ(types, (std::vector<int64_t> { 0x1000, 0x1002, 0x2040, 0x2080, 0x2042, 0x2082, 0x2041, 0x2081, 0x1001 }));
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0].gesture_x, 4.0f);
    EXPECT_EQ(events[2].gesture_x, 10.5f);
    EXPECT_EQ(events[2].scale, 1.0f) << "a pinch begins unscaled";
    EXPECT_EQ(events[4].scale, 1.25f);
    EXPECT_EQ(events[4].gesture_x, 11.5f);
    EXPECT_EQ(events[5].rotation, 0.5f);
    EXPECT_EQ(events[5].gesture_y, 8.0f);
    int x = 0, y = 0;
    kp::GetMouseState(x, y);
    // The last event in was the finger lifting at 6, yet the pointer stays at the gesture's 11.5,
    // cut to 11: the end of a touch doesn't move it.
    EXPECT_EQ(x, 11) << "the pointer is where the gesture was";
}

// Shows that a resize before readiness is consumed and not kept for later: once the view is ready,
// only the second resize is reported.
TEST_F(EngineViewTest, ResizesAreReportedOnlyOnceTheEngineIsReady)
{
    DrainQueue();
    ASSERT_TRUE(headless->MakeCurrent());
    ASSERT_TRUE(headless->Resize({ 80, 40 }));
    EXPECT_TRUE(view->ProcessEvents());
    EXPECT_TRUE(Queued().empty());

    view->SetEngineReady(true);
    ASSERT_TRUE(headless->Resize({ 100, 60 }));
    view->ProcessEvents();
    std::vector<kp::Event> events = Queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kp::kWindowResized);
    EXPECT_EQ(events[0].window, view->GetRenderWindow());
    // The event is in points while Resize takes pixels: 100 x 60 pixels at a factor of 2 are 50 x
    // 30 points.
    EXPECT_EQ(events[0].width, 50);
    EXPECT_EQ(events[0].height, 30);
    view->SetEngineReady(false);
}

// ProcessEvents returning false is what ends a host's loop; IsCloseRequested lets the host ask for
// the reason afterwards.
TEST_F(EngineViewTest, CloseIsReportedToTheHost)
{
    headless->Inject(Native(NativeEvent::Kind::Close));
    EXPECT_FALSE(view->ProcessEvents());
    EXPECT_TRUE(view->IsCloseRequested());
}

TEST_F(EngineViewTest, BeforeTheEngineIsReadyTheViewOnlyClears)
{
    ASSERT_TRUE(headless->MakeCurrent());
    // The frame is first painted white, so the zero bytes read back below can only come from the
    // view's own clear.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(view->Draw());
    std::vector<uint8_t> pixels = headless->ReadPixels();
    ASSERT_EQ(pixels.size(), 64u * 32u * 4u);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[3], 0) << "transparent black";
}

// An application that paints its frame one colour.
class PaintingApp final : public kevra::Application {
public:
    const char* Name() const override { return "painter"; }
    uint32_t GetSubSystems() const override { return kSubSystemRenderer; }
    void Update(const std::vector<kp::Event>&, double) override { ++updates; }
    void Init() override {}
    void Shutdown() override {}
    // Keeps the size in pixels, not points, since glViewport in Render takes pixels. Until the
    // first call it is whatever Size starts with.
    void OnResize(kp::RenderWindow* window) override { pixels = window->GetPixelSize(); }
    void Render(kevra::render::RendererInterface*) override
    {
        glViewport(0, 0, pixels.width, pixels.height);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    int updates = 0;
    kp::Size pixels;
};

// The configured samples per pixel are asked of the context before anything is drawn in
// it: Mesa's offscreen configurations have 4; a count no configuration has draws without,
// with one line saying so.
TEST_F(EngineViewTest, TheContextIsMadeWithTheConfiguredSamples)
{
    struct Case {
        int requested;
        int samples;
        bool warned;
    } cases[] = { { 0, 0, false }, { 4, 4, false }, { 1000, 0, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        LogCapture log;
        // The same GL object serves all three cases, so each must end with Shutdown for the next
        // Init to ask for its own sample count.
        kp::GLImpl& gl = *kp::GetGLImpl();
        ASSERT_TRUE(gl.Init(c.requested));
        EXPECT_TRUE(view->Draw());
        EXPECT_EQ(gl.GetStatus(), kp::GLImpl::kReady);
        EXPECT_EQ(gl.GetPixelFormat().samples, c.samples);
        EXPECT_EQ(headless->GetPixelFormat()->samples, c.samples);
        int warnings = 0;
        for (const std::string& line : log.Messages())
            warnings += line.find("samples per pixel are not available") != std::string::npos;
        EXPECT_EQ(warnings, c.warned ? 1 : 0);
        std::vector<uint8_t> pixels = headless->ReadPixels();
        EXPECT_EQ(pixels.size(), 64u * 32 * 4) << "read back resolved";
        gl.Shutdown();
    }
}

// Takes the view through a whole engine run: start, two frames, quit and stop. The context is only
// made by the first Draw, so the GL checks have to come after it.
TEST_F(EngineViewTest, ReadyViewRunsEngineFramesIntoItsContext)
{
    testing::support::TempDir dir;
    kevra::EngineInitParams params;
    params.file_system_paths.appData = dir.path().string();
    PaintingApp app;
    // The renderer is installed before the engine starts, and the window is handed over before the
    // view is marked ready, in the same order as RunEngineLoop.
    kevra::render::InstallRenderer();
    kevra::Engine& engine = kevra::GetEngine();
    ASSERT_TRUE(engine.InitWithApplication(params, &app));
    engine.SetRenderWindow(view->GetRenderWindow());
    view->SetEngineReady(true);

    EXPECT_TRUE(view->Draw());
    EXPECT_EQ(kp::GetGLImpl()->GetStatus(), kp::GLImpl::kReady);
    kp::PixelFormat format = kp::GetGLImpl()->GetPixelFormat();
    EXPECT_EQ(format.color_bits, 32);
    EXPECT_GE(format.depth_bits, 16);
    EXPECT_TRUE(engine.HasGLContext());
    EXPECT_TRUE(view->Draw());
    EXPECT_EQ(app.updates, 2);
    int width = 0, height = 0;
    kevra::render::GetRenderer()->GetWindowSize(width, height);
    EXPECT_EQ(width, 64) << "the renderer's frames have the window's pixel size";
    std::vector<uint8_t> pixels = headless->ReadPixels();
    // Opaque green from the application's Render, where a view that only cleared would have left
    // transparent black.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[3], 255);

    kp::PushEvent([] {
        kp::Event quit;
        quit.type = kp::kQuit;
        return quit;
    }());
    // The quit event is taken up within this frame, and Draw passes the engine's end on as false,
    // which tells a host to stop drawing.
    EXPECT_FALSE(view->Draw());
    engine.Shutdown();
    view->SetEngineReady(false);
    // Shutting the engine down also has to release the GL implementation, or the next test to
    // initialise it would start from a used one.
    EXPECT_EQ(kp::GetGLImpl()->GetStatus(), kp::GLImpl::kUninitialized);
}

} // namespace
