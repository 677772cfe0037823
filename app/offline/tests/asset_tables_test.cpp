/*
 * Checks the tables that lead from a font name or a resource address without scheme to a file in
 * the asset package. Rows hold a host role, a path and a value; qv_assetTableFromRows puts the
 * host in front of the path and builds the table, and each map function gives access to one such
 * table. The tests cover sharing between threads, the composing of keys, exact lookup, and whether
 * the values name real files.
 */
#include <app/offline/asset_tables.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

namespace {

// The values are paths relative to this folder. The macro has to be a string literal, since it is
// joined to the text after it at compile time.
const std::filesystem::path kPackage = KEVRA_SOURCE_DIR "/resources/dezavuradez-flash-assets.bundle/Contents/Resources";

// Declared first so that it makes the first calls: every thread gets the one table.
TEST(AssetTables, TheFirstCallsFromSeveralThreadsShareOneTable)
{
    // One slot for each thread, sized before any starts. No two threads write the same element and
    // the vector never grows, so no lock is needed.
    std::vector<const QVAssetTable*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &QVDesktopSymbolResources::map(); });
    for (auto& t : threads)
        t.join();
    // Read after all threads are joined. A set of the addresses has size 1 only if the eight calls
    // returned the same table; a table built twice would show as 2.
    EXPECT_EQ(std::set<const QVAssetTable*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(&QVDesktopSymbolResources::map(), seen[0]);
}

TEST(AssetTables, KeysAreComposedFromTheHostsByRole)
{
    QVAssetHosts hosts { "store.test", "bucket" };
    // The role decides what goes before the path: nothing for None, "store.test" for Storage,
    // "bucket.store.test" for MediaBucket and "store.test/bucket" for StorageBucket. The two x.swf
    // rows compose to the same key, so five rows give four entries and a-01.swf stays.
    const std::vector<QVAssetRow> rows {
        { QVAssetHostRole::None, "Font.swf", "assets/fonts-editor-ui/Font.swf" },
        { QVAssetHostRole::Storage, "/kevratemplates/templateadmin/1-a.xml", "templates/a.xml" },
        { QVAssetHostRole::MediaBucket, "/media/1/2/3/x.swf", "templates-plus/a-01.swf" },
        { QVAssetHostRole::StorageBucket, "/media/1/2/3/y.jpg", "recommended-images/y.jpg" },
        { QVAssetHostRole::MediaBucket, "/media/1/2/3/x.swf", "templates-plus/b-01.swf" },
    };
    auto table = qv_assetTableFromRows(rows, hosts);
    EXPECT_EQ(table, (QVAssetTable {
                         { "Font.swf", "assets/fonts-editor-ui/Font.swf" },
                         { "store.test/kevratemplates/templateadmin/1-a.xml", "templates/a.xml" },
                         { "bucket.store.test/media/1/2/3/x.swf", "templates-plus/a-01.swf" },
                         { "store.test/bucket/media/1/2/3/y.jpg", "recommended-images/y.jpg" },
                     }))
        << "a key listed twice is kept once, with its first value";
}

