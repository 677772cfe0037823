/*
 * Drives views of SWF and PDF objects from model to canvas and checks their size, centre, texture
 * use, buttons and fallback picture. A test adds objects to the builder, calls Open to turn them
 * into a scene, makes views, then calls Load, which queues downloads. FinishDownloads writes the
 * movie to disk, fires the callbacks and runs the jobs, so a view stays unloaded until then. The
 * impostor tests instead put picture files on disk before asking for the fallback.
 */
#include "../asset_test_support.h"
#include "../mipmap_test_support.h"
#include "../scene/scene_test_support.h"
#include "content_fixture.h"
#include "log_capture.h"

#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/xvg/xvg_entity_impl.h>
#include <kevra/renderer/xvg/xvg_model.h>
#include <kevra/text/font_registry.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/model_maps.h>
#include <kevra/viewer/view/scene_view.h>
#include <kevra/viewer/view/swf_view.h>

#include <swf_writer.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace kevra::viewer;
using kevra::NONE;
using kevra::Path;
using kevra::Rectangle;
using kevra::viewer::testing::ModelBuilder;
using kevra::viewer::testing::RecordingDownloads;
using mipmaptest::RecordingHost;
namespace kr = kevra::render;
using namespace ::xvg::testing;

namespace {

// A twip is a twentieth of a pixel, so v times 20 must be nearly whole; the slack of 1e-3 twip
// absorbs float rounding. 10.05 gives 201 and passes, 10.025 gives 200.5 and fails.
bool OnTwips(float v) { return std::fabs(v * 20 - std::round(v * 20)) < 1e-3f; }

// SWF and PDF objects of one document, their movies downloaded through the asset manager
// and converted by the real XVG models over the recording renderer.
class SwfViewTest : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        host = std::make_shared<RecordingHost>();
        // The factory captures this fixture, so TearDown has to unregister it; left in place, it
        // would reach for a host through a dead pointer in the next test.
        kevra::Services().Register<kevra::HostInterface>([this] { return host; });
        canvas = kr::RendererInterface::Get()->CreateScene();
        assets.Init(&downloads, &fonts);
        assets.SetPathGenerator(std::make_unique<AssetPathGenerator>(Path(NONE, (dir / "doc").string()), Path(NONE, (dir / "shared").string())));
        // A 20.05 × 20.05 square whose centre falls between twips.
        movie = BuildSwf({ SquareShapeTag(1, 401), PlaceObject2Tag(1, 1, 200, 100), ShowFrameTag(), EndTag() });
    }
    void TearDown() override
    {
        // The order runs from user to used: the views were built on the canvas and the maps, so
        // they go first, and the base fixture closes last.
        views.clear();
        canvas.reset();
        maps.Clear();
        host->Reset();
        kevra::Services().Register<kevra::HostInterface>(nullptr);
        ContentFixture::TearDown();
    }
    tinykdom2::ZSwfGraphics& AddSwf(const char* id, const char* source, double scale = 1)
    {
        auto& swf = builder.AddBox<tinykdom2::ZSwfGraphics>(id, 0, 0, 30, 30);
        swf.SetImageScaleX(scale);
        swf.SetImageScaleY(scale);
        SetAsset(swf, id, source);
        return swf;
    }
    // The numbers tell the page apart from the movie: 300 × 200 scaled by 0.5 and 2 is 150 × 400,
    // starting at (-7, 4). Page 3 shows up again in the download's URL.
    tinykdom2::ZPdf& AddPdf(const char* id)
    {
        auto& pdf = builder.AddBox<tinykdom2::ZPdf>(id, 0, 0, 300, 200);
        pdf.SetImageScaleX(0.5);
        pdf.SetImageScaleY(2);
        pdf.SetPageNumber(3);
        pdf.SetPdfBoundsLeft(-7);
        pdf.SetPdfBoundsTop(4);
        SetAsset(pdf, id, "report.pdf");
        return pdf;
    }
    // The URL ends in .swf whatever the source name says, so two SWF objects that behave
    // differently do so because of the source file name.
    template <class T>
    static void SetAsset(T& object, const char* id, const char* source)
    {
        object.SetAssetSourceFilename(tinykdom2::String(source));
        object.SetOnlineAssetId(tinykdom2::String(std::string("9") + id));
        object.SetOnlineAssetUrl(tinykdom2::String(std::string("https://media.example/") + id + ".swf"));
    }
    void Open()
    {
        document = builder.Build();
        scene.Init(*document, {});
    }
    // T is the viewer's type, not the tinykdom2 one, and must match an object that exists under
    // the id, as neither the lookup nor the static_cast is checked. Holding the views by pointer
    // keeps earlier references valid when the vector grows.
    template <class T>
    SwfView& View(const char* id)
    {
        views.push_back(std::make_unique<SwfView>(canvas, static_cast<T&>(*scene.GetObjectByStringId(id)), maps));
        return *views.back();
    }
    // Answers every waiting download with the movie, then lets the conversion run.
    void FinishDownloads()
    {
        for (const kevra::DownloadItem& item : downloads.items) {
            std::filesystem::create_directories(std::filesystem::path(item.path.GetString()).parent_path());
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete on disk before the callback below can open it.
            std::ofstream(item.path.GetString(), std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
            kevra::DownloadItem done = item;
            done.callback(done);
        }
        downloads.items.clear();
        jobs.RunUntilIdle();
    }
    static kr::XVGEntityImpl& Impl(SwfView& view)
    {
        return *static_cast<kr::XVGEntityImpl*>(kr::EntityImpl::GetImplForEntity(view.GetXVGEntity()));
    }
    static kr::ImageEntityImpl& ImageImpl(SwfView& view)
    {
        return *static_cast<kr::ImageEntityImpl*>(kr::EntityImpl::GetImplForEntity(view.GetImpostorEntity()));
    }

    ::testing::support::TempDir dir;
    kr::XVGModels xvg { models, renderer.GetGlyphManager().GetShapeCache() };
    std::shared_ptr<RecordingHost> host;
    Bytes movie;
    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    std::shared_ptr<kr::Scene> canvas;
    RecordingDownloads downloads;
    kevra::FontRegistry fonts;
    AssetManager assets;
    ModelMaps maps { Path(NONE, (dir / "doc").string()), &models };
    std::vector<std::unique_ptr<SwfView>> views;
};

