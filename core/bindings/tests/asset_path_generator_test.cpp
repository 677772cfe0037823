/*
 * Runs the adapter against a scripted application that gives one preset answer to every question
 * and logs what it was asked. Fixture joins the two with a pair of folders, and its AllPaths calls
 * the seven operations in a fixed order, so a test can check the returned paths first and the log
 * afterwards. The tests cover forwarding, empty assets, accepted and refused answers, and an
 * adapter left without folders.
 */
#include <kevra/bindings/asset_path_generator.h>

#include <gtest/gtest.h>

#include <map>

using kevra::Path;
using kevra::viewer::MediaAsset;
using kevra::viewer::VideoType;

namespace {

// The application's side: answers a fixed text per method and records what it was asked.
class ScriptedGenerator final : public QVAssetPathGenerator {
public:
    // Absent until a test sets it, so by default each method reports no local file.
    std::optional<std::string> answer;
    std::vector<std::string> calls;
    std::vector<QVMediaAsset> assets;
    // Thumbnail types and PDF pages share this list, in the order of the calls.
    std::vector<int64_t> numbers;

    std::optional<std::string> fontPathForFileName(const std::string& fileName) override
    {
        // A font is asked for by name, not by asset, so the name goes into the log text and
        // nothing is added to assets.
        calls.push_back("font " + fileName);
        return answer;
    }
    std::optional<std::string> soundPathForMediaAsset(const QVMediaAsset& asset) override { return Record("sound", asset); }
    std::optional<std::string> imagePathForMediaAsset(const QVMediaAsset& asset) override { return Record("image", asset); }
    std::optional<std::string> localVideoPathForMediaAsset(const QVMediaAsset& asset) override { return Record("video", asset); }
    std::optional<std::string> videoThumbnailPathForMediaAssetType(const QVMediaAsset& asset, int64_t type) override
    {
        numbers.push_back(type);
        return Record("thumbnail", asset);
    }
    std::optional<std::string> swfPathForMediaAsset(const QVMediaAsset& asset) override { return Record("swf", asset); }
    std::optional<std::string> pdfPathForMediaAssetPageNumber(const QVMediaAsset& asset, int64_t page) override
    {
        numbers.push_back(page);
        return Record("pdf", asset);
    }

private:
    std::optional<std::string> Record(const char* call, const QVMediaAsset& asset)
    {
        calls.push_back(call);
        assets.push_back(asset);
        return answer;
    }
};

// The constructor takes the online id before the offline one; the texts differ, so swapped fields
// would fail the comparison.
const MediaAsset ASSET("src.png", "online", "offline", "https://h.test/a.png");

struct Fixture {
    // Must stay above adapter: members are initialised in declaration order, and adapter takes a
    // copy of this pointer.
    std::shared_ptr<ScriptedGenerator> app = std::make_shared<ScriptedGenerator>();
    // One folder ends in a slash and one does not, so both spellings are tested.
    QVAssetPathGeneratorImpl adapter { app, { "/home/u/assets", "/home/u/shared/" } };