TEST(AssetTables, LookupsAreExactAndCaseSensitive)
{
    // Keys are built from the current hosts, as the tables are, so the cases don't depend on fixed
    // host names.
    const auto& hosts = QVAssetHosts::current();
    const auto symbolAdmin = hosts.storageHost + "/kevratemplates/templateadmin-symbol/";
    const auto mediaHost = hosts.mediaBucketHost();
    struct Case {
        const QVAssetTable* table;
        std::string key;
        // Without a value, the key must not be in the table.
        std::optional<std::string> value;
    };
    // Many rows are near misses of a key that exists: letters in another case, a scheme in front,
    // or a media file addressed through the storage host instead of the bucket's own. Case matters
    // in keys even where the value differs from it, as with the key ending in .JPG whose file ends
    // in .jpg.
    const Case cases[] = {
        { &QVEditorUIFontResources::map(), "NanumGothic.swf", "assets/fonts-editor-ui/NanumGothic.swf" },
        { &QVEditorUIFontResources::map(), "nanumgothic.swf", std::nullopt },
        { &QVEditorUIFontResources::map(), "Missing.swf", std::nullopt },
        { &QVDesktopSymbolResources::map(), symbolAdmin + "279-c869116e4ad22cc72424a09dc99b5f0e.xml", "symbols/shapes-rect4.xml" },
        { &QVDesktopSymbolResources::map(), symbolAdmin + "279-0d45dde7a3a79024095b007437be3427.png", "symbolthumbnails/shapes-rect4.png" },
        { &QVDesktopSymbolResources::map(), symbolAdmin + "279-C869116E4AD22CC72424A09DC99B5F0E.xml", std::nullopt },
        { &QVDesktopSymbolResources::map(), "https://" + symbolAdmin + "279-c869116e4ad22cc72424a09dc99b5f0e.xml", std::nullopt },
        { &QVDesktopSymbolResources::map(), symbolAdmin + "category-etched.png", "symbols/etched.png" },
        { &QVDesktopSymbolResources::map(), mediaHost + "/media/f/d/0/e470951f53dc012808afcab473990c8cde854.swf",
            "symbols-plus/kevralight-woman-01.swf" },
        { &QVDesktopSymbolResources::map(),
            hosts.storageHost + "/" + hosts.mediaBucketName + "/media/f/d/0/e470951f53dc012808afcab473990c8cde854.swf", std::nullopt },
        { &QVDesktopTemplateResources::map(), hosts.storageHost + "/kevratemplates/templateadmin/692-283d0522bf5b0756d9f86a73dc083ecf.xml",
            "templates/clockwork2016.xml" },
        { &QVDesktopTemplateResources::map(), mediaHost + "/media/f/d/0/e470951f53dc012808afcab473990c8cde854.swf",
            "templates-plus/clockwork2016-02.swf" },
        { &QVDesktopRecommendedImageResources::map(), mediaHost + "/thumbnail/320/media/9/2/8/34735ea052719921063cb4b9e08a46e1389e8.JPG",
            "recommended-images/34735ea052719921063cb4b9e08a46e1389e8.jpg" },
        { &QVDesktopRecommendedImageResources::map(), mediaHost + "/thumbnail/320/media/9/2/8/34735ea052719921063cb4b9e08a46e1389e8.jpg",
            std::nullopt },
        { &QVDesktopRecommendedImageResources::map(),
            hosts.storageHost + "/" + hosts.mediaBucketName + "/media/1/2/f/155468dadd930889f500200051045b223d17c.jpg",
            "recommended-images/155468dadd930889f500200051045b223d17c.jpg" },
    };
    for (const auto& c : cases) {
        auto found = c.table->find(c.key);
        if (c.value) {
            // An ASSERT, because the next line reads through the iterator and the end must not be
            // dereferenced.
            ASSERT_NE(found, c.table->end()) << c.key;
            EXPECT_EQ(found->second, *c.value) << c.key;
        } else {
            EXPECT_EQ(found, c.table->end()) << c.key;
        }
    }
}

TEST(AssetTables, EveryValueNamesAFileOfThePackageAndDuplicatesAreKeptOnce)
{
    // Each table is paired with the rows it is built from, so that their sizes can be compared.
    const std::pair<const QVAssetTable*, const std::vector<QVAssetRow>*> tables[] = {
        { &QVEditorUIFontResources::map(), &qv_editorUIFontRows() },
        { &QVDesktopSymbolResources::map(), &qv_desktopSymbolRows() },
        { &QVDesktopTemplateResources::map(), &qv_desktopTemplateRows() },
        { &QVDesktopRecommendedImageResources::map(), &qv_desktopRecommendedImageRows() },
    };
    for (const auto& [table, rows] : tables) {
        // Building a table drops repeated keys, so equal sizes mean that no two rows compose to
        // the same key.
        EXPECT_EQ(table->size(), rows->size()) << "the generator keeps a key listed twice once";
        for (const auto& [key, value] : *table)
            EXPECT_TRUE(std::filesystem::is_regular_file(kPackage / value)) << value;
    }
    EXPECT_EQ(QVEditorUIFontResources::map().size(), 8u);
}

} // namespace
