#include <kevra/engine/engine.h>
#include <kevra/engine/event.h>
#include <kevra/player/clear_application.h>
#include <kevra/player/png_writer.h>
#include <kevra/player/shell.h>
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/viewer_app.h>

#include <swf_writer.h>

#include <testing/e2e/x_session.h>
#include <testing/support/glx_visuals.h>
#include <testing/support/temp_dir.h>
#include <testing/support/virtual_display.h>

#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/scene/components.h>
#include <testing/media/test_video.h>

#include <gtest/gtest.h>
#include <png.h>
#include <zip.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

Picture ReadPNG(const std::filesystem::path& file)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        picture.rgba.clear();
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// Every pixel has the application's colour, within a step of rounding.
void ExpectFilledWith(const Picture& picture, kevra::Color color)
{
    ASSERT_FALSE(picture.rgba.empty());
    const float channels[4] = { color.r, color.g, color.b, color.a };
    for (std::size_t i = 0; i < picture.rgba.size(); ++i) {
        int expected = static_cast<int>(std::lround(channels[i % 4] * 255));
        if (std::abs(picture.rgba[i] - expected) > 1) {
            ADD_FAILURE() << "byte " << i << " is " << int(picture.rgba[i]) << ", not " << expected;
            return;
        }
    }
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path().filename());
    return files;
}

TEST(PNGWriter, WritesPixelsTopRowFirstAndReplacesTheFile)
{
    testing::support::TempDir dir;
    std::vector<uint8_t> pixels = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, //
        1, 2, 3, 4, 250, 251, 252, 253, 0, 0, 0, 0 };
    std::filesystem::path file = dir / "frame.png";
    ASSERT_TRUE(kevra::WritePNG(file.string(), 3, 2, pixels));
    Picture picture = ReadPNG(file);
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.rgba, pixels);

    ASSERT_TRUE(kevra::WritePNG(file.string(), 1, 1, { 9, 9, 9, 9 }));
    EXPECT_EQ(ReadPNG(file).width, 1);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::filesystem::path> { "frame.png" });
}

TEST(PNGWriter, RefusesMismatchedPixelsAndUnwritablePlaces)
{
    testing::support::TempDir dir;
    EXPECT_FALSE(kevra::WritePNG((dir / "a.png").string(), 2, 2, std::vector<uint8_t>(15)));
    EXPECT_FALSE(kevra::WritePNG((dir / "a.png").string(), 0, 2, {}));
    EXPECT_FALSE(kevra::WritePNG((dir / "missing/a.png").string(), 1, 1, { 1, 2, 3, 4 }));
    EXPECT_TRUE(FilesIn(dir.path()).empty()) << "nothing left behind";
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        params.file_system_paths.appData = (dir / "data").string();
        params.window_size[0] = 40;
        params.window_size[1] = 30;
    }
    void TearDown() override { EXPECT_FALSE(kevra::GetEngine().IsInitialized()); }

    testing::support::TempDir dir;
    kevra::EngineInitParams params;
    kevra::ClearApplication app;
};

TEST_F(ShellTest, HeadlessRunWritesTheLastFrame)
{
    kevra::ShellOptions options;
    options.frames = 3;
    options.point_factor = 2;
    options.output = (dir / "last.png").string();
    ASSERT_EQ(kevra::RunApplication(params, &app, options), 0);
    Picture picture = ReadPNG(dir / "last.png");
    EXPECT_EQ(picture.width, 80);
    EXPECT_EQ(picture.height, 60);
    ExpectFilledWith(picture, kevra::ClearApplication::kDefaultColor);
    EXPECT_EQ(app.GetRenderedFrames(), 4) << "three frames, and the one in which the engine stops";
}

TEST_F(ShellTest, EscapeEndsTheLoop)
{
    auto window = std::shared_ptr<kevra::platform::HeadlessWindow>(kevra::platform::HeadlessWindow::Create({ 8, 8 }));
    ASSERT_TRUE(window);
    kevra::platform::NativeEvent escape;
    escape.kind = kevra::platform::NativeEvent::Kind::KeyDown;
    escape.key = 27;
    window->Inject(escape);
    EXPECT_EQ(kevra::RunEngineLoop(params, &app, window, 100), 1);
}

TEST_F(ShellTest, ClosingTheWindowEndsTheLoop)
{
    auto window = std::shared_ptr<kevra::platform::HeadlessWindow>(kevra::platform::HeadlessWindow::Create({ 8, 8 }));
    ASSERT_TRUE(window);
    kevra::platform::NativeEvent close;
    close.kind = kevra::platform::NativeEvent::Kind::Close;
    window->Inject(close);
    bool after = false;
    EXPECT_EQ(kevra::RunEngineLoop(params, &app, window, 100, [&] { after = true; }), 0);
    EXPECT_TRUE(after);
}

TEST_F(ShellTest, AStepKeyMovesTheViewerAlongThePathHeadless)
{
    for (const char* folder : { "cache", "documents", "tmp" })
        std::filesystem::create_directories(dir / folder);
    params.file_system_paths.cache = (dir / "cache").string();
    params.file_system_paths.documents = (dir / "documents").string();
    params.file_system_paths.temporary = (dir / "tmp").string();
    auto window = std::shared_ptr<kevra::platform::HeadlessWindow>(kevra::platform::HeadlessWindow::Create({ 64, 48 }));
    ASSERT_TRUE(window);
    std::unique_ptr<kevra::viewer::IViewerApp> viewer = kevra::viewer::CreateViewerApp({});
    unsigned opened = 1;
    kevra::viewer::PathPosition before { -1, -1 }, after { -1, -1 };
    // The key comes once the document is open, as a user's would.
    kevra::platform::CallOnEngineReady([&] {
        opened = viewer->OpenFromFile(kevra::Path(kevra::NONE, std::string(KEVRA_TEST_DATA_DIR) + "/two-squares.xml"), "", "1", {}, {});
        if (viewer->GetNavigator())
            before = viewer->GetNavigator()->GetPathPosition();
        kevra::platform::NativeEvent key;
        key.kind = kevra::platform::NativeEvent::Kind::KeyDown;
        key.key = kevra::platform::kKeyArrowRight;
        window->Inject(key);
        key.kind = kevra::platform::NativeEvent::Kind::KeyUp;
        window->Inject(key);
    });
    const int frames = kevra::RunEngineLoop(params, viewer.get(), window, 10, [&] {
        if (viewer->GetNavigator())
            after = viewer->GetNavigator()->GetPathPosition();
    });
    kevra::platform::CallOnEngineReady(nullptr);
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(opened, 0u);
    EXPECT_EQ(before, kevra::viewer::PathPosition(0, 0));
    EXPECT_EQ(after, kevra::viewer::PathPosition(1, 0));
}

