/*
 * Checks which assets the extractor lists for a document, in which order and with which log
 * messages. A test fills the builder first and then calls List, which builds the document,
 * initialises the scene from it and runs the extractor. List returns shortened records for
 * comparison and leaves the full ones in infos for tests that need more fields.
 */
#include "scene/scene_test_support.h"

#include <kevra/viewer/assets/asset_info_extractor.h>
#include <kevra/viewer/scene/scene.h>

#include <log_capture.h>

#include <gtest/gtest.h>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;

namespace {

// Holds the folder instead of the whole local path, so expectations do not depend on the generated
// file name. The comparison and the stream operator let a failed check print readable records.
struct Listed {
    std::string id;
    std::string folder;
    std::string url;
    AssetType type;
    bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l) { return out << "{" << l.id << ", " << l.folder << ", " << l.url << ", " << l.type << "}"; }

// Returns the same object, so the call can wrap builder.Add and the result can still be changed
// afterwards.
template <class T>
T& WithAsset(T& object, const char* id, const char* url)
{
    object.SetOnlineAssetId(id);
    object.SetOnlineAssetUrl(url);
    return object;
}

// An absent argument leaves the field unset, which differs from setting it to an empty string.
tinykdom2::Sound Sound(std::optional<const char*> id, std::optional<const char*> url)
{
    tinykdom2::Sound sound;
    if (id)
        sound.SetOnlineAssetId(*id);
    if (url)
        sound.SetOnlineAssetUrl(*url);
    sound.SetAudioType("audio/mpeg");
    return sound;
}

// Lists what a document built by `build` needs, from the folder "doc" and the shared "shared".
class AssetListing : public ::testing::Test {
protected:
    std::vector<Listed> List()
    {
        // Stored in the fixture, so document and scene are still there after the call. The scene
        // has to be initialised before the extractor receives it.
        document = builder.Build();
        scene.Init(*document, {});
        AssetInfoExtractor extractor(*document, scene, Path(NONE, "/doc"), Path(NONE, "/shared"), false, AssetUrlSettings());
        std::vector<Listed> listed;
        for (const AssetInfo& info : extractor.GetAssetInfosFromDocument())
            listed.push_back({ info.id, info.localPath.ExtractFilePath().GetString(), info.url, info.type });
        infos = extractor.GetAssetInfosFromDocument();
        return listed;
    }

    LogCapture log;
    ModelBuilder builder { tinykdom2::KevraType::kBrio };
    std::unique_ptr<Document> document;
    Scene scene;
    std::vector<AssetInfo> infos;
};

TEST_F(AssetListing, ADocumentWithoutMediaListsNothing)
{
    builder.AddBox<tinykdom2::ZSquare>("s", 0, 0, 1, 1);
    EXPECT_TRUE(List().empty());
}

TEST_F(AssetListing, DuplicatesGoAndTheListIsSortedByUrlThenPath)
{
    // Added out of order; "ab" belongs between "a" and "b", which shows that text decides and not
    // length.
    WithAsset(builder.Add<tinykdom2::ZImage>("i1"), "b", "b");
    WithAsset(builder.Add<tinykdom2::ZImage>("i2"), "ab", "ab");
    WithAsset(builder.Add<tinykdom2::ZImage>("i3"), "a", "a");
    WithAsset(builder.Add<tinykdom2::ZImage>("same"), "photo", "https://m.example/p.jpg");
    // Equal to the entry before in id and URL, so the two collapse into one. The next image shares
    // only the URL and stays. Seven images thus give five entries.
    WithAsset(builder.Add<tinykdom2::ZImage>("same-again"), "photo", "https://m.example/p.jpg");
    WithAsset(builder.Add<tinykdom2::ZImage>("other-id"), "copy", "https://m.example/p.jpg");
    // Has an id but no URL, so it is left out of the list.
    builder.Add<tinykdom2::ZImage>("no-url").SetOnlineAssetId("x");
    std::vector<Listed> listed = List();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0].url, "a");
    EXPECT_EQ(listed[1].url, "ab");
    EXPECT_EQ(listed[2].url, "b");
    // The URLs are equal here, so the path decides, and "copy" comes before "photo".
    EXPECT_EQ(listed[3], (Listed { "copy", "/doc/images", "https://m.example/p.jpg", ASSET_IMAGE }));
    EXPECT_EQ(listed[4], (Listed { "photo", "/doc/images", "https://m.example/p.jpg", ASSET_IMAGE }));
    EXPECT_EQ(log.LevelOf("Image was not found!"), static_cast<int>(LOG_ERROR));
}

