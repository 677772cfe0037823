/*
 * Packs small zip archives in a temporary folder and reads them back through QVKvbBundle: the XML,
 * the media under their keys, the descriptor and the preview. The fixture's pack() writes an
 * archive and open() turns it into a bundle, so a test states entry names and contents and little
 * else. The program also defines its own fsync, which notes the path behind a flushed descriptor
 * while a flag is set; the extraction test uses it to see what was flushed. The list of paths is
 * global, so it is touched under its mutex and emptied before a recording.
 */
#include <app/transfer/kvb_bundle.h>

#include <platform/foundation/files.h>

#include <testing/support/file_size_limit.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

using platform::foundation::URL;
using testing::support::TempDir;
namespace pf = platform::foundation;

namespace {

// What reached the disk: the paths of the files and folders flushed while recording.
std::atomic<bool> recordingFlushes { false };
std::mutex flushedLock;
std::vector<std::filesystem::path> flushedPaths;

} // namespace

// The file layer's flush, seen on its way to the kernel. Defined in the test program, it
// stands before the C library's for every caller in it.
extern "C" int fsync(int fd)
{
    // Outside a recording nothing is noted, so flushes made while a test prepares its files cannot
    // satisfy its expectations.
    if (recordingFlushes) {
        std::error_code ignored;
        // Linux lists an open descriptor as a symbolic link to its path, so the number gives the
        // name the file has at this very moment, before any later rename. A failed lookup yields
        // an empty path and does not disturb the flush.
        auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored);
        std::lock_guard guard(flushedLock);
        flushedPaths.push_back(path);
    }
    // Calling fsync here would enter this function again without end, so the system call is made
    // directly. Its result and errno pass through to the caller.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

class KvbBundleTest : public ::testing::Test {
protected:
    // A zip file holding `entries` (name, content) in this order.
    URL pack(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // The counter gives each archive of a test its own file, b1.kvb, b2.kvb and so on, and its
        // new value also goes into the names of the content files below.
        auto url = URL::fileURL(dir / ("b" + std::to_string(++packed) + ".kvb"));
        auto archive = qv_zipArchiver()->archiveWithURL(url, true);
        EXPECT_TRUE(archive);
        std::vector<std::shared_ptr<QVArchiveEntry>> made;
        int n = 0;
        for (const auto& [name, content] : entries) {
            // An entry takes its bytes from a file, so each content gets a file of its own, such
            // as content-1-2. Two entries with the same name therefore still keep different
            // contents.
            auto file = dir / ("content-" + std::to_string(packed) + "-" + std::to_string(++n));
            EXPECT_TRUE(pf::writeFile(file, content));
            made.push_back(qv_zipArchiver()->archiveEntryWithName(name, 0, URL::fileURL(file)));
        }
        EXPECT_TRUE((*archive)->updateEntries(made));
        return url;
    }

    std::shared_ptr<QVKvbBundle> open(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // An EXPECT records a failure without ending the test, which is why callers assert the
        // returned bundle once more before using it.
        auto bundle = QVKvbBundle::bundleFromKvbFileAtURL(pack(entries), factory);
        EXPECT_TRUE(bundle);
        return bundle;
    }

    TempDir dir;
    int packed = 0;
    std::shared_ptr<QVArchiverFactory> factory = std::make_shared<QVArchiverFactory>();
};

TEST_F(KvbBundleTest, TheXMLLosesWhatXMLCannotCarryAndEmptyCDATASections)
{
    struct Case {
        std::string stored;
        std::string read;
    };
    // Form feed and the byte 0x01 are outside the characters XML 1.0 allows and vanish, while tab,
    // carriage return and line feed stay. An empty CDATA section goes wherever it stands, twice in
    // a row too, but one with content keeps its markers.
    const Case cases[] = {
        { "<a>x\fy\x01z</a>", "<a>xyz</a>" },
        { "<a>\xEF\xBF\xBD \xF4\x8F\xBF\xBF</a>", "<a>\xEF\xBF\xBD \xF4\x8F\xBF\xBF</a>" }, // U+FFFD and U+10FFFF stay
        { "a<![CDATA[]]>b", "ab" },
        { "a<![CDATA[x]]>b<![CDATA[]]><![CDATA[]]>", "a<![CDATA[x]]>b" },
        { "\t\r\n<a/>", "\t\r\n<a/>" },
    };
    for (const auto& c : cases) {
        auto bundle = open({ { "kevra/content.xml", c.stored } });
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->xml(), c.read) << c.stored;
    }
}