    // A braced list is evaluated from left to right, which is what gives the call log its fixed
    // order.
    std::vector<Path> AllPaths() const
    {
        return { adapter.GetFontPath("f.keg"), adapter.GetSoundPath(ASSET, "audio/mpeg"), adapter.GetImagePath(ASSET),
            adapter.GetLocalVideoPath(ASSET), adapter.GetVideoThumbnailPath(ASSET, VideoType::Vimeo), adapter.GetSwfPath(ASSET),
            adapter.GetPdfPath(ASSET, 4) };
    }
};

TEST(QVAssetPathGeneratorImpl, SendsEachOperationToTheApplication)
{
    Fixture f;
    f.app->answer = "/home/u/assets/k1/a.png";
    // The range expression is evaluated once, so the operations run a single time and the log
    // below holds seven entries.
    for (const Path& path : f.AllPaths())
        EXPECT_EQ(path, Path(kevra::NONE, "/home/u/assets/k1/a.png"));
    EXPECT_EQ(f.app->calls, (std::vector<std::string> { "font f.keg", "sound", "image", "video", "thumbnail", "swf", "pdf" }));
    // The 2 is VideoType::Vimeo as a number, the 4 is the page; both come from AllPaths.
    EXPECT_EQ(f.app->numbers, (std::vector<int64_t> { 2, 4 }));

    QVMediaAsset expected;
    expected.setAssetSourceFilename("src.png");
    expected.setOfflineAssetId("offline");
    expected.setOnlineAssetId("online");
    expected.setOnlineAssetUrl("https://h.test/a.png");
    // Covers six assets, since the font call records none.
    for (const QVMediaAsset& asset : f.app->assets)
        EXPECT_EQ(asset, expected);
}

TEST(QVAssetPathGeneratorImpl, EmptyFieldsArriveAsEmptyTexts)
{
    Fixture f;
    f.adapter.GetImagePath(MediaAsset());
    ASSERT_EQ(f.app->assets.size(), 1u);
    // Present but empty, as opposed to std::nullopt.
    EXPECT_EQ(f.app->assets[0].onlineAssetId(), std::optional<std::string>(""));
}

struct AnswerCase {
    const char* name;
    std::optional<std::string> answer;
    bool accepted;
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// Whatever the application answers, only a path inside its asset folders is used.
TEST_P(AnswerTest, KeepsOnlyPathsInsideTheFolders)
{
    Fixture f;
    f.app->answer = GetParam().answer;
    for (const Path& path : f.AllPaths()) {
        if (GetParam().accepted) {
            // The expected value goes through Path as well, so the answer with the doubled
            // separator is compared in the same form.
            EXPECT_EQ(path, Path(kevra::NONE, *GetParam().answer));
        } else {
            EXPECT_TRUE(path.IsEmpty()) << path;
            // A refused answer must also leave the NONE root behind; emptiness alone would not
            // show that.
            EXPECT_EQ(path.GetBasePath(), kevra::DEFAULT);
        }
    }
}

// "climbs_out" starts with an allowed folder but resolves to "/etc/passwd". "dot_step" would stay
// inside and is refused all the same, because of its "." step. "sibling_with_a_common_prefix"
// would pass a plain text comparison, as "/home/u/assets2" begins with "/home/u/assets"; folders
// have to match by whole names.
INSTANTIATE_TEST_SUITE_P(QVAssetPathGeneratorImpl, AnswerTest,
    ::testing::Values(AnswerCase { "inside_the_first_folder", "/home/u/assets/k1/images/a.png", true },
        AnswerCase { "inside_the_second_folder", "/home/u/shared/fonts/f.keg", true },
        AnswerCase { "doubled_separators_normalised", "/home/u//assets/x.png", true },
        AnswerCase { "no_answer", std::nullopt, false },
        AnswerCase { "empty_answer", "", false },
        AnswerCase { "relative", "assets/x.png", false },
        AnswerCase { "climbs_out", "/home/u/assets/../../../etc/passwd", false },
        AnswerCase { "dot_step", "/home/u/assets/./x.png", false },
        AnswerCase { "the_folder_itself", "/home/u/assets", false },
        AnswerCase { "sibling_with_a_common_prefix", "/home/u/assets2/x.png", false },
        AnswerCase { "elsewhere", "/tmp/x.png", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QVAssetPathGeneratorImpl, WithoutFoldersNothingIsAccepted)
{
    auto app = std::make_shared<ScriptedGenerator>();
    app->answer = "/home/u/assets/x.png";
    // The constructor drops this relative folder, so even an absolute answer finds nothing to
    // match.
    QVAssetPathGeneratorImpl adapter(app, { "relative/folder" });
    EXPECT_TRUE(adapter.GetImagePath(ASSET).IsEmpty());
}

} // namespace
