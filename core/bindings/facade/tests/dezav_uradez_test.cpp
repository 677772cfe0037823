/*
 * Tests the facade from the host's side, with a fake engine and a fake viewer in place of the real
 * ones. Make creates a facade around both, OnEngineReady plays the engine's ready frame, and the
 * tests then set the fakes' signals or read the calls they wrote down. A recording delegate
 * collects what the host would hear. One test runs the real engine with a desktop window, and
 * another checks the host's clipboard against the desktop's. Tests that need a screen use a
 * virtual display shared by the whole program and are skipped when it is not there.
 */
#include <kevra/bindings/dezav_uradez.h>
#include <kevra/engine/engine_view.h>
#include <kevra/engine/event.h>
#include <kevra/engine/gl_impl.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/platform.h>
#include <kevra/engine/host_hooks.h>
#include <kevra/media/linux_media_player.h>
#include <kevra/player/desktop_window.h>
#include <kevra/renderer/renderer.h>
#include <kevra/viewer/playback/navigation_system.h>

#include <platform/base/assert.h>
#include <platform/window/clipboard.h>
#include <platform/window/display.h>

#include <testing/support/glx_visuals.h>
#include <testing/support/temp_dir.h>
#include <testing/support/virtual_display.h>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::bindings;
using kevra::viewer::PathPosition;

namespace {

// The engine seam: it starts when told to, answers updates until the quit event, and
// writes down what it was asked.
class FakeEngine final : public IEngine {
public:
    // The comma stores the parameters first and then returns starts, so they can be examined even
    // for an engine that refuses to start.
    bool Init(const EngineInitParams& p) override { return params = p, starts; }
    bool InitWithApplication(const EngineInitParams& p, Application* app) override
    {
        application = app;
        // Read inside the start call, because the facade has to install its metrics source before
        // that; reading it later would not prove the order.
        screen = kevra::platform::GetDisplayMetrics();
        return Init(p);
    }
    void Shutdown() override { ++shutdowns; }
    void ForceShutdown(int) override {}
    // Empties the whole event queue, so a quit behind other events is found in the same update. It
    // answers false on quit or if the engine never started, which is what ends the facade's stop
    // loop.
    bool Update() override
    {
        ++updates;
        kevra::platform::Event event;
        bool quit = false;
        while (kevra::platform::PollEvent(event))
            quit = quit || event.type == kevra::platform::kQuit;
        return starts && !quit;
    }
    void SaveAppState() override {}
    void RestoreAppState() override {}
    void Pause() override {}
    bool IsPaused() const override { return false; }
    void Resume() override {}
    void SetRenderWindow(kevra::platform::RenderWindow*) override {}
    int32_t GetError() const override { return 0; }
    double GetFrameTime() const override { return 0; }