// A SWF graphic and a PDF page (its page converted to a movie), each a square movie of one
// colour filling its 100 x 100 box, at opposite corners of a 400 x 300 canvas. A document
// with a path opens on its overview, so a 64 x 48 frame shows the whole canvas at 0.16
// pixels a point: the SWF's red at the top left
// 16 x 16 pixels, the page's blue at the bottom right, the background between.
TEST_F(ShellTest, SwfGraphicsAndPdfPagesAreDrawnInTheirPlacesAndColoursHeadless)
{
    for (const char* folder : { "cache", "documents", "tmp", "assets" })
        std::filesystem::create_directories(dir / folder);
    params.file_system_paths.cache = (dir / "cache").string();
    params.file_system_paths.documents = (dir / "documents").string();
    params.file_system_paths.temporary = (dir / "tmp").string();

    // 2000 twips: the 100 points of each box.
    using namespace ::xvg::testing;
    SwfOptions stage;
    stage.width = stage.height = 2000;
    const kevra::viewer::AssetPathGenerator generator(kevra::Path(kevra::NONE, (dir / "assets").string()), kevra::Path(kevra::NONE, (dir / "assets").string()));
    auto write = [](const kevra::Path& path, const Bytes& movie) {
        const std::filesystem::path file = path.GetString();
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    };
    write(generator.GetSwfPath(kevra::viewer::MediaAssetComponent("shape.swf", "9shape", "", "https://media.example/shape.swf")),
        BuildSwf({ SquareShapeTag(1, 2000, 0xFF0000), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() }, stage));
    write(generator.GetPdfPath(kevra::viewer::MediaAssetComponent("report.pdf", "9report", "", "https://media.example/report.pdf"), 2),
        BuildSwf({ SquareShapeTag(1, 2000, 0x0000FF), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() }, stage));

    const std::filesystem::path xml = dir / "documents" / "movies.xml";
    std::ofstream(xml) << R"(<?xml version="1.0" encoding="UTF-8"?>
<kevra>
  <path><array><flyToObject><target><ref value="page"/></target></flyToObject></array></path>
  <zObjects><array>
    <zSwfGraphics><id><string value="shape"/></id>
      <assetSourceFilename><string value="shape.swf"/></assetSourceFilename>
      <onlineAssetId><string value="9shape"/></onlineAssetId>
      <onlineAssetUrl><string value="https://media.example/shape.swf"/></onlineAssetUrl>
      <width><double value="100"/></width><height><double value="100"/></height>
      <imageScaleX><double value="1"/></imageScaleX><imageScaleY><double value="1"/></imageScaleY>
    </zSwfGraphics>
    <zPdf><id><string value="page"/></id>
      <assetSourceFilename><string value="report.pdf"/></assetSourceFilename>
      <onlineAssetId><string value="9report"/></onlineAssetId>
      <onlineAssetUrl><string value="https://media.example/report.pdf"/></onlineAssetUrl>
      <pageNumber><int value="2"/></pageNumber>
      <width><double value="100"/></width><height><double value="100"/></height>
      <imageScaleX><double value="1"/></imageScaleX><imageScaleY><double value="1"/></imageScaleY>
      <localToWorld><transform2D x="300" y="200" rotation="0" scale="1"/></localToWorld>
    </zPdf>
  </array></zObjects>
</kevra>
)";
    auto window = std::shared_ptr<kevra::platform::HeadlessWindow>(kevra::platform::HeadlessWindow::Create({ 64, 48 }));
    ASSERT_TRUE(window);
    std::unique_ptr<kevra::viewer::IViewerApp> viewer = kevra::viewer::CreateViewerApp({});
    unsigned opened = 1;
    kevra::platform::CallOnEngineReady([&] {
        opened = viewer->OpenFromFile(kevra::Path(kevra::NONE, xml.string()), "", "1", {}, {},
            std::make_unique<kevra::viewer::AssetPathGenerator>(generator));
    });
    std::vector<uint8_t> pixels;
    int status = 0;
    kevra::RunEngineLoop(params, viewer.get(), window, 60, [&] {
        pixels = window->ReadPixels();
        status = viewer->GetLoadingStatusSignal().Get();
    });
    kevra::platform::CallOnEngineReady(nullptr);
    ASSERT_EQ(opened, 0u);
    EXPECT_EQ(status, 4) << "both movies converted and drawn";
    ASSERT_EQ(pixels.size(), std::size_t(64 * 48 * 4));

    struct Area {
        const char* name;
        int left, top, right, bottom; // pixels, the last column and row excluded
        uint8_t rgb[3];
    } areas[] = { { "SWF graphic", 0, 0, 16, 16, { 255, 0, 0 } }, { "PDF page", 48, 32, 64, 48, { 0, 0, 255 } } };
    int wrong = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Area* inside = nullptr;
            bool edge = false;
            for (const Area& area : areas) {
                if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
                    inside = &area;
                // A pixel on a box's border may be either colour.
                edge = edge || ((x == area.left - 1 || x == area.right - 1 || x == area.left || x == area.right) && y >= area.top - 1 && y <= area.bottom)
                    || ((y == area.top - 1 || y == area.bottom - 1 || y == area.top || y == area.bottom) && x >= area.left - 1 && x <= area.right);
            }
            if (edge)
                continue;
            const uint8_t* pixel = &pixels[(std::size_t(y) * 64 + std::size_t(x)) * 4];
            const uint8_t white[3] = { 255, 255, 255 };
            const uint8_t* expected = inside ? inside->rgb : white;
            for (int channel = 0; channel < 3; ++channel) {
                if (std::abs(int(pixel[channel]) - int(expected[channel])) > 8 && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << channel << " is " << int(pixel[channel]) << ", not "
                                  << int(expected[channel]) << " of " << (inside ? inside->name : "the background");
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ShellTest, TheWindowIsMadeAfterTheEngineStartedAndWithoutOneTheEngineStops)
{
    bool startedFirst = false;
    kevra::WindowMaker none = [&]() -> std::shared_ptr<kevra::platform::NativeWindow> {
        startedFirst = kevra::GetEngine().IsInitialized();
        return nullptr;
    };
    EXPECT_EQ(kevra::RunEngineLoop(params, &app, none, 1), -1);
    EXPECT_TRUE(startedFirst);
    EXPECT_FALSE(kevra::GetEngine().IsInitialized());

    // An engine somebody else runs makes the loop fail before any window is made.
    kevra::Engine& engine = kevra::GetEngine();
    ASSERT_TRUE(engine.Init(params));
    bool made = false;
    kevra::WindowMaker counted = [&]() -> std::shared_ptr<kevra::platform::NativeWindow> {
        made = true;
        return kevra::platform::HeadlessWindow::Create({ 8, 8 });
    };
    EXPECT_EQ(kevra::RunEngineLoop(params, &app, counted, 1), -1);
    EXPECT_FALSE(made);
    EXPECT_TRUE(engine.IsInitialized());
    engine.Shutdown();
}

TEST_F(ShellTest, AnEngineThatCannotStartIsAFailureAndAnotherRunIsLeftAlone)
{
    kevra::Engine& engine = kevra::GetEngine();
    ASSERT_TRUE(engine.Init(params));
    kevra::ShellOptions options;
    options.output = (dir / "never.png").string();
    EXPECT_EQ(kevra::RunApplication(params, &app, options), -1);
    EXPECT_TRUE(engine.IsInitialized());
    EXPECT_FALSE(std::filesystem::exists(dir / "never.png"));
    engine.Shutdown();
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program with `display` as its only display (none when empty); its output goes to
// `log`. Its process id, or 0 when it could not start.
pid_t StartPlayer(std::vector<std::string> arguments, const std::string& display = {}, const std::string& log = "/dev/null",
    const std::vector<std::string>& extraEnvironment = {})
{
    std::string program = std::string(KEVRA_BINARY_DIR) + "/bin/kevra-player";
    arguments.insert(arguments.begin(), program);
    // A variable the caller gives replaces the inherited one: the first of two copies is the one read.
    auto overridden = [&](const std::string& text) {
        const auto name = text.substr(0, text.find('=') + 1);
        for (const auto& extra : extraEnvironment)
            if (extra.rfind(name, 0) == 0)
                return true;
        return name == "DISPLAY=" || name == "WAYLAND_DISPLAY=";
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!overridden(text))
            environment.push_back(text);
    }
    if (!display.empty())
        environment.push_back("DISPLAY=" + display);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// The program's exit status once it has ended; -1 when it did not start or ended by a signal.
int WaitForPlayer(pid_t pid)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Which signal it was is the first thing a failure's reader needs.
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "kevra-player ended by signal %d (%s)%s\n", WTERMSIG(status), strsignal(WTERMSIG(status)),
            WCOREDUMP(status) ? ", its core dumped" : "");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunPlayer(std::vector<std::string> arguments, const std::string& display = {}, const std::string& log = "/dev/null",
    const std::vector<std::string>& extraEnvironment = {})
{
    return WaitForPlayer(StartPlayer(std::move(arguments), display, log, extraEnvironment));
}

TEST(PlayerProgram, RunsInAWindowOnADisplay)
{
    testing::support::VirtualDisplay display;
    if (display.Name().empty())
        GTEST_SKIP() << "Xvfb is not available";
    testing::support::TempDir dir;
    std::string log = (dir / "player.log").string();
    ASSERT_EQ(RunPlayer({ "--frames", "3", "--size", "64x48" }, display.Name(), log), 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("OpenGL pixel format:"), std::string::npos) << text;
    EXPECT_NE(text.find("Engine shutdown complete."), std::string::npos) << text;
    EXPECT_NE(text.find("kevra-player: a window of 64 x 48 points"), std::string::npos) << text;
}

TEST(PlayerProgram, ItsWindowIsMadeWithTheConfiguredSamplesWhenTheDriverHasThem)
{
    testing::support::VirtualDisplay display;
    if (display.Name().empty())
        GTEST_SKIP() << "Xvfb is not available";
    testing::support::TempDir dir;
    const std::string refused = "samples per pixel are not available";
    // 64 samples are more than any driver offers: the window is made without, and one line says so.
    for (int configured : { 4, 0, 64 }) {
        const int offered = configured > 0 ? testing::support::glxWindowSamples(display.Name(), configured) : 0;
        const std::filesystem::path config = dir / "config.json";
        std::ofstream(config) << R"({"core.renderer.multisamples": )" << configured << "}";
        const std::string log = (dir / "player.log").string();
        ASSERT_EQ(RunPlayer({ "--frames", "2", "--size", "32x24", "--config", config.string() }, display.Name(), log), 0) << configured;
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t format = text.find("OpenGL pixel format:");
        ASSERT_NE(format, std::string::npos) << text;
        const std::string line = text.substr(format, text.find('\n', format) - format);
        EXPECT_NE(line.find("stencil, " + std::to_string(offered) + " multisamples"), std::string::npos)
            << configured << " configured, " << offered << " offered: " << line;
        std::size_t lines = 0;
        for (std::size_t at = text.find(refused); at != std::string::npos; at = text.find(refused, at + 1))
            ++lines;
        EXPECT_EQ(lines, offered < configured ? 1u : 0u) << configured << " configured: " << text;
    }
}

TEST(PlayerProgram, RendersHeadlessToAPicture)
{
    testing::support::TempDir dir;
    std::filesystem::path file = dir / "player.png";
    ASSERT_EQ(RunPlayer({ "--headless", "--frames", "2", "--size", "16x8", "--output", file.string() }), 0);
    Picture picture = ReadPNG(file);
    EXPECT_EQ(picture.width, 16);
    EXPECT_EQ(picture.height, 8);
    ExpectFilledWith(picture, kevra::ClearApplication::kDefaultColor);
}

TEST(PlayerProgram, ShowsADocumentHeadless)
{
    testing::support::TempDir dir;
    std::filesystem::path file = dir / "document.png";
    // The viewer's caches go to the test's folder, not the user's.
    const std::vector<std::string> folders { "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
        "XDG_DOCUMENTS_DIR=" + (dir / "documents").string() };
    const std::string document = std::string(KEVRA_TEST_DATA_DIR) + "/red-square.xml";
    ASSERT_EQ(RunPlayer({ "--headless", "--frames", "3", "--size", "64x48", "--output", file.string(), document }, {}, "/dev/null", folders), 0);
    Picture picture = ReadPNG(file);
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    const std::size_t centre = (std::size_t(24) * 64 + 32) * 4;
    EXPECT_GT(picture.rgba[centre], 200) << "the square fills the middle";
    EXPECT_LT(picture.rgba[centre + 1], 60);
    EXPECT_LT(picture.rgba[centre + 2], 60);
    EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "kevra-viewer" / "cache_manifest.json"));

    EXPECT_EQ(RunPlayer({ "--headless", (dir / "missing.xml").string() }, {}, "/dev/null", folders), 1);
}

