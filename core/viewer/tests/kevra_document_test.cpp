/*
 * Opens small XML documents and checks what KevraDocument answers about them: aspect ratio,
 * sounds, videos, path positions, assets and scene bounds. Most tests build the text with Kevra()
 * and pass it to the constructor with a document folder, while the FromFile test writes real files
 * into a temporary folder. Opening can go wrong in different ways, and the tests keep these apart
 * through the flags, the log and, for a missing file, a null result. A document that did not open
 * must still answer its queries with empty values.
 */
#include <kevra/foundation/file_system.h>
#include <kevra/viewer/kevra_document.h>
#include <kevra/viewer/scene/scene.h>

#include <log_capture.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace kevra;
using namespace kevra::viewer;

namespace {

std::string Kevra(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra>" + body + "</kevra>"; }

// A PDF reference to page 2 and an image, in this order; the asset tests rely on the PDF being
// entry 0 and the image entry 1.
const char* kMedia = R"(
  <zObjects><array>
    <zPdf>
      <id><string value="pdf"/></id>
      <onlineAssetId><string value="doc-1"/></onlineAssetId>
      <onlineAssetUrl><string value="http://m.example/doc.pdf"/></onlineAssetUrl>
      <pageNumber><int value="2"/></pageNumber>
    </zPdf>
    <zImage>
      <id><string value="img"/></id>
      <onlineAssetId><string value="photo"/></onlineAssetId>
      <onlineAssetUrl><string value="http://m.example/photo.jpg"/></onlineAssetUrl>
    </zImage>
  </array></zObjects>)";

TEST(KevraDocument, AspectRatiosAsText)
{
    struct Case {
        const char* field;
        const char* text;
    } cases[] = { { "<aspectRatio><aspectRatio value=\"16:9\"/></aspectRatio>", "16:9" },
        { "<aspectRatio><aspectRatio value=\"4:3\"/></aspectRatio>", "4:3" },
        { "<aspectRatio><aspectRatio value=\"custom\"/></aspectRatio>", "off" }, { "", "off" } };
    for (const Case& c : cases)
        EXPECT_EQ(KevraDocument(Kevra(c.field), Path(NONE, "/doc")).GetAspectRatio(), c.text) << c.field;
}

TEST(KevraDocument, UnknownNamesAndUnreadableXmlAreToldApart)
{
    LogCapture log;
    struct Case {
        std::string xml;
        bool unknown;
        bool readError;
        const char* logged;
    } cases[] = {
        { Kevra("<zObjects><array><zHologram><id><string value=\"h\"/></id></zHologram></array></zObjects>"), true, false,
            "Kevra open failed: HasUnknownElements is true" },
        { "<kevra><zObjects>", false, true, "XML could not be loaded by KDOM: " },
        { "not xml at all", false, true, "XML could not be loaded by KDOM: " },
    };
    for (const Case& c : cases) {
        // Without this a message left by the row before could satisfy the check on this row.
        log.Clear();
        KevraDocument document(c.xml, Path(NONE, "/doc"));
        EXPECT_EQ(document.HasUnknownElements(), c.unknown) << c.xml;
        EXPECT_EQ(document.HasReadError(), c.readError) << c.xml;
        // Unknown names leave no document either, although the XML itself could be read; only the
        // two flags tell the cases apart.
        EXPECT_FALSE(document.HasDocument());
        EXPECT_TRUE(log.Contains(c.logged)) << c.xml;
        EXPECT_FALSE(document.HasVideos());
        EXPECT_FALSE(document.HasBackgroundSound());
        EXPECT_EQ(document.GetAspectRatio(), "");
        EXPECT_TRUE(document.GetAssetsInfo({}, false).empty());
        EXPECT_EQ(document.FindStartPathPosition(), PathPosition(0, 0));
        // This message comes from the GetAssetsInfo call above, so the check has to follow it.
        EXPECT_TRUE(log.Contains("KevraDocument::GetAssetsInfo: KevraDocument was not initialized!"));
    }

    // A second text that does not read leaves a good document as it was.
    KevraDocument document(Kevra(kMedia), Path(NONE, "/doc"));
    // The failed text changes nothing: folder and content stay those of the first text, and even
    // the read error flag stays false.
    document.Init("<kevra>", Path(NONE, "/other"), Path(NONE, "/other"));
    EXPECT_TRUE(document.HasDocument());
    EXPECT_FALSE(document.HasReadError());
    EXPECT_EQ(document.GetDocumentDirectory(), Path(NONE, "/doc"));
}

TEST(KevraDocument, SoundsAndVideos)
{
    // Only the second step carries a sound, so the search must go past a step without one.
    KevraDocument voice(Kevra(R"(<path><array>
        <flyToOverview/>
        <flyToOverview><sound><sound><onlineAssetId><string value="v"/></onlineAssetId></sound></sound></flyToOverview>
      </array></path>)"),
        Path(NONE, "/doc"));
    EXPECT_TRUE(voice.HasVoiceoverSounds());
    EXPECT_FALSE(voice.HasBackgroundSound());
    EXPECT_FALSE(voice.HasVideos());

    // An empty sound element is enough to count as background sound, and it does not count as a
    // voiceover.
    KevraDocument music(Kevra("<backgroundSound><sound/></backgroundSound>"), Path(NONE, "/doc"));
    EXPECT_TRUE(music.HasBackgroundSound());
    EXPECT_FALSE(music.HasVoiceoverSounds());

    KevraDocument video(Kevra(R"(<zObjects><array><zVideo><id><string value="v"/></id>
        <videoType><string value="youtube"/></videoType><onlineAssetId><string value="yt"/></onlineAssetId>
      </zVideo></array></zObjects>)"),
        Path(NONE, "/doc"));
    EXPECT_TRUE(video.HasVideos());
    // The YouTube video has no URL of its own, yet it yields one asset: its thumbnail.
    std::vector<AssetData> assets = video.GetAssetsInfo({}, false);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].type, ASSET_YOUTUBE_THUMBNAIL);
}