    // Set to false before Create to play an engine that fails to start.
    bool starts = true;
    EngineInitParams params;
    Application* application = nullptr;
    kevra::platform::DisplayMetrics screen; // as the engine saw it when it started
    int updates = 0;
    int shutdowns = 0;
};

// Writes each forwarded call into one list, so a test can compare both the calls and their order.
// The signals are public, so a test can act as the navigator by setting them.
class FakeNavigator final : public viewer::INavigator {
public:
    void GoToOverview() override { calls.push_back("overview"); }
    void Next() override { calls.push_back("next"); }
    void Previous() override { calls.push_back("previous"); }
    void Step(bool) override {}
    void Up() override { calls.push_back("up"); }
    void GoToPath(const PathPosition& p) override { calls.push_back("go " + std::to_string(p.step) + "," + std::to_string(p.action)); }
    void FlyToObjectId(const std::string&) override {}
    void ZoomIn() override { calls.push_back("zoom in"); }
    void ZoomOut() override { calls.push_back("zoom out"); }
    void StopVideoPlay() override {}
    // Keeps the interval besides recording the call, since IsAutoplayStarted and
    // GetAutoplayInterval answer from it.
    void StartAutoplay(int interval) override { calls.push_back("autoplay " + std::to_string(interval)), this->interval = interval; }
    void StartAutoplayWithVoiceover() override { calls.push_back("autoplay voiceover"); }
    void StopAutoplay() override { calls.push_back("stop autoplay"), interval = 0; }
    // Autoplay counts as running while the interval is above 0, so stopping it sets the interval
    // to 0.
    bool IsAutoplayStarted() override { return interval > 0; }
    bool IsUpButtonEnabled() const override { return up.Get(); }
    int GetAutoplayInterval() override { return interval; }
    void SetNavigationStateFree(const PathPosition&, const glm::dvec2&, float, const glm::dvec2&, bool, bool) override {}
    void SetNavigationStateFocused(const PathPosition&, const std::string&, bool, viewer::TransitionType, float) override {}
    void ResumeVideo() override {}
    void PauseVideo() override {}
    void SeekVideo(int) override {}
    void EnableVideoAutoplay(bool) override {}
    std::string GetFocusObjectIdForPathPosition(const PathPosition&) const override { return {}; }
    PathPosition GetPathPosition() const override { return position.Get(); }
    // The answer depends on the step, so step 2 gives 12 and a facade that passed another step
    // would be noticed.
    int GetActionCount(int step) const override { return step + 10; }
    int GetPathLength() const override { return 5; }
    std::string GetFocusObjectId() const override { return {}; }
    Signal<std::string>& GetFocusObjectIdSignal() override { return focus; }
    // Step and action differ, so a getter that mixed them up would fail its check.
    PathPosition GetStartPathPosition() const override { return { 2, 1 }; }
    Signal<PathPosition>& GetPathPositionSignal() override { return position; }
    Signal<bool>& GetTransitionActiveSignal() override { return transition; }
    Signal<bool>& GetUpButtonEnabledSignal() override { return up; }
    Signal<int>& GetAutoplayIntervalSignal() override { return intervalSignal; }
    void EnableNavigationConstraints(bool) override {}

    std::vector<std::string> calls;
    int interval = 0;
    Signal<PathPosition> position { PathPosition(0, 0) };
    Signal<bool> transition { false };
    Signal<bool> up { false };
    Signal<std::string> focus;
    Signal<int> intervalSignal { 0 };
};

// The viewer application seam: opens answer a scripted result; a result of 0 gives it a navigator.
class FakeViewerApp final : public viewer::IViewerApp {
public:
    const char* Name() const override { return "fake"; }
    void Update(const std::vector<kevra::platform::Event>&, double) override {}
    void Init() override {}
    void Shutdown() override {}
    // Each overload writes a different text, which shows which of them the facade chose. This one
    // also records the revision and the logo type as a number.
    unsigned OpenFromFile(const Path& file, const std::string& oid, const std::string& revision, const Options& options,
        const FollowParams&) override
    {
        return Opened("file " + file.GetString() + " " + oid + " " + revision + " logo " + std::to_string(int(options.logo_type)));
    }
    unsigned OpenFromFile(const Path& file, const std::string& oid, const std::string&, const Options&, const FollowParams&,
        std::unique_ptr<viewer::IAssetPathGenerator> generator) override
    {
        // A null generator would add " none" here; the facade should take the overload above in
        // that case.
        return Opened("file+generator " + file.GetString() + " " + oid + (generator ? "" : " none"));
    }
    unsigned OpenFromMemory(const std::string&, const std::string&, const std::string&, const Options&, const FollowParams&,
        const Path&) override
    {
        // The facade does not use this overload. Its own text would reveal a call that landed here
        // by mistake.
        return Opened("memory+folder");
    }
    unsigned OpenFromMemory(const std::string& xml, const std::string& oid, const std::string&, const Options&, const FollowParams&,
        std::unique_ptr<viewer::IAssetPathGenerator> generator) override
    {
        // A null generator is the normal case here and is recorded as "default layout".
        return Opened("memory " + xml + " " + oid + (generator ? "" : " default layout"));
    }
    bool HasUnknownElements() const override { return false; }
    void EnableCanvasInteraction(bool) override {}
    double GetDocumentAspectRatio() const override { return 0; }
    double GetCanvasAspectRatio() const override { return 0; }
    double GetWindowAspectRatio() const override { return 1; }
    void SetCanvasAspectRatio(double) override {}
    viewer::INavigator* GetNavigator() override { return navigator.get(); }
    const viewer::INavigator* GetNavigator() const override { return navigator.get(); }
    viewer::FollowGuide* GetFollowGuide() override { return nullptr; }
    Signal<int>& GetLoadingStatusSignal() override { return status; }
    Signal<int>& GetCompletedDownloadCountSignal() override { return completed; }
    Signal<int>& GetTotalDownloadCountSignal() override { return total; }
    std::string GetOid() const override { return {}; }
    std::string GetXMLRevision() const override { return {}; }
    void SetUserActivityCallback(const std::function<void(viewer::UserActivityType)>& callback) override { activity = callback; }
    void SetVolume(float) override {}
    float GetVolume() override { return 1; }
    bool HasVoiceover() const override { return false; }
    // Only step 3 has a voiceover, so a test can check one step that answers true and one that
    // answers false.
    bool HasVoiceoverOnStep(int step) const override { return step == 3; }
    bool HasBackgroundSound() const override { return false; }
    bool TakeScreenshot(const Path&, std::function<void(bool)>, double) override { return false; }
    void GenerateThumbnail(const PathPosition& position, unsigned char*, int width, int height, std::function<void(bool)> done) override
    {
        thumbnails.push_back(std::to_string(position.step) + "," + std::to_string(position.action) + " " + std::to_string(width) + "x"
            + std::to_string(height));
        // The callback is kept instead of called, so the test decides when the thumbnail is
        // finished and with what answer.
        thumbnailDone = std::move(done);
    }

