/*
 * Tests CanvasWindow through its public calls: fitting the canvas to the window, passing on input
 * and frame steps, choosing navigation by edition, the logo, and thumbnails. The fixture's Open
 * parses XML and keeps the resulting document alive while a canvas uses it. Where a test needs to
 * see what reaches the interaction, Recording() supplies navigation parts whose interaction counts
 * events and stores steps. The other tests use the default editions or an empty set.
 */
#include "app_test_support.h"

#include <kevra/engine/event.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/canvas_window.h>
#include <kevra/viewer/playback/brio/canvas_interaction.h>
#include <kevra/viewer/playback/brio/navigation_system.h>
#include <kevra/viewer/playback/core/canvas_interaction.h>
#include <kevra/viewer/playback/core/navigation_system.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/viewer_config.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using apptest::TestWindow;

namespace {

// Answers every event it is given and writes down each frame step.
class RecordingInteraction final : public UIResponder {
public:
    // The event is counted first and then reported as handled, so a true result from OnEvent shows
    // that it arrived here.
    bool HandleEvent(const kevra::platform::Event&) override { return ++events, true; }
    void Update(float dt) override { steps.push_back(dt); }
    int events = 0;
    std::vector<float> steps;
};

class CanvasWindowTest : public apptest::AppFixture {
protected:
    // The path navigation, with a recording interaction beside it.
    NavigationEditions Recording()
    {
        NavigationEditions editions;
        // Both edition numbers get the same factory, so the recorder is used whichever of the two
        // a document resolves to.
        for (int edition : { 0, 1 }) {
            editions.Set(edition, [this](const NavigationContext& context) {
                NavigationParts parts;
                parts.navigator = std::make_unique<PathNavigationSystem>(context.camera, context.path, context.tracker);
                auto interaction = std::make_unique<RecordingInteraction>();
                // The raw pointer is taken before ownership moves into parts. It refers to the
                // interaction built last and is valid only as long as the canvas keeps that one.
                interaction_ = interaction.get();
                parts.interaction = std::move(interaction);
                return parts;
            });
        }
        return editions;
    }
    void Open(CanvasWindow& canvas, const std::string& xml, const std::string& oid = "oid-1")
    {
        // This destroys the previous document, so a canvas that still has it open should be
        // cleared first, as the reopening test does.
        document = apptest::ParseDocument(xml);
        // The two null arguments stand for the sound manager and the asset manager, which these
        // tests do without.
        canvas.Open(oid, *document, tracker, config, LogoType::None, nullptr, nullptr);
    }

