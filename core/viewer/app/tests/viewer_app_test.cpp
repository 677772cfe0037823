/*
 * Drives a ViewerApp through its public entry points with a real Viewer whose downloads are
 * replaced by held ones, and checks start parameters, opening, the performance log, saved state
 * and the Escape key. The fixture keeps one app, one window and a clock that moves only when a
 * test asks for a frame. Most tests call Start, then OpenSquares, then Frame. Documents and saved
 * state share the "documents" folder below the fixture's directory, so a test can edit on disk
 * what the app reads back.
 */
#include "app_test_support.h"

#include <kevra/engine/configuration.h>
#include <kevra/engine/event.h>
#include <kevra/foundation/chrono.h>
#include <kevra/viewer/viewer_app.h>

#include <log_capture.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <fstream>

using namespace kevra;
using namespace kevra::viewer;
using apptest::TestWindow;

namespace {

class ViewerAppTest : public apptest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        Configuration::Get().ReadConfigString("{}");
    }
    // The app goes first, while the configuration and everything the base fixture provides are
    // still there for its destructor.
    void TearDown() override
    {
        app.reset();
        Configuration::Get().ReadConfigString("{}");
        AppFixture::TearDown();
    }
    // Configuration a test wants the app to see must be set before this call, as the saved-state
    // test does with "viewer.state.expires".
    void Start(const std::map<std::string, std::string>& params = {})
    {
        auto viewer = std::make_unique<Viewer>(std::make_unique<apptest::HeldDownloads>());
        app = std::make_unique<ViewerApp>(params, std::move(viewer));
        app->Init();
        app->OnResize(&window);
    }
    // The unnamed stream closes at the end of its statement, so the whole document is on disk
    // before the app opens it. The result is the app's open code, 0 for success.
    unsigned OpenSquares(const std::string& oid = "oid-1", const std::string& revision = "7")
    {
        const std::filesystem::path file = dir / "documents" / "kevra.xml";
        std::ofstream(file) << apptest::Squares();
        return app->OpenFromFile(Path(NONE, file.string()), oid, revision, {}, {});
    }
    // One turn of the loop in the order update, render, end of frame. Each call adds 0.05 to the
    // clock, so the first frame runs at 2.05.
    void Frame(const std::vector<kevra::platform::Event>& events = {})
    {
        time += 0.05;
        app->Update(events, time);
        app->Render(&renderer);
        app->OnEndFrame(&renderer);
    }
    // Counts within the current log session only. An open starts a new session, so numbers from
    // before it are gone.
    int Count(PerformanceLog::EventID id) const
    {
        const auto& events = app->GetPerformanceLog().GetEvents();
        return static_cast<int>(std::count_if(events.begin(), events.end(), [id](const PerformanceLog::Event& e) { return e.id == id; }));
    }
    // Lets the app save a real state, then overwrites just the three fields that decide whether it
    // may come back. Needs an open document, since it moves the navigator. Going back to (0, 0)
    // after the save means that a later (1, 1) can only come from a restore.
    void WriteState(const std::string& oid, const std::string& revision, double age)
    {
        // Step 1, action 1 in the open edition's own form, as the application saves it; the
        // navigation is left at the start.
        app->GetNavigator()->GoToPath(PathPosition(1, 1));
        app->OnUnloadMemory();
        app->GetNavigator()->GoToPath(PathPosition(0, 0));
        Json::Value state;
        std::ifstream(dir / "documents" / "state.json") >> state;
        state["oid"] = oid;
        state["xml_revision"] = revision;
        state["timestamp"] = Chrono::GetTime() - age;
        std::ofstream(dir / "documents" / "state.json") << state;
    }

    TestWindow window { 320, 240 };
    std::unique_ptr<ViewerApp> app;
    double time = 2.0;
};

TEST_F(ViewerAppTest, OnlyTheTextTrueSetsAStartParameter)
{
    struct Case {
        const char* value;
        bool set;
    } cases[] = { { "true", true }, { "True", false }, { "1", false }, { "", false } };
    for (const Case& c : cases) {
        // This local app hides the fixture's member and is never initialised: the parameters are
        // already readable after construction. Both get the same text, so one row checks both
        // flags.
        ViewerApp app({ { "disable_download_to_temp", c.value }, { "enable_follow", c.value } });
        EXPECT_EQ(app.GetViewerInitParams().download_to_temp_disabled, c.set) << c.value;
        EXPECT_EQ(app.GetViewerInitParams().follow_enabled, c.set) << c.value;
    }
    ViewerApp none({});
    EXPECT_FALSE(none.GetViewerInitParams().download_to_temp_disabled);
    EXPECT_STREQ(none.Name(), "Kevra-Viewer");
    EXPECT_EQ(none.GetSubSystems(), 0xFFFFFFFFu);
}

