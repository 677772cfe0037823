/*
 * Checks caches of byte buffers from the ground up: files on disk, a memory store with limits, the
 * two stacked on each other, and an image layer that decodes the bytes and keeps images ready for
 * display. The disk fixture runs on a virtual clock, because eviction goes by the dates of entries
 * and a test has to set them apart without sleeping. Eviction may end later than the write that
 * causes it, so the tests wait for it before they look at what is left. The image tests count
 * decodes and compare pointers to tell a kept image from one decoded anew.
 */
#include <app/foundation/environment/disk_cache.h>
#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/environment/two_level_cache.h>

#include <platform/foundation/files.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <functional>

namespace pf = platform::foundation;

namespace {

// Cache objects are shared, read-only buffers. Parentheses matter with pf::Data: pf::Data(3, 'a')
// is three bytes of 'a', while pf::Data { 'o', 'k' } lists the bytes themselves.
QVCacheObject bytes(std::size_t size, std::uint8_t fill = 'x') { return std::make_shared<const pf::Data>(size, fill); }

TEST(DiskCacheLayout, EntryNamesNeverChange)
{
    // Media repositories on users' disks are found by these names: they are a stored format.
    struct Case {
        const char* key;
        const char* name;
    };
    // The last key is spelled with escapes, C3 A9 being the UTF-8 form of é, so that the expected
    // name rests on these bytes and not on the encoding of the source file.
    for (auto [key, name] : { Case { "https://media.example.com/abc/image.png", "4EB74104351E9F933A5E28AA8A7A5E79" },
             Case { "cookies", "55E7DD3016CE4AC57B9A0F56AF12F7C2" }, Case { "", "D41D8CD98F00B204E9800998ECF8427E" },
             Case { "caf\xc3\xa9", "07117FE4A1EBD544965DC19573183DA2" } }) {
        EXPECT_EQ(QVDiskCache::fileNameForKey(key), name) << key;
    }
    testing::support::TempDir dir;
    auto cache = QVDiskCache::create((dir / "media").string(), QVFileManager::defaultManager());
    // The first two digits of the name are also the name of the folder it lies in, its bucket:
    // 55E7... goes into "55".
    EXPECT_EQ(cache->filePathForKey("cookies"), (dir / "media" / "55" / "55E7DD3016CE4AC57B9A0F56AF12F7C2").string());
    cache->setObjectForKey(std::make_shared<const pf::Data>(pf::Data { 'o', 'k' }), "cookies");
    EXPECT_EQ(pf::readFile(cache->filePathForKey("cookies")).valueOr({}), (pf::Data { 'o', 'k' })) << "the bytes as they are";
}

// Gives each test an empty disk cache without a budget; a test that wants eviction sets one
// itself.
class DiskCacheTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        // An override replaces the base version, so that has to be called here. It runs first, so
        // the clock is set up before the cache is made.
        VirtualClockTest::SetUp();
        cache = QVDiskCache::create((dir / "cache").string(), QVFileManager::defaultManager());
        ASSERT_TRUE(cache);
    }
    // Writes the entries oldest first, a second apart, so the last is the newest.
    void store(const std::vector<std::pair<std::string, std::size_t>>& entries)
    {
        for (const auto& [key, size] : entries) {
            cache->setObjectForKey(bytes(size), key);
            advanceSeconds(1);
        }
        // One wait after the last write is enough, and callers can check at once what was kept.
        // The clock has also moved past the last entry, so whatever comes next is dated later.
        cache->waitUntilEvictionFinished();
    }
    // Declared before the cache and therefore destroyed after it: a cache object that goes may
    // still write dates to files in this folder.
    testing::support::TempDir dir;
    std::shared_ptr<QVDiskCache> cache;
};

TEST_F(DiskCacheTest, ReadsWritesAndRemoves)
{
    EXPECT_FALSE(cache->objectForKey("a"));
    cache->setObjectForKey(bytes(3, 'a'), "a");
    EXPECT_TRUE(cache->hasObjectForKey("a"));
    EXPECT_EQ(*cache->objectForKey("a"), pf::Data(3, 'a'));
    // A second write under a key replaces the first, and the cost of 99 has no effect on the bytes
    // read back.
    cache->setObjectForKeyCost(bytes(4, 'b'), "a", 99);
    EXPECT_EQ(*cache->objectForKey("a"), pf::Data(4, 'b'));
    // Taken while the entry exists, to check below that removing the only file also removes its
    // folder.
    auto bucket = std::filesystem::path(cache->filePathForKey("a")).parent_path();
    cache->removeObjectForKey("a");
    EXPECT_FALSE(cache->hasObjectForKey("a"));
    EXPECT_FALSE(pf::fileExists(bucket)) << "an empty bucket goes with its last file";
}