// Half of 20.05 is 10.025, or 200.5 twips, so with the frame's edge on a twip the exact centre
// cannot be kept: it has to move to 10.0 or 10.05 from that edge. The 0.05 tolerance lets either
// through, while OnTwips insists on a whole twip.
TEST_F(SwfViewTest, AConvertedMovieTakesItsFrameSizeWithTheCentreOnATwip)
{
    AddSwf("plain", "chart.swf");
    Open();
    SwfView& view = View<ZSwfGraphics>("plain");
    const Rectangle before = view.GetLocalBounds();
    EXPECT_EQ(before.width, 30) << "the model bounds until the movie is placed";
    view.Load(assets);
    ASSERT_EQ(downloads.items.size(), 1u);
    EXPECT_FALSE(view.IsLoaded());
    FinishDownloads();
    ASSERT_TRUE(view.IsLoaded());

    kr::XVGEntityImpl& entity = Impl(view);
    const kevra::TBounds2D<float> frame = entity.GetModelBounds();
    EXPECT_FLOAT_EQ(frame.GetSize().x, 20.05f);
    const glm::vec2 centre = entity.GetCenter();
    EXPECT_TRUE(OnTwips(centre.x) && OnTwips(centre.y)) << centre.x << ", " << centre.y;
    EXPECT_NEAR(centre.x, frame.Mins().x + 10.025f, 0.05f);
    EXPECT_FALSE(entity.IsForcingRTT());
    EXPECT_NE(view.GetLocalBounds().width, before.width) << "the content's own bounds once placed";
    EXPECT_TRUE(scene.GetObjectByStringId("plain")->IsBoundsChanged());

    auto reports = host->Events("report_swf_support");
    ASSERT_EQ(reports.size(), 1u);
    bool supported = false;
    // supported starts false, so a report that lacks the key or carries something other than a
    // bool fails the check too.
    for (const auto& [key, value] : reports[0].data) {
        if (key == "swf_supported" && value.GetIf<bool>())
            supported = *value.GetIf<bool>();
    }
    EXPECT_TRUE(supported);
    EXPECT_EQ(RecordingHost::Text(reports[0], "url"), "https://media.example/plain.swf");
}