TEST_F(AssetListing, PdfPagesAreListedAsSwfs)
{
    auto& pdf = WithAsset(builder.Add<tinykdom2::ZPdf>("pdf"), "doc-1", "https://m.example/doc.pdf");
    pdf.SetPageNumber(3);
    // Yields no entry, which is why a single one is expected below.
    WithAsset(builder.Add<tinykdom2::ZChartPdf>("short"), "doc-2", "a.p");
    List();
    ASSERT_EQ(infos.size(), 1u);
    // Id and URL both become the name of the converted page: page 3 of doc.pdf turns into
    // doc_pdf_page_3.swf. The original URL and the page number survive only in the source.
    EXPECT_EQ(infos[0].id, "https://m.example/doc_pdf_page_3.swf");
    EXPECT_EQ(infos[0].url, "https://m.example/doc_pdf_page_3.swf");
    EXPECT_EQ(infos[0].source, (AssetSource { "https://m.example/doc.pdf", 3 }));
    EXPECT_EQ(infos[0].type, ASSET_SWF);
}

TEST_F(AssetListing, VideosListTheirThumbnailsByKind)
{
    auto& vimeo = WithAsset(builder.Add<tinykdom2::ZVideo>("vimeo"), "v1", "https://vimeo.example/1");
    vimeo.SetVideoType("vimeo");
    auto& youtube = WithAsset(builder.Add<tinykdom2::ZVideo>("youtube"), "yt1", "https://youtube.example/watch");
    youtube.SetVideoType("youtube");
    std::vector<Listed> listed = List();
    std::vector<AssetType> types;
    for (const Listed& l : listed)
        types.push_back(l.type);
    // Two videos give three entries, because only one of the two kinds has a thumbnail to list;
    // the other is reported in the log instead.
    EXPECT_EQ(types, (std::vector<AssetType> { ASSET_YOUTUBE_THUMBNAIL, ASSET_VIDEO, ASSET_VIDEO })) << ::testing::PrintToString(listed);
    EXPECT_EQ(log.LevelOf("Vimeo Thumbnails are not supported!"), static_cast<int>(LOG_ERROR));
}

TEST_F(AssetListing, FontsSoundsLogoAndBackgrounds)
{
    tinykdom2::DocumentStyle style;
    std::vector<tinykdom2::FontFamily> families(1);
    // Both faces are called "title" and differ only in extension; a single title.keg is expected,
    // in the shared folder and not in the document's.
    std::vector<tinykdom2::FontFace> faces(2);
    faces[0].SetFontSrc("title.ttf");
    faces[1].SetFontSrc("title.otf");
    families[0].SetFontFaces(std::move(faces));
    style.SetFontFamilies(std::move(families));
    builder.Model().SetDocumentStyle(std::move(style));

    builder.Model().SetBackgroundSound(Sound("music", "https://m.example/music.mp3"));
    std::vector<std::unique_ptr<tinykdom2::PathStep>> path;
    // Neither of these path sounds appears in the expected list; the second has a URL but no id.
    for (auto [id, url] : { std::pair<std::optional<const char*>, std::optional<const char*>> { "voice", "" }, { std::nullopt, "https://m.example/v.mp3" } }) {
        path.push_back(std::make_unique<tinykdom2::FlyToOverview>());
        path.back()->SetSound(Sound(id, url));
    }
    builder.Model().SetPath(std::move(path));

    tinykdom2::Logo logo;
    WithAsset(logo, "logo", "https://m.example/logo.png");
    builder.Model().SetLogo(std::move(logo));

    tinykdom2::Background background;
    std::vector<std::unique_ptr<tinykdom2::BackgroundLayer>> layers;
    layers.push_back(std::make_unique<tinykdom2::BackgroundSwfGraphics>());
    WithAsset(*layers.back(), "sky", "https://m.example/sky.swf");
    background.SetLayers(std::move(layers));
    builder.Model().SetBackground(std::move(background));

    // The order follows the URLs, not the order in which the parts were added. Each type has its
    // own subfolder.
    EXPECT_EQ(List(),
        (std::vector<Listed> {
            { "title.keg", "/shared/fonts", "https://font-cdn.kevra.com/fonts/keg/title.keg", ASSET_FONT },
            { "logo", "/doc/images", "https://m.example/logo.png", ASSET_IMAGE },
            { "music", "/doc/sounds", "https://m.example/music.mp3", ASSET_SOUND },
            { "sky", "/doc/swfs", "https://m.example/sky.swf", ASSET_SWF },
        }));
}

} // namespace