TEST_F(KvbBundleTest, AnXMLThatIsNotUTF8IsNotKeptAndIsReadAgain)
{
    // 0xC3 opens a two-byte sequence and 0x28 is no continuation byte, so this text is not UTF-8.
    auto bundle = open({ { "kevra/content.xml", "<a>\xC3\x28</a>" } });
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->xml(), std::nullopt);
    EXPECT_EQ(bundle->xml(), std::nullopt);
    // A text set after two failed reads must be returned, so the failure may not be remembered as
    // the final answer.
    bundle->setXML("<set/>");
    EXPECT_EQ(bundle->xml(), "<set/>");
}

TEST_F(KvbBundleTest, MediaKeysFollowTheRepoPrefixAndMatchInEitherUnicodeForm)
{
    // The name with the accent is stored decomposed: a plain e followed by U+0301, the bytes CC
    // 81.
    auto bundle = open({ { "kevra/repo/", "" }, { "kevra/repo/sub/x.png", "X" }, { "kevra/repo/caf\x65\xCC\x81.jpg", "decomposed" },
        { "kevra/other.png", "O" }, { "kevra/repo/a.mp3", "first" }, { "kevra/repo/a.mp3", "second" } });
    ASSERT_TRUE(bundle);
    std::vector<std::string> keys;
    for (const auto& [key, entry] : bundle->mediaEntries())
        keys.push_back(key);
    // Six entries give three keys: the folder itself would have an empty key and is left out,
    // other.png lies outside the prefix, and both a.mp3 entries share one key. The keys come
    // sorted, not in archive order, and keep their stored bytes.
    EXPECT_EQ(keys, (std::vector<std::string> { "a.mp3", "caf\x65\xCC\x81.jpg", "sub/x.png" }));

    EXPECT_EQ(bundle->contentsForMediaWithKey("sub/x.png"), pf::Data({ 'X' }));
    // C3 A9 is the accented letter as a single character, so this key differs from the stored one
    // byte for byte and is found only if both Unicode forms count as equal.
    auto composed = bundle->contentsForMediaWithKey("caf\xC3\xA9.jpg");
    ASSERT_TRUE(composed);
    EXPECT_EQ(std::string(composed->begin(), composed->end()), "decomposed");
    auto later = bundle->contentsForMediaWithKey("a.mp3");
    ASSERT_TRUE(later);
    EXPECT_EQ(std::string(later->begin(), later->end()), "second") << "the later entry with one key wins";
    EXPECT_FALSE(bundle->hasContentForKey("other.png"));
    EXPECT_FALSE(bundle->hasContentForKey("")) << "a key from the document may be empty";
    EXPECT_TRUE(bundle->entryNamed("kevra/other.png"));
}

TEST_F(KvbBundleTest, MediaStreamToAFileWithinTheCap)
{
    std::string big(3 << 20, 'm');
    auto bundle = open({ { "kevra/repo/v.mp4", big } });
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(bundle->writeMediaWithKeyToFile("v.mp4", dir / "v.mp4"));
    auto back = pf::readFile(dir / "v.mp4");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), big.size());
    EXPECT_FALSE(bundle->writeMediaWithKeyToFile("none.mp4", dir / "none.mp4"));

    auto entry = bundle->entryForMediaWithKey("v.mp4");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->uncompressedSize(), big.size());
    // The cap is one byte below the entry's 3145728 bytes, so the write is refused although the
    // same entry was extracted in full a moment ago.
    EXPECT_FALSE(entry->writeToFile(dir / "capped.mp4", big.size() - 1));
    EXPECT_FALSE(pf::fileExists(dir / "capped.mp4"));
    std::size_t left = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        left += item.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(left, 0u) << "no partial file stays";
}

