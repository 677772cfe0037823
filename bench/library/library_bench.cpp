#include <app/library/kevra_manager.h>
#include <app/library/kevra_pure_merger.h>
#include <app/library/remote_kevra.h>
#include <app/library/scattered_disk_store.h>

#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/environment/path_locator.h>

#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <testing/support/temp_dir.h>

#include <json/reader.h>

#include <unordered_map>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// The same text read as the session reads an answer (platform::foundation::readJSONText, which
// reads the bulk array of a large text in slices over the pool).
void BM_ReadListAnswerAsTheSessionDoes(benchmark::State& state)
{
    const std::string& text = listAnswer();
    Json::CharReaderBuilder builder;
    builder["allowSpecialFloats"] = false;
    for (auto _ : state) {
        Json::Value json;
        if (!platform::foundation::readJSONText(builder, text, json) || json["objects"].size() != kEntries)
            state.SkipWithError("the answer did not read");
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadListAnswerAsTheSessionDoes)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The second whole fetch of a 5,000-kevra library whose list did not change (the list's refresh
// as the connection comes back, right after the first fetch): the entries folded into the kept
// ones, the merge against the kevras of the first, the states carried over and the state's set.
// A breakdown, out of the table: what such a fetch costs beside what its changes cost.
// Apart, so that a profile can collect it alone (callgrind's --toggle-collect='*secondFetch*').
[[gnu::noinline]] QVKevraManagerState secondFetch(const QVKevraPureMerger& merger, const std::vector<QVRemoteKevraMeta>& entries,
    const std::map<std::string, QVRemoteKevraMeta>& kept, const QVKevraManagerState& held)
{
    auto metas = QVKevraPureMerger::remoteKevraMetasByMergingNewMetasFromArrayIntoMetaDictionary(entries, kept);
    auto kevras = merger.updatedKevrasWithRemoteKevraMetasByOIDDescriptorsOldKevras(metas, {}, held.kevras());
    kevras = QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(kevras, held.kevras());
    return held.resetKevras(kevras);
}

void BM_SecondFetchOfAnUnchangedList(benchmark::State& state)
{
    auto listed = QVRemoteKevraListResult::modelFromJSONDictionary(parse(listAnswer()));
    if (!listed || listed->objects().size() != kEntries) {
        state.SkipWithError("the answer did not map");
        return;
    }
    QVKevraPureMerger merger(std::make_shared<QVQDConflictChecker>());
    auto firstMetas = QVKevraPureMerger::remoteKevraMetasByMergingNewMetasFromArrayIntoMetaDictionary(listed->objects(), {});
    auto first = merger.updatedKevrasWithRemoteKevraMetasByOIDDescriptorsOldKevras(firstMetas, {}, {});
    auto held = QVKevraManagerState::defaultState().resetKevras(first);
    for (auto _ : state) {
        auto next = secondFetch(merger, listed->objects(), firstMetas, held);
        if (next.kevras().size() != kEntries)
            state.SkipWithError("unexpected merge size");
        benchmark::DoNotOptimize(next);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SecondFetchOfAnUnchangedList)->Unit(benchmark::kMillisecond);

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
    std::optional<URL> remoteOperationStageFolderURLForCurrentUser() const override { return storageRootFolderURLForCurrentUser(); }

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

constexpr int kManagedKevras = 10000;

// Sends nothing: the looked-up library never talks to the service.
class SilentSession final : public QVNetworkSessionProtocol {
public:
    std::vector<platform::net::HTTPCookie> httpCookies() const override { return {}; }
    bool enqueueRequest(const std::shared_ptr<QVRequest>&, Error* error) override
    {
        if (error)
            *error = Error(kQVServiceErrorDomain, -4);
        return false;
    }
    void cancelAllRequestsWithTag(const std::string&) override {}
    void cancelAllRequests() override {}
    void removeSessionCookies() override {}
};

class Offline final : public QVConnectionManagerProtocol {
public:
    void checkReachability(std::function<void(bool)> callback) override { callback(false); }
    const URL& checkURL() const override { return m_url; }
    platform::reactive::Signal<bool> isReachableSignal() const override { return platform::reactive::Signal<bool>::just(false); }
    std::optional<std::string> ipAddress() const override { return std::nullopt; }

private:
    URL m_url = *URL::parse("https://127.0.0.1/");
};

class SignedIn final : public QVLoginManagerProtocol {
public:
    const platform::reactive::Property<std::optional<QVUserAccount>>& userAccount() const override { return m_account; }
    const platform::reactive::Property<unsigned>& loginMethod() const override { return m_method; }
    const platform::reactive::Property<bool>& hasValidKevraAuth() const override { return m_yes; }
    const platform::reactive::Property<bool>& hasValidReauthSession() const override { return m_yes; }
    const platform::reactive::Property<bool>& isAuthenticated() const override { return m_yes; }

private:
    platform::reactive::Property<std::optional<QVUserAccount>> m_account { std::optional<QVUserAccount>(*QVUserAccount::modelWithDictionary({ { "userID", 7 }, { "email", "a@b.c" } })) };
    platform::reactive::Property<unsigned> m_method { 1 };
    platform::reactive::Property<bool> m_yes { true };
};

// A signed-in user's library of stored kevras, loaded by the manager itself.
struct ManagedLibrary {
    testing::support::TempDir dir;
    std::shared_ptr<SignedIn> login = std::make_shared<SignedIn>();
    std::shared_ptr<QVKevraManager> manager;
    std::vector<std::string> localIDs;
    explicit ManagedLibrary(int kevras)
    {
        auto locator = std::make_shared<BenchLocator>(dir / "content");
        auto storage = QVKevraStorageUtils::create(locator, QVFileManager::defaultManager());
        auto utils = storage->descriptorUtils();
        for (int i = 0; i < kevras; ++i) {
            auto d = QVDescriptorUtils::localDescriptorWithOwnerUserID(7)->modelByUpdatingPropertiesWithDictionary(
                { { "title", "Kevra " + std::to_string(i) }, { "oid", "oid" + std::to_string(i) }, { "currentVersion", 3 } });
            if (!utils->writeDescriptor(*d))
                std::abort();
            localIDs.push_back(*d->localID());
        }
        auto presentations = QVPresentationService::create(std::make_shared<SilentSession>(), *QVHost::hostWithString("https://127.0.0.1"),
            *QVHost::hostWithString("https://127.0.0.1"));
        auto connection = std::make_shared<Offline>();
        manager = QVKevraManager::create(login, presentations, connection, storage, locator, QVFileManager::defaultManager(),
            std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()), std::make_shared<QVPureKevraManager>(),
            QVKevraManagerCommandFactory::create(connection, presentations, storage));
        while (!manager->kevraForLocalID(localIDs.back()))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

ManagedLibrary& managedLibrary()
{
    static ManagedLibrary library(kManagedKevras);
    return library;
}

// A first sign-in's library: what a sync walks through, one kevra at a time.
constexpr int kSyncedKevras = 300;

ManagedLibrary& syncedLibrary()
{
    static ManagedLibrary library(kSyncedKevras);
    return library;
}

// The reference: the same kevras in a hash map behind a mutex.
void BM_MutexHashMapLookup(benchmark::State& state)
{
    auto& library = managedLibrary();
    std::unordered_map<std::string, std::shared_ptr<const QVKevra>> byLocalID;
    for (const auto& id : library.localIDs)
        byLocalID.emplace(id, library.manager->kevraForLocalID(id));
    std::mutex lock;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& id = library.localIDs[i++ % library.localIDs.size()];
        std::lock_guard guard(lock);
        auto found = byLocalID.find(id);
        benchmark::DoNotOptimize(found->second);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexHashMapLookup);

// Looked up from the benchmark's thread, not the manager's queue.
void BM_KevraForLocalID(benchmark::State& state)
{
    auto& library = managedLibrary();
    std::size_t i = 0;
    for (auto _ : state) {
        auto kevra = library.manager->kevraForLocalID(library.localIDs[i++ % library.localIDs.size()]);
        if (!kevra) {
            state.SkipWithError("a kevra was not found");
            break;
        }
        benchmark::DoNotOptimize(kevra);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KevraForLocalID);

// A sync step: it sets a state of its kevra and looks the kevra up again, from its own thread,
// so the lookup waits behind the change on the manager's queue.
void syncStep_ours(benchmark::State& state)
{
    auto& library = syncedLibrary();
    std::size_t i = 0;
    for (auto _ : state) {
        // Each round through the library flips every kevra's state, so each step is a change.
        const auto& id = library.localIDs[i % library.localIDs.size()];
        unsigned syncState = (i++ / library.localIDs.size()) % 2 ? QVKevraSyncStateIdle : QVKevraSyncStateInProgress;
        library.manager->setSyncStateForKevraWithLocalID(syncState, id);
        auto kevra = library.manager->kevraForLocalID(id);
        if (!kevra) {
            state.SkipWithError("a kevra was not found");
            break;
        }
        benchmark::DoNotOptimize(kevra);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(syncStep_ours)->Name("state change and lookup of one kevra of a 300-kevra library/ours");

// The reference: the same change made to a map of the kevras on a serial queue, and the lookup
// behind it answered there by one find.
void syncStep_reference(benchmark::State& state)
{
    auto& library = syncedLibrary();
    std::unordered_map<std::string, std::shared_ptr<const QVKevra>> byLocalID;
    for (const auto& id : library.localIDs)
        byLocalID.emplace(id, library.manager->kevraForLocalID(id));
    auto queue = platform::dispatch::SerialQueue::create("bench.reference_queue");
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& id = library.localIDs[i % library.localIDs.size()];
        unsigned syncState = (i++ / library.localIDs.size()) % 2 ? QVKevraSyncStateIdle : QVKevraSyncStateInProgress;
        queue->async([&byLocalID, id, syncState] {
            auto& slot = byLocalID[id];
            auto changed = slot->copy();
            changed->setSyncState(syncState);
            slot = std::move(changed);
        });
        std::shared_ptr<const QVKevra> kevra;
        queue->sync([&] { kevra = byLocalID.find(id)->second; });
        benchmark::DoNotOptimize(kevra);
    }
    state.counters["goal"] = 3; // the largest ratio of our time to this one's
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(syncStep_reference)->Name("state change and lookup of one kevra of a 300-kevra library/reference:a copy changed in a hash map on a serial queue");

// Nothing queued ahead: the lookup alone.
void lookup300_ours(benchmark::State& state)
{
    auto& library = syncedLibrary();
    std::size_t i = 0;
    for (auto _ : state) {
        auto kevra = library.manager->kevraForLocalID(library.localIDs[i++ % library.localIDs.size()]);
        if (!kevra) {
            state.SkipWithError("a kevra was not found");
            break;
        }
        benchmark::DoNotOptimize(kevra);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lookup300_ours)->Name("lookup of one kevra of a 300-kevra library/ours");

void lookup300_reference(benchmark::State& state)
{
    auto& library = syncedLibrary();
    std::unordered_map<std::string, std::shared_ptr<const QVKevra>> byLocalID;
    for (const auto& id : library.localIDs)
        byLocalID.emplace(id, library.manager->kevraForLocalID(id));
    std::mutex lock;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& id = library.localIDs[i++ % library.localIDs.size()];
        std::lock_guard guard(lock);
        auto found = byLocalID.find(id);
        benchmark::DoNotOptimize(found->second);
    }
    state.counters["goal"] = 5; // the largest ratio of our time to this one's
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lookup300_reference)->Name("lookup of one kevra of a 300-kevra library/reference:mutex + hash map");

// One kevra's state changed in a library of 2,000, as the manager records each step of a
// download: the old kevra replaced in the record's set by its changed copy (the set stays one of
// distinct values: the copy joins unless an equal member is there). The reference makes the same
// new set with the least work: the list's pointers copied, one replaced.
constexpr int kRecordedKevras = 2000;

struct RecordedLibrary {
    QVKevraManagerState state = QVKevraManagerState::defaultState();
    std::vector<std::shared_ptr<const QVKevra>> kevras;
};

const RecordedLibrary& recordedLibrary()
{
    static const RecordedLibrary library = [] {
        RecordedLibrary made;
        QVKevraSet set;
        for (int i = 0; i < kRecordedKevras; ++i) {
            auto k = QVKevra::create();
            k->setDescriptor(mergeInputs().stored[i]);
            set.push_back(k);
        }
        made.state = made.state.resetKevras(set);
        made.kevras = made.state.kevras();
        return made;
    }();
    return library;
}

void BM_KevraStateChangeRecorded(benchmark::State& state)
{
    const auto& library = recordedLibrary();
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& old = library.kevras[next++ * 7919 % kRecordedKevras];
        auto changed = old->copy();
        changed->setSyncState(old->syncState() + 1);
        auto recorded = library.state.replaceInKevras(old, changed);
        if (recorded.kevras().size() != kRecordedKevras)
            state.SkipWithError("a kevra lost or doubled");
        benchmark::DoNotOptimize(recorded);
    }
}
BENCHMARK(BM_KevraStateChangeRecorded)->Name("kevra state change in a 2,000-kevra library/ours")->Unit(benchmark::kMicrosecond);

void BM_KevraStateChangePointersReplaced(benchmark::State& state)
{
    const auto& library = recordedLibrary();
    std::size_t next = 0;
    for (auto _ : state) {
        const auto at = next++ * 7919 % kRecordedKevras;
        const auto& old = library.kevras[at];
        auto changed = old->copy();
        changed->setSyncState(old->syncState() + 1);
        std::vector<std::shared_ptr<const QVKevra>> recorded;
        recorded.reserve(library.kevras.size());
        for (const auto& k : library.kevras)
            recorded.push_back(k == old ? changed : k);
        benchmark::DoNotOptimize(recorded);
    }
    state.counters["goal"] = 2;
}
BENCHMARK(BM_KevraStateChangePointersReplaced)
    ->Name("kevra state change in a 2,000-kevra library/reference:the list's pointers copied, one replaced")
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