TEST(KevraDocument, PathPositionsCountEveryAction)
{
    KevraDocument document(Kevra(R"(<path><array>
        <flyToOverview/>
        <flyToOverview><actions><array><zoomToOverview/><zoomToOverview/></array></actions></flyToOverview>
      </array></path>)"),
        Path(NONE, "/doc"));
    // A step with n actions gives n + 1 positions, numbered from 0. The first step has none and
    // gives only {0, 0}; the second has two and gives {1, 0}, {1, 1} and {1, 2}.
    EXPECT_EQ(document.GetPathPositions(), (std::vector<PathPosition> { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 } }));
    EXPECT_TRUE(KevraDocument(Kevra(""), Path(NONE, "/doc")).GetPathPositions().empty());
}

TEST(KevraDocument, ThePolicyRewritesUrlsOnly)
{
    KevraDocument document(Kevra(kMedia), Path(NONE, "/doc"));
    std::vector<AssetData> plain = document.GetAssetsInfo({}, false);
    // The first policy flag turns http into https; the other two stay off.
    std::vector<AssetData> https = document.GetAssetsInfo({ true, false, false }, false);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(https.size(), 2u);
    // The PDF's asset URL is derived from its source and page: doc.pdf with page 2 becomes
    // doc_pdf_page_2.swf. The source keeps the plain PDF address, and the policy has to rewrite
    // both.
    EXPECT_EQ(plain[0].url, "http://m.example/doc_pdf_page_2.swf");
    EXPECT_EQ(plain[0].source.url, "http://m.example/doc.pdf");
    EXPECT_EQ(https[0].url, "https://m.example/doc_pdf_page_2.swf");
    EXPECT_EQ(https[0].source.url, "https://m.example/doc.pdf");
    EXPECT_EQ(https[0].source.page, 2);
    EXPECT_EQ(https[1].url, "https://m.example/photo.jpg");
    for (std::size_t i = 0; i < 2; ++i) {
        // File path and asset id must not follow the policy, otherwise the same asset would get a
        // second place on disk when the policy changes. The id therefore keeps its http address
        // even in the https list.
        EXPECT_EQ(https[i].filePath, plain[i].filePath);
        EXPECT_EQ(https[i].assetId, plain[i].assetId);
        // A search that starts and may only match at position 0 tests for a prefix: files belong
        // under the document folder.
        EXPECT_EQ(https[i].filePath.rfind("/doc/", 0), 0u) << https[i].filePath;
        EXPECT_FALSE(https[i].inWorkerFS);
    }
    EXPECT_EQ(plain[0].assetId, "http://m.example/doc_pdf_page_2.swf");
    EXPECT_TRUE(document.GetAssetsInfo({}, true)[1].inWorkerFS);
}