TEST_F(DiskCacheTest, OnlyBucketsAreEverListed)
{
    // A bucket is a folder named with two uppercase hex digits. These three fail by lower case, by
    // length and by a digit that is not hex, and the "AB" below fails by being a file.
    for (const char* name : { "ab", "ABC", "G1" })
        ASSERT_TRUE(pf::createDirectory(dir / "cache" / name));
    ASSERT_TRUE(pf::writeFile(dir / "cache" / "AB", "a file, not a bucket"));
    ASSERT_TRUE(pf::createDirectory(dir / "cache" / "CD"));
    ASSERT_TRUE(pf::writeFile(dir / "cache" / "CD" / "CD0001", "valid"));
    ASSERT_TRUE(pf::writeFile(dir / "cache" / "CD" / "X", "too short, wrong start"));
    // The name starts with the bucket's digits as an entry's must, so only its being a folder
    // keeps it off the list.
    ASSERT_TRUE(pf::createDirectory(dir / "cache" / "CD" / "CDDIR"));
    // Links are taken as what they lead to: one to a folder is no entry, one to a file is.
    std::filesystem::create_directory_symlink(dir / "cache" / "CD" / "CDDIR", dir / "cache" / "CD" / "CDLINKDIR");
    std::filesystem::create_symlink(dir / "cache" / "CD" / "CD0001", dir / "cache" / "CD" / "CDLINKFILE");
    // Seen through "EF", the files still start with "CD", so none of them counts as an entry of
    // that bucket and nothing is listed twice.
    std::filesystem::create_directory_symlink(dir / "cache" / "CD", dir / "cache" / "EF");
    EXPECT_EQ(cache->allFilePaths(),
        (std::vector<std::string> { (dir / "cache" / "CD" / "CD0001").string(), (dir / "cache" / "CD" / "CDLINKFILE").string() }))
        << "a bucket linked under another name holds none of its own names";
    // A budget of one byte puts pressure on whatever the cache takes for its own, so what survives
    // here was never considered for eviction.
    cache->setMaxDiskAllocationInBytes(1);
    cache->waitUntilEvictionFinished();
    for (const char* name : { "ab", "ABC", "G1", "AB" })
        EXPECT_TRUE(pf::fileExists(dir / "cache" / name)) << name;
}

// A media repository is never bounded, and its files are written, moved and removed by others
// as well: only the disk tells whether an entry is there.
TEST_F(DiskCacheTest, AnUnboundedCacheLooksAtTheDiskEachTime)
{
    cache->setObjectForKey(bytes(3, 'a'), "a");
    ASSERT_TRUE(cache->objectForKey("a"));
    ASSERT_TRUE(std::filesystem::remove(cache->filePathForKey("a")));
    // hasKnownObjectForKey answers without a look at the disk, and can say yes only after the scan
    // of a bounded cache. hasObjectForKey does look, and finds the file gone although the read
    // before succeeded.
    EXPECT_FALSE(cache->hasKnownObjectForKey("a"));
    EXPECT_FALSE(cache->hasObjectForKey("a"));
}

// The two vectors run in parallel: position i describes the entry stored under "k" + i, with 0 the
// oldest. A budget of 0 means no limit.
struct EvictionCase {
    const char* name;
    std::uint64_t budget;
    std::vector<std::size_t> sizesOldestFirst;
    std::vector<bool> kept;
};

class EvictionTest : public DiskCacheTest, public ::testing::WithParamInterface<EvictionCase> {};

