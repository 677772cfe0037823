#include <app/library/kevra_pure_merger.h>
#include <app/library/remote_kevra.h>
#include <app/library/scattered_disk_store.h>

#include <app/foundation/environment/path_locator.h>

#include <platform/foundation/files.h>
#include <testing/support/temp_dir.h>

#include <json/reader.h>

#include <unordered_map>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kEntries = 5000;

// A list answer of the service: 5,000 entries with owner, permissions, dates and thumbnail.
const std::string& listAnswer()
{
    static const std::string text = [] {
        std::string t = R"({"meta":{"total_count":)" + std::to_string(kEntries) + R"(},"objects":[)";
        for (int i = 0; i < kEntries; ++i) {
            if (i)
                t += ',';
            std::string id = std::to_string(100000000000 + i);
            t += R"({"id":")" + id + R"(","title":"Quarterly review )" + std::to_string(i) + R"(","description":"Numbers and plans",)"
                + R"("created_at":"2017-07-14T10:00:00","modified_at":"2018-01-02T03:04:05","owner_id":4242,)"
                + R"("owner":{"id":4242,"first_name":"Ada","last_name":"Lovelace"},"public":true,"showcase_prohibited":)"
                + (i % 3 ? "false" : "true") + R"(,"copyright":)" + (i % 2 ? "1" : "0") + R"(,"current_version":)" + std::to_string(i % 40)
                + R"(,"schema_version":"0","hash":"9b74c9897bac770ffc029102a200c5de",)"
                + R"("user_permissions":{"can_edit":true,"can_comment":true,"can_delete":false,"can_make_copy":true},)"
                + R"("thumb_url":"https://thumbs.example.com/)" + id + R"(_3_0.png"})";
        }
        return t + "]}";
    }();
    return text;
}

Json::Value parse(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors))
        std::abort();
    return json;
}

// The reference: jsoncpp parsing the same text, nothing more.
void BM_JsoncppParseListAnswer(benchmark::State& state)
{
    const std::string& text = listAnswer();
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(text));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_JsoncppParseListAnswer)->Unit(benchmark::kMillisecond);

// The same parse, then the mapping to the list result with every entry's models.
void BM_ParseAndMapListAnswer(benchmark::State& state)
{
    const std::string& text = listAnswer();
    for (auto _ : state) {
        auto result = QVRemoteKevraListResult::modelFromJSONDictionary(parse(text));
        if (!result || result->objects().size() != kEntries)
            state.SkipWithError("the answer did not map");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ParseAndMapListAnswer)->Unit(benchmark::kMillisecond);

constexpr int kMergeEntries = 10000;

// 10,000 stored descriptors, nine in ten of them on the server too, and 10,000 server
// entries: 9,000 synced, 1,000 orphaned, 1,000 remote-only.
struct MergeInputs {
    std::vector<QVKevraDescriptor> stored;
    std::vector<QVRemoteKevraMeta> remote;
};

const MergeInputs& mergeInputs()
{
    static const MergeInputs inputs = [] {
        MergeInputs made;
        for (int i = 0; i < kMergeEntries; ++i) {
            std::string oid = "oid" + std::to_string(i);
            made.stored.push_back(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L" + std::to_string(i) },
                { "storageID", "S" + std::to_string(i) }, { "oid", oid }, { "ownerUserID", 7 }, { "currentVersion", i % 9 },
                { "xmlSchemaVersion", "0" }, { "title", "Stored " + oid }, { "checksum", "c" }, { "lastSyncedChecksum", "c" },
                { "lastModifyDate", Date::fromTimeIntervalSince1970(1500000000) } }));
            std::string remoteOID = "oid" + std::to_string(i + kMergeEntries / 10);
            made.remote.push_back(*QVRemoteKevraMeta::modelWithDictionary({ { "oid", remoteOID }, { "ownerUserID", 7 }, { "isPublic", true },
                { "isShowcaseProhibited", false }, { "copyright", 0 }, { "currentVersion", i % 7 }, { "xmlSchemaVersion", "0" },
                { "title", "Server " + remoteOID }, { "lastModifyDate", Date::fromTimeIntervalSince1970(1500000000 + i % 2) } }));
        }
        return made;
    }();
    return inputs;
}