TEST(PlayerProgram, PlaysTheUploadedVideoItsPathFliesTo)
{
    testing::support::TempDir dir;
    const std::vector<std::string> folders { "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
        "XDG_DOCUMENTS_DIR=" + (dir / "documents").string(), "SDL_AUDIODRIVER=dummy" };
    std::filesystem::path document = dir / "video.xml";
    std::ofstream(document) << R"(<?xml version="1.0" encoding="UTF-8"?>
<kevra>
  <xFields><xField name="kevraType"><xEnum type="KevraType" value="converted-from-core"/></xField></xFields>
  <path><array><flyToObject><target><ref value="clip"/></target></flyToObject></array></path>
  <zObjects><array>
    <zVideo><id><string value="clip"/></id><videoType><string value="video"/></videoType>
      <onlineAssetId><string value="up1"/></onlineAssetId><onlineAssetUrl><string value="https://media.example/up1.mp4"/></onlineAssetUrl></zVideo>
  </array></zObjects>
</kevra>)";
    // The uploaded video is already where the document's folder keeps its videos.
    kevra::viewer::AssetPathGenerator paths(kevra::Path(kevra::NONE, dir.path().string()), kevra::Path(kevra::NONE, dir.path().string()));
    std::filesystem::path video = paths.GetLocalVideoPath(kevra::viewer::MediaAssetComponent("", "up1", "", "https://media.example/up1.mp4")).GetString();
    std::filesystem::create_directories(video.parent_path());
    ASSERT_TRUE(testing::media::writeTestVideo(video, 100, 10, [](int) { return testing::media::Colour { 255, 0, 0 }; }));

    std::filesystem::path file = dir / "frame.png";
    std::filesystem::path log = dir / "player.log";
    ASSERT_EQ(RunPlayer({ "--headless", "--frames", "1500", "--size", "64x36", "--output", file.string(), document.string() }, {}, log.string(), folders), 0);
    Picture picture = ReadPNG(file);
    ASSERT_EQ(picture.width, 64);
    const std::size_t centre = (std::size_t(18) * 64 + 32) * 4;
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(picture.rgba[centre], 200) << "the video's red picture, not the black still\n" << said;
    EXPECT_LT(picture.rgba[centre + 1], 60);
    EXPECT_LT(picture.rgba[centre + 2], 60);
}