TEST_P(EvictionTest, KeepsTheNewestUnderBudget)
{
    const auto& c = GetParam();
    // Set before anything is stored, so the limit applies while the entries come in and not only
    // in one sweep at the end.
    cache->setMaxDiskAllocationInBytes(c.budget);
    std::vector<std::pair<std::string, std::size_t>> entries;
    for (std::size_t i = 0; i < c.sizesOldestFirst.size(); ++i)
        entries.push_back({ "k" + std::to_string(i), c.sizesOldestFirst[i] });
    store(entries);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(cache->hasObjectForKey(entries[i].first), c.kept[i]) << entries[i].first;
}

// Sizes are added up from the newest entry to the oldest. An entry stays while the total including
// it is below the budget, and the newest stays in any case. In the last case the 1500 stays and
// the 10 goes, since 1510 is past 1000.
INSTANTIATE_TEST_SUITE_P(DiskCache, EvictionTest, ::testing::Values(
    // Newest first these are 400, 500, 300: totals 400 and 900 stay, 1200 goes.
    EvictionCase { "running_total", 1000, { 300, 500, 400 }, { false, true, true } },
    // Newest first 600, 400: the total reaches the budget exactly, so the 400 goes.
    EvictionCase { "reaching_the_budget", 1000, { 400, 600 }, { false, true } },
    EvictionCase { "unbounded", 0, { 5000, 5000, 5000 }, { true, true, true } },
    // The newest entry stays even when it alone fills the budget (the cookie jar's one file).
    EvictionCase { "one_entry_as_large_as_the_budget", 1000, { 1000 }, { true } },
    EvictionCase { "newest_alone_over_budget", 1000, { 10, 1500 }, { false, true } }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(DiskCacheTest, AReadMakesAnEntryTheNewestButALookDoesNot)
{
    cache->setMaxDiskAllocationInBytes(1000);
    // Together these are 800, below the budget, so both are still there for the read.
    store({ { "old", 400 }, { "middle", 400 } });
    EXPECT_TRUE(cache->hasObjectForKey("old")); // a look only
    ASSERT_TRUE(cache->objectForKey("old"));    // a use
    advanceSeconds(1);
    // Newest first the order is now new 300, old 400, middle 400. The totals 300 and 700 stay and
    // 1100 goes, so "middle" pays. Without the read it would have been "old".
    store({ { "new", 300 } });
    EXPECT_TRUE(cache->hasObjectForKey("new"));
    EXPECT_TRUE(cache->hasObjectForKey("old"));
    EXPECT_FALSE(cache->hasObjectForKey("middle"));
}

// After a crash an entry written without a flush can be left short. Such an entry is a
// miss, found by a read or a look, and goes; an entry with no record of its length (stored
// by an earlier version, or by the media repository's own writes) is served as it is. The
// scan of a bounded cache, which lets later looks answer from its index, tells them apart
// the same way.
struct DamageCase {
    const char* name;
    std::size_t keptBytes; // of the 100 written
    // True stores the entry through the cache, which records its length; false writes the file
    // directly, so there is no record to compare with.
    bool recorded;
    // Chooses the call that meets the file first: objectForKey when true, hasObjectForKey when
    // false.
    bool byRead;
    bool served;
    // Whether a budget is set first, which makes the cache scan its folder. The default lets the
    // rows without a scan leave it out.
    bool scanned = false;
};

class DamagedEntryTest : public DiskCacheTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedEntryTest, IsAMissAndIsRemoved)
{
    const auto& c = GetParam();
    auto path = cache->filePathForKey("entry");
    if (c.recorded) {
        cache->setObjectForKey(bytes(100, 'e'), "entry");
    } else {
        ASSERT_TRUE(pf::createDirectory(std::filesystem::path(path).parent_path()));
        ASSERT_TRUE(pf::writeFile(path, std::string(100, 'e')));
    }
    // Cuts the file behind the cache's back. Keeping all 100 bytes leaves it whole and serves as
    // the control.
    std::filesystem::resize_file(path, c.keptBytes);
    cache.reset(); // the crash: a new cache object finds the file
    cache = QVDiskCache::create((dir / "cache").string(), QVFileManager::defaultManager());
    if (c.scanned) {
        // 1 << 20 is 1048576 bytes, far above the entry's 100, so the scan takes place but has no
        // cause to evict.
        cache->setMaxDiskAllocationInBytes(1 << 20);
        cache->waitUntilEvictionFinished();
    }
    std::vector<std::string> logged;
    // The sink refers to the local vector, so it must be taken off before the vector goes. The
    // check in between is an EXPECT, which does not leave the test early and skip that.
    platform::base::setLogSink([&](platform::base::LogLevel, std::string_view m) { logged.emplace_back(m); });
    // Asked before the read or look, since either would remove a damaged file. Even after a scan a
    // damaged entry must not count as known.
    EXPECT_EQ(cache->hasKnownObjectForKey("entry"), c.served && c.scanned) << "known without a look after a scan only";
    bool found = c.byRead ? cache->objectForKey("entry") != nullptr : cache->hasObjectForKey("entry");
    platform::base::setLogSink(nullptr);
    EXPECT_EQ(found, c.served);
    EXPECT_EQ(pf::fileExists(path), c.served);
    if (c.served) {
        EXPECT_TRUE(logged.empty());
        if (c.byRead) {
            EXPECT_EQ(*cache->objectForKey("entry"), pf::Data(c.keptBytes, 'e'));
        }
    } else {
        // In the rows with a scan, the scan ended before the sink was set. This one message
        // therefore shows that the file goes with the look or read, not with the scan.
        EXPECT_EQ(logged, std::vector<std::string> { "Removing a damaged cache entry: " + path });
        EXPECT_FALSE(cache->objectForKey("entry"));
    }
}

INSTANTIATE_TEST_SUITE_P(DiskCache, DamagedEntryTest, ::testing::Values(
    DamageCase { "truncated_read", 40, true, true, false },
    DamageCase { "truncated_look", 40, true, false, false },
    DamageCase { "emptied_read", 0, true, true, false },
    DamageCase { "whole_read", 100, true, true, true },
    DamageCase { "unrecorded_read", 40, false, true, true },
    DamageCase { "unrecorded_look", 40, false, false, true },
    DamageCase { "truncated_look_after_a_scan", 40, true, false, false, true },
    DamageCase { "emptied_look_after_a_scan", 0, true, false, false, true },
    DamageCase { "whole_look_after_a_scan", 100, true, false, true, true },
    DamageCase { "unrecorded_look_after_a_scan", 40, false, false, true, true }),
    [](auto& info) { return std::string(info.param.name); });

// Reads postpone the new date instead of touching the file at once. The test follows both ways it
// gets there, by waiting and by the end of the cache object, and then lets a second object evict
// by what it finds.
TEST_F(DiskCacheTest, DatesOfUseReachTheFilesAndOutliveTheCacheObject)
{
    cache->setObjectForKey(bytes(400), "old");
    advanceSeconds(1);
    cache->setObjectForKey(bytes(400), "middle");
    advanceSeconds(1);
    ASSERT_TRUE(cache->objectForKey("old"));
    auto modified = [&](const char* key) { return pf::attributesOfItem(cache->filePathForKey(key))->modificationDate; };
    // The virtual clock stands still between calls of advanceSeconds, so this is exactly the
    // moment of the read, and the dates can be compared for equality.
    auto readAt = pf::Date::now();
    advanceSeconds(2); // the dates wait at most this long
    cache->waitUntilEvictionFinished();
    EXPECT_EQ(modified("old"), readAt);
    advanceSeconds(1);
    ASSERT_TRUE(cache->objectForKey("middle"));
    auto laterReadAt = pf::Date::now();
    cache.reset(); // a cache object that goes writes what is still due
    cache = QVDiskCache::create((dir / "cache").string(), QVFileManager::defaultManager());
    EXPECT_EQ(modified("middle"), laterReadAt);
    // A new cache object orders the entries it finds by those dates.
    cache->setMaxDiskAllocationInBytes(500);
    cache->waitUntilEvictionFinished();
    EXPECT_TRUE(cache->hasObjectForKey("middle"));
    EXPECT_FALSE(cache->hasObjectForKey("old"));
}

TEST_F(DiskCacheTest, EvictionCountsEntriesAsTheyAreNow)
{
    // The index that eviction works from must follow rewrites, removals and files that were
    // there before the cache object: stale sizes would evict entries that fit.
    ASSERT_TRUE(pf::createDirectory(std::filesystem::path(cache->filePathForKey("found")).parent_path()));
    ASSERT_TRUE(pf::writeFile(cache->filePathForKey("found"), std::string(300, 'f')));
    // The file system stamps a file with the system's time, not the virtual clock's. The date is
    // set by hand so that this entry is truly the oldest in the test's time.
    ASSERT_TRUE(pf::setModificationDate(cache->filePathForKey("found"), pf::Date::now()));
    advanceSeconds(1);
    cache->setMaxDiskAllocationInBytes(1000);
    // Newest first the totals are 200, 800 and 1100, so the file found on disk is the one to go.
    store({ { "rewritten", 600 }, { "removed", 200 } });
    EXPECT_FALSE(cache->hasObjectForKey("found")) << "300 + 600 + 200 overfills the budget";
    EXPECT_TRUE(cache->hasObjectForKey("rewritten"));
    cache->removeObjectForKey("removed");
    // Rewriting gives "rewritten" a new size and a new date. With "new" the total is 900; were its
    // first size of 600 still counted, 1400 would push it out.
    store({ { "rewritten", 100 }, { "new", 800 } });
    EXPECT_TRUE(cache->hasObjectForKey("rewritten")) << "100 + 800 fits";
    EXPECT_TRUE(cache->hasObjectForKey("new"));
    // The totals are 150, 950 and 1050, so only the oldest of the three crosses the budget of
    // 1000.
    store({ { "last", 150 } });
    EXPECT_FALSE(cache->hasObjectForKey("rewritten")) << "150 + 800 + 100 reaches the budget";
    EXPECT_TRUE(cache->hasObjectForKey("new"));
}

// A root that cannot serve as a folder gives a null cache, while missing folders on the way to the
// root are created.
TEST_F(DiskCacheTest, ARootThatIsAFileGivesNoCache)
{
    ASSERT_TRUE(pf::writeFile(dir / "plain", "x"));
    EXPECT_FALSE(QVDiskCache::create((dir / "plain").string(), QVFileManager::defaultManager()));
    EXPECT_TRUE(QVDiskCache::create((dir / "made" / "deep").string(), QVFileManager::defaultManager()));
}

TEST(MemoryCache, CountAndCostLimits)
{
    QVMemoryCache cache;
    cache.setMaxItemCount(2);
    cache.setObjectForKey(bytes(1), "a");
    cache.setObjectForKey(bytes(1), "b");
    ASSERT_TRUE(cache.objectForKey("a")); // "b" is now the least recently used
    cache.setObjectForKey(bytes(1), "c");
    EXPECT_TRUE(cache.hasObjectForKey("a"));
    EXPECT_FALSE(cache.hasObjectForKey("b"));
    EXPECT_TRUE(cache.hasObjectForKey("c"));

    QVMemoryCache costly;
    // The limit is held against the costs that callers give, not the sizes of the objects: 10000
    // bytes stored without a cost add up to 0.
    costly.setMaxMemoryAllocationInBytes(100);
    for (int i = 0; i < 10; ++i)
        costly.setObjectForKey(bytes(1000), "free" + std::to_string(i));
    EXPECT_EQ(costly.count(), 10u) << "entries without a cost do not weigh";
    costly.setObjectForKeyCost(bytes(1), "x", 60);
    // 60 + 60 is over 100, so the older "x" is dropped and its cost leaves the total with it.
    costly.setObjectForKeyCost(bytes(1), "y", 60);
    EXPECT_FALSE(costly.hasObjectForKey("x"));
    EXPECT_TRUE(costly.hasObjectForKey("y"));
    EXPECT_EQ(costly.totalCost(), 60u);
    costly.removeObjectForKey("y");
    EXPECT_EQ(costly.totalCost(), 0u);
}

TEST(TwoLevelCache, ASecondLevelHitIsCopiedBackIntoTheFirst)
{
    testing::support::TempDir dir;
    auto level1 = std::make_shared<QVMemoryCache>();
    auto level2 = QVDiskCache::create((dir / "l2").string(), QVFileManager::defaultManager());
    QVTwoLevelCache cache;
    cache.setLevel1Cache(level1);
    cache.setLevel2Cache(level2);
    cache.setObjectForKey(bytes(2, 'q'), "k");
    EXPECT_TRUE(level1->hasObjectForKey("k"));
    EXPECT_TRUE(level2->hasObjectForKey("k"));
    level1->removeObjectForKey("k"); // the memory level dropped it
    // The first level no longer has the key, so this look is answered by the second. After the
    // read below, the first level holds the object again.
    EXPECT_TRUE(cache.hasObjectForKey("k"));
    EXPECT_EQ(*cache.objectForKey("k"), pf::Data(2, 'q'));
    EXPECT_TRUE(level1->hasObjectForKey("k"));
    cache.removeObjectForKey("k");
    EXPECT_FALSE(level2->hasObjectForKey("k"));
}

// The flag has two uses. The encoder in the next test gives no bytes when it is false, and
// DisplayRig's display form sets it to false to mark an image as fitted.
struct TestImage {
    bool encodable;
    pf::Data pixels;
};

TEST(TwoLevelImageCache, StoresEncodableImagesOnly)
{
    // The image cache stores bytes and is given both conversions: the first encodes an image or
    // reports failure with an empty optional, the second decodes. When encoding fails nothing is
    // stored, and the key is logged.
    QVTwoLevelImageCache<TestImage> cache(
        [](const TestImage& image) { return image.encodable ? std::optional<pf::Data>(image.pixels) : std::nullopt; },
        [](const pf::Data& png) { return std::make_shared<TestImage>(TestImage { true, png }); });
    cache.setLevel1Cache(std::make_shared<QVMemoryCache>());
    cache.setLevel2Cache(std::make_shared<QVMemoryCache>());
    std::vector<std::string> logged;
    platform::base::setLogSink([&](platform::base::LogLevel, std::string_view m) { logged.emplace_back(m); });
    cache.setObjectForKeyedSubscript(std::make_shared<TestImage>(TestImage { false, {} }), "bad");
    platform::base::setLogSink(nullptr);
    EXPECT_FALSE(cache.objectForKeyedSubscript("bad"));
    EXPECT_EQ(logged, std::vector<std::string> { "Wrong representation for image with key: bad" });
    cache.setObjectForKeyedSubscript(std::make_shared<TestImage>(TestImage { true, { 1, 2 } }), "good");
    EXPECT_EQ(cache.objectForKeyedSubscript("good")->pixels, (pf::Data { 1, 2 }));
}

// A cache of test images whose "pixels" are the stored bytes; the display form marks each
// image it fits and weighs it by its bytes.
struct DisplayRig {
    // The decoder captures this, so a rig has to stay where it was built. The tests make one in
    // place and only take a reference to its cache.
    DisplayRig(std::size_t maxCount, std::uint64_t maxBytes)
        : cache([](const TestImage& image) { return std::optional<pf::Data>(image.pixels); },
              [this](const pf::Data& png) {
                  // Lets a test act after the bytes were read but before the image is finished,
                  // which stands in for a write from elsewhere at that moment without needing
                  // threads.
                  if (duringDecode)
                      duringDecode();
                  return std::make_shared<TestImage>(TestImage { true, png });
              })
    {
        cache.setLevel1Cache(std::make_shared<QVMemoryCache>());
        cache.setLevel2Cache(std::make_shared<QVMemoryCache>());
        cache.setDisplayForm(
            [](const std::shared_ptr<TestImage>& image) {
                // Works on a copy, so the decoded image handed in is not changed.
                auto fitted = std::make_shared<TestImage>(*image);
                fitted->encodable = false;
                return fitted;
            },
            [](const TestImage& image) { return image.pixels.size(); }, maxCount, maxBytes);
    }
    // Declared before the cache, so it outlives the decoder that calls it.
    std::function<void()> duringDecode;
    QVTwoLevelImageCache<TestImage> cache;
};

TEST(TwoLevelImageCache, ADisplayImageIsDecodedOnceAndFollowsTheStoredBytes)
{
    DisplayRig rig(8, 1000);
    auto& cache = rig.cache;
    EXPECT_FALSE(cache.displayImageForKey("k")) << "nothing stored";
    cache.setObjectForKey(bytes(4, 'a'), "k");
    EXPECT_FALSE(cache.keptDisplayImageForKey("k")) << "stored, not yet decoded";
    auto first = cache.displayImageForKey("k");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->encodable) << "fitted";
    EXPECT_EQ(cache.decodeCount(), 1u);

    // Hits, the same bytes handed in again and the same bytes stored again decode nothing.
    EXPECT_EQ(cache.displayImageForKey("k"), first);
    EXPECT_EQ(cache.keptDisplayImageForKey("k"), first);
    // The bytes are in a new buffer, so the match is made by content and not by address.
    EXPECT_EQ(cache.displayImageForData(pf::Data(4, 'a'), "k"), first);
    cache.setObjectForKey(bytes(4, 'a'), "k");
    EXPECT_EQ(cache.keptDisplayImageForKey("k"), first);
    EXPECT_EQ(cache.decodeCount(), 1u);

    // New bytes under the key, by each way of writing, give their own image.
    struct Write {
        const char* name;
        std::function<void()> write;
        std::optional<pf::Data> shown;
    };
    // The rows run in order on the same key, each starting from the state the last one left. Every
    // write brings different bytes, since equal bytes would rightly keep the old image.
    const Write writes[] = {
        { "bytes", [&] { cache.setObjectForKey(bytes(4, 'b'), "k"); }, pf::Data(4, 'b') },
        { "bytes with a cost", [&] { cache.setObjectForKeyCost(bytes(4, 'c'), "k", 4); }, pf::Data(4, 'c') },
        { "an image", [&] { cache.setObjectForKeyedSubscript(std::make_shared<TestImage>(TestImage { true, pf::Data(4, 'd') }), "k"); },
            pf::Data(4, 'd') },
        { "a removal", [&] { cache.removeImageForKey("k"); }, std::nullopt },
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        // Taken afresh for each row, so the check below demands exactly one decode for this write,
        // whatever came before.
        const auto decodes = cache.decodeCount();
        w.write();
        EXPECT_FALSE(cache.keptDisplayImageForKey("k")) << "the old image is gone";
        auto shown = cache.displayImageForKey("k");
        ASSERT_EQ(bool(shown), bool(w.shown));
        if (shown) {
            EXPECT_EQ(shown->pixels, *w.shown);
            EXPECT_EQ(cache.decodeCount(), decodes + 1);
        }
    }
}