    // Shared by all the opens. Each success replaces the navigator, which destroys the old one
    // with its calls and observers; a failure leaves the present navigator in place.
    unsigned Opened(const std::string& call)
    {
        opens.push_back(call);
        if (result == 0)
            navigator = std::make_unique<FakeNavigator>();
        return result;
    }

    unsigned result = 0;
    std::vector<std::string> opens;
    std::unique_ptr<FakeNavigator> navigator;
    Signal<int> status { 0 };
    Signal<int> completed { -1 };
    Signal<int> total { -1 };
    std::function<void(viewer::UserActivityType)> activity;
    std::vector<std::string> thumbnails;
    std::function<void(bool)> thumbnailDone;
};

// Plays both roles and writes into one list, so the order of events from the delegate and the
// tracker can be checked together.
class RecordingDelegate final : public QVDezavUradezDelegate, public QVUserActivityTracker {
public:
    void didChangeLoadingStatus(QVDezavUradez&, QVLoadingStatus status) override { said.push_back("status " + std::to_string(status)); }
    void didNavigateToPathPosition(QVDezavUradez&, QVPathPosition p) override
    {
        said.push_back("at " + std::to_string(p.step) + "," + std::to_string(p.action));
    }
    void didBeginTransition(QVDezavUradez&) override { said.push_back("transition"); }
    void didEnableUpNavigation(QVDezavUradez&, bool enabled) override { said.push_back(enabled ? "up on" : "up off"); }
    void userActivityReceived(int64_t type) override { said.push_back("activity " + std::to_string(type)); }
    std::vector<std::string> said;
};

// An Xvfb of this program's own, started before SDL first looks: it reads $DISPLAY once, and
// every facade start asks it for the screen.
bool UseOwnDisplay()
{
    // A static filled by a lambda starts the display once, at the first call, and keeps it until
    // the program ends.
    static std::unique_ptr<testing::support::VirtualDisplay> own = [] {
        auto display = std::make_unique<testing::support::VirtualDisplay>("800x600x24");
        // The variables change only when the display got a name. The last argument makes setenv
        // overwrite values inherited from the user's session.
        if (!display->Name().empty()) {
            setenv("DISPLAY", display->Name().c_str(), 1);
            setenv("WAYLAND_DISPLAY", "", 1);
        }
        return display;
    }();
    return !own->Name().empty() && ::platform::window::displayAvailable();
}

// Gives each test a fresh fake engine and delegate. The app pointer refers to a viewer that the
// facade owns, so it must not be used once that facade has stopped or is gone.
class FacadeTest : public ::testing::Test {
protected:
    // Runs before any facade is made, because starting one already reads the screen. A missing
    // display is only noted here, since most tests do not depend on it.
    void SetUp() override { ownDisplay = UseOwnDisplay(); }
    std::shared_ptr<QVDezavUradez> Make(const QVDezavUradez::Paths& paths = {}, std::optional<std::string> file = std::nullopt,
        std::optional<std::string> data = std::nullopt)
    {
        auto facade = QVDezavUradez::Create(paths, file, data, engine, [this] {
            auto fake = std::make_unique<FakeViewerApp>();
            // The plain pointer is taken before ownership moves to the facade; it is the test's
            // only way to the fake's own members.
            app = fake.get();
            return fake;
        });
        // The fixture keeps the delegate alive, as the facade holds it only weakly.
        facade->setDelegate(delegate);
        return facade;
    }
    // The ready hook belongs to the platform and not to a facade, so it is cleared here and no
    // test inherits the previous one's hook.
    void TearDown() override { kevra::platform::CallOnEngineReady(nullptr); }