// For an SWF object the source name decides, and the match is case sensitive: .pdf forces the
// texture, .PDF does not. PDF pages and PDF charts force it by their type, so the chart expects
// true in spite of its capital extension.
TEST_F(SwfViewTest, PdfPagesAndLowerCasePdfSourcesRenderThroughATexture)
{
    AddSwf("lower", "slides.pdf");
    AddSwf("upper", "slides.PDF");
    AddPdf("page");
    auto& chart = builder.AddBox<tinykdom2::ZChartPdf>("chart", 0, 0, 100, 100);
    SetAsset(chart, "chart", "chart.PDF");
    Open();
    struct Case {
        const char* id;
        SwfView* view;
        bool forced;
    };
    Case cases[] = {
        { "lower", &View<ZSwfGraphics>("lower"), true },
        { "upper", &View<ZSwfGraphics>("upper"), false },
        { "page", &View<ZPdf>("page"), true },
        { "chart", &View<ZChartPdf>("chart"), true },
    };
    // Loading in table order fixes the order of the downloads, so index 2 below is the page.
    for (const Case& c : cases)
        c.view->Load(assets);
    EXPECT_TRUE(downloads.items.size() == 4u && downloads.items[2].url == "https://media.example/page_pdf_page_3.swf")
        << "a page comes as its own converted movie";
    FinishDownloads();
    for (const Case& c : cases) {
        ASSERT_TRUE(c.view->IsLoaded()) << c.id;
        EXPECT_EQ(Impl(*c.view).IsForcingRTT(), c.forced) << c.id;
    }
    // A page keeps the document's size and origin, whatever the converted frame says.
    kr::XVGEntityImpl& page = Impl(*cases[2].view);
    EXPECT_EQ(page.GetCenter(), glm::vec2(-7 + 150 / 2, 4 + 400 / 2)) << "origin (-7, 4), size 300 × 0.5 by 200 × 2";
}

// The clip starts at (2, 3) and is 8 × 6, so its centre is 2 + 4 = 6 and 3 + 3 = 6. Whole numbers
// lie on twips already, which allows an exact comparison.
TEST_F(SwfViewTest, AMaskGivesTheContentSizeAndClip)
{
    AddSwf("masked", "m.swf").SetMask(tinykdom2::Rectangle(2, 3, 8, 6));
    Open();
    SwfView& view = View<ZSwfGraphics>("masked");
    view.Load(assets);
    FinishDownloads();
    ASSERT_TRUE(view.IsLoaded());
    kr::XVGEntityImpl& entity = Impl(view);
    EXPECT_EQ(entity.GetCenter(), glm::vec2(6, 6)) << "the clip rectangle's centre";
    ASSERT_NE(entity.GetClipMaskEntity(), nullptr);
}

// The entity is still there after the failure; what stays null is its model. The jobs are run even
// so, to show that a failure leaves no late conversion behind, and no support report goes out.
TEST_F(SwfViewTest, AFailedDownloadLeavesTheEntityEmptyAndUnplaced)
{
    AddSwf("gone", "g.swf");
    Open();
    SwfView& view = View<ZSwfGraphics>("gone");
    view.Load(assets);
    downloads.Finish(0, false);
    jobs.RunUntilIdle();
    EXPECT_FALSE(view.IsLoaded());
    EXPECT_EQ(Impl(view).GetModel(), nullptr);
    EXPECT_TRUE(host->Events("report_swf_support").empty());
}