// The red square of red-square.xml with `groups` placed above it in the document.
std::string SquareDocumentWith(const std::string& groups)
{
    std::ifstream in(std::string(KEVRA_TEST_DATA_DIR) + "/red-square.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.replace(text.find("<zSquare>"), 0, groups);
    text.replace(text.find("</kevra>"), 0,
        "<xFields><xField name=\"kevraType\"><xEnum type=\"KevraType\" value=\"converted-from-core\"/></xField></xFields>\n");
    return text;
}

std::string GroupXml(const std::string& id, const std::vector<std::string>& children)
{
    std::string refs;
    for (const std::string& child : children)
        refs += "<ref value=\"" + child + "\"/>";
    return "<zGroup><id><string value=\"" + id + "\"/></id><children><array>" + refs + "</array></children></zGroup>\n";
}

// Groups that hold themselves, and a chain of a thousand groups around the square, open and
// show the square.
TEST(PlayerProgram, ShowsDocumentsWithCircularAndDeepGroups)
{
    std::string chain;
    for (int i = 0; i < 1000; ++i)
        chain += GroupXml("g" + std::to_string(i), { i + 1 < 1000 ? "g" + std::to_string(i + 1) : "square" });
    struct Case {
        const char* name;
        std::string groups;
    } cases[] = {
        { "self", GroupXml("a", { "a", "square" }) },
        { "pair", GroupXml("a", { "b" }) + GroupXml("b", { "a", "square" }) },
        { "chain", chain },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::support::TempDir dir;
        std::filesystem::path document = dir / "groups.xml";
        std::ofstream(document) << SquareDocumentWith(c.groups);
        std::filesystem::path file = dir / "document.png";
        const std::vector<std::string> folders { "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
            "XDG_DOCUMENTS_DIR=" + (dir / "documents").string() };
        ASSERT_EQ(RunPlayer({ "--headless", "--frames", "3", "--size", "64x48", "--output", file.string(), document.string() }, {}, "/dev/null", folders), 0);
        Picture picture = ReadPNG(file);
        ASSERT_EQ(picture.width, 64);
        const std::size_t centre = (std::size_t(24) * 64 + 32) * 4;
        EXPECT_GT(picture.rgba[centre], 200) << "the square fills the middle";
        EXPECT_LT(picture.rgba[centre + 1], 60);
    }
}

// The red square of red-square.xml inside a page "p", with `topics` after it in the document.
std::string SquareInTopicsDocument(const std::string& topics)
{
    std::ifstream in(std::string(KEVRA_TEST_DATA_DIR) + "/red-square.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.replace(text.find("</array></zObjects>"), 0, topics);
    return text;
}

std::string PageXml(const std::string& id, const std::vector<std::string>& children)
{
    std::string refs;
    for (const std::string& child : children)
        refs += "<xRef value=\"" + child + "\"/>";
    return "<xConstructor type=\"zObject\" name=\"zTopicContainer\"><xField name=\"id\"><xString value=\"" + id
        + "\"/></xField><xField name=\"topic\"><xConstructor type=\"topic\" name=\"page\"><xField name=\"children\"><xArray>" + refs
        + "</xArray></xField></xConstructor></xField></xConstructor>\n";
}

// A chapter (`kind` "stackChapter" or "planetChapter") whose topic children are `children`.
std::string ChapterXml(const std::string& kind, const std::string& id, const std::vector<std::string>& children)
{
    std::string entries;
    for (const std::string& child : children)
        entries += "<xRecord type=\"topicChild\"><xField name=\"behaviour\"><xConstructor type=\"topicChildBehaviour\" name=\"content\"/></xField>"
                   "<xField name=\"child\"><xRef value=\""
            + child + "\"/></xField></xRecord>";
    std::string structure = kind == "planetChapter" ? "<smartStructure><chainSmartStructure><id><string value=\"" + id + "-chain\"/></id></chainSmartStructure></smartStructure>" : "";
    return "<zTopicContainer><id><string value=\"" + id + "\"/></id><topic><" + kind + "><position><wrapChildrenNoBaseline/></position>" + structure
        + "<xFields><xField name=\"topicChildren\"><xArray>" + entries + "</xArray></xField></xFields></" + kind + "></topic></zTopicContainer>\n";
}

// Topics that list themselves or each other open, each link closing a cycle left out and said
// once, and show the square; a child shared by two topics is no cycle and stays in both.
TEST(PlayerProgram, ShowsDocumentsWithCircularTopics)
{
    struct Case {
        const char* name;
        std::string topics;
        std::vector<std::string> dropped;
    } cases[] = {
        { "chapter listing itself", ChapterXml("stackChapter", "a", { "a", "p" }) + PageXml("p", { "square" }), { "\"a\" of \"a\"" } },
        { "page listing itself", PageXml("p", { "square", "p" }), { "\"p\" of \"p\"" } },
        { "two topics", ChapterXml("planetChapter", "a", { "b" }) + ChapterXml("stackChapter", "b", { "a", "p" }) + PageXml("p", { "square" }),
            { "\"a\" of \"b\"" } },
        { "three topics",
            ChapterXml("planetChapter", "a", { "b" }) + ChapterXml("planetChapter", "b", { "c" }) + ChapterXml("stackChapter", "c", { "p", "a" })
                + PageXml("p", { "square" }),
            { "\"a\" of \"c\"" } },
        { "a page back to its chapter", ChapterXml("planetChapter", "a", { "p" }) + PageXml("p", { "square", "a" }), { "\"a\" of \"p\"" } },
        { "diamond",
            ChapterXml("planetChapter", "a", { "b", "c" }) + ChapterXml("planetChapter", "b", { "p" }) + ChapterXml("stackChapter", "c", { "p" })
                + PageXml("p", { "square" }),
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::support::TempDir dir;
        std::filesystem::path document = dir / "topics.xml";
        std::ofstream(document) << SquareInTopicsDocument(c.topics);
        std::filesystem::path file = dir / "document.png";
        std::filesystem::path log = dir / "player.log";
        const std::vector<std::string> folders { "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
            "XDG_DOCUMENTS_DIR=" + (dir / "documents").string() };
        pid_t player = StartPlayer({ "--headless", "--frames", "3", "--size", "64x48", "--output", file.string(), document.string() }, {}, log.string(), folders);
        ASSERT_GT(player, 0);
        // A hang is the fault looked for: a run that has not ended long after three frames fails.
        int status = 0;
        const bool ended = testing::e2e::waitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, std::chrono::seconds(30));
        if (!ended) {
            kill(player, SIGKILL);
            waitpid(player, &status, 0);
        }
        const std::string said = testing::support::fileContents(log);
        ASSERT_TRUE(ended) << said;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        Picture picture = ReadPNG(file);
        ASSERT_EQ(picture.width, 64);
        const std::size_t centre = (std::size_t(24) * 64 + 32) * 4;
        EXPECT_GT(picture.rgba[centre], 200) << "the square fills the middle\n" << said;
        EXPECT_LT(picture.rgba[centre + 1], 60);
        std::size_t leftOut = 0;
        for (std::size_t at = said.find("Left out child"); at != std::string::npos; at = said.find("Left out child", at + 1))
            ++leftOut;
        EXPECT_EQ(leftOut, c.dropped.size()) << said;
        for (const std::string& link : c.dropped)
            EXPECT_NE(said.find("Left out child " + link + ": it would contain itself"), std::string::npos) << said;
    }
}

// A copy of tour.xml in `dir` with its media where the document's folder keeps them: a red SWF
// graphic, a blue PDF page (converted to a movie), a video whose colour changes every frame, a
// background sound, a voice-over, a green image and the text's font. False when a file could
// not be made.
bool WriteTourFolder(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy_file(fs::path(KEVRA_TEST_DATA_DIR) / "tour.xml", dir / "tour.xml", fs::copy_options::overwrite_existing, error);
    if (error)
        return false;
    const kevra::Path folder(kevra::NONE, dir.string());
    const kevra::viewer::AssetPathGenerator paths(folder, folder);
    auto place = [](const kevra::Path& path) {
        const fs::path file = path.GetString();
        fs::create_directories(file.parent_path());
        return file;
    };
    auto write = [&](const kevra::Path& path, const xvg::testing::Bytes& bytes) {
        std::ofstream out(place(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return static_cast<bool>(out);
    };
    using kevra::viewer::MediaAssetComponent;
    using namespace ::xvg::testing;
    // 4000 twips: the 200 points of each box.
    SwfOptions stage;
    stage.width = stage.height = 4000;
    if (!write(paths.GetSwfPath(MediaAssetComponent("shape.swf", "shape", "", "https://media.example/shape.swf")),
            BuildSwf({ SquareShapeTag(1, 4000, 0xFF0000), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() }, stage))
        || !write(paths.GetPdfPath(MediaAssetComponent("report.pdf", "report", "", "https://media.example/report.pdf"), 1),
            BuildSwf({ SquareShapeTag(1, 4000, 0x0000FF), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() }, stage)))
        return false;
    // Ten seconds at ten frames a second, each frame another colour.
    testing::media::VideoShape shape;
    shape.width = 64;
    shape.height = 36;
    if (!testing::media::writeTestVideo(place(paths.GetLocalVideoPath(MediaAssetComponent("", "clip", "", "https://media.example/clip.mp4"))), 100,
            10, [](int i) { return testing::media::Colour { uint8_t(i * 37 % 256), uint8_t(255 - i * 23 % 256), uint8_t(i * 61 % 256) }; }, shape))
        return false;
    // The video's still, as the service would have made it: a dark grey picture, which the
    // image loader knows by its content whatever its name says.
    std::vector<uint8_t> grey(std::size_t(64) * 36 * 4, 60);
    for (std::size_t i = 3; i < grey.size(); i += 4)
        grey[i] = 255;
    if (!kevra::WritePNG(place(paths.GetVideoThumbnailPath(MediaAssetComponent("", "clip", "", "https://media.example/clip.mp4"), kevra::viewer::VideoType::Local))
                .string(),
            64, 36, grey))
        return false;
    if (!testing::media::writeTestSound(place(paths.GetSoundPath(MediaAssetComponent("", "music", "", "https://media.example/music.wav"), "audio/wav")), 4)
        || !testing::media::writeTestSound(place(paths.GetSoundPath(MediaAssetComponent("", "voice", "", "https://media.example/voice.wav"), "audio/wav")), 2, 660))
        return false;
    std::vector<uint8_t> green(std::size_t(200) * 150 * 4);
    for (std::size_t i = 0; i < green.size(); i += 4) {
        green[i + 1] = 200;
        green[i + 3] = 255;
    }
    if (!kevra::WritePNG(place(paths.GetImagePath(MediaAssetComponent("", "photo", "", "https://media.example/photo.png"))).string(), 200, 150, green))
        return false;
    // The text's font, from the system's fonts, where a downloaded one is kept; without it the
    // text is drawn in the built-in font.
    fs::copy_file("/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf", place(paths.GetFontPath("Arimo-Regular.keg")), fs::copy_options::overwrite_existing, error);
    return true;
}

// The XDG folders of a run of the program, inside the test's folder, and SDL's silent sound device.
std::vector<std::string> PlayerFolders(const testing::support::TempDir& dir)
{
    return { "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
        "XDG_DOCUMENTS_DIR=" + (dir / "documents").string(), "SDL_AUDIODRIVER=dummy" };
}

// The log's error lines.
std::vector<std::string> ErrorLines(const std::filesystem::path& log)
{
    std::ifstream in(log);
    std::vector<std::string> errors;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ERROR", 0) == 0)
            errors.push_back(line);
    return errors;
}

// The tour opens on its first step, the red graphic filling the frame's height between the
// background's white; the viewer's own pictures (the loading spinner, the video's play button)
// come from the program's resources, so nothing fails on the way.
// A zip archive of the given entries (name, bytes), stored as a portable export writes them.
bool WriteZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

TEST(PlayerProgram, OpensAPortablePackageByItsContentFolderItsUnpackedFolderOrItsZip)
{
    testing::support::TempDir dir;
    std::ifstream in(std::string(KEVRA_TEST_DATA_DIR) + "/red-square.xml", std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // As a Mac package unpacks: the player beside the content folder, which holds the XML and
    // "kevra.json"; a stray "kevra.xml" without a descriptor elsewhere is not the content.
    const std::string content = "Portable Kevra/Kevra.kevraportable/";
    const std::vector<std::pair<std::string, std::string>> entries { { "Kevra Player.app/Contents/Info.plist", "<plist/>" },
        { "Kevra Player.app/Contents/kevra.xml", "<kevra>" }, { content + "kevra.json", "{}" }, { content + "kevra.xml", xml } };
    const auto unpacked = dir / "unpacked";
    for (const auto& [name, bytes] : entries) {
        std::filesystem::create_directories((unpacked / name).parent_path());
        std::ofstream(unpacked / name, std::ios::binary) << bytes;
    }
    ASSERT_TRUE(WriteZip(dir / "Show.zip", entries));
    ASSERT_TRUE(WriteZip(dir / "Empty.zip", { { "notes.txt", "nothing here" } }));
    std::filesystem::create_directories(dir / "empty");
    std::filesystem::create_directories(dir / "tmp");
    auto environment = PlayerFolders(dir);
    environment.push_back("TMPDIR=" + (dir / "tmp").string());

    const struct {
        const char* what;
        std::filesystem::path given;
        int status;
    } cases[] = {
        { "the content folder", unpacked / content, 0 },
        { "the folder the package unpacks into", unpacked, 0 },
        { "the zip archive as exported", dir / "Show.zip", 0 },
        { "a folder without a kevra", dir / "empty", 1 },
        { "a zip archive without a kevra", dir / "Empty.zip", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "shot.png";
        std::filesystem::remove(file);
        const auto log = dir / "player.log";
        ASSERT_EQ(RunPlayer({ "--headless", "--frames", "3", "--size", "64x48", "--output", file.string(), c.given.string() }, {}, log.string(),
                      environment),
            c.status)
            << testing::support::fileContents(log);
        if (c.status != 0)
            continue;
        Picture picture = ReadPNG(file);
        ASSERT_EQ(picture.width, 64);
        const std::size_t centre = (std::size_t(24) * 64 + 32) * 4;
        EXPECT_GT(picture.rgba[centre], 200) << "the square fills the middle";
        EXPECT_LT(picture.rgba[centre + 1], 60);
    }
    // The zips' unpacked copies go when the player ends.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

TEST(PlayerProgram, ShowsEveryKindOfObjectWithoutErrorsHeadless)
{
    testing::support::TempDir dir;
    ASSERT_TRUE(WriteTourFolder(dir.path()));
    const std::filesystem::path file = dir / "tour.png", log = dir / "player.log";
    ASSERT_EQ(RunPlayer({ "--headless", "--frames", "100", "--size", "64x36", "--output", file.string(), (dir / "tour.xml").string() }, {},
                  log.string(), PlayerFolders(dir)),
        0);
    Picture picture = ReadPNG(file);
    ASSERT_EQ(picture.width, 64);
    auto pixel = [&](int x, int y) { return &picture.rgba[(std::size_t(y) * 64 + std::size_t(x)) * 4]; };
    EXPECT_GT(pixel(32, 18)[0], 200) << "the red graphic in the middle";
    EXPECT_LT(pixel(32, 18)[1], 60);
    EXPECT_GT(pixel(4, 18)[1], 200) << "the background at its side";
    EXPECT_EQ(ErrorLines(log), std::vector<std::string> {});
}

// Where the process reads `file` now: the offset of its open descriptor of it, or -1 when it
// has none open.
long long ReadOffset(pid_t pid, const std::filesystem::path& file)
{
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        if (std::filesystem::read_symlink(entry.path(), error) != file)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
        std::string name;
        long long offset = -1;
        if (info >> name >> offset && name == "pos:")
            return offset;
    }
    return -1;
}

// A user's walk through the tour in the program's window: the path's steps by the arrow key,
// the voice-over of the page's step, the video's moving pictures while the background sound
// waits, the text, the wheel zooming out over the whole canvas and a double click flying to
// the image; Escape ends the program as it should.
TEST(PlayerProgram, WalksThroughEveryKindOfObjectInAWindow)
{
    namespace e2e = testing::e2e;
    testing::support::VirtualDisplay display("800x600x24");
    if (display.Name().empty())
        GTEST_SKIP() << "Xvfb is not available";
    testing::support::TempDir dir;
    ASSERT_TRUE(WriteTourFolder(dir.path()));
    const kevra::Path folder(kevra::NONE, dir.path().string());
    const kevra::viewer::AssetPathGenerator paths(folder, folder);
    const std::filesystem::path music
        = paths.GetSoundPath(kevra::viewer::MediaAssetComponent("", "music", "", "https://media.example/music.wav"), "audio/wav").GetString();
    const std::filesystem::path voice
        = paths.GetSoundPath(kevra::viewer::MediaAssetComponent("", "voice", "", "https://media.example/voice.wav"), "audio/wav").GetString();
    const std::filesystem::path log = dir / "player.log";
    const pid_t player = StartPlayer({ "--size", "640x360", (dir / "tour.xml").string() }, display.Name(), log.string(), PlayerFolders(dir));
    ASSERT_GT(player, 0);
    struct Ended {
        pid_t pid;
        ~Ended()
        {
            // A failed step leaves the program running: it goes with the test.
            if (pid > 0 && kill(pid, SIGKILL) == 0)
                waitpid(pid, nullptr, 0);
        }
    } ended { player };

    e2e::XSession session(display.Name());
    ASSERT_TRUE(session.connected());
    e2e::Rect window;
    ASSERT_TRUE(e2e::waitFor(
        [&] {
            for (const e2e::TopWindow& top : session.windows())
                if (top.title == "Kevra-Viewer")
                    window = top.frame;
            return !window.empty();
        },
        std::chrono::seconds(30)))
        << testing::support::fileContents(log);
    ASSERT_EQ(window.width, 640);
    ASSERT_EQ(window.height, 360);
    session.moveTo(window.midX(), window.midY());
    const e2e::Colour red { 255, 0, 0 }, blue { 0, 0, 255 }, green { 0, 200, 0 }, white { 255, 255, 255 };
    // The middle fifth of the window, and whether most of it has `colour`.
    const e2e::Rect middle { window.x + window.width * 2 / 5, window.y + window.height * 2 / 5, window.width / 5, window.height / 5 };
    auto middleIs = [&](e2e::Colour colour) { return session.shot(middle).countNear(middle, colour, 24) > middle.width * middle.height * 9 / 10; };
    // Whether the window's picture stops changing within a few seconds.
    auto settled = [&] {
        return e2e::waitFor(
            [&] {
                e2e::Picture before = session.shot(window);
                e2e::pauseFor(std::chrono::milliseconds(300));
                return session.shot(window).differingShare(before, window) < 0.01;
            },
            std::chrono::seconds(10));
    };
    auto step = [&](const char* key) {
        session.press(key);
        // A step's flight takes about a second.
        e2e::pauseFor(std::chrono::milliseconds(2500));
    };

    // The first step: the red graphic fills the window's height, the background at its sides.
    ASSERT_TRUE(e2e::waitFor([&] { return middleIs(red); }, std::chrono::seconds(30))) << testing::support::fileContents(log);
    e2e::Picture first = session.shot(window);
    const std::optional<e2e::Rect> graphic = first.boundsOf(window, red, 24);
    ASSERT_TRUE(graphic);
    EXPECT_NEAR(graphic->height, 360, 2);
    EXPECT_NEAR(graphic->width, 360, 2) << "the square stays square";
    EXPECT_EQ(first.dominant({ window.x, window.y, 100, window.height }), white);

    // The page's step speaks: its voice-over is read through while the background sound goes on.
    step("Right");
    EXPECT_TRUE(e2e::waitFor([&] { return middleIs(blue); }, std::chrono::seconds(10))) << "the PDF page";
    EXPECT_TRUE(e2e::waitFor([&] { return ReadOffset(player, voice) > 44; }, std::chrono::seconds(10))) << "the voice-over plays";
    const long long before = ReadOffset(player, music);
    EXPECT_TRUE(e2e::waitFor([&] { return ReadOffset(player, music) != before; }, std::chrono::seconds(10))) << "the background sound plays";

    // The video's step (Page Down steps as the arrow does): its pictures change from one
    // second to the next, and the background sound waits.
    step("Next");
    const e2e::Rect inside { window.x + 40, window.y + 40, window.width - 80, window.height - 80 };
    EXPECT_TRUE(e2e::waitFor(
        [&] {
            e2e::Picture playing = session.shot(window);
            e2e::pauseFor(std::chrono::seconds(1));
            return session.shot(window).differingShare(playing, inside) > 0.9;
        },
        std::chrono::seconds(10)))
        << "the video moves";
    const long long waiting = ReadOffset(player, music);
    e2e::pauseFor(std::chrono::seconds(1));
    EXPECT_EQ(ReadOffset(player, music), waiting);

    // The text's step: dark letters on the background.
    step("Right");
    EXPECT_TRUE(settled());
    e2e::Picture text = session.shot(window);
    EXPECT_EQ(text.dominant(window), white);
    EXPECT_GT(text.count(middle, [](e2e::Colour c) { return c.r < 80 && c.g < 80 && c.b < 80; }), 20) << "the text's letters";

    // Zoomed out, the canvas shows its objects where the document puts them: the page's centre
    // 300 points right of the graphic's, the image's 250 points below the page's.
    // Where the zoom ends depends on how many notches reach the viewer during its snap to the
    // overview, so the wheel turns on while the window still cuts a side or the bottom off.
    std::optional<e2e::Rect> shape, page, image;
    auto cut = [&](const std::optional<e2e::Rect>& r) {
        return !r || r->x <= window.x || r->right() >= window.right() || r->bottom() >= window.bottom();
    };
    for (int turn = 0; turn < 4 && (turn == 0 || cut(shape) || cut(page) || cut(image)); ++turn) {
        session.wheel(window.midX(), window.midY(), 20);
        EXPECT_TRUE(settled());
        e2e::Picture canvas = session.shot(window);
        shape = canvas.boundsOf(window, red, 24);
        page = canvas.boundsOf(window, blue, 24);
        image = canvas.boundsOf(window, green, 24);
    }
    ASSERT_TRUE(shape && page && image) << "all three in the window";
    EXPECT_FALSE(cut(shape) || cut(page) || cut(image)) << "all three whole in the window but for the top";
    const double scale = page->width / 200.0;
    EXPECT_NEAR(shape->width, page->width, 2);
    EXPECT_NEAR(image->height, 150 * scale, 3);
    EXPECT_NEAR(page->midX() - shape->midX(), 300 * scale, 3);
    EXPECT_NEAR(image->midX(), page->midX(), 3);
    // The window may cut the top row off: the page's bottom edge is 100 points below its
    // centre, the image's 75 points below its own.
    EXPECT_NEAR(image->bottom() - page->bottom(), (250 + 75 - 100) * scale, 3);

    // A double click on the image flies to it.
    session.doubleClick(image->midX(), image->midY());
    EXPECT_TRUE(e2e::waitFor([&] { return middleIs(green); }, std::chrono::seconds(5))) << "the image";

    session.press("Escape");
    EXPECT_EQ(WaitForPlayer(player), 0);
    ended.pid = 0;
    EXPECT_EQ(ErrorLines(log), std::vector<std::string> {});
}

// The display going away under a running window ends the program with an error and a line
// saying so, not with a crash in its exit handlers.
TEST(PlayerProgram, EndsWithAnErrorWhenItsDisplayGoesAway)
{
    testing::support::TempDir dir;
    ASSERT_TRUE(WriteTourFolder(dir.path()));
    const std::filesystem::path log = dir / "player.log";
    pid_t player = 0;
    {
        testing::support::VirtualDisplay display;
        if (display.Name().empty())
            GTEST_SKIP() << "Xvfb is not available";
        player = StartPlayer({ "--size", "64x36", (dir / "tour.xml").string() }, display.Name(), log.string(), PlayerFolders(dir));
        ASSERT_GT(player, 0);
        // The document is open and its frames are being drawn.
        ASSERT_TRUE(testing::e2e::waitFor([&] { return testing::support::fileContents(log).find("Loading status: loaded") != std::string::npos; },
            std::chrono::seconds(30)))
            << testing::support::fileContents(log);
    }
    EXPECT_EQ(WaitForPlayer(player), 1) << testing::support::fileContents(log);
    EXPECT_NE(testing::support::fileContents(log).find("kevra-player: the connection to the display was lost"), std::string::npos);
}

TEST(PlayerProgram, RefusesWhatItCannotUse)
{
    testing::support::TempDir dir;
    EXPECT_EQ(RunPlayer({ "--frames", "many" }), 2);
    EXPECT_EQ(RunPlayer({ "--size", "0x5" }), 2);
    EXPECT_EQ(RunPlayer({ "--unknown" }), 2);
    EXPECT_EQ(RunPlayer({ "--help" }), 0);
    EXPECT_EQ(RunPlayer({ "--output", (dir / "no/such/dir/x.png").string() }), 1);
}

} // namespace