    bool ownDisplay = false;
    FakeEngine engine;
    FakeViewerApp* app = nullptr;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(FacadeTest, StartsTheEngineWithTheHostsFoldersAndConfiguration)
{
    // Only two of the six folders are given, so the check of appData below covers a key that is
    // missing.
    auto facade = Make({ { kQVDezavUradezPathCache, "/c" }, { kQVDezavUradezPathDocuments, "/d" } }, "viewer.json", "{\"a.b\": 3}");
    EXPECT_TRUE(facade->isEngineInitialized());
    EXPECT_EQ(engine.application, app);
    EXPECT_EQ(engine.params.file_system_paths.cache, "/c");
    EXPECT_EQ(engine.params.file_system_paths.documents, "/d");
    EXPECT_EQ(engine.params.file_system_paths.appData, "") << "a missing key is an empty folder";
    EXPECT_EQ(engine.params.config_file, Path(RESOURCES, "viewer.json"));
    // The dotted key is looked up as one name: "a.b" stays flat and is not split into nested
    // objects.
    EXPECT_EQ(engine.params.config_data["a.b"].asInt(), 3);

    FakeEngine other;
    other.starts = false;
    // Create still returns a facade when the engine refuses, and without a configuration file the
    // parameters keep the default path.
    auto idle = QVDezavUradez::Create({}, std::nullopt, std::nullopt, other, [] { return std::make_unique<FakeViewerApp>(); });
    EXPECT_FALSE(idle->isEngineInitialized());
    EXPECT_EQ(other.params.config_file, Path(DEFAULT, ""));
    idle->stop();
    EXPECT_EQ(other.updates, 1) << "an engine that never started answers its first update false";
    // The viewer is released even though the engine never started, and the getters still answer
    // without it.
    EXPECT_EQ(idle->viewer(), nullptr);
    EXPECT_EQ(idle->pathLength(), 0);
}

TEST_F(FacadeTest, OpensInTheFirstReadyFrameAndAtOnceAfterIt)
{
    auto facade = Make();
    std::vector<std::string> results;
    // Turns each outcome into one string, "ok" or the domain and code, so that several opens can
    // be compared in order.
    auto completion = [&](const std::optional<::platform::base::Error>& error) {
        results.push_back(error ? error->domain() + " " + std::to_string(error->code()) : "ok");
    };
    // The null generator leads to the overload without one, which records "file ..." and not
    // "file+generator ...".
    facade->openKevraAtPath("/docs/k/content.xml", "abc", nullptr, completion);
    EXPECT_TRUE(app->opens.empty()) << "waits for the engine";
    kevra::platform::OnEngineReady();
    EXPECT_EQ(app->opens, (std::vector<std::string> { "file /docs/k/content.xml abc 1 logo 1" }));
    EXPECT_EQ(results, (std::vector<std::string> { "ok" }));

    facade->openKevraWithXML("<kevra/>", "xyz", nullptr, completion);
    EXPECT_EQ(app->opens.back(), "memory <kevra/> xyz default layout") << "after the first frame an open runs at once";

    struct Case {
        unsigned result;
        long code;
    } cases[] = { { 1, -1 }, { 2, -2 }, { 3, -3 } };
    // The engine is ready by now, so each open runs inside the call and the last result belongs to
    // the current case. The scripted failures 1, 2 and 3 have to come back as -1, -2 and -3.
    for (const Case& c : cases) {
        app->result = c.result;
        facade->openKevraAtPath("/x.xml", "e", nullptr, completion);
        EXPECT_EQ(results.back(), "QVDezavUradezErrorDomain " + std::to_string(c.code));
    }
}

TEST_F(FacadeTest, TheDelegateHearsStatusPositionTransitionsAndUpNavigation)
{
    auto facade = Make();
    // Also shows that an open without a completion is accepted.
    facade->openKevraAtPath("/k.xml", "k", nullptr, nullptr);
    // The delegate's subscriptions are made inside the open work, so the signals can only be set
    // after this frame.
    kevra::platform::OnEngineReady();
    app->status.Set(2);
    app->status.Set(4);
    app->navigator->position.Set(PathPosition(1, 2));
    app->navigator->transition.Set(true);
    // Ends the transition and must add nothing to the list, as only beginnings are reported.
    app->navigator->transition.Set(false);
    app->navigator->up.Set(true);
    EXPECT_EQ(delegate->said, (std::vector<std::string> { "status 2", "status 4", "at 1,2", "transition", "up on" }));
    EXPECT_EQ(facade->loadingStatus(), QVLoadingStatusLoaded);

    delegate->said.clear();
    // An empty weak pointer removes the delegate while the viewer's observers stay subscribed, so
    // the status set next reaches the facade but nobody else.
    facade->setDelegate({});
    app->status.Set(3);
    EXPECT_TRUE(delegate->said.empty()) << "no delegate, nobody told";

    // 7 lies outside 0 to 4, and the failed assertion arrives here as an exception.
    EXPECT_THROW(ConvertLoadingStatus(7), ::platform::base::AssertionFailure);
}

TEST_F(FacadeTest, NavigationGoesToTheNavigatorOnceADocumentIsOpen)
{
    auto facade = Make();
    // No document is open yet, so there is no navigator: calls are ignored and getters answer
    // false or 0. The list compared further down contains no trace of this first "next".
    EXPECT_FALSE(facade->isAutoplayActive());
    EXPECT_EQ(facade->autoplayInterval(), 0.0);
    facade->goToNextPathStep();
    EXPECT_EQ(facade->pathLength(), 0);

    facade->openKevraAtPath("/k.xml", "k", nullptr, nullptr);
    kevra::platform::OnEngineReady();
    facade->goToNextPathStep();
    facade->goToPreviousPathStep();
    // Action 4 and step 3 are recorded as "go 3,4", because a path position names the step first.
    facade->goToActionIndex(4, 3);
    facade->goUp();
    facade->goToOverview();
    facade->zoomIn();
    facade->zoomOut();
    // 2.5 seconds reach the navigator as 2500 and come back as 2.5.
    facade->startAutoplayWithInterval(2.5);
    EXPECT_TRUE(facade->isAutoplayActive());
    EXPECT_DOUBLE_EQ(facade->autoplayInterval(), 2.5);
    // 0.0019 seconds are 1.9 milliseconds, recorded as 1: the fraction is cut off, not rounded up
    // to 2.
    facade->startAutoplayWithInterval(0.0019);
    facade->startAutoplayWithVoiceover();
    facade->stopAutoplay();
    EXPECT_EQ(app->navigator->calls, (std::vector<std::string> { "next", "previous", "go 3,4", "up", "overview", "zoom in", "zoom out",
                                          "autoplay 2500", "autoplay 1", "autoplay voiceover", "stop autoplay" }));
    // The fake adds 10 to the step it is given, so 12 proves that step 2 arrived unchanged.
    EXPECT_EQ(facade->numberOfActionsAtPathStep(2), 12);
    EXPECT_EQ(facade->pathLength(), 5);
    EXPECT_EQ(facade->startPathStep(), 2);
    EXPECT_EQ(facade->startActionIndex(), 1);
    EXPECT_TRUE(facade->hasVoiceoverOnStep(3));
    EXPECT_FALSE(facade->hasVoiceoverOnStep(2));

    std::vector<bool> answers;
    unsigned char pixels[4] = {};
    // Width and height differ, so swapping them would show in the recorded "1,0 32x16".
    facade->generateThumbnailForPathPosition({ 1, 0 }, pixels, 32, 16, [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(app->thumbnails, (std::vector<std::string> { "1,0 32x16" }));
    // The host's handler hears nothing until the viewer finishes, and then gets the viewer's own
    // answer.
    app->thumbnailDone(true);
    EXPECT_EQ(answers, (std::vector<bool> { true }));
}

TEST_F(FacadeTest, ActivityReachesOnlyTheCurrentTracker)
{
    auto facade = Make();
    facade->setUserActivityTracker(delegate);
    ASSERT_TRUE(app->activity);
    app->activity(9);
    facade->setUserActivityTracker({});
    // The facade may either clear the callback or leave one that ignores the event. The check is
    // needed because calling an empty std::function throws.
    if (app->activity)
        app->activity(3);
    EXPECT_EQ(delegate->said, (std::vector<std::string> { "activity 9" }));
}

// What a host's own player factory makes instead of this platform's.
class HostPlayers final : public QVMediaPlayerFactory {
public:
    std::shared_ptr<QVPlatformMediaPlayer> createMediaPlayerWithType(int) override { return nullptr; }
};

TEST_F(FacadeTest, TheViewersMediaPlayThroughThisPlatformsPlayersWhileTheFacadeLives)
{
    // The facade installs its players only where none are registered, so the test is meaningful
    // only if it starts with none.
    ASSERT_FALSE(QVCoreEngineMediaPlayer::mediaPlayerFactory());
    {
        // The inner block ends the facade's life. Stop alone does not release the players, because
        // the facade holds them until it is destroyed.
        auto facade = Make();
        std::shared_ptr<QVMediaPlayerFactory> installed = QVCoreEngineMediaPlayer::mediaPlayerFactory();
        // The hook hands out the base type, so the cast is what tells this platform's factory from
        // another.
        EXPECT_NE(dynamic_cast<QVLinuxMediaPlayerFactory*>(installed.get()), nullptr);
        facade->stop();
    }
    EXPECT_FALSE(QVCoreEngineMediaPlayer::mediaPlayerFactory()) << "the hook holds it weakly";

    // The local pointer keeps the factory alive for the whole test, as the hook holds it only
    // weakly.
    auto own = std::make_shared<HostPlayers>();
    QVCoreEngineMediaPlayer::setMediaPlayerFactory(own);
    auto facade = Make();
    EXPECT_EQ(QVCoreEngineMediaPlayer::mediaPlayerFactory(), own) << "a host's own players stay";
    facade->stop();
    // Clears the hook for the tests that follow.
    QVCoreEngineMediaPlayer::setMediaPlayerFactory({});
}

TEST_F(FacadeTest, StopEndsTheEngineAndReleasesTheViewer)
{
    auto facade = Make();
    // The fake engine answers true until it sees a quit event, so stop would not return if it
    // failed to push one.
    facade->stop();
    EXPECT_EQ(engine.updates, 1) << "the quit event ends the loop";
    EXPECT_EQ(engine.shutdowns, 1);
    EXPECT_EQ(facade->viewer(), nullptr);
    // With the viewer gone there is no navigator, so the call has to be ignored without touching
    // freed memory.
    facade->goToNextPathStep();
    EXPECT_FALSE(facade->isAutoplayActive());
}

// An embedded viewer sizes its caches from the screen: the engine starts with the desktop's
// screen in sight, and a stopped facade leaves no screen behind.
TEST_F(FacadeTest, TheEngineStartsWithTheDesktopsScreen)
{
    if (!ownDisplay)
        GTEST_SKIP() << "no Xvfb";
    auto facade = Make();
    // 800 by 600 is the size the virtual display was started with, and it was read while the
    // engine was starting.
    EXPECT_EQ(engine.screen.width, 800);
    EXPECT_EQ(engine.screen.height, 600);
    EXPECT_GT(engine.screen.scale, 0.0f);
    facade->stop();
    // Stop takes the metrics source away, so the width is back to 0.
    EXPECT_EQ(kevra::platform::GetDisplayMetrics().width, 0);
}

// A host makes its desktop window once the facade has started the real engine, which has
// read the configuration by then: the window's context has the configured samples, or
// none when the driver has no such pixel format.
TEST_F(FacadeTest, AHostsDesktopWindowHasTheConfiguredSamples)
{
    if (!ownDisplay)
        GTEST_SKIP() << "no Xvfb";
    render::InstallRenderer();
    testing::support::TempDir dir;
    // The real engine works with real folders, so all six keys point into a temporary directory of
    // this test.
    const QVDezavUradez::Paths paths { { kQVDezavUradezPathAppRoot, (dir / "root").string() },
        { kQVDezavUradezPathResources, (dir / "resources").string() }, { kQVDezavUradezPathDocuments, (dir / "documents").string() },
        { kQVDezavUradezPathAppData, (dir / "data").string() }, { kQVDezavUradezPathCache, (dir / "cache").string() },
        { kQVDezavUradezPathTemporary, (dir / "temporary").string() } };
    // The second round starts the real engine again after a stop, and has to drop the 4 samples of
    // the first.
    for (int configured : { 4, 0 }) {
        // The expected count comes from the display itself: what it offers when 4 are asked for,
        // which can be 0. With 0 configured there is nothing to ask, and 0 is expected.
        const int offered = configured > 0 ? testing::support::glxWindowSamples(std::getenv("DISPLAY"), configured) : 0;
        auto facade = QVDezavUradez::Create(paths, std::nullopt, "{\"core.renderer.multisamples\": " + std::to_string(configured) + "}",
            kevra::Engine::Get(), [] { return std::make_unique<FakeViewerApp>(); });
        ASSERT_TRUE(facade->isEngineInitialized());
        std::shared_ptr<DesktopWindow> window = DesktopWindow::Create("facade", { 32, 24 });
        ASSERT_TRUE(window);
        auto view = std::make_shared<kevra::platform::EngineView>(window);
        // The engine has started by now, so this call hands it the window and marks the view ready
        // before the first frame is drawn.
        facade->setCoreEngineView(view);
        for (int frame = 0; frame < 2; ++frame)
            view->Draw();
        // OpenGL answers for the current context, so the window's own context has to be made
        // current before its samples are read.
        ASSERT_TRUE(window->MakeCurrent());
        // Starts at -1, so a query that wrote nothing could not pass for a window with 0 samples.
        GLint samples = -1;
        glGetIntegerv(GL_SAMPLES, &samples);
        EXPECT_EQ(samples, offered) << configured << " configured";
        EXPECT_EQ(kevra::platform::LinuxGLImpl::Get().GetPixelFormat().samples, offered) << configured << " configured";
        // Both rounds share the one real engine, so it has to be stopped before the next Create
        // starts it with other settings.
        facade->stop();
    }
}

// The host's clipboard is the desktop's: what the viewer copies other programs can paste,
// and what they copy the viewer reads.
TEST(HostClipboard, IsTheDesktopsClipboard)
{
    if (!UseOwnDisplay())
        GTEST_SKIP() << "no Xvfb";
    kevra::LinuxHostInterfaceBase host;
    // Written through the host and read back through the desktop's window library, and then the
    // other way round, so a clipboard private to the host would fail.
    host.SetClipboardData("copied in the viewer");
    EXPECT_EQ(::platform::window::clipboardText(), std::optional<std::string>("copied in the viewer"));
    ASSERT_TRUE(::platform::window::setClipboardText("copied elsewhere"));
    EXPECT_EQ(host.GetClipboardData(), "copied elsewhere");
    EXPECT_TRUE(host.HasClipboardData());
    // Empty text counts as having nothing on the clipboard.
    ASSERT_TRUE(::platform::window::setClipboardText(""));
    EXPECT_FALSE(host.HasClipboardData());
}

} // namespace
