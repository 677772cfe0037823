/*
 * Checks how a document's XML turns into flags, an aspect ratio number and a list of media assets,
 * and separately checks the folder containment test and the release strings. Document tests write
 * a small XML text into a temporary folder, open it through the factory and query the returned
 * object. Asset file paths are expected below that same folder, so the place where the XML lies
 * matters as much as its content.
 */
#include <kevra/bindings/kevra_document.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace kevra::bindings;

namespace {

std::string Kevra(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra>" + body + "</kevra>"; }

// GoogleTest builds a new fixture object for each test, so files written by one test go to a
// different TempDir object than another's.
class DocumentBinding : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary that closes at the end of its statement, so the text is
        // flushed before the caller opens the returned path.
        std::string path = (dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    // Each call overwrites the same kevra.xml, so after several calls in one test only the last
    // text is on disk.
    std::shared_ptr<QVKevraDocument> Open(const std::string& body) { return QVKevraDocumentFactory().Open(Write("kevra.xml", Kevra(body))); }

    ::testing::support::TempDir dir;
};

TEST_F(DocumentBinding, MissingFilesGiveNoneAndUnreadableXmlSaysWhy)
{
    EXPECT_EQ(QVKevraDocumentFactory().Open((dir / "missing.xml").string()), nullptr);

    // Unlike a missing file, a file that is not XML still gives an object, whose queries answer
    // with false, 0 or an empty list.
    auto text = QVKevraDocumentFactory().Open(Write("notes.xml", "just some notes"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->hasReadError());
    EXPECT_FALSE(text->hasUnknownElements());
    EXPECT_FALSE(text->hasVideos());
    EXPECT_EQ(text->aspectRatio(), 0);
    EXPECT_TRUE(text->getAssetsInfoWithURLPolicy({}).empty());

    // An unfamiliar element sets only its own flag; it is not a read error.
    auto newer = Open("<zObjects><array><zHologram><id><string value=\"h\"/></id></zHologram></array></zObjects>");
    ASSERT_NE(newer, nullptr);
    EXPECT_TRUE(newer->hasUnknownElements());
    EXPECT_FALSE(newer->hasReadError());
}

TEST_F(DocumentBinding, AspectRatios)
{
    struct Case {
        const char* value;
        int64_t ratio;
    } cases[] = { { "16:9", 2 }, { "4:3", 1 }, { "custom", 0 }, { "off", 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(Open(std::string("<aspectRatio><aspectRatio value=\"") + c.value + "\"/></aspectRatio>")->aspectRatio(), c.ratio) << c.value;
    EXPECT_EQ(Open("")->aspectRatio(), 0);
    // The match is exact: the trailing space turns a ratio that would give 2 into 0.
    EXPECT_EQ(QVKevraDocument::convertAspectRatio("16:9 "), 0);
}

TEST_F(DocumentBinding, MediaFlags)
{
    auto voice = Open(R"(<path><array><flyToOverview><sound><sound><onlineAssetId><string value="v"/></onlineAssetId></sound></sound></flyToOverview></array></path>)");
    EXPECT_TRUE(voice->hasVoiceOver());
    EXPECT_FALSE(voice->hasBackgroundAudio());
    EXPECT_FALSE(voice->hasVideos());

    // The inner sound element has no asset id, yet its presence alone counts as background audio.
    auto music = Open("<backgroundSound><sound/></backgroundSound>");
    EXPECT_TRUE(music->hasBackgroundAudio());

    // The empty URL does not keep the video out of the asset list.
    auto youtube = Open(R"(<zObjects><array><zVideo><id><string value="v"/></id>
        <videoType><string value="youtube"/></videoType><onlineAssetId><string value="yt1"/></onlineAssetId>
        <onlineAssetUrl><string value=""/></onlineAssetUrl></zVideo></array></zObjects>)");
    EXPECT_TRUE(youtube->hasVideos());
    std::vector<QVAssetInfo> assets = youtube->getAssetsInfoWithURLPolicy({});
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].assetType(), 3);
}

TEST_F(DocumentBinding, AssetsLieUnderTheXmlFolderWithTheirUrlsAfterThePolicy)
{
    auto document = Open(R"(<zObjects><array>
        <zImage><id><string value="a"/></id><onlineAssetId><string value="photo"/></onlineAssetId>
          <onlineAssetUrl><string value="http://m.example/photo.jpg"/></onlineAssetUrl></zImage>
        <zImage><id><string value="b"/></id><onlineAssetId><string value="../../escape"/></onlineAssetId>
          <onlineAssetUrl><string value="http://m.example/with space.jpg"/></onlineAssetUrl></zImage>
      </array></zObjects>)");
    std::vector<QVAssetInfo> plain = document->getAssetsInfoWithURLPolicy({});
    // The first policy flag turns http into https; the list keeps its length and order.
    std::vector<QVAssetInfo> https = document->getAssetsInfoWithURLPolicy({ true, false });
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(https.size(), 2u);
    EXPECT_EQ(plain[0].url()->absoluteString(), "http://m.example/photo.jpg");
    EXPECT_EQ(https[0].url()->absoluteString(), "https://m.example/photo.jpg");
    EXPECT_FALSE(plain[1].url()) << "a text that is no URL lists without one";
    for (const QVAssetInfo& info : https) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(info.filePath().rfind(dir.path().string() + "/images/", 0), 0u) << info.filePath();
        EXPECT_EQ(info.assetType(), 0);
    }
}

TEST(FileLiesUnderFolder, OnlyPathsBelowTheFolderPass)
{
    // Paths are judged after resolving "..": /export/images/../a.jpg becomes /export/a.jpg and
    // passes, while images/../../a.jpg becomes ../a.jpg and fails. /exported shares only leading
    // characters with /export, and the folder is not below itself. With an empty folder, only
    // relative paths that do not climb out pass.
    struct Case {
        const char* file;
        const char* folder;
        bool below;
    } cases[] = {
        { "/export/images/a.jpg", "/export", true },
        { "/export/images/../a.jpg", "/export", true },
        { "/export/../etc/passwd", "/export", false },
        { "/exported/a.jpg", "/export", false },
        { "/export", "/export", false },
        { "/elsewhere/a.jpg", "/export", false },
        { "images/a.jpg", "", true },
        { "../a.jpg", "", false },
        { "/abs/a.jpg", "", false },
        { "images/../../a.jpg", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileLiesUnderFolder(c.file, c.folder), c.below) << c.file << " in " << c.folder;
}

TEST(ReleaseInfo, NamesTheViewerRelease)
{
    EXPECT_EQ(kevra::viewer::GetReleaseInfo().version, "7.5.3");
    EXPECT_EQ(kevra::viewer::GetReleaseInfo().revisions, "core-a639388;codegen-35ffd3e;viewer-86a868b");
    // Equal addresses show that both calls return a reference to one shared object.
    EXPECT_EQ(&kevra::viewer::GetReleaseInfo(), &kevra::viewer::GetReleaseInfo());
}

} // namespace