// The reference: the same inputs joined by server id through a hash index into the same
// kind of result, one kevra per joined entry holding the stored descriptor or the one the
// server's entry makes, without the merge's rules.
void BM_HashJoinByServerID(benchmark::State& state)
{
    const auto& in = mergeInputs();
    for (auto _ : state) {
        std::unordered_map<std::string, const QVKevraDescriptor*> byOID;
        byOID.reserve(in.stored.size());
        for (const auto& d : in.stored)
            byOID.emplace(*d.oid(), &d);
        QVKevraSet joined;
        joined.reserve(in.remote.size() + in.stored.size());
        auto add = [&](QVKevraDescriptor d) {
            auto k = QVKevra::create();
            k->setDescriptor(std::move(d));
            joined.push_back(std::move(k));
        };
        for (const auto& r : in.remote) {
            auto it = byOID.find(*r.oid());
            if (it == byOID.end()) {
                add(*QVDescriptorUtils::descriptorFromRemoteKevraMeta(r));
                continue;
            }
            add(*it->second);
            byOID.erase(it);
        }
        for (const auto& [oid, d] : byOID)
            add(*d);
        benchmark::DoNotOptimize(joined);
    }
    state.SetItemsProcessed(state.iterations() * kMergeEntries);
}
BENCHMARK(BM_HashJoinByServerID)->Unit(benchmark::kMillisecond);

void BM_MergeStoredWithServerList(benchmark::State& state)
{
    const auto& in = mergeInputs();
    QVKevraPureMerger merger(std::make_shared<QVQDConflictChecker>());
    for (auto _ : state) {
        auto merged = merger.updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras(in.remote, in.stored, {});
        if (merged.size() != kMergeEntries + kMergeEntries / 10)
            state.SkipWithError("unexpected merge size");
        benchmark::DoNotOptimize(merged);
    }
    state.SetItemsProcessed(state.iterations() * kMergeEntries);
}
BENCHMARK(BM_MergeStoredWithServerList)->Unit(benchmark::kMillisecond);

constexpr int kStoredKevras = 5000;

class BenchLocator final : public QVPathLocatorProtocol {
public:
    explicit BenchLocator(std::filesystem::path root) : m_root(std::move(root)) {}
    URL bundledFontsFolderURL() const override { return URL::fileURL(m_root, true); }
    URL deployedFontsFolderURL() const override { return bundledFontsFolderURL(); }
    URL deployedStylesFolderURL() const override { return bundledFontsFolderURL(); }
    URL thumbnailCacheFolderURL() const override { return bundledFontsFolderURL(); }
    URL cookieCacheFolderURL() const override { return bundledFontsFolderURL(); }
    std::optional<URL> storageRootFolderURLForCurrentUser() const override { return URL::fileURL(m_root, true); }

private:
    std::filesystem::path m_root;
};

// 5,000 kevra folders, each with its "descriptor.json", made once for both rows.
struct StoredLibrary {
    testing::support::TempDir dir;
    std::shared_ptr<QVKevraStorageUtils> storage;
    StoredLibrary()
    {
        storage = QVKevraStorageUtils::create(std::make_shared<BenchLocator>(dir / "content"), QVFileManager::defaultManager());
        auto utils = storage->descriptorUtils();
        for (int i = 0; i < kStoredKevras; ++i) {
            auto d = QVDescriptorUtils::localDescriptorWithOwnerUserID(7)->modelByUpdatingPropertiesWithDictionary(
                { { "title", "Kevra " + std::to_string(i) }, { "oid", "oid" + std::to_string(i) }, { "currentVersion", 3 } });
            if (!utils->writeDescriptor(*d))
                std::abort();
        }
    }
};

StoredLibrary& storedLibrary()
{
    static StoredLibrary library;
    return library;
}

// The reference: list the root and read and parse every "descriptor.json" with jsoncpp alone.
void BM_ReadAndParseDescriptorFiles(benchmark::State& state)
{
    auto& library = storedLibrary();
    auto root = *library.storage->storageRootFolderURL().filePath();
    for (auto _ : state) {
        std::vector<Json::Value> parsed;
        auto names = platform::foundation::contentsOfDirectory(root);
        if (!names) {
            state.SkipWithError("cannot list the root");
            break;
        }
        for (const auto& name : *names) {
            auto text = platform::foundation::readTextFile(root / name / "kevra" / "descriptor.json");
            if (text)
                parsed.push_back(parse(*text));
        }
        if (parsed.size() != kStoredKevras)
            state.SkipWithError("unexpected file count");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * kStoredKevras);
}
BENCHMARK(BM_ReadAndParseDescriptorFiles)->Unit(benchmark::kMillisecond);

void BM_StoreReload(benchmark::State& state)
{
    auto store = QVScatteredDiskStore::diskStoreWithKevraStorageUtils(storedLibrary().storage);
    for (auto _ : state) {
        store->reload();
        if (store->descriptors().size() != kStoredKevras)
            state.SkipWithError("unexpected descriptor count");
    }
    state.SetItemsProcessed(state.iterations() * kStoredKevras);
}
BENCHMARK(BM_StoreReload)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
