/*
 * Sends synthetic mouse events to the canvas interaction over one text with a link and checks the
 * cursor and the URLs that get opened. The fixture wires real scene, camera, navigation and text
 * view together, with a fixed window to read the cursor from and a recording handler at the end of
 * the link's route through the host. Each event first centres the camera on a world point, so
 * tests speak in world coordinates while the interaction sees window ones. The host and the URL
 * handler are registered globally and have to be taken back in TearDown.
 */
#include "../../scene/scene_test_support.h"
#include "../fixed_window.h"
#include "content_fixture.h"

#include <kevra/engine/event.h>
#include <kevra/engine/host_hooks.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/render_window.h>
#include <kevra/engine/services.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/text/character_style_container.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/core/canvas_interaction.h>
#include <kevra/viewer/playback/core/navigation_system.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/text_view.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;

namespace {

// Stands where the application asks the user before a link opens.
class RecordingURLHandler final : public QVURLHandler {
public:
    void openURL(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

// A text with a link, laid out by the real text view, under the zooming edition's interaction.
class CoreCanvasInteractionTest : public ContentFixture {
protected:
    // Objects are made in dependency order: the view needs the canvas and the styled text,
    // navigation needs the camera and path, and the interaction holds on to navigation.
    void SetUp() override
    {
        ContentFixture::SetUp();
        builder.Add<tinykdom2::ZText>("t");
        document = builder.Build();
        scene.Init(*document, {});
        canvas = render::RendererInterface::Get()->CreateScene();
        auto& text = static_cast<ZText&>(*scene.GetObjectByStringId("t"));
        text.text = kevra::Text("See https://kevra.example/page", kevra::Text::DEFAULT_WIDTH, CharacterStyleContainer::DEFAULT_FALLBACK);
        // Turns the address inside the plain string into a link; it has to happen before the view
        // lays the text out, or the view would have no link to report.
        text.text.ApplyURLStyle();
        text.displayBackground = false;
        view = std::make_unique<viewer::TextView>(canvas, text);
        scene.EntityBoundsChanged();
        navigation = std::make_unique<core::NavigationSystem>(camera, path, sounds, tracker, core::NavigationSystem::Config {});
        navigation->Init(scene);
        interaction = std::make_unique<core::CanvasInteraction>(scene, camera, *navigation, tracker, window,
            CanvasInteractionBase::Config {});
        camera.SetViewport({ 0, 0, 200, 100 });

        host = std::make_shared<LinuxHost>();
        // The factory captures this fixture, so it must be replaced before the fixture is
        // destroyed.
        Services().Register<HostInterface>([this] { return host; });
        QVCoreEngineURLHandler::setURLHandler(handler);
    }
    // Undoes SetUp backwards. The global registrations go first, so that nothing reaches this
    // fixture through them later; then the interaction goes before the navigation it refers to,
    // the view before its canvas, and the base fixture last.
    void TearDown() override
    {
        QVCoreEngineURLHandler::setURLHandler({});
        Services().Register<HostInterface>(nullptr);
        interaction.reset();
        navigation.reset();
        view.reset();
        canvas.reset();
        ContentFixture::TearDown();
    }
    // Puts the world point under the window's centre and sends the event there.
    void SendAt(const glm::dvec2& world, int64_t type)
    {
        // The camera size equals the 200 by 100 viewport, so one world unit is one pixel and the
        // window point 100, 50 shows exactly the given world point.
        camera.SetCamera(Camera(world, 0, { 200, 100 }));
        kevra::platform::Event event;
        event.type = type;
        event.x = 100;
        event.y = 50;
        // A click is sent as a lone button release with a click count of one; no press comes
        // before it. Motion events leave button and clicks at their defaults.
        if (type == kevra::platform::kMouseButtonUp) {
            event.button = kevra::platform::kMouseButtonPrimary;
            event.clicks = 1;
        }
        interaction->HandleEvent(event);
        // Runs one short frame after the event, so that work left to the update is also done
        // before the test checks the result.
        interaction->Update(1);
    }
    void ClickAt(const glm::dvec2& world) { SendAt(world, kevra::platform::kMouseButtonUp); }
    void PointAt(const glm::dvec2& world) { SendAt(world, kevra::platform::kMouseMotion); }
    // Link rectangles start at a corner, unlike the boxes of ModelBuilder, hence the half sizes.
    // The result is in the view's coordinates and is used as a world point, which relies on the
    // text not being moved or scaled.
    glm::dvec2 LinkCentre() const
    {
        const Rectangle& r = view->GetLinks().at(0).rectangle;
        return { r.x + r.width / 2, r.y + r.height / 2 };
    }
    // One unit inside the corner of the bounds: on the text object, but on the words before the
    // link.
    glm::dvec2 TextStart() const
    {
        Rectangle bounds = view->GetLocalBounds();
        return { bounds.x + 1, bounds.y + 1 };
    }

    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    std::shared_ptr<render::Scene> canvas;
    std::unique_ptr<viewer::TextView> view;
    CanvasCamera camera;
    ZPath path;
    SoundManager sounds;
    UserActivityTracker tracker;
    kevra::viewer::testing::FixedWindow window;
    std::unique_ptr<core::NavigationSystem> navigation;
    std::unique_ptr<core::CanvasInteraction> interaction;
    std::shared_ptr<LinuxHost> host;
    // The fixture keeps its own reference, so the recorded URLs can still be read after the global
    // handler has been cleared.
    std::shared_ptr<RecordingURLHandler> handler = std::make_shared<RecordingURLHandler>();
};

TEST_F(CoreCanvasInteractionTest, ALinkOpensThroughTheHostAndShowsThePointingCursor)
{
    // Stops the test here if no link was laid out, since LinkCentre reads the first entry of the
    // link list.
    ASSERT_TRUE(view->HasLink());
    ZObject* text = scene.GetObjectByStringId("t");
    EXPECT_EQ(interaction->GetFocusTargetForPoint(LinkCentre()), text);
    EXPECT_TRUE(interaction->HasActionOnPoint(LinkCentre()));
    EXPECT_FALSE(interaction->HasActionOnPoint(TextStart()));

    // The link comes first so that the second check shows the cursor changing back, not just its
    // initial value.
    PointAt(LinkCentre());
    EXPECT_EQ(window.GetCursorType(), kevra::platform::kCursorPointingHand);
    PointAt(TextStart());
    EXPECT_EQ(window.GetCursorType(), kevra::platform::kCursorArrow);

    ClickAt(TextStart());
    EXPECT_TRUE(handler->opened.empty()) << "off the link the click opens nothing";
    ClickAt(LinkCentre());
    EXPECT_EQ(handler->opened, std::vector<std::string> { "https://kevra.example/page" });

    // Clears only the handler and leaves the host registered. The count staying at 1 shows that
    // the second click on the link added nothing.
    QVCoreEngineURLHandler::setURLHandler({});
    ClickAt(LinkCentre());
    EXPECT_EQ(handler->opened.size(), 1u) << "without a handler links stay closed";
}

} // namespace