// Hit boxes are centred on the entity and follow its scale. The first is 10 × 10 doubled at (100,
// 0), so it spans 90 to 110 by -10 to 10: (110, 10) hits, (111, 0) misses. The second is 4 × 4
// round the origin, so (-2, 2) is its corner.
TEST_F(SwfViewTest, ButtonsAnswerTheirLinkThroughTheirTransforms)
{
    AddSwf("buttons", "b.swf");
    Open();
    SwfView& view = View<ZSwfGraphics>("buttons");
    auto* first = canvas->CreateImageEntity();
    first->SetSize(10, 10);
    first->SetTransform(glm::dvec2(100, 0), glm::dvec2(2, 2), 0);
    auto* second = canvas->CreateImageEntity();
    second->SetSize(4, 4);
    // A null entity in a button's list has to be passed over without ending the search, or the one
    // after it would not answer at (-2, 2).
    const std::vector<kr::XVGButton> buttons = { { "https://127.0.0.1/a", { first } }, { "next.html", { nullptr, second } } };
    struct Case {
        glm::dvec2 point;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        { { 100, 0 }, "https://127.0.0.1/a" },
        { { 110, 10 }, "https://127.0.0.1/a" }, // the scaled corner, edges included
        { { 111, 0 }, std::nullopt },
        { { -2, 2 }, "next.html" },
        { { 50, 50 }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.GetButtonAt(buttons, c.point), c.url) << c.point.x << ", " << c.point.y;
    EXPECT_EQ(view.GetLinkAtPoint({ 0, 0 }), "") << "an unconverted movie has no buttons";
}

// The background layer gets its view inside the background view, so the scene view's own list
// holds three: the SWF, the PDF and the chart. A dynamic_cast gives null for an unrelated view
// class, which is how a wrong kind would show.
TEST_F(SwfViewTest, TheSceneViewGivesEveryMovieKindASwfView)
{
    tinykdom2::Background background;
    std::vector<std::unique_ptr<tinykdom2::BackgroundLayer>> layers;
    auto layer = std::make_unique<tinykdom2::BackgroundSwfGraphics>();
    layer->SetOnlineAssetId(tinykdom2::String("77"));
    layer->SetWidth(400);
    layer->SetHeight(300);
    layer->SetDepth(5);
    layers.push_back(std::move(layer));
    background.SetLayers(std::move(layers));
    builder.Model().SetBackground(std::move(background));
    AddSwf("swf", "a.swf");
    AddPdf("pdf");
    SetAsset(builder.AddBox<tinykdom2::ZChartPdf>("chart", 0, 0, 10, 10), "chart", "c.pdf");
    Open();
    scene.EntityBoundsChanged();
    SceneView sceneView;
    sceneView.Init(&scene, &maps);
    ASSERT_EQ(sceneView.GetViews().size(), 3u);
    for (const auto& view : sceneView.GetViews())
        EXPECT_NE(dynamic_cast<const SwfView*>(view.get()), nullptr);
    ASSERT_EQ(sceneView.GetBackgroundView()->GetViews().size(), 1u);
    const auto* layerView = dynamic_cast<const SwfView*>(sceneView.GetBackgroundView()->GetViews()[0].get());
    ASSERT_NE(layerView, nullptr);
    EXPECT_EQ(layerView->GetRenderEntity()->GetType(), kr::Entity::kXVG);
    sceneView.Clear();
}

// Impostor pictures lie next to the movie's local path with their placement beside them.
class SwfImpostorTest : public SwfViewTest {
protected:
    // The picture holds just the text png, since the tests look at paths and placement and not at
    // pixels. A null placement writes no JSON at all, whereas a broken string still makes a file.
    void WriteImpostor(SwfView& view, const char* placement)
    {
        Path picture = view.GetImpostorPath(assets);
        std::filesystem::create_directories(std::filesystem::path(picture.GetString()).parent_path());
        std::ofstream(picture.GetString()) << "png";
        if (placement) {
            Path json = picture;
            json.StripFileExtension().SetFileExtension("converted.png.json");
            std::ofstream(json.GetString()) << placement;
        }
    }
};

// Without x and y the placement is taken as 40 × 20 from (0, 0). The mask at (10, 5), sized 20 ×
// 10, then becomes the picture's clip in fractions: 10 / 40 and 5 / 20 are both 0.25, and 20 / 40
// is 0.5.
TEST_F(SwfImpostorTest, APlacementWithOnlyASizeStartsAtTheOrigin)
{
    AddSwf("imp", "i.swf").SetMask(tinykdom2::Rectangle(10, 5, 20, 10));
    Open();
    SwfView& view = View<ZSwfGraphics>("imp");
    EXPECT_TRUE(view.GetImpostorPath(assets).GetString().ends_with(".converted.png")) << view.GetImpostorPath(assets).GetString();
    // The trailing // comment belongs to the input: the reader has to accept it after the closing
    // brace.
    WriteImpostor(view, R"({ "width": 40, "height": 20 } // made offline)");
    view.FallbackToImpostor(assets);
    ASSERT_TRUE(view.IsUsingImpostor());
    EXPECT_EQ(view.GetXVGEntity(), nullptr);
    kr::ImageEntityImpl& image = ImageImpl(view);
    EXPECT_EQ(image.GetSize(), glm::vec2(20, 10)) << "the mask's size";
    EXPECT_FLOAT_EQ(image.GetClipRect().Mins().x, 0.25f);
    EXPECT_FLOAT_EQ(image.GetClipRect().Mins().y, 0.25f);
    EXPECT_FLOAT_EQ(image.GetClipRect().GetSize().x, 0.5f);
    EXPECT_TRUE(view.IsLoaded());
    EXPECT_EQ(view.GetLinkAtPoint({ 10, 5 }), "") << "an impostor has no buttons";

    ASSERT_EQ(downloads.items.size(), 1u) << "the movie is still fetched";
    // The arrival of the movie must not take the picture away again, so the file and the entity
    // count are checked after it.
    downloads.Finish(0, true);
    EXPECT_EQ(image.GetImageFile(), view.GetImpostorPath(assets));
    std::size_t entities = 0;
    for (kr::Entity& child : canvas->GetRootEntity()->GetChildren()) {
        (void)child;
        ++entities;
    }
    EXPECT_EQ(entities, 1u) << "the XVG entity made way for the picture";
}

// Without a usable picture and placement the view shows the placeholder, counts as unloaded and
// queues no download, unlike the complete impostor above. A cut-off JSON file ends in the same
// message as a missing one.
TEST_F(SwfImpostorTest, AMissingPictureOrPlacementShowsThePlaceholder)
{
    struct Case {
        const char* id;
        bool picture;
        const char* placement;
        const char* message;
    };
    const Case cases[] = {
        { "nopic", false, nullptr, "Could not load swf impostor " },
        { "nojson", true, nullptr, "Could not load json " },
        { "badjson", true, "{ \"width\": ", "Could not load json " },
    };
    for (const Case& c : cases)
        AddSwf(c.id, "x.swf");
    Open();
    for (const Case& c : cases) {
        // A fresh capture per case keeps an earlier error from satisfying a later check; nojson
        // and badjson expect the same text.
        LogCapture log;
        SwfView& view = View<ZSwfGraphics>(c.id);
        if (c.picture)
            WriteImpostor(view, c.placement);
        view.FallbackToImpostor(assets);
        EXPECT_EQ(log.LevelOf(c.message), kevra::LOG_ERROR) << c.id;
        EXPECT_EQ(ImageImpl(view).GetImageFile().GetString(), "placeholder.png") << c.id;
        EXPECT_FALSE(view.IsLoaded()) << c.id;
        EXPECT_TRUE(downloads.items.empty()) << c.id;
    }
}

} // namespace
