/*
 * Checks how local paths are made from a media asset: an id with a readable prefix and a checksum,
 * an extension drawn from the URL or the source name, and a folder chosen by kind below a base or
 * a shared directory. The tables run as parameterised suites, one test per row, named by the row's
 * first field. AllPaths puts one asset through the different kinds of path, for the tests on
 * worker paths and on hostile names. The last tests cover the table of symbol ids, which decides
 * whether an SWF goes to the shared directory.
 */
#include <kevra/viewer/assets/asset_path_generator.h>
#include <kevra/viewer/assets/swf_symbols.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using kevra::Path;
using kevra::viewer::AssetPathGenerator;
using kevra::viewer::GetMediaAssetStringId;
using kevra::viewer::GetPdfMediaAssetStringId;
using kevra::viewer::IsPathBelow;
using kevra::viewer::MediaAsset;
using kevra::viewer::SwfSymbols;
using kevra::viewer::VideoType;

namespace {


// Constructor order: source file name, online id, offline id, online URL.
MediaAsset Asset(std::string source, std::string online, std::string offline, std::string url)
{
    return MediaAsset(std::move(source), std::move(online), std::move(offline), std::move(url));
}

// The two directories differ in root as well as in text, so a path built from the wrong one cannot
// compare equal.
const Path B(kevra::DOCUMENTS, "kevras/k1");
const Path S(kevra::CACHE, "shared");

bool IsHexChecksum(const std::string& text)
{
    // Sixteen lower-case hex digits, that is 64 bits with leading zeros kept.
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(MediaAssetStringId, FixedValuesOfTheChecksum)
{
    // These values are pinned because the id is part of local file names: with another checksum,
    // files stored earlier would be looked for under names that do not exist. Without an id there
    // is no prefix and no hyphen, just the checksum.
    EXPECT_EQ(GetMediaAssetStringId(Asset("", "", "", "")), "851e1db88eeae990");
    EXPECT_EQ(GetMediaAssetStringId(Asset("", "abc", "", "")), "abc-f4cc73e09c572a74");
    // The page is appended to the finished id and does not enter the checksum. A negative page is
    // written as it is.
    EXPECT_EQ(GetPdfMediaAssetStringId(Asset("", "abc", "", ""), 2), "abc-f4cc73e09c572a74_page_2");
    EXPECT_EQ(GetPdfMediaAssetStringId(Asset("", "abc", "", ""), -1), "abc-f4cc73e09c572a74_page_-1");
}

TEST(MediaAssetStringId, PrefixIsTheOnlineIdElseTheOfflineId)
{
    std::string offlineOnly = GetMediaAssetStringId(Asset("", "", "off7", ""));
    EXPECT_EQ(offlineOnly.substr(0, 5), "off7-");
    // Position 5 is the first character after "off7-".
    EXPECT_TRUE(IsHexChecksum(offlineOnly.substr(5)));

    // With both ids given, the online one becomes the prefix. The offline id still counts, but
    // through the checksum.
    std::string both = GetMediaAssetStringId(Asset("", "on1", "off7", ""));
    EXPECT_EQ(both.substr(0, 4), "on1-");

    // Every field takes part in the checksum.
    std::set<std::string> ids;
    // The four assets share the prefix "on1", so they can differ in the checksum alone. Three of
    // them hold the same "x" in different fields, which shows that its position matters and not
    // just the text.
    for (const MediaAsset& asset : { Asset("", "on1", "", ""), Asset("", "on1", "x", ""), Asset("", "on1", "", "x"), Asset("x", "on1", "", "") })
        ids.insert(GetMediaAssetStringId(asset));
    EXPECT_EQ(ids.size(), 4u);
}

// Every local path for one asset (with its video types, MIME types and a page).
std::vector<std::pair<std::string, Path>> AllPaths(const AssetPathGenerator& generator, const MediaAsset& asset)
{
    // The labels are more than messages: tests below compare them with "image", "swf", "pdf" and
    // "font" to tell which root a path should have.
    return {
        { "image", generator.GetImagePath(asset) },
        { "sound", generator.GetSoundPath(asset, "") },
        { "mp3", generator.GetSoundPath(asset, "audio/mpeg") },
        { "video", generator.GetLocalVideoPath(asset) },
        { "youtube thumb", generator.GetVideoThumbnailPath(asset, VideoType::YouTube) },
        { "local thumb", generator.GetVideoThumbnailPath(asset, VideoType::Local) },
        { "vimeo thumb", generator.GetVideoThumbnailPath(asset, VideoType::Vimeo) },
        { "swf", generator.GetSwfPath(asset) },
        { "pdf", generator.GetPdfPath(asset, 3) },
        { "font", generator.GetFontPath(asset.GetAssetSourceFilename()) },
    };
}

// One row of the layout table. The path is a function so that the generator can be built inside
// the test.
struct LayoutCase {
    const char* name;
    std::function<Path(const AssetPathGenerator&)> path;
    Path expected;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The source ends in .jpg and the URL in .png, so the expected names show which of the two was
// used.
const MediaAsset IMAGE = Asset("photo.jpg", "42", "", "https://0103.kevrastatic.com/media/a/picture.png");
const MediaAsset VIDEO = Asset("", "42", "", "https://0103.kevrastatic.com/media/a/clip.mp4?sig=1");
// Has an id but no URL, so it also serves for the stored video rows that must give no path.
const MediaAsset YOUTUBE = Asset("", "dQw4w9WgXcQ", "", "");
// Computed once from the asset above. Constants in one file are initialised from top to bottom, so
// the ids have to stay below the assets they use.
const std::string IMAGE_ID = GetMediaAssetStringId(IMAGE);
const std::string VIDEO_ID = GetMediaAssetStringId(VIDEO);

TEST_P(LayoutTest, PlacesEachKindInItsFolder)
{
    AssetPathGenerator generator(B, S);
    EXPECT_EQ(GetParam().path(generator), GetParam().expected);
}

// A sound keeps the asset's extension, here .png, unless its MIME type is audio/mpeg or
// audio/mp4a-latm, which give .mp3 and .m4a. A stored video is named by its id, an underscore and
// the last URL segment without the query: "_clip.mp4" from "clip.mp4?sig=1". Its thumbnail adds
// "thumb_" in front and ".jpg" behind. YouTube and Vimeo thumbnails use the online id without a
// checksum. Where the needed id or URL is missing, a bare DEFAULT path is expected.
INSTANTIATE_TEST_SUITE_P(AssetPathGenerator, LayoutTest,
    ::testing::Values(
        LayoutCase { "image", [](auto& g) { return g.GetImagePath(IMAGE); }, Path(kevra::DOCUMENTS, "kevras/k1/images/" + IMAGE_ID + ".png") },
        LayoutCase { "sound", [](auto& g) { return g.GetSoundPath(IMAGE, "audio/wav"); }, Path(kevra::DOCUMENTS, "kevras/k1/sounds/" + IMAGE_ID + ".png") },
        LayoutCase { "mpeg_sound", [](auto& g) { return g.GetSoundPath(IMAGE, "audio/mpeg"); }, Path(kevra::DOCUMENTS, "kevras/k1/sounds/" + IMAGE_ID + ".mp3") },
        LayoutCase { "aac_sound", [](auto& g) { return g.GetSoundPath(IMAGE, "audio/mp4a-latm"); }, Path(kevra::DOCUMENTS, "kevras/k1/sounds/" + IMAGE_ID + ".m4a") },
        LayoutCase { "stored_video", [](auto& g) { return g.GetLocalVideoPath(VIDEO); }, Path(kevra::DOCUMENTS, "kevras/k1/videos/" + VIDEO_ID + "_clip.mp4") },
        LayoutCase { "stored_video_thumbnail", [](auto& g) { return g.GetVideoThumbnailPath(VIDEO, VideoType::Local); }, Path(kevra::DOCUMENTS, "kevras/k1/videos/thumb_" + VIDEO_ID + "_clip.mp4.jpg") },
        LayoutCase { "youtube_thumbnail", [](auto& g) { return g.GetVideoThumbnailPath(YOUTUBE, VideoType::YouTube); }, Path(kevra::DOCUMENTS, "kevras/k1/videos/thumb_dQw4w9WgXcQ.jpg") },
        LayoutCase { "vimeo_thumbnail", [](auto& g) { return g.GetVideoThumbnailPath(YOUTUBE, VideoType::Vimeo); }, Path(kevra::DOCUMENTS, "kevras/k1/videos/thumb_dQw4w9WgXcQ.jpg") },
        LayoutCase { "other_video_has_no_thumbnail", [](auto& g) { return g.GetVideoThumbnailPath(VIDEO, VideoType::Other); }, Path(kevra::DEFAULT) },
        LayoutCase { "stored_video_without_url", [](auto& g) { return g.GetLocalVideoPath(YOUTUBE); }, Path(kevra::DEFAULT) },
        LayoutCase { "stored_thumbnail_without_url", [](auto& g) { return g.GetVideoThumbnailPath(YOUTUBE, VideoType::Local); }, Path(kevra::DEFAULT) },
        LayoutCase { "youtube_thumbnail_without_id", [](auto& g) { return g.GetVideoThumbnailPath(Asset("", "", "", "https://h/v.mp4"), VideoType::YouTube); }, Path(kevra::DEFAULT) },
        LayoutCase { "swf", [](auto& g) { return g.GetSwfPath(IMAGE); }, Path(kevra::DOCUMENTS, "kevras/k1/swfs/" + IMAGE_ID + ".png") },
        LayoutCase { "pdf_page", [](auto& g) { return g.GetPdfPath(IMAGE, 2); }, Path(kevra::DOCUMENTS, "kevras/k1/swfs/" + IMAGE_ID + "_page_2.swf") },
        LayoutCase { "font", [](auto& g) { return g.GetFontPath("Raleway-Bold.keg"); }, Path(kevra::CACHE, "shared/fonts/Raleway-Bold.keg") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssetPathGenerator, DefaultFoldersAreTheEmptyAppDataRoot)
{
    // The default directories have an empty text, and the result must not start with a slash
    // because of it.
    EXPECT_EQ(AssetPathGenerator().GetFontPath("a.keg"), Path(kevra::APPDATA, "fonts/a.keg"));
}

// One row of the extension table: the source name and URL that go in, and the extension that
// should come out.
struct ExtensionCase {
    const char* name;
    const char* source;
    const char* url;
    const char* extension; // of the local file name, "" for none
};

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTest, ComesFromTheUrlElseFromTheSource)
{
    const ExtensionCase& c = GetParam();
    MediaAsset asset = Asset(c.source, "7", "", c.url);
    std::string id = GetMediaAssetStringId(asset);
    // Without an extension the name is the plain id, with no full stop left at the end.
    std::string expected = *c.extension ? id + "." + c.extension : id;
    EXPECT_EQ(AssetPathGenerator(B, S).GetLocalFileName(asset), expected);
}

INSTANTIATE_TEST_SUITE_P(AssetPathGenerator, ExtensionTest,
    ::testing::Values(ExtensionCase { "url_wins", "photo.jpg", "https://h/a/picture.png", "png" },
        ExtensionCase { "empty_url_falls_back_to_source", "photo.jpg", "", "jpg" },
        ExtensionCase { "url_without_extension_wins_too", "photo.jpg", "https://h.example.com/a/picture", "" },
        ExtensionCase { "query_is_no_part_of_it", "", "https://h/a/picture.png?v=1.2", "png" },
        ExtensionCase { "fragment_is_no_part_of_it", "", "https://h/a/picture.gif#x.y", "gif" },
        ExtensionCase { "nothing_at_all", "", "", "" },
        ExtensionCase { "hostile_characters_dropped", "", "https://h/a/p.p*n g", "png" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssetPathGenerator, SoundsOfOtherTypesKeepTheirExtension)
{
    MediaAsset sound = Asset("", "9", "", "https://h/s/voice.ogg");
    std::string id = GetMediaAssetStringId(sound);
    AssetPathGenerator generator(B, S);
    EXPECT_EQ(generator.GetSoundPath(sound, "audio/mpeg").ExtractFileName(), id + ".mp3");
    // MIME types are compared with case, so this one is not recognised and the URL's .ogg stays.
    EXPECT_EQ(generator.GetSoundPath(sound, "audio/MPEG").ExtractFileName(), id + ".ogg");
    EXPECT_EQ(generator.GetSoundPath(sound, "").ExtractFileName(), id + ".ogg");
    // An id with a full stop and no extension keeps its whole id.
    MediaAsset dotted = Asset("", "v1.2", "", "https://h/s/voice");
    // The id begins with "v1.2-". Cutting at its last full stop before adding .mp3 would leave
    // "v1.mp3" and lose the checksum.
    EXPECT_EQ(generator.GetSoundPath(dotted, "audio/mpeg").ExtractFileName(), GetMediaAssetStringId(dotted) + ".mp3");
}

TEST(AssetPathGenerator, WorkerPathsMoveOnlyImagesSwfsAndPdfPages)
{
    // The third argument switches worker paths on.
    AssetPathGenerator generator(B, S, true);
    for (auto& [kind, path] : AllPaths(generator, Asset("f.ttf", "42", "", "https://h/a/b.png"))) {
        bool onWorker = kind == "image" || kind == "swf" || kind == "pdf";
        // Of the ten paths, three move to WORKERFS; the font stays with the shared directory in
        // CACHE and the other six with the base directory in DOCUMENTS.
        EXPECT_EQ(path.GetBasePath(), onWorker ? kevra::WORKERFS : (kind == "font" ? kevra::CACHE : kevra::DOCUMENTS)) << kind;
    }
    // The switch is read when a path is asked for, so it also works on a generator already in use.
    generator.SetEnableWorkerFS(false);
    EXPECT_EQ(generator.GetImagePath(IMAGE).GetBasePath(), kevra::DOCUMENTS);
}

TEST(AssetPathGenerator, KnownSymbolsGoToTheSharedFolderOnlyWhenItDiffers)
{
    // This id is in the table of known symbols, which the tests at the end of the file confirm.
    MediaAsset symbol = Asset("", "112094864", "", "https://h/s/star.swf");
    std::string name = GetMediaAssetStringId(symbol) + ".swf";
    EXPECT_EQ(AssetPathGenerator(B, S).GetSwfPath(symbol), Path(kevra::CACHE, "shared/symbols/" + name));
    // When base and shared directory are the same, a known symbol is treated like any other SWF
    // and goes to "swfs", not "symbols".
    EXPECT_EQ(AssetPathGenerator(B, B).GetSwfPath(symbol), Path(kevra::DOCUMENTS, "kevras/k1/swfs/" + name));
    // Same text under another root is another folder.
    EXPECT_EQ(AssetPathGenerator(B, Path(kevra::CACHE, "kevras/k1")).GetSwfPath(symbol).GetBasePath(), kevra::CACHE);

    // Two above the known id and not in the table, so it stays in the base directory even though a
    // shared one is set.
    MediaAsset plain = Asset("", "112094866", "", "https://h/s/star.swf");
    EXPECT_EQ(AssetPathGenerator(B, S).GetSwfPath(plain).ExtractFilePath(), Path(kevra::DOCUMENTS, "kevras/k1/swfs"));

    AssetPathGenerator moved(B, S);
    // Base and shared directory are compared again after a change: now both are the same, so the
    // symbol goes to "swfs". The next setter makes them differ once more, and it goes to "symbols"
    // below the new shared directory.
    moved.SetBaseDirectory(S);
    EXPECT_EQ(moved.GetSwfPath(symbol), Path(kevra::CACHE, "shared/swfs/" + name));
    moved.SetSharedDirectory(B);
    EXPECT_EQ(moved.GetSwfPath(symbol), Path(kevra::DOCUMENTS, "kevras/k1/symbols/" + name));
}

TEST(AssetPathGenerator, StoredVideosNamedAlikeInDifferentFoldersStayApart)
{
    AssetPathGenerator generator(B, S);
    // Neither asset has an id and both URLs end in "movie.mp4". The names differ through the
    // checksum alone, which takes in the full URL with its u1 or u2.
    MediaAsset first = Asset("", "", "", "https://h/media/u1/movie.mp4");
    MediaAsset second = Asset("", "", "", "https://h/media/u2/movie.mp4");
    EXPECT_NE(generator.GetLocalVideoPath(first), generator.GetLocalVideoPath(second));
    EXPECT_NE(generator.GetVideoThumbnailPath(first, VideoType::Local), generator.GetVideoThumbnailPath(second, VideoType::Local));
}

struct HostileCase {
    const char* name;
    MediaAsset asset;
};

// Letters, digits, full stop, underscore and hyphen. Slashes, backslashes, blanks and percent
// signs are missing on purpose, so a name cannot contain a further path step.
constexpr const char* NAME_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

class HostileNameTest : public ::testing::TestWithParam<HostileCase> {};

// Whatever the document says, every name is a plain file name right below its folder.
TEST_P(HostileNameTest, NamesNeverLeaveTheirFolders)
{
    // The first round uses one directory for both purposes, the second a separate shared one, so
    // symbols are checked under both rules.
    for (bool shared : { false, true }) {
        AssetPathGenerator generator(B, shared ? S : B);
        for (auto& [kind, path] : AllPaths(generator, GetParam().asset)) {
            // An empty path is a valid outcome: it means the name had nothing usable left.
            if (path.IsEmpty())
                continue;
            // Fonts and anything in a "symbols" folder belong to the shared directory, the rest to
            // the base. In the first round the two are the same.
            const Path& root = kind == "font" || path.GetString().find("/symbols/") != std::string::npos ? (shared ? S : B) : B;
            EXPECT_TRUE(IsPathBelow(path, root)) << kind << ": " << path;
            // The first step up removes the file name, the second the folder of its kind:
            // "kevras/k1/images/x.png" becomes "kevras/k1". This is stricter than being somewhere
            // below, since it requires exactly one folder in between.
            EXPECT_EQ(path.ExtractFilePath().ExtractFilePath(), root) << kind << ": " << path;
            EXPECT_EQ(path.ExtractFileName().find_first_not_of(NAME_CHARACTERS), std::string::npos) << kind << ": " << path;
            // Needed besides the character check, because a full stop is an allowed character and
            // two in a row would pass it.
            EXPECT_EQ(path.GetString().find(".."), std::string::npos) << kind << ": " << path;
        }
    }
}

// Each row spoils one or two fields, but its asset goes through the whole of AllPaths, so a
// climbing id is also tried as an image, sound, video and SWF name. The source name matters twice,
// as the font's file name and as the fallback for the extension.
INSTANTIATE_TEST_SUITE_P(AssetPathGenerator, HostileNameTest,
    ::testing::Values(HostileCase { "climbing_online_id", Asset("", "../../../etc", "", "https://h/a.png") },
        HostileCase { "absolute_online_id", Asset("", "/etc/passwd", "", "") },
        HostileCase { "backslash_offline_id", Asset("", "", "..\\..\\x", "") },
        HostileCase { "dots_only", Asset("...", "..", "", "") },
        HostileCase { "url_last_segment_climbs", Asset("", "1", "", "https://h/a/..") },
        HostileCase { "url_with_encoded_and_odd_bytes", Asset("", "1", "", "https://h/a/%2e%2e\x01 \xc3\xa9.mp4") },
        HostileCase { "url_extension_climbs", Asset("", "1", "", "https://h/a.b/../../../c") },
        HostileCase { "font_source_climbs", Asset("../../../../home/u/.bashrc", "1", "", "") },
        HostileCase { "font_source_is_a_dot", Asset(".", "1", "", "") },
        HostileCase { "youtube_id_climbs", Asset("", "../../x", "", "") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssetPathGenerator, NamesThatFilterToNothingGiveNoPath)
{
    AssetPathGenerator generator(B, S);
    // Filtering leaves no name here. The answer has to be an empty path, as joining an empty name
    // would yield the fonts folder itself.
    EXPECT_TRUE(generator.GetFontPath("../..").IsEmpty());
    EXPECT_TRUE(generator.GetFontPath(".").IsEmpty());
    EXPECT_TRUE(generator.GetVideoThumbnailPath(Asset("", "/..", "", ""), VideoType::YouTube).IsEmpty());
}

// Both paths are compared as text, step by step, with nothing looked up or resolved on disk.
TEST(IsPathBelow, AcceptsOnlyPlainStepsUnderTheSameRoot)
{
    EXPECT_TRUE(IsPathBelow(Path(kevra::NONE, "/a/b/c"), Path(kevra::NONE, "/a/b")));
    // A parent that ends in a slash, or is empty as in the next check, needs no further separator
    // before the first step.
    EXPECT_TRUE(IsPathBelow(Path(kevra::NONE, "/x"), Path(kevra::NONE, "/")));
    EXPECT_TRUE(IsPathBelow(Path(kevra::APPDATA, "fonts/x"), Path(kevra::APPDATA, "")));
    // A directory does not count as being below itself.
    EXPECT_FALSE(IsPathBelow(Path(kevra::NONE, "/a/b"), Path(kevra::NONE, "/a/b")));
    // Starts with the same characters as "/a/b", but "bc" is another folder. A bare prefix
    // comparison would accept it.
    EXPECT_FALSE(IsPathBelow(Path(kevra::NONE, "/a/bc"), Path(kevra::NONE, "/a/b")));
    // Dot steps are refused outright and not resolved. The single dot below is refused too,
    // although it would not leave the folder.
    EXPECT_FALSE(IsPathBelow(Path(kevra::NONE, "/a/b/../c"), Path(kevra::NONE, "/a/b")));
    EXPECT_FALSE(IsPathBelow(Path(kevra::NONE, "/a/b/./c"), Path(kevra::NONE, "/a/b")));
    // The text fits, but the roots differ, so the two paths have nothing in common.
    EXPECT_FALSE(IsPathBelow(Path(kevra::CACHE, "a/b/c"), Path(kevra::NONE, "a/b")));
}

// One row of the symbol table test: the id as text, and whether it should be found.
struct SymbolCase {
    const char* name;
    const char* id;
    bool known;
};

class SwfSymbolsTest : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(SwfSymbolsTest, ReadsTheIdAsANumber)
{
    EXPECT_EQ(SwfSymbols::GetInstance().HasId(GetParam().id), GetParam().known);
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so
// "112094865abc" counts as 112094865. Text without leading digits is unknown. The largest id,
// 2545385113, is above the signed 32-bit limit of 2147483647 and needs an unsigned type;
// 99999999999 is beyond even the unsigned limit of 4294967295 and must not be found.
INSTANTIATE_TEST_SUITE_P(SwfSymbols, SwfSymbolsTest,
    ::testing::Values(SymbolCase { "first_of_the_table", "112094864", true },
        SymbolCase { "gap_in_the_table", "112094866", false },
        SymbolCase { "added_id_after_a_blank", " 930822991", true },
        SymbolCase { "other_added_id", "947102593", true },
        SymbolCase { "largest", "2545385113", true },
        SymbolCase { "trailing_text_ignored", "112094865abc", true },
        SymbolCase { "starts_with_a_letter", "a1", false },
        SymbolCase { "empty", "", false },
        SymbolCase { "beyond_32_bits", "99999999999", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwfSymbols, IdsAreSortedAndDistinct)
{
    const std::vector<uint32_t>& ids = SwfSymbols::GetInstance().GetIds();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // In a sorted list equal ids stand side by side, so finding no equal neighbours proves that
    // there are no duplicates. This relies on the check above.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // Since the list is sorted, its ends are the smallest and the largest id. A new id outside
    // this range means changing these two values as well.
    EXPECT_EQ(ids.front(), 112094864u);
    EXPECT_EQ(ids.back(), 2545385113u);
}

} // namespace