TEST_F(KvbBundleTest, AnExtractedMediumIsOnDiskBeforeItTakesItsNameAndAFailedOneKeepsTheOld)
{
    std::string big(3 << 20, 'm');
    auto bundle = open({ { "kevra/repo/v.mp4", big } });
    ASSERT_TRUE(bundle);
    auto entry = bundle->entryForMediaWithKey("v.mp4");
    ASSERT_TRUE(entry);
    // A folder of its own lets the last check count its items without meeting the archive or the
    // content files.
    auto target = dir / "repos" / "v.mp4";
    std::filesystem::create_directories(target.parent_path());
    {
        // Starting from an empty list, whatever is found later was flushed by this extraction.
        std::lock_guard guard(flushedLock);
        flushedPaths.clear();
    }
    recordingFlushes = true;
    auto written = entry->writeToFile(target, big.size());
    recordingFlushes = false;
    ASSERT_TRUE(written) << written.error().description();
    {
        // The paths noted by fsync are already resolved, so the folder is made canonical too; a
        // temporary folder reached through a symbolic link would otherwise not match.
        const auto folder = std::filesystem::canonical(target.parent_path());
        std::lock_guard guard(flushedLock);
        // The path was looked up during the flush, so a name starting with .v.mp4. shows that the
        // file still had its temporary name at that time.
        bool file = std::any_of(flushedPaths.begin(), flushedPaths.end(), [&](const auto& path) {
            return path.parent_path() == folder && path.filename().string().starts_with(".v.mp4.");
        });
        EXPECT_TRUE(file) << "the medium's bytes are flushed before the rename";
        EXPECT_NE(std::find(flushedPaths.begin(), flushedPaths.end(), folder), flushedPaths.end()) << "and the rename with its folder";
    }

    ASSERT_TRUE(pf::writeFile(target, "old"));
    {
        // The cap argument below allows the full size, so it is this limit of 1 MiB against a 3
        // MiB medium that makes the write fail, and the error must be the one for writing.
        testing::support::FileSizeLimit full(1 << 20);
        ASSERT_TRUE(full.active());
        auto failed = entry->writeToFile(target, big.size());
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().matches(QVArchiverErrorDomain, QVArchiverErrorWrite)) << failed.error().description();
    }
    EXPECT_EQ(*pf::readTextFile(target), "old");
    // The one item left is the old v.mp4 itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1) << "no partial file stays";
}

TEST_F(KvbBundleTest, DescriptorAndPreviewAreReadOnceAndMissingPartsGiveNone)
{
    auto bundle = open({ { "kevra/descriptor.json", R"({"lid":"L1","owner":"7","title":"Talk"})" }, { "kevra/preview.png", "PNG" } });
    ASSERT_TRUE(bundle);
    auto descriptor = bundle->descriptor();
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->localID(), "L1");
    EXPECT_EQ(descriptor->title(), "Talk");
    EXPECT_EQ(bundle->previewData(), pf::Data({ 'P', 'N', 'G' }));

    // Three kinds of damage: text cut short, valid JSON that is an array and not an object, and a
    // byte that never occurs in UTF-8. The bundle still opens in each case; the damage shows when
    // the descriptor is asked for.
    for (const auto& broken : { std::string("{"), std::string("[1]"), std::string("\xFF") }) {
        auto damaged = open({ { "kevra/descriptor.json", broken } });
        ASSERT_TRUE(damaged);
        EXPECT_FALSE(damaged->descriptor()) << broken;
    }
    auto bare = open({ { "kevra/content.xml", "<zui/>" } });
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->descriptor());
    EXPECT_FALSE(bare->previewData());
}

TEST_F(KvbBundleTest, NoBundleFromAFileThatIsNotAZipOrIsMissing)
{
    ASSERT_TRUE(pf::writeFile(dir / "plain.kvb", "not a zip"));
    EXPECT_FALSE(QVKvbBundle::bundleFromKvbFileAtURL(URL::fileURL(dir / "plain.kvb"), factory));
    EXPECT_FALSE(QVKvbBundle::bundleFromKvbFileAtURL(URL::fileURL(dir / "missing.kvb"), factory));
    EXPECT_FALSE(pf::fileExists(dir / "missing.kvb")) << "opening creates nothing";
}

} // namespace