// The memo may hold four images or 30 bytes. With images of 10 bytes the byte limit is met first,
// so three is the most it can keep.
TEST(TwoLevelImageCache, TheDisplayMemoStaysWithinItsBoundsAndFindsImagesHeldElsewhere)
{
    DisplayRig rig(4, 30);
    auto& cache = rig.cache;
    for (int i = 0; i < 40; ++i)
        cache.setObjectForKey(bytes(10, std::uint8_t('a' + i % 26)), "k" + std::to_string(i));
    // Cards scroll by: each shows its image a while and lets it go.
    std::shared_ptr<TestImage> heldByACard;
    for (int i = 0; i < 40; ++i) {
        // This pointer is let go at the end of each round. Only the image of "k0" has an owner
        // outside the cache that lives on.
        auto image = cache.displayImageForKey("k" + std::to_string(i));
        ASSERT_TRUE(image);
        if (i == 0)
            heldByACard = image;
        EXPECT_LE(cache.keptDisplayImageCount(), 3u) << "30 bytes hold three images of 10";
        EXPECT_LE(cache.keptDisplayImageBytes(), 30u);
    }
    EXPECT_EQ(cache.decodeCount(), 40u);
    // "k0" left the memo long ago but is found while a card still owns it, and the unchanged
    // decode count below proves it was not made again. "k1" had no other owner and is gone.
    EXPECT_EQ(cache.keptDisplayImageForKey("k0"), heldByACard) << "a card still shows it";
    EXPECT_FALSE(cache.keptDisplayImageForKey("k1")) << "let go by everyone";
    EXPECT_TRUE(cache.keptDisplayImageForKey("k39")) << "among the most recent";
    EXPECT_EQ(cache.displayImageForKey("k0"), heldByACard);
    EXPECT_EQ(cache.decodeCount(), 40u);
}