    std::unique_ptr<Document> document;
    UserActivityTracker tracker;
    ViewerConfig config;
    RecordingInteraction* interaction_ = nullptr;
};

// The expected rectangles follow from the largest fit. 16:9 in 640 by 640 is 640 * 9 / 16 = 360
// high, leaving 280, so it starts at 140. 4:3 in 800 by 300 is 300 * 4 / 3 = 400 wide, leaving
// 400, so it starts at 200. With "off" the canvas fills the window.
TEST_F(CanvasWindowTest, TheCanvasKeepsTheDocumentsAspectRatioCentredInTheWindow)
{
    struct Case {
        const char* ratio;
        int width, height;
        render::IntRect expected;
    } cases[] = {
        { "16:9", 640, 640, { 0, 140, 640, 360 } },
        { "4:3", 800, 300, { 200, 0, 400, 300 } },
        { "off", 640, 480, { 0, 0, 640, 480 } },
    };
    for (const Case& c : cases) {
        TestWindow window(c.width, c.height);
        CanvasWindow canvas;
        canvas.OnResize(&window);
        Open(canvas, apptest::Squares(apptest::AspectRatio(c.ratio)));
        ASSERT_NE(canvas.GetNavigator(), nullptr) << c.ratio;
        EXPECT_EQ(canvas.GetCanvasViewport(), c.expected) << c.ratio;
    }

    TestWindow window(640, 640), other(100, 50);
    CanvasWindow canvas;
    canvas.OnResize(&window);
    Open(canvas, apptest::Squares(apptest::AspectRatio("16:9")));
    EXPECT_DOUBLE_EQ(canvas.GetDocumentAspectRatio(), 16.0 / 9.0);
    canvas.SetCanvasAspectRatio(0);
    EXPECT_EQ(canvas.GetCanvasViewport(), (render::IntRect { 0, 0, 640, 640 })) << "a ratio of 0 fills the window";
    // The other window has a ratio of 2, so a result of 1 shows that the canvas still measures the
    // 640 by 640 one.
    canvas.OnResize(&other);
    EXPECT_DOUBLE_EQ(canvas.GetWindowAspectRatio(), 1.0) << "the first window stays";
}

TEST_F(CanvasWindowTest, InputReachesTheInteractionOnlyWhileEnabled)
{
    TestWindow window(200, 200);
    CanvasWindow canvas(Recording());
    canvas.OnResize(&window);
    kevra::platform::Event key;
    key.type = kevra::platform::kKeyDown;
    key.key = kevra::platform::kKeyArrowRight;
    EXPECT_FALSE(canvas.OnEvent(key)) << "nothing open";

    Open(canvas, apptest::Squares());
    ASSERT_NE(interaction_, nullptr);
    EXPECT_TRUE(canvas.OnEvent(key));
    canvas.EnableCanvasInteraction(false);
    EXPECT_FALSE(canvas.OnEvent(key));
    // Of the three events sent, the first came before a document was open and the last while
    // interaction was disabled, so one is counted.
    EXPECT_EQ(interaction_->events, 1);
}

// Times are given in seconds and steps arrive in milliseconds. The chosen times are exact in
// binary, which lets the float vectors be compared for equality.
TEST_F(CanvasWindowTest, FrameStepsRunOnAcrossReopening)
{
    TestWindow window(200, 200);
    CanvasWindow canvas(Recording());
    canvas.OnResize(&window);
    Open(canvas, apptest::Squares());
    canvas.Update(10.0);
    canvas.Update(10.25);
    EXPECT_EQ(interaction_->steps, (std::vector<float> { 0.0f, 250.0f })) << "the first step is 0";

    canvas.Clear();
    Open(canvas, apptest::Squares());
    canvas.Update(11.0);
    // The list holds a single step because reopening built a new recorder. Its value is 11.0 -
    // 10.25 = 0.75 s, measured from the last update before Clear.
    EXPECT_EQ(interaction_->steps, (std::vector<float> { 750.0f })) << "reopening keeps the last update time";
}

// A position is a pair of step and action. Next goes from (0, 0) straight to (1, 0) because the
// first step has no actions; (1, 1) is the second step with its one action done.
TEST_F(CanvasWindowTest, PathNavigationMovesAlongTheDocumentsPath)
{
    TestWindow window(400, 400);
    CanvasWindow canvas;
    canvas.OnResize(&window);
    Open(canvas, apptest::Squares());
    NavigationSystemBase& navigator = *canvas.GetNavigator();
    EXPECT_EQ(navigator.GetPathLength(), 2);
    EXPECT_EQ(navigator.GetPathPosition(), PathPosition(0, 0));
    EXPECT_EQ(navigator.GetFocusObjectId(), "left");
    navigator.Next();
    EXPECT_EQ(navigator.GetPathPosition(), PathPosition(1, 0));
    navigator.GoToPath(PathPosition(1, 1));
    EXPECT_EQ(navigator.GetPathPosition(), PathPosition(1, 1));
    EXPECT_EQ(navigator.GetFocusObjectId(), "right");
    // The right square is placed at x = 400; the tolerance of 30 allows for framing that isn't
    // exactly centred on that point.
    EXPECT_NEAR(canvas.GetCanvasCamera().GetCamera().GetPosition().x, 400, 30) << "the camera shows the step's target";

    Json::Value state;
    canvas.SaveState(state);
    // Moving away first makes the restore visible. Without this the last check would pass even if
    // RestoreState did nothing.
    navigator.GoToPath(PathPosition(0, 0));
    canvas.RestoreState(state);
    EXPECT_EQ(navigator.GetPathPosition(), PathPosition(1, 1));
}

TEST_F(CanvasWindowTest, EachEditionGetsItsOwnNavigationAndStepKeysMoveAlongThePath)
{
    struct Case {
        const char* edition;
        bool sounds;
        // The checks are plain function pointers, which the lambdas convert to because they
        // capture nothing.
        bool (*navigator)(NavigationSystemBase*);
        bool (*interaction)(UIResponder*);
        bool windowAfterOpen = false;
    } cases[] = {
        { "converted-from-core", true, [](NavigationSystemBase* n) { return dynamic_cast<core::NavigationSystem*>(n) != nullptr; },
            [](UIResponder* i) { return dynamic_cast<core::CanvasInteraction*>(i) != nullptr; } },
        { "brio", true, [](NavigationSystemBase* n) { return dynamic_cast<brio::NavigationSystem*>(n) != nullptr; },
            [](UIResponder* i) { return dynamic_cast<brio::CanvasInteraction*>(i) != nullptr; } },
        // Without sounds to play an edition's own system can't be built: the plain path stands in.
        { "brio", false, [](NavigationSystemBase* n) { return dynamic_cast<PathNavigationSystem*>(n) != nullptr; },
            [](UIResponder* i) { return i == nullptr; } },
        // Opened before the canvas had a window: the interaction comes with the window.
        { "converted-from-core", true, [](NavigationSystemBase* n) { return dynamic_cast<core::NavigationSystem*>(n) != nullptr; },
            [](UIResponder* i) { return dynamic_cast<core::CanvasInteraction*>(i) != nullptr; }, true },
        { "brio", true, [](NavigationSystemBase* n) { return dynamic_cast<brio::NavigationSystem*>(n) != nullptr; },
            [](UIResponder* i) { return dynamic_cast<brio::CanvasInteraction*>(i) != nullptr; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edition) + (c.sounds ? " with sounds" : " without") + (c.windowAfterOpen ? ", window late" : ""));
        // The window and the sounds are declared before the canvas, so they are destroyed after it
        // and outlive its use of them.
        TestWindow window(400, 400);
        SoundManager sounds;
        CanvasWindow canvas;
        if (!c.windowAfterOpen)
            canvas.OnResize(&window);
        std::string xml = apptest::Squares();
        // The edition is named by a field placed just before the closing tag; rfind locates that
        // last tag.
        xml.insert(xml.rfind("</kevra>"),
            std::string("<xFields><xField name=\"kevraType\"><xEnum type=\"KevraType\" value=\"") + c.edition + "\"/></xField></xFields>");
        document = apptest::ParseDocument(xml);
        canvas.Open("oid-1", *document, tracker, config, LogoType::None, c.sounds ? &sounds : nullptr, nullptr);
        ASSERT_NE(canvas.GetNavigator(), nullptr);
        if (c.windowAfterOpen) {
            // The navigator already exists at this point, while the interaction has to wait for
            // OnResize to supply a window.
            EXPECT_EQ(canvas.GetCanvasInteraction(), nullptr) << "no window to take input from yet";
            canvas.OnResize(&window);
        }
        EXPECT_TRUE(c.navigator(canvas.GetNavigator()));
        EXPECT_TRUE(c.interaction(canvas.GetCanvasInteraction()));
        // The plain path fallback has no interaction, so there is nothing to send keys to and the
        // rest of the case is skipped.
        if (!canvas.GetCanvasInteraction())
            continue;
        EXPECT_EQ(canvas.GetNavigator()->GetPathPosition(), PathPosition(0, 0));

        kevra::platform::Event key;
        key.type = kevra::platform::kKeyDown;
        key.key = kevra::platform::kKeyArrowRight;
        canvas.OnEvent(key);
        key.type = kevra::platform::kKeyUp;
        canvas.OnEvent(key);
        // Runs about three seconds of simulated time in steps of 50 ms, so that a move spread over
        // several frames can finish before the position is read.
        for (double time = 1.0; time < 4.0; time += 0.05)
            canvas.Update(time);
        EXPECT_EQ(canvas.GetNavigator()->GetPathPosition(), PathPosition(1, 0));
    }
}

// One canvas is reopened for each type without a Clear between. The built-in case comes last, so a
// logo is present when Clear is then checked for removing it.
TEST_F(CanvasWindowTest, OnlyTheBuiltInLogoIsDrawnWithoutADocumentLogo)
{
    TestWindow window(200, 200);
    CanvasWindow canvas;
    canvas.OnResize(&window);
    document = apptest::ParseDocument(apptest::Squares());
    AssetManager assets;
    struct Case {
        LogoType type;
        bool drawn;
    } cases[] = { { LogoType::None, false }, { LogoType::Document, false }, { LogoType::BuiltIn, true } };
    for (const Case& c : cases) {
        canvas.Open("oid", *document, tracker, config, c.type, nullptr, &assets);
        EXPECT_EQ(canvas.GetLogo() != nullptr, c.drawn) << int(c.type);
        if (canvas.GetLogo()) {
            EXPECT_TRUE(canvas.GetLogo()->IsBuiltIn());
        }
    }
    canvas.Clear();
    EXPECT_EQ(canvas.GetLogo(), nullptr);
}

TEST_F(CanvasWindowTest, AnEditionWithoutNavigationLeavesTheWindowWithout)
{
    // Created before the document is opened, so that the error logged during Open is captured.
    LogCapture log;
    TestWindow window(200, 200);
    // The braces matter: with parentheses this line would declare a function instead of a canvas.
    // The empty set has no factory for an edition, so no navigator can be built.
    CanvasWindow canvas { NavigationEditions() };
    canvas.OnResize(&window);
    // A document that does not name its edition is of the Brio edition.
    Open(canvas, apptest::Squares());
    EXPECT_EQ(canvas.GetNavigator(), nullptr);
    EXPECT_EQ(log.LevelOf("Unsupported kevra type 1"), static_cast<int>(LOG_ERROR));
}

TEST_F(CanvasWindowTest, AThumbnailLargerThanTheWindowIsRefused)
{
    LogCapture log;
    TestWindow window(100, 100);
    CanvasWindow canvas;
    canvas.OnResize(&window);
    Open(canvas, apptest::Squares());
    // 200 by 150 exceeds the 100 by 100 window in both directions, while the 80 by 60 request
    // below fits.
    EXPECT_FALSE(canvas.DrawThumbnail(&renderer, PathPosition(0, 0), 200, 150));
    EXPECT_EQ(log.LevelOf("CanvasWindow::DrawThumbnail: Window is too small for thumbnail"), static_cast<int>(LOG_ERROR));
    EXPECT_TRUE(canvas.DrawThumbnail(&renderer, PathPosition(1, 0), 80, 60));
    // An ordinary draw has to work after both the refused thumbnail and the drawn one.
    EXPECT_TRUE(canvas.Draw(&renderer, false));
}

} // namespace