TEST(KevraDocument, FromFileTakesTheFoldersFromTheXmlPath)
{
    LogCapture log;
    ::testing::support::TempDir dir;
    std::string xml = (dir / "kevra.xml").string();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened for reading.
    std::ofstream(xml) << Kevra(kMedia);

    // DEFAULT without a name means no shared folder was chosen, so the XML file's own folder is
    // used. DEFAULT with a name, as in "assets" below, is a choice and is kept.
    auto document = KevraDocument::FromFile(Path(NONE, xml), Path(DEFAULT));
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->HasDocument());
    EXPECT_EQ(document->GetDocumentDirectory(), Path(NONE, dir.path().string()));
    EXPECT_EQ(document->GetSharedDirectory(), Path(NONE, dir.path().string()));

    auto shared = KevraDocument::FromFile(Path(NONE, xml), Path(CACHE, "fonts-here"));
    EXPECT_EQ(shared->GetSharedDirectory(), Path(CACHE, "fonts-here"));
    auto namedDefault = KevraDocument::FromFile(Path(NONE, xml), Path(DEFAULT, "assets"));
    EXPECT_EQ(namedDefault->GetSharedDirectory(), Path(DEFAULT, "assets"));

    EXPECT_EQ(KevraDocument::FromFile(Path(NONE, (dir / "missing.xml").string()), Path(DEFAULT)), nullptr);
    EXPECT_EQ(log.LevelOf("KevraDocument::FromFile: Couldn't open document file: " + (dir / "missing.xml").string()), static_cast<int>(LOG_ERROR));

    std::ofstream(dir / "broken.xml") << "<kevra><zObjects>";
    // A file that opens but does not parse still gives a document, with its read error set; null
    // is only for a file that could not be opened.
    auto broken = KevraDocument::FromFile(Path(NONE, (dir / "broken.xml").string()), Path(DEFAULT));
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->HasReadError());
    EXPECT_FALSE(broken->HasVideos());
}

} // namespace

namespace {

// Children are named by id, so a group can refer to itself or to one that comes later in the text.
std::string Group(const std::string& id, const std::vector<std::string>& children)
{
    std::string refs;
    for (const std::string& child : children)
        refs += "<ref value=\"" + child + "\"/>";
    return "<zGroup><id><string value=\"" + id + "\"/></id><children><array>" + refs + "</array></children></zGroup>";
}

const char* kSquare = "<zSquare><id><string value=\"s\"/></id><width><double value=\"100\"/></width><height><double value=\"50\"/></height></zSquare>";
const char* kConverted = "<xFields><xField name=\"kevraType\"><xEnum type=\"KevraType\" value=\"converted-from-core\"/></xField></xFields>";

} // namespace

// A group listed among its own children, or two groups listing each other, open with the
// circular reference left out.
TEST(KevraDocument, GroupsThatHoldThemselvesOpen)
{
    struct Case {
        const char* name;
        std::string objects;
    } cases[] = {
        { "self", Group("a", { "a", "s" }) + kSquare },
        { "pair", Group("a", { "b" }) + Group("b", { "a", "s" }) + kSquare },
    };
    for (const Case& c : cases) {
        LogCapture log;
        KevraDocument document(Kevra("<zObjects><array>" + c.objects + "</array></zObjects>" + kConverted), Path(NONE, "/doc"));
        ASSERT_TRUE(document.HasDocument()) << c.name;
        ASSERT_NE(document.GetScene(), nullptr);
        // The bounds are those of the 100 by 50 square centred on the origin, so the square is
        // still reached after the circular child is gone.
        EXPECT_EQ(document.GetScene()->GetBounds(), Rectangle(-50, -25, 100, 50)) << c.name;
        EXPECT_TRUE(log.Contains("Left out child \"a\" of ")) << c.name;
    }
}