// Cards scrolled through read their thumbnails from the disk level: the memory level keeps what
// it held and takes none of them, while a read of the bytes themselves still copies them up.
TEST(TwoLevelImageCache, ADisplayImageFromTheSecondLevelLeavesTheFirstAsItWas)
{
    DisplayRig rig(8, 1000);
    auto& cache = rig.cache;
    // Replaces the levels the rig set up with ones the test can look into.
    auto level1 = std::make_shared<QVMemoryCache>();
    auto level2 = std::make_shared<QVMemoryCache>();
    cache.setLevel1Cache(level1);
    cache.setLevel2Cache(level2);
    // The two levels hold different bytes under the same key, so the pixels shown tell which level
    // was read.
    level1->setObjectForKey(bytes(4, 'm'), "inMemory");
    level2->setObjectForKey(bytes(4, 'x'), "inMemory");
    level2->setObjectForKey(bytes(4, 'd'), "onDisk");

    struct Case {
        const char* key;
        pf::Data shown;
        bool inLevel1After;
    };
    for (const auto& c : { Case { "inMemory", pf::Data(4, 'm'), true }, Case { "onDisk", pf::Data(4, 'd'), false } }) {
        SCOPED_TRACE(c.key);
        auto image = cache.displayImageForKey(c.key);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels, c.shown) << "the first level is read first";
        EXPECT_EQ(level1->hasObjectForKey(c.key), c.inLevel1After);
    }
    // Only "inMemory" is there: showing "onDisk" added nothing.
    EXPECT_EQ(level1->count(), 1u);
    ASSERT_TRUE(cache.objectForKey("onDisk"));
    EXPECT_TRUE(level1->hasObjectForKey("onDisk")) << "the bytes read as bytes are copied up";
}