TEST_F(ViewerAppTest, EveryOpenIsBracketedInThePerformanceLog)
{
    Start();
    LogCapture log;
    const std::string missing = (dir / "missing.xml").string();
    // Open codes differ by cause: 1 for a file that cannot be opened, 2 further down for text that
    // is not well-formed XML.
    EXPECT_EQ(app->OpenFromFile(Path(NONE, missing), "oid-x", "1", {}, {}), 1u);
    EXPECT_EQ(log.LevelOf("ViewerApp::OpenFromFile: Couldn't open document file: " + ToString(Path(NONE, missing))), static_cast<int>(LOG_ERROR));
    EXPECT_EQ(Count(PerformanceLog::LoadStart), 1);
    EXPECT_EQ(Count(PerformanceLog::LoadEnd), 1);
    EXPECT_EQ(app->GetPerformanceLog().GetSessionName(), "oid-x");
    EXPECT_EQ(app->GetOid(), "") << "a failed open changes nothing";

    EXPECT_EQ(app->OpenFromMemory("<kevra>", "oid-y", "1", {}, {}, Path(NONE, (dir / "documents").string())), 2u);
    EXPECT_EQ(Count(PerformanceLog::LoadEnd), 1) << "a new session for the new open";

    ASSERT_EQ(OpenSquares(), 0u);
    EXPECT_EQ(app->GetOid(), "oid-1");
    EXPECT_EQ(app->GetXMLRevision(), "7");
    ASSERT_NE(app->GetNavigator(), nullptr);

    // Text without a layout of the caller's gets the viewer's own.
    ASSERT_EQ(app->OpenFromMemory(apptest::Squares(), "oid-2", "1", {}, {}, nullptr), 0u);
    EXPECT_NE(app->GetViewer().GetAssetManager().GetPathGenerator(), nullptr);
    app->Shutdown();
    EXPECT_EQ(app->GetOid(), "");
    EXPECT_EQ(app->GetNavigator(), nullptr);
}

TEST_F(ViewerAppTest, TheDocumentIsShownOnceOnTheSecondFrame)
{
    Start();
    ASSERT_EQ(OpenSquares(), 0u);
    Frame();
    EXPECT_EQ(Count(PerformanceLog::DocumentShown), 0);
    EXPECT_EQ(Count(PerformanceLog::AssetsLoaded), 1) << "nothing to load";
    Frame();
    Frame();
    Frame();
    // Four frames have run by now, and the count is still one: the event belongs to the second
    // frame and is not repeated by the third or fourth.
    EXPECT_EQ(Count(PerformanceLog::DocumentShown), 1);
    EXPECT_EQ(app->GetPerformanceLog().GetFrames().size(), 4u);

    // The new session empties the log, so the zero below shows that the next frame, the fifth
    // since the good open, is not taken for a second one.
    EXPECT_EQ(app->OpenFromMemory("<kevra>", "oid-1", "7", {}, {}, nullptr), 2u);
    Frame();
    EXPECT_EQ(Count(PerformanceLog::DocumentShown), 0) << "a failed open starts a session but does not reset the frame count";
}

TEST_F(ViewerAppTest, SavedStateComesBackOnlyForTheSameDocumentWhileFresh)
{
    Configuration::Get().Set("viewer.state.expires", true);
    Start();
    ASSERT_TRUE(app->GetSettings().state_expires);
    ASSERT_EQ(OpenSquares("oid-1", "7"), 0u);
    const std::filesystem::path state = dir / "documents" / "state.json";
    struct Case {
        const char* oid;
        const char* revision;
        double age;
        bool restored;
    } cases[] = { { "oid-2", "7", 0, false }, { "oid-1", "8", 0, false }, { "oid-1", "7", 25000, false }, { "", "", 0, false },
        { "oid-1", "7", 1000, true } };
    // Each row changes one thing against the open document "oid-1" revision "7": another oid,
    // another revision, too great an age, or no identity at all. Only the last row matches and is
    // young enough; the expected age limit lies between 1000 and 25000. A restored state file is
    // used up and removed, while a rejected one stays on disk.
    for (const Case& c : cases) {
        app->GetNavigator()->GoToPath(PathPosition(0, 0));
        WriteState(c.oid, c.revision, c.age);
        app->OnRestoreMemory();
        EXPECT_EQ(app->GetNavigator()->GetPathPosition() == PathPosition(1, 1), c.restored) << c.oid << " " << c.revision << " " << c.age;
        EXPECT_EQ(std::filesystem::exists(state), !c.restored) << c.oid << " " << c.revision << " " << c.age;
    }

    // A position other than the loop's (1, 1), so a leftover from the last row cannot pass for
    // this round trip.
    app->GetNavigator()->GoToPath(PathPosition(1, 0));
    app->OnUnloadMemory();
    app->GetNavigator()->GoToPath(PathPosition(0, 0));
    app->OnRestoreMemory();
    EXPECT_EQ(app->GetNavigator()->GetPathPosition(), PathPosition(1, 0)) << "what it writes it reads";

    LogCapture log;
    std::ofstream(state) << "{ not json";
    app->OnRestoreMemory();
    EXPECT_EQ(log.LevelOf("ViewerApp::OnRestoreMemory: could not parse state.json"), static_cast<int>(LOG_WARN));
}

TEST_F(ViewerAppTest, EscapeEndsTheLoopAfterItsFrame)
{
    Start();
    ASSERT_EQ(OpenSquares(), 0u);
    kevra::platform::Event other;
    other.type = kevra::platform::kKeyDown;
    other.key = kevra::platform::kKeyArrowRight;
    Frame({ other });
    EXPECT_EQ(app->PollEngineRequest(), Application::kRequestNone);
    // The copy keeps the key-down type, so the key alone makes the difference between the two
    // frames.
    kevra::platform::Event escape = other;
    escape.key = kevra::platform::kKeyEscape;
    Frame({ escape });
    EXPECT_EQ(app->PollEngineRequest(), Application::kRequestTerminate);
}

} // namespace