TEST(TwoLevelImageCache, AnImageDecodedFromBytesReadBeforeAWriteIsNotKept)
{
    DisplayRig rig(8, 1000);
    auto& cache = rig.cache;
    cache.setObjectForKey(bytes(4, 'a'), "k");
    // A download stores new bytes while the old ones are being decoded.
    rig.duringDecode = [&] {
        rig.duringDecode = nullptr;
        cache.setObjectForKey(bytes(4, 'b'), "k");
    };
    // The bytes 'a' are read, 'b' is stored during the decode, and the caller still gets the image
    // of 'a'. Keeping that image would show old pixels for the key from then on.
    auto stale = cache.displayImageForKey("k");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->pixels, pf::Data(4, 'a')) << "what was read";
    EXPECT_FALSE(cache.keptDisplayImageForKey("k"));
    EXPECT_EQ(cache.displayImageForKey("k")->pixels, pf::Data(4, 'b'));
}

TEST(TwoLevelImageCache, WritesOfBytesNobodyShowsLeaveNoEntriesBehind)
{
    DisplayRig rig(8, 1000);
    auto& cache = rig.cache;
    cache.setObjectForKey(bytes(4, 's'), "shown");
    auto shown = cache.displayImageForKey("shown");
    ASSERT_TRUE(shown);
    // A download of new bytes for "k" and of many other cards while the old bytes are decoded.
    cache.setObjectForKey(bytes(4, 'a'), "k");
    rig.duringDecode = [&] {
        rig.duringDecode = nullptr;
        cache.setObjectForKey(bytes(4, 'b'), "k");
        for (int i = 0; i < 1000; ++i)
            cache.setObjectForKey(bytes(4, 'x'), "card" + std::to_string(i));
    };
    ASSERT_TRUE(cache.displayImageForKey("k"));
    // The bound comes to 97, while 1002 different keys were written. Records about keys that
    // nobody shows must therefore be dropped, not gathered for as long as the cache lives.
    EXPECT_LE(cache.knownDisplayKeyCount(), 4u * 8u + 64u + 1u);
    // Whatever is forgotten to stay within the bound, the write to "k" during its own decode must
    // still count, or the image of the old bytes would be kept.
    EXPECT_FALSE(cache.keptDisplayImageForKey("k")) << "decoded from bytes read before a write";
    EXPECT_EQ(cache.displayImageForKey("k")->pixels, pf::Data(4, 'b'));
    EXPECT_EQ(cache.keptDisplayImageForKey("shown"), shown) << "a kept image stays";
}

TEST(CacheHelpers, Hex)
{
    // Each byte gives two digits, so a zero byte is "00" and not a single "0".
    EXPECT_EQ(qv_lowercaseHexString({ 0x00, 0xab }), "00ab");
    EXPECT_EQ(qv_lowercaseHexString({}), "");
    // This is the well-known MD5 test value for "abc". The digits are lower case here, unlike
    // those in the names of cache files.
    EXPECT_EQ(qv_lowercaseHexString(qv_md5({ 'a', 'b', 'c' })), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
