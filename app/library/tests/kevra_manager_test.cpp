#include <testing/foundation/signal_outcome.h>
#include "storage_fixture.h"
#include <testing/foundation/switched_connection.h>

#include <app/library/descriptor_utils.h>
#include <app/library/kevra_manager.h>

#include <platform/base/hooks.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/service/presentation_routes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using platform::reactive::Scheduler;
using platform::reactive::Signal;
using testing::service::CannedAnswer;
using testing::service::PresentationDesk;
namespace pf = platform::foundation;

namespace {

// The storage root of whoever the login manager reports, as the application's locator does.
class UserLocator final : public QVPathLocatorProtocol {
public:
    UserLocator(std::filesystem::path base, std::shared_ptr<TestLoginManager> login) : m_base(std::move(base)), m_login(std::move(login)) {}
    URL bundledFontsFolderURL() const override { return URL::fileURL(m_base / "unused", true); }
    URL deployedFontsFolderURL() const override { return bundledFontsFolderURL(); }
    URL deployedStylesFolderURL() const override { return bundledFontsFolderURL(); }
    URL thumbnailCacheFolderURL() const override { return bundledFontsFolderURL(); }
    URL cookieCacheFolderURL() const override { return bundledFontsFolderURL(); }
    std::optional<URL> storageRootFolderURLForCurrentUser() const override
    {
        auto account = m_login->account.value();
        return URL::fileURL(m_base / std::to_string(account ? account->userID() : 0) / "content", true);
    }
    std::optional<URL> remoteOperationStageFolderURLForCurrentUser() const override { return storageRootFolderURLForCurrentUser(); }

private:
    std::filesystem::path m_base;
    std::shared_ptr<TestLoginManager> m_login;
};

// Holds the presentation family's answers to the requests naming one kevra until released, as
// a server that is unreachable without refusing holds them (ten seconds at most, so a failed
// test cannot leave a request waiting). With `actFirst` the service acts and then holds its
// answer; with `drop` a held request is answered 503 once released, without the service acting
// on it when it had not yet.
struct AnswerGate {
    std::mutex lock;
    std::condition_variable released;
    std::set<std::string> heldOIDs;
    bool actFirst = false;
    bool drop = false;
    int arrived = 0;

    void hold(std::string oid, bool acting = false, bool dropping = false) { holdEach({ std::move(oid) }, acting, dropping); }
    void holdEach(std::set<std::string> oids, bool acting = false, bool dropping = false)
    {
        std::lock_guard guard(lock);
        heldOIDs = std::move(oids);
        actFirst = acting;
        drop = dropping;
        arrived = 0;
    }
    void release()
    {
        {
            std::lock_guard guard(lock);
            heldOIDs.clear();
        }
        released.notify_all();
    }
    int arrivals()
    {
        std::lock_guard guard(lock);
        return arrived;
    }
    // Under the lock.
    bool names(const std::string& path) const
    {
        for (const auto& oid : heldOIDs)
            if (path.find("/" + oid + "/") != std::string::npos)
                return true;
        return false;
    }
};

testing::service::RouteTable gated(testing::service::RouteTable table, std::shared_ptr<AnswerGate> gate)
{
    for (auto& route : table) {
        route.handler = [inner = route.handler, gate](const httplib::Request& request, httplib::Response& response) {
            auto names = [&] { return gate->names(request.path); };
            // True when the request is to be dropped.
            auto wait = [&] {
                std::unique_lock guard(gate->lock);
                ++gate->arrived;
                bool dropping = gate->drop;
                gate->released.wait_for(guard, std::chrono::seconds(10), [&] { return !names(); });
                return dropping;
            };
            bool held = false, acting = false;
            {
                std::lock_guard guard(gate->lock);
                held = names();
                acting = gate->actFirst;
            }
            if (held && !acting && wait()) {
                response.status = 503;
                return;
            }
            inner(request, response);
            if (held && acting && wait())
                response.status = 503;
        };
    }
    return table;
}

QVUserAccount account(std::int64_t id)
{
    return *QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "a@b.c" } });
}

QVKevraDescriptor descriptor(const std::string& storageID, std::optional<std::string> oid, unsigned privacy = QVKevraPrivacyPrivate)
{
    PropertyDictionary fields { { "localID", "L-" + storageID }, { "storageID", storageID }, { "title", "Stored " + storageID },
        { "xmlSchemaVersion", "0" }, { "currentVersion", 1 }, { "ownerUserID", 7 }, { "privacy", static_cast<std::int64_t>(privacy) } };
    if (oid)
        fields.emplace("oid", *oid);
    auto made = QVKevraDescriptor::modelWithDictionary(fields);
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

class KevraManagerTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<PresentationDesk>();
        auto routes = routesAhead();
        routes.push_back(gated(testing::service::presentationRoutes(desk), gate));
        startService(routes);
        presentations = QVPresentationService::create(session, *host, *host);
        locator = std::make_shared<UserLocator>(temp.path(), login);
        storage = QVKevraStorageUtils::create(locator, QVFileManager::defaultManager());
        desk->put({ .oid = "a1", .title = "Server a1", .ownerID = 7 });
        desk->put({ .oid = "c3", .title = "Server c3", .ownerID = 7 });
    }
    // Routes that answer before the service's own.
    virtual std::vector<testing::service::RouteTable> routesAhead() const { return {}; }
    void TearDown() override
    {
        gate->release();
        if (manager) {
            for (auto& d : subscriptions)
                d.dispose();
            settle();
            manager.reset();
        }
        ServiceStackTest::TearDown();
    }

    void make()
    {
        manager = QVKevraManager::create(login, presentations, connection, storage, locator, QVFileManager::defaultManager(),
            std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()), std::make_shared<QVPureKevraManager>(),
            QVKevraManagerCommandFactory::create(connection, presentations, storage));
        subscriptions.push_back(manager->totalCount().changes().subscribe([this](const std::int64_t& count) {
            std::lock_guard guard(lock);
            published.push_back("totalCount " + std::to_string(count));
        }));
        subscriptions.push_back(manager->kevras().changes().subscribe([this](const QVKevraSet& set) {
            std::lock_guard guard(lock);
            published.push_back("kevras " + std::to_string(set.size()));
        }));
    }
    std::filesystem::path rootOf(std::int64_t user) const { return temp.path() / std::to_string(user) / "content"; }
    // Stores a kevra in the user's folder before the manager reads it.
    void store(std::int64_t user, const QVKevraDescriptor& d)
    {
        auto utils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(rootOf(user)), QVFileManager::defaultManager());
        ASSERT_TRUE(utils->descriptorUtils()->writeDescriptor(d));
    }
    void cacheServerList(std::int64_t user, const std::vector<std::string>& oids)
    {
        auto list = receive(presentations->getRemoteKevraListWithSchemaVersion("0"));
        ASSERT_EQ(list.values.size(), 1u);
        std::map<std::string, QVRemoteKevraMeta> metas;
        for (const auto& meta : list.values[0]->objects())
            if (std::find(oids.begin(), oids.end(), *meta.oid()) != oids.end())
                metas.emplace(*meta.oid(), meta);
        for (const auto& oid : oids)
            if (!metas.count(oid)) {
                desk->put({ .oid = oid, .ownerID = 7 });
                auto again = receive(presentations->getRemoteKevraWithOID(oid));
                metas.emplace(oid, again.values.at(0));
            }
        auto utils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(rootOf(user)), QVFileManager::defaultManager());
        std::filesystem::create_directories(rootOf(user));
        utils->persistRemoteKevraMetas(metas);
        listBaseline = rawListRequests();
    }

    static void flush(const std::shared_ptr<Scheduler>& scheduler) { waitForScheduler(scheduler); }
    // Runs everything queued so far on the manager's three queues.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            testing::support::drainMain();
            flush(manager->scheduler());
            flush(manager->fileOperationScheduler());
            flush(manager->kvoScheduler());
        }
    }
    // One publication tick of the virtual clock.
    void tick()
    {
        settle();
        advance(QVKevraManager::kPublicationInterval);
        settle();
    }
    // Until no list request runs and no fetch is wanted.
    void awaitIdle()
    {
        ASSERT_TRUE(testing::support::runMainUntil([&] {
            auto state = manager->currentState();
            return !state.fetchInProgress() && !state.needsFetch();
        }));
        settle();
    }
    void signIn(std::int64_t user)
    {
        login->publish(account(user));
        settle();
    }
    // Online, signed in, the first cycle over.
    void signInOnlineAndFetch()
    {
        connection->reachable->sendNext(true);
        make();
        signIn(7);
        awaitIdle();
        ASSERT_EQ(listRequests(), 1u);
    }
    // The list request goes out; its answer waits until the test runs the main queue.
    void signInWithTheListOnItsWay(std::int64_t user)
    {
        login->publish(account(user));
        flush(manager->scheduler());
        flush(manager->scheduler());
        ASSERT_TRUE(manager->currentState().fetchInProgress());
    }
    std::vector<std::string> takePublished()
    {
        std::lock_guard guard(lock);
        return std::exchange(published, {});
    }
    std::vector<std::string> publishedOIDs()
    {
        std::vector<std::string> oids;
        for (const auto& k : manager->kevras().value())
            oids.push_back(k->descriptor()->oid().value_or("-" + k->descriptor()->storageID().value_or("")));
        std::sort(oids.begin(), oids.end());
        return oids;
    }
    // The manager's list requests, not the test's own.
    std::size_t listRequests() const { return rawListRequests() - listBaseline; }
    std::size_t rawListRequests() const
    {
        return countWithPrefix(desk->targets(), "/api/v4/presentation/?");
    }

    std::shared_ptr<PresentationDesk> desk;
    std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>();
    std::shared_ptr<QVPresentationService> presentations;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<UserLocator> locator;
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKevraManager> manager;
    std::vector<platform::reactive::Disposable> subscriptions;
    std::mutex lock;
    std::vector<std::string> published;
    std::size_t listBaseline = 0;
};

TEST_F(KevraManagerTest, PublishesTheCachedListOncePerTickAndOnlyWhenChanged)
{
    store(7, descriptor("s1", "a1"));
    cacheServerList(7, { "a1", "b2" });
    make();
    tick();
    EXPECT_EQ(takePublished(), std::vector<std::string>({ "totalCount 0", "kevras 0" })) << "nobody signed in";
    EXPECT_FALSE(manager->kevraForLocalID("L-s1"));

    signIn(7);
    tick();
    EXPECT_EQ(takePublished(), std::vector<std::string>({ "totalCount 2", "kevras 2" }));
    EXPECT_EQ(publishedOIDs(), std::vector<std::string>({ "a1", "b2" }));
    EXPECT_EQ(listRequests(), 0u) << "offline: the cache alone";
    tick();
    EXPECT_TRUE(takePublished().empty()) << "nothing changed";
    // The tick is armed by a change only: an unchanged library keeps no timer, so it never wakes.
    EXPECT_EQ(clock->pendingCount(), 0u) << "an unchanged library keeps its publication tick armed";

    // Five changes in one tick reach observers once, the count first.
    manager->setOnlineStateForKevraWithLocalID(QVKevraOnlineStateLocalChanges, "L-s1");
    auto seen = std::async(std::launch::async, [&] { return manager->kevraForLocalID("L-s1"); }).get();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->onlineState(), QVKevraOnlineStateLocalChanges);
    manager->setSyncStateForKevraWithLocalID(QVKevraSyncStateScheduled, "L-s1");
    manager->setExportStateForKevraWithLocalID(QVKevraExportStateKvb, "L-s1");
    manager->setLastSyncResultForKevraWithLocalID(QVKevraSyncResultFailed, "L-s1");
    manager->setSyncStateForKevraWithLocalID(QVKevraSyncStateIdle, "L-unknown");
    tick();
    EXPECT_EQ(takePublished(), std::vector<std::string>({ "totalCount 2", "kevras 2" }));
    auto shown = QVKevraPureMerger::kevraForLocalIDFromKevraSet("L-s1", manager->kevras().value());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->onlineState(), QVKevraOnlineStateLocalChanges);
    EXPECT_EQ(shown->exportState(), QVKevraExportStateKvb);
    EXPECT_EQ(shown->lastSyncResult(), QVKevraSyncResultFailed);
    EXPECT_EQ(manager->kevraForOID("a1"), manager->kevraForLocalID("L-s1"));
    EXPECT_EQ(manager->kevraForStorageID("s1"), manager->kevraForLocalID("L-s1"));

    // Signing out empties the list; setters then do nothing.
    login->publish(std::nullopt);
    tick();
    EXPECT_EQ(takePublished(), std::vector<std::string>({ "totalCount 0", "kevras 0" }));
    manager->setOnlineStateForKevraWithLocalID(QVKevraOnlineStateSynced, "L-s1");
    tick();
    EXPECT_TRUE(takePublished().empty());
}

TEST_F(KevraManagerTest, APublicationHandsUnchangedKevrasOutAsTheSameObjects)
{
    store(7, descriptor("s1", "a1"));
    store(7, descriptor("s2", "b2"));
    make();
    signIn(7);
    tick();
    const auto first = manager->kevras().value();
    ASSERT_EQ(first.size(), 2u);
    auto published = [](const QVKevraSet& set, const std::string& localID) { return QVKevraPureMerger::kevraForLocalIDFromKevraSet(localID, set); };

    manager->setSyncStateForKevraWithLocalID(QVKevraSyncStateInProgress, "L-s1");
    tick();
    const auto second = manager->kevras().value();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(published(second, "L-s2"), published(first, "L-s2")) << "unchanged: the object handed out before";
    ASSERT_NE(published(second, "L-s1"), published(first, "L-s1")) << "changed: a new object";
    EXPECT_EQ(published(second, "L-s1")->syncState(), QVKevraSyncStateInProgress);
    EXPECT_EQ(published(first, "L-s1")->syncState(), QVKevraSyncStateIdle) << "what was handed out never changes";
    EXPECT_NE(published(second, "L-s1"), manager->kevraForLocalID("L-s1")) << "receivers get copies, never the library's own";

    // The next change of the other kevra leaves the first one's new object as it was handed out.
    manager->setLastSyncResultForKevraWithLocalID(QVKevraSyncResultSucceeded, "L-s2");
    tick();
    const auto third = manager->kevras().value();
    EXPECT_EQ(published(third, "L-s1"), published(second, "L-s1"));
    ASSERT_NE(published(third, "L-s2"), published(second, "L-s2"));
    EXPECT_EQ(published(third, "L-s2")->lastSyncResult(), QVKevraSyncResultSucceeded);

    // A user's library opened again is made of new objects.
    login->publish(std::nullopt);
    tick();
    signIn(7);
    tick();
    const auto again = manager->kevras().value();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(published(again, "L-s2"), published(third, "L-s2"));
}

// Behind work held on the manager's queue (a first sync, say), a lookup of a kevra the library
// does not hold answers at once, by each key; one it holds waits and shows the queued change.
// Only the reading of the signed-in user's library is waited for.
TEST_F(KevraManagerTest, ALookupMissAnswersWithoutWaitingForTheQueue)
{
    store(7, descriptor("s1", "a1"));
    cacheServerList(7, { "a1" });
    make();
    login->publish(account(7));
    ASSERT_TRUE(manager->kevraForLocalID("L-s1"))
        << "a lookup as the user signs in does not wait for the user's library";
    settle();
    tick();

    std::promise<void> release;
    manager->scheduler()->perform([held = release.get_future().share()] { held.wait(); });
    manager->setOnlineStateForKevraWithLocalID(QVKevraOnlineStateLocalChanges, "L-s1");
    const std::vector<std::pair<const char*, std::function<QVKevraManager::KevraPtr()>>> unknown {
        { "local id", [&] { return manager->kevraForLocalID("L-elsewhere"); } },
        { "server id", [&] { return manager->kevraForOID("zz"); } },
        { "storage id", [&] { return manager->kevraForStorageID("elsewhere"); } },
    };
    std::vector<std::future<QVKevraManager::KevraPtr>> misses;
    for (const auto& [key, lookUp] : unknown)
        misses.push_back(std::async(std::launch::async, lookUp));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::size_t i = 0; i < misses.size(); ++i)
        EXPECT_EQ(misses[i].wait_until(deadline), std::future_status::ready)
            << "a miss by " << unknown[i].first << " waits for the queue";
    auto known = std::async(std::launch::async, [&] { return manager->kevraForLocalID("L-s1"); });
    release.set_value();
    for (auto& miss : misses)
        EXPECT_FALSE(miss.get());
    ASSERT_EQ(known.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto found = known.get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->onlineState(), QVKevraOnlineStateLocalChanges)
        << "the known kevra is read before the queued change";
    EXPECT_EQ(manager->kevraForStorageID("s1"), found);
}

// A creation queued behind a sync may add the kevra a lookup misses: off the main thread the
// miss waits for it (an import asking whether the library holds its kevra yet), on the main
// thread it answers at once. A second kevra with the same local id is refused on the queue,
// with the one the library holds.
TEST_F(KevraManagerTest, AMissWaitsForAQueuedCreationAndASecondOneOfTheSameKevraIsRefused)
{
    make();
    signIn(7);
    tick();
    std::promise<void> release;
    manager->scheduler()->perform([held = release.get_future().share()] { held.wait(); });
    std::promise<QVKevraManager::KevraPtr> made;
    std::promise<std::pair<QVKevraManager::KevraPtr, std::optional<Error>>> again;
    manager->createKevraWithDescriptor(descriptor("new", std::nullopt, QVKevraPrivacyLocal),
        [&](const QVKevraManager::KevraPtr& kevra) { made.set_value(kevra); });
    manager->createKevraWithDescriptorReportingFailure(descriptor("new", std::nullopt, QVKevraPrivacyLocal),
        [&](const QVKevraManager::KevraPtr& kevra, const std::optional<Error>& error) { again.set_value({ kevra, error }); });

    EXPECT_FALSE(manager->kevraForLocalID("L-new")) << "a miss on the main thread answers at once";
    auto lookUp = std::async(std::launch::async, [&] { return manager->kevraForLocalID("L-new"); });
    // Time to answer, as it would without waiting; the answer is what is checked.
    (void)lookUp.wait_for(std::chrono::seconds(2));
    release.set_value();
    auto found = lookUp.get();
    ASSERT_TRUE(found) << "the miss was answered before the queued creation";
    auto created = made.get_future().get();
    EXPECT_EQ(found, created);
    auto [second, refused] = again.get_future().get();
    EXPECT_FALSE(second);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->matches(QVKevraManager::kErrorDomain, QVKevraManager::kErrorLocalIDTaken)) << refused->description();
    const auto* held = refused->value(QVKevraManager::kHeldKevraKey);
    ASSERT_TRUE(held && std::get_if<std::any>(held));
    EXPECT_EQ(std::any_cast<QVKevraManager::KevraPtr>(std::get<std::any>(*held)), created);
    settle();
    tick();
    EXPECT_EQ(manager->kevras().value().size(), 1u);
    auto utils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(rootOf(7)), QVFileManager::defaultManager());
    EXPECT_TRUE(utils->descriptorUtils()->descriptorForStorageID("new")) << "the refusal took the kevra's own folder";

    // Both creations are over: a miss answers at once again behind other work.
    std::promise<void> releaseAgain;
    manager->scheduler()->perform([held = releaseAgain.get_future().share()] { held.wait(); });
    auto miss = std::async(std::launch::async, [&] { return manager->kevraForLocalID("L-elsewhere"); });
    EXPECT_EQ(miss.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a miss still waits for the queue";
    releaseAgain.set_value();
    EXPECT_FALSE(miss.get());
}

TEST_F(KevraManagerTest, SwitchingUsersShowsNoneOfThePreviousUsersKevras)
{
    store(7, descriptor("s7", std::nullopt, QVKevraPrivacyLocal));
    store(8, descriptor("s8", std::nullopt, QVKevraPrivacyLocal));
    make();
    signIn(7);
    tick();
    EXPECT_TRUE(manager->kevraForLocalID("L-s7"));
    manager->setDescriptorForKevraWithLocalID(
        *descriptor("s7", std::nullopt, QVKevraPrivacyLocal).modelByUpdatingPropertiesWithDictionary({ { "title", "Kept" } }), "L-s7");
    signIn(8);
    tick();
    EXPECT_FALSE(manager->kevraForLocalID("L-s7"));
    ASSERT_TRUE(manager->kevraForLocalID("L-s8"));
    EXPECT_EQ(publishedOIDs(), std::vector<std::string>({ "-s8" }));
    auto utils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(rootOf(7)), QVFileManager::defaultManager());
    EXPECT_EQ(utils->descriptorUtils()->descriptorForStorageID("s7")->title(), "Kept");
}

TEST_F(KevraManagerTest, AFetchCycleMergesCleansUpAndKeepsUnsyncedWork)
{
    store(7, descriptor("s1", "a1"));
    // The server dropped it, but it holds changes never sent.
    store(7, *descriptor("s4", "d4").modelByUpdatingPropertiesWithDictionary({ { "checksum", "changed" } }));
    store(7, descriptor("s5", "e5"));
    store(7, descriptor("s6", std::nullopt, QVKevraPrivacyLocal));
    cacheServerList(7, { "a1", "b2", "d4", "e5" });
    desk->put({ .oid = "b2" });
    make();
    signIn(7);
    settle();
    // Deleted on the server meanwhile.
    for (const char* gone : { "b2", "d4", "e5" })
        EXPECT_TRUE(receive(presentations->deleteKevraWithOID(gone)).completed);
    settle();
    takePublished();

    connection->reachable->sendNext(true);
    awaitIdle();
    EXPECT_EQ(listRequests(), 1u);
    tick();
    EXPECT_EQ(takePublished().size(), 2u) << "the cycle's end publishes once, unasked";
    EXPECT_EQ(publishedOIDs(), std::vector<std::string>({ "-s4", "-s6", "a1", "c3" }));

    auto cached = storage->persistedRemoteKevraMetas();
    ASSERT_TRUE(cached);
    std::vector<std::string> cachedIDs;
    for (const auto& [oid, meta] : *cached)
        cachedIDs.push_back(oid);
    EXPECT_EQ(cachedIDs, std::vector<std::string>({ "a1", "c3" }));

    auto kept = storage->descriptorUtils()->descriptorForStorageID("s4");
    ASSERT_TRUE(kept) << "unsent changes are never deleted";
    EXPECT_FALSE(kept->oid());
    auto local = manager->kevraForLocalID("L-s4");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->onlineState(), QVKevraOnlineStateLocalOnly);
    EXPECT_EQ(manager->currentState().localOnlyCount(), 2);

    // A stored copy the server dropped leaves the list at once and the disk at the next cycle.
    EXPECT_TRUE(std::filesystem::exists(rootOf(7) / "s5"));
    manager->fetchWithPublishingChanges(false);
    awaitIdle();
    EXPECT_FALSE(std::filesystem::exists(rootOf(7) / "s5"));
    EXPECT_TRUE(std::filesystem::exists(rootOf(7) / "s4"));
    EXPECT_TRUE(std::filesystem::exists(rootOf(7) / "s6"));
}

// A stored kevra whose create reached the service unanswered: the kevra the service made for it
// (known by the create's token; two, from a service that does not treat the token as once-only)
// is not shown as a second card, from the cached list at the start or from the list fetched
// after it, while a kevra made by another create still is.
TEST_F(KevraManagerTest, TheServerKevraOfAnUnfinishedCreateIsNoSecondCard)
{
    store(7, descriptor("s6", std::nullopt, QVKevraPrivacyLocal));
    auto utils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(rootOf(7)), QVFileManager::defaultManager());
    ASSERT_TRUE(utils->persistUnfinishedCreateForStorageID("s6", { "L-s6", "token-of-s6" }));
    desk->put({ .oid = "n8", .title = "Made elsewhere", .ownerID = 7, .creationToken = "token-of-another" });
    desk->put({ .oid = "n9", .title = "Stored s6", .ownerID = 7, .creationToken = "token-of-s6" });
    desk->put({ .oid = "p9", .title = "Stored s6", .ownerID = 7, .creationToken = "token-of-s6" });
    cacheServerList(7, { "a1", "c3", "n8", "n9", "p9" });
    make();
    signIn(7);
    tick();
    const std::vector<std::string> shown { "-s6", "a1", "c3", "n8" };
    EXPECT_EQ(publishedOIDs(), shown) << "from the cached list";

    connection->reachable->sendNext(true);
    awaitIdle();
    tick();
    EXPECT_EQ(publishedOIDs(), shown) << "from the fetched list";
}

namespace {

// The paths of the deletes the service was sent.
std::vector<std::string> deletePaths(const testing::service::ServiceDouble& service)
{
    std::vector<std::string> paths;
    for (const auto& r : service.requests())
        if (r.method == "DELETE")
            paths.push_back(r.path);
    return paths;
}

} // namespace

// Kevras that share a create's token, one of them a stored kevra's (as a create the service
// carried out late leaves them on a service that does not treat the token as once-only): the
// others are twins of the stored kevra. A twin as its create left it is no card, from the cached
// list or a fetched one, and the fetched list has it deleted on the server; one the user may have
// worked on (a newer version, a document in it, another owner's) stays a card, and so do kevras
// sharing a token of which no stored kevra is one.
TEST_F(KevraManagerTest, TheTwinOfAStoredKevraIsNoCardAndIsRemovedFromTheServer)
{
    store(7, descriptor("s5", "n5"));
    store(7, descriptor("s6", "n6"));
    store(7, descriptor("s7", "n7"));
    store(7, descriptor("s8", "n8"));
    desk->put({ .oid = "n5", .title = "Stored s5", .ownerID = 7, .hash = "h5", .creationToken = "token-5" });
    desk->put({ .oid = "t5", .title = "Stored s5", .ownerID = 7, .hash = "elsewhere", .creationToken = "token-5" });
    desk->put({ .oid = "n6", .title = "Stored s6", .ownerID = 7, .creationToken = "token-6" });
    desk->put({ .oid = "t6", .title = "Stored s6", .ownerID = 7, .creationToken = "token-6" });
    desk->put({ .oid = "n7", .title = "Stored s7", .ownerID = 7, .creationToken = "token-7" });
    desk->put({ .oid = "t7", .title = "Changed since", .ownerID = 7, .version = 2, .creationToken = "token-7" });
    desk->put({ .oid = "n8", .title = "Stored s8", .ownerID = 7, .creationToken = "token-8" });
    desk->put({ .oid = "t8", .title = "Stored s8", .ownerID = 9, .creationToken = "token-8" });
    desk->put({ .oid = "u1", .title = "Unstored", .ownerID = 7, .creationToken = "token-9" });
    desk->put({ .oid = "u2", .title = "Unstored", .ownerID = 7, .creationToken = "token-9" });
    const std::vector<std::string> listed { "a1", "c3", "n5", "n6", "n7", "n8", "t5", "t6", "t7", "t8", "u1", "u2" };
    cacheServerList(7, listed);
    make();
    signIn(7);
    tick();
    const std::vector<std::string> shown { "a1", "c3", "n5", "n6", "n7", "n8", "t5", "t7", "t8", "u1", "u2" };
    EXPECT_EQ(publishedOIDs(), shown) << "from the cached list";
    auto deletes = [&] { return deletePaths(*service); };
    EXPECT_TRUE(deletes().empty()) << "the cached list is not the service's word";

    connection->reachable->sendNext(true);
    awaitIdle();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !desk->kevra("t6"); })) << "the twin is deleted on the server";
    tick();
    EXPECT_EQ(publishedOIDs(), shown) << "from the fetched list";
    EXPECT_EQ(deletes(), std::vector<std::string> { "/api/v4/presentation/t6/" }) << "nothing else is deleted";
    for (const auto* oid : { "n5", "t5", "n6", "n7", "t7", "n8", "t8", "u1", "u2" })
        EXPECT_TRUE(desk->kevra(oid)) << oid;
    EXPECT_FALSE(manager->remoteKevraMetaForOID("t6")) << "the library forgets it once it is gone";

    manager->fetchWithPublishingChanges(false);
    awaitIdle();
    tick();
    EXPECT_EQ(publishedOIDs(), shown);
    EXPECT_EQ(deletes().size(), 1u) << "a twin gone is deleted no more";
}

// A twin's delete that fails is sent again at a later list, never twice from one list nor while
// one is on its way; the twin stays no card meanwhile.
TEST_F(KevraManagerTest, ATwinsFailedDeleteIsSentAgainAtALaterList)
{
    store(7, descriptor("s6", "n6"));
    desk->put({ .oid = "n6", .title = "Stored s6", .ownerID = 7, .creationToken = "token-6" });
    desk->put({ .oid = "t6", .title = "Stored s6", .ownerID = 7, .creationToken = "token-6" });
    const std::vector<std::string> shown { "a1", "c3", "n6" };
    gate->hold("t6", false, true);
    ASSERT_NO_FATAL_FAILURE(signInOnlineAndFetch());
    ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->arrivals() == 1; })) << "the delete is on its way";
    manager->fetchWithPublishingChanges(false);
    awaitIdle();
    tick();
    EXPECT_EQ(publishedOIDs(), shown);
    EXPECT_EQ(gate->arrivals(), 1) << "a list while the delete is on its way sends no other";

    gate->release(); // refused with a 503, the service acting on nothing
    settle();
    ASSERT_TRUE(desk->kevra("t6"));
    // The refusal reaches the library on its own time: the lists go on until one sends the delete again.
    const auto before = listRequests();
    for (int i = 0; i < 20 && desk->kevra("t6"); ++i) {
        manager->fetchWithPublishingChanges(false);
        awaitIdle();
        settle();
    }
    EXPECT_FALSE(desk->kevra("t6")) << "sent again at a later list";
    EXPECT_LE(deletePaths(*service).size(), 1 + listRequests() - before) << "once a list at most";
    tick();
    EXPECT_EQ(publishedOIDs(), shown);
}

// The list fetched whole again (as the connection comes back right after the first fetch): what
// changed on the server in between reaches the library, the states this computer gave its
// kevras meanwhile carry over, and a kevra the fetch left as it was is handed out as the object
// it was before, so that its card is neither compared nor made again.
TEST_F(KevraManagerTest, ASecondFetchChangesWhatChangedAndHandsTheRestOutAsBefore)
{
    store(7, descriptor("s1", "a1"));
    for (const char* oid : { "b2", "d4", "e5", "g7" })
        desk->put({ .oid = oid, .title = std::string("Server ") + oid, .ownerID = 7 });
    ASSERT_NO_FATAL_FAILURE(signInOnlineAndFetch());
    tick();
    auto localIDOf = [&](const std::string& oid) { return manager->kevraForOID(oid)->descriptor()->localID().value_or(""); };
    // Meanwhile on this computer: a download under way, one that failed, a conflict.
    manager->setSyncStateForKevraWithLocalID(QVKevraSyncStateInProgress, localIDOf("a1"));
    manager->setLastSyncResultForKevraWithLocalID(QVKevraSyncResultFailed, localIDOf("b2"));
    manager->setOnlineStateForKevraWithLocalID(kQVKevraOnlineStateConflict, localIDOf("e5"));
    tick();
    const auto before = manager->kevras().value();
    ASSERT_EQ(before.size(), 6u);
    const auto stateBefore = manager->currentState().kevras();
    // And on the server: one renamed, one deleted, one added.
    desk->put({ .oid = "c3", .title = "Renamed c3", .ownerID = 7 });
    ASSERT_TRUE(receive(presentations->deleteKevraWithOID("d4")).completed);
    desk->put({ .oid = "f6", .title = "Server f6", .ownerID = 7 });
    takePublished();

    manager->fetchWithPublishingChanges(false);
    awaitIdle();
    tick();
    EXPECT_EQ(listRequests(), 2u);
    EXPECT_EQ(takePublished().size(), 2u) << "the second fetch publishes once";
    const auto after = manager->kevras().value();
    EXPECT_EQ(publishedOIDs(), std::vector<std::string>({ "a1", "b2", "c3", "e5", "f6", "g7" }));
    EXPECT_FALSE(manager->kevraForOID("d4")) << "deleted on the server: gone from the library";

    struct Case {
        const char* oid;
        std::string title;
        unsigned syncState, lastSyncResult, onlineState;
        bool sameObject;
    } cases[] = {
        { "a1", "Stored s1", QVKevraSyncStateInProgress, QVKevraSyncResultNone, QVKevraOnlineStateSynced, true },
        { "b2", "Server b2", QVKevraSyncStateIdle, QVKevraSyncResultFailed, QVKevraOnlineStateSynced, true },
        { "c3", "Renamed c3", QVKevraSyncStateIdle, QVKevraSyncResultNone, QVKevraOnlineStateSynced, false },
        { "e5", "Server e5", QVKevraSyncStateIdle, QVKevraSyncResultNone, kQVKevraOnlineStateConflict, true },
        { "f6", "Server f6", QVKevraSyncStateIdle, QVKevraSyncResultNone, QVKevraOnlineStateSynced, false },
        { "g7", "Server g7", QVKevraSyncStateIdle, QVKevraSyncResultNone, QVKevraOnlineStateSynced, true },
    };
    for (const auto& c : cases) {
        for (const auto& [which, kevra] : { std::pair { "published", QVKevraPureMerger::kevraForOIDFromKevraSet(c.oid, after) },
                 std::pair { "held", manager->kevraForOID(c.oid) } }) {
            ASSERT_TRUE(kevra) << c.oid << ", " << which;
            EXPECT_EQ(kevra->descriptor()->title(), c.title) << c.oid << ", " << which;
            EXPECT_EQ(kevra->syncState(), c.syncState) << c.oid << ", " << which;
            EXPECT_EQ(kevra->lastSyncResult(), c.lastSyncResult) << c.oid << ", " << which;
            EXPECT_EQ(kevra->onlineState(), c.onlineState) << c.oid << ", " << which;
        }
        auto shownBefore = QVKevraPureMerger::kevraForOIDFromKevraSet(c.oid, before);
        auto heldBefore = QVKevraPureMerger::kevraForOIDFromKevraSet(c.oid, stateBefore);
        EXPECT_EQ(QVKevraPureMerger::kevraForOIDFromKevraSet(c.oid, after) == shownBefore, c.sameObject) << c.oid << ", published";
        EXPECT_EQ(manager->kevraForOID(c.oid) == heldBefore, c.sameObject) << c.oid << ", held";
    }
}

TEST_F(KevraManagerTest, AFetchAskedForDuringARequestStartsNoSecondOne)
{
    ASSERT_NO_FATAL_FAILURE(signInOnlineAndFetch());

    manager->fetchWithPublishingChanges(false);
    flush(manager->scheduler());
    flush(manager->scheduler());
    ASSERT_TRUE(manager->currentState().fetchInProgress());
    ASSERT_FALSE(manager->currentState().shouldPublishChanges());
    manager->fetchWithPublishingChanges(true);
    flush(manager->scheduler());
    auto state = manager->currentState();
    EXPECT_TRUE(state.shouldPublishChanges());
    EXPECT_TRUE(state.fetchInProgress());
    awaitIdle();
    EXPECT_EQ(listRequests(), 2u);
}

TEST_F(KevraManagerTest, AListAnswerAfterSignOutIsDropped)
{
    std::atomic<int> ended = 0;
    auto token = platform::base::hooks().after(QVKevraManager::kDidEndFetchCycleHook, [&](const platform::base::HookArguments&) { ++ended; });
    store(7, descriptor("s1", "a1"));
    connection->reachable->sendNext(true);
    make();
    ASSERT_NO_FATAL_FAILURE(signInWithTheListOnItsWay(7));
    login->publish(std::nullopt);
    flush(manager->scheduler());
    ASSERT_TRUE(testing::support::runMainUntil([&] { return ended.load() > 0; }));
    settle();
    tick();
    platform::base::hooks().remove(token);
    EXPECT_EQ(listRequests(), 1u);
    EXPECT_TRUE(manager->kevras().value().empty());
    EXPECT_EQ(manager->totalCount().value(), 0);
    EXPECT_FALSE(manager->kevraForOID("a1"));
    EXPECT_FALSE(std::filesystem::exists(rootOf(0) / "remote_list.plist"));
    EXPECT_FALSE(std::filesystem::exists(rootOf(7) / "remote_list.plist"));
}

TEST_F(KevraManagerTest, AnAnswerForThePreviousUserIsDroppedAndTheNextUserStillFetches)
{
    std::atomic<int> accepted = 0;
    auto token = platform::base::hooks().after(QVKevraManager::kDidFinishRemoteRefreshHook, [&](const platform::base::HookArguments&) { ++accepted; });
    connection->reachable->sendNext(true);
    make();
    ASSERT_NO_FATAL_FAILURE(signInWithTheListOnItsWay(7));
    // The next user comes while the first user's list is still on its way.
    login->publish(account(8));
    flush(manager->scheduler());
    flush(manager->scheduler());
    ASSERT_TRUE(testing::support::runMainUntil([&] {
        auto state = manager->currentState();
        return listRequests() == 2 && !state.fetchInProgress() && !state.needsFetch();
    }));
    settle();
    platform::base::hooks().remove(token);
    EXPECT_EQ(accepted.load(), 1) << "only the second user's answer is taken";
    EXPECT_EQ(manager->currentState().remoteKevraMetas().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(rootOf(8) / "remote_list.plist"));
    EXPECT_FALSE(std::filesystem::exists(rootOf(7) / "remote_list.plist"));
}

// The stored list is written again only by a fetch that changes a record: a large library's
// returning start fetches the list it already holds.
TEST_F(KevraManagerTest, TheStoredListIsWrittenAgainOnlyWhenAFetchChangesIt)
{
    ASSERT_NO_FATAL_FAILURE(signInOnlineAndFetch());
    const auto file = rootOf(7) / "remote_list.plist";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    const auto written = pf::readTextFile(file).valueOr("");
    std::filesystem::last_write_time(file, earlier);

    manager->fetchWithPublishingChanges(false);
    awaitIdle();
    ASSERT_EQ(listRequests(), 2u);
    EXPECT_EQ(std::filesystem::last_write_time(file), earlier) << "the same list was written again";

    desk->put({ .oid = "d4", .title = "Server d4", .ownerID = 7 });
    manager->fetchWithPublishingChanges(false);
    awaitIdle();
    ASSERT_EQ(listRequests(), 3u);
    EXPECT_NE(std::filesystem::last_write_time(file), earlier);
    const auto now = pf::readTextFile(file).valueOr("");
    EXPECT_NE(now, written);
    EXPECT_NE(now.find("d4"), std::string::npos) << "the new record is stored";
}

// The records made from an answer go with the answer where they change nothing; the library
// keeps those it holds, and takes the answer's own only for what differs.
TEST_F(KevraManagerTest, AFetchKeepsTheRecordsItLeavesAsTheyWere)
{
    desk->put({ .oid = "a1", .title = "Server a1", .ownerID = 7, .previewURL = "https://kevra.localhost/previews/a1.png" });
    ASSERT_NO_FATAL_FAILURE(signInOnlineAndFetch());
    const auto held = manager->currentState().sharedRemoteKevraMetas();
    ASSERT_EQ(held->size(), 2u);
    const auto& heldURLs = held->at("a1").previewURLs();
    ASSERT_TRUE(heldURLs && heldURLs->overview());

    manager->fetchWithPublishingChanges(false);
    awaitIdle();
    ASSERT_EQ(listRequests(), 2u);
    EXPECT_EQ(manager->currentState().sharedRemoteKevraMetas(), held) << "an unchanged list replaced the records";

    desk->put({ .oid = "d4", .title = "Server d4", .ownerID = 7 });
    desk->put({ .oid = "c3", .title = "Server c3 renamed", .ownerID = 7 });
    manager->fetchWithPublishingChanges(false);
    awaitIdle();
    ASSERT_EQ(listRequests(), 3u);
    const auto changed = manager->currentState().sharedRemoteKevraMetas();
    ASSERT_NE(changed, held);
    ASSERT_EQ(changed->size(), 3u);
    EXPECT_EQ(changed->at("d4").title(), "Server d4");
    EXPECT_EQ(changed->at("c3").title(), "Server c3 renamed");
    const auto& a1 = changed->at("a1");
    EXPECT_TRUE(a1 == held->at("a1"));
    ASSERT_TRUE(a1.previewURLs() && a1.previewURLs()->overview());
    EXPECT_EQ(&*a1.previewURLs()->overview(), &*heldURLs->overview()) << "the unchanged record took the answer's URLs";
}

// Each fetch after a change on the server: the library and the stored list show it, and a fetch
// of what the library holds already leaves both as they were, also when the server only dropped
// a record (every record of the answer then is one the library holds).
TEST_F(KevraManagerTest, EachFetchShowsAndStoresWhatChangedOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(signInOnlineAndFetch());
    const auto file = rootOf(7) / "remote_list.plist";
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> listed;
        std::vector<std::string> titles;
        bool written;
    } steps[] = {
        { "nothing changed", [] {}, { "a1", "c3" }, { "Server a1", "Server c3" }, false },
        { "one deleted", [&] { ASSERT_TRUE(receive(presentations->deleteKevraWithOID("a1")).completed); }, { "c3" }, { "Server c3" }, true },
        { "one renamed", [&] { desk->put({ .oid = "c3", .title = "Renamed c3", .ownerID = 7 }); }, { "c3" }, { "Renamed c3" }, true },
        { "one added", [&] { desk->put({ .oid = "d4", .title = "Server d4", .ownerID = 7 }); }, { "c3", "d4" }, { "Renamed c3", "Server d4" },
            true },
        { "nothing changed again", [] {}, { "c3", "d4" }, { "Renamed c3", "Server d4" }, false },
    };
    std::size_t requests = listRequests();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(file, earlier);
        step.change();
        manager->fetchWithPublishingChanges(false);
        awaitIdle();
        tick();
        ASSERT_EQ(listRequests(), ++requests);
        EXPECT_EQ(publishedOIDs(), step.listed);
        std::vector<std::string> titles;
        for (const auto& oid : step.listed)
            titles.push_back(manager->kevraForOID(oid)->descriptor()->title().value_or(""));
        EXPECT_EQ(titles, step.titles);
        std::vector<std::string> stored;
        for (const auto& [oid, meta] : storage->persistedRemoteKevraMetas().value_or(std::map<std::string, QVRemoteKevraMeta>()))
            stored.push_back(oid + " " + meta.title().value_or(""));
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < step.listed.size(); ++i)
            expected.push_back(step.listed[i] + " " + step.titles[i]);
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(std::filesystem::last_write_time(file) != earlier, step.written);
    }
}

// The server's list unchanged, each fetch after a change on this computer merges it as ever:
// a kevra set in the list only is listed as the server has it again, a stored descriptor changed
// on disk shows, one added on disk joins; with nothing changed the kevras stay the objects they were.
TEST_F(KevraManagerTest, AFetchOfAnUnchangedListMergesWhatChangedHere)
{
    store(7, descriptor("s1", "a1"));
    ASSERT_NO_FATAL_FAILURE(signInOnlineAndFetch());
    tick();
    const std::string c3 = manager->kevraForOID("c3")->descriptor()->localID().value_or("");
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> titles; // a1's, c3's, then a kevra of this computer's
        bool sameObjects;
    } steps[] = {
        { "nothing changed", [] {}, { "Stored s1", "Server c3" }, true },
        { "set in the list only",
            [&] {
                manager->setDescriptorForKevraWithLocalID(
                    *manager->kevraForLocalID(c3)->descriptor()->modelByUpdatingPropertiesWithDictionary({ { "title", "Listed" } }), c3);
                settle();
                ASSERT_EQ(manager->kevraForLocalID(c3)->descriptor()->title(), "Listed");
            },
            { "Stored s1", "Server c3" }, false },
        { "a stored descriptor changed on disk",
            [&] { store(7, *descriptor("s1", "a1").modelByUpdatingPropertiesWithDictionary({ { "title", "Edited s1" } })); },
            { "Edited s1", "Server c3" }, false },
        { "a kevra added on disk", [&] { store(7, descriptor("s2", std::nullopt)); }, { "Edited s1", "Server c3", "Stored s2" }, false },
        { "nothing changed again", [] {}, { "Edited s1", "Server c3", "Stored s2" }, true },
    };
    std::size_t requests = listRequests();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = manager->kevras().value();
        step.change();
        manager->fetchWithPublishingChanges(false);
        awaitIdle();
        tick();
        ASSERT_EQ(listRequests(), ++requests);
        std::vector<std::string> titles;
        for (const auto* oid : { "a1", "c3" })
            titles.push_back(manager->kevraForOID(oid)->descriptor()->title().value_or(""));
        if (auto local = manager->kevraForLocalID("L-s2"))
            titles.push_back(local->descriptor()->title().value_or(""));
        EXPECT_EQ(titles, step.titles);
        EXPECT_EQ(manager->kevras().value() == before, step.sameObjects);
    }
}

TEST_F(KevraManagerTest, AFailedListRequestIsRetriedAfterAGrowingPause)
{
    std::mutex hookLock;
    std::vector<std::string> hooks;
    std::vector<platform::base::HookToken> tokens;
    for (const char* point : { QVKevraManager::kDidFailRemoteRefreshHook, QVKevraManager::kDidEndFetchCycleHook })
        tokens.push_back(platform::base::hooks().after(point, [&, point](const platform::base::HookArguments&) {
            std::lock_guard guard(hookLock);
            hooks.push_back(point);
        }));
    desk->setAnswer(CannedAnswer { 500, "{}" });
    connection->reachable->sendNext(true);
    make();
    signIn(7);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return listRequests() == 1 && !manager->currentState().fetchInProgress(); }));
    settle();
    {
        std::lock_guard guard(hookLock);
        EXPECT_EQ(hooks, std::vector<std::string>({ QVKevraManager::kDidFailRemoteRefreshHook, QVKevraManager::kDidEndFetchCycleHook }));
    }
    EXPECT_EQ(listRequests(), 1u) << "no retry at once";
    advance(1.9);
    settle();
    EXPECT_EQ(listRequests(), 1u);
    advance(0.1);
    settle();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return listRequests() == 2 && !manager->currentState().fetchInProgress(); }));
    settle();
    advance(3.9);
    settle();
    EXPECT_EQ(listRequests(), 2u) << "the pause doubled";

    desk->setAnswer(std::nullopt);
    advance(0.1);
    settle();
    awaitIdle();
    EXPECT_EQ(listRequests(), 3u);
    for (auto token : tokens)
        platform::base::hooks().remove(token);
}

TEST_F(KevraManagerTest, LosingTheConnectionWhileAFetchIsWantedReloadsOnceAndPublishes)
{
    desk->setAnswer(CannedAnswer { 500, "{}" });
    connection->reachable->sendNext(true);
    make();
    signIn(7);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return listRequests() == 1 && !manager->currentState().fetchInProgress(); }));
    tick();
    takePublished();
    store(7, descriptor("s2", std::nullopt, QVKevraPrivacyLocal));

    std::atomic<int> reloads = 0;
    auto token = platform::base::hooks().after(QVKevraManager::kDidStartLocalRefreshHook, [&](const platform::base::HookArguments&) { ++reloads; });
    connection->reachable->sendNext(false);
    connection->reachable->sendNext(false);
    tick();
    platform::base::hooks().remove(token);
    EXPECT_EQ(reloads.load(), 1);
    EXPECT_EQ(manager->currentState().localDescriptors().size(), 1u) << "what is on disk now";
    EXPECT_EQ(takePublished().size(), 2u);
}

TEST_F(KevraManagerTest, AStartRefusedAsTheConnectionGoesDoesNotBlockLaterFetches)
{
    ASSERT_NO_FATAL_FAILURE(signInOnlineAndFetch());

    // The fetch starts after the command saw the connection go but before the manager did.
    std::promise<void> release;
    auto released = release.get_future().share();
    manager->scheduler()->perform([released] { released.wait(); });
    manager->fetchWithPublishingChanges(true);
    manager->scheduler()->perform([this] { connection->reachable->sendNext(false); });
    release.set_value();
    settle();
    auto state = manager->currentState();
    EXPECT_FALSE(state.fetchInProgress());
    EXPECT_FALSE(state.fetchCycleInProgress());
    EXPECT_EQ(listRequests(), 1u);

    connection->reachable->sendNext(true);
    awaitIdle();
    EXPECT_EQ(listRequests(), 2u);
}

// An imported kevra that keeps a server id the server lists is linked: synced, and not one
// more local-only kevra.
TEST_F(KevraManagerTest, ACreatedKevraWithAServerIdIsLinkedNotLocalOnly)
{
    store(7, descriptor("s1", "a1"));
    cacheServerList(7, { "a1", "c3" });
    make();
    signIn(7);
    tick();
    takePublished();
    auto before = manager->currentState().localOnlyCount();
    std::promise<std::shared_ptr<const QVKevra>> made;
    manager->createKevraWithDescriptor(descriptor("imported", "c3"), [&](const QVKevraManager::KevraPtr& kevra) { made.set_value(kevra); });
    auto created = made.get_future().get();
    EXPECT_EQ(created->onlineState(), QVKevraOnlineStateSynced);
    EXPECT_EQ(manager->currentState().localOnlyCount(), before);
}

TEST_F(KevraManagerTest, CreatingWhileNobodyIsSignedInAnswersWithNoKevra)
{
    make();
    std::promise<std::shared_ptr<const QVKevra>> made;
    manager->createKevraWithDescriptor(descriptor("orphan", std::nullopt, QVKevraPrivacyLocal),
        [&](const QVKevraManager::KevraPtr& kevra) { made.set_value(kevra); });
    EXPECT_EQ(made.get_future().get(), nullptr);
}

TEST_F(KevraManagerTest, CreateDeleteAndRename)
{
    store(7, descriptor("s1", "a1"));
    store(7, descriptor("s3", "c3"));
    cacheServerList(7, { "a1", "c3" });
    make();
    signIn(7);
    tick();
    takePublished();
    auto before = manager->currentState().localOnlyCount();

    // Created: published at once, the completion after the observers heard.
    std::promise<std::shared_ptr<const QVKevra>> made;
    auto local = descriptor("new", std::nullopt, QVKevraPrivacyLocal);
    manager->createKevraWithDescriptor(local, [&](const QVKevraManager::KevraPtr& kevra) {
        std::lock_guard guard(lock);
        published.push_back("completion");
        made.set_value(kevra);
    });
    auto created = made.get_future().get();
    EXPECT_EQ(takePublished(), std::vector<std::string>({ "totalCount 3", "kevras 3", "completion" }));
    EXPECT_EQ(created->localState(), QVKevraLocalStateStored);
    EXPECT_EQ(created->onlineState(), QVKevraOnlineStateLocalOnly);
    EXPECT_EQ(manager->currentState().localOnlyCount(), before + 1);
    EXPECT_TRUE(std::filesystem::exists(rootOf(7) / "new" / "kevra" / "descriptor.json"));

    // A local-only rename writes the file and sends nothing.
    auto requests = desk->targets().size();
    manager->renameKevraToTitle(created, "Renamed");
    settle();
    EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("new")->title(), "Renamed");
    EXPECT_EQ(manager->kevraForLocalID("L-new")->descriptor()->title(), "Renamed");
    EXPECT_EQ(created->descriptor()->title(), "Stored new") << "the kevra in the set is replaced, not changed";
    EXPECT_EQ(desk->targets().size(), requests);

    // Not uploaded yet: the title goes out once the list shows its server id.
    manager->createKevraWithDescriptor(descriptor("up", std::nullopt));
    settle();
    manager->renameKevraToTitle(manager->kevraForLocalID("L-up"), "Uploaded title");
    settle();
    EXPECT_EQ(desk->targets().size(), requests);
    desk->put({ .oid = "u9", .ownerID = 7 });
    manager->setDescriptorForKevraWithLocalID(
        *manager->kevraForLocalID("L-up")->descriptor()->modelByUpdatingPropertiesWithDictionary({ { "oid", "u9" } }), "L-up");
    tick();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return desk->kevra("u9")->title == "Uploaded title"; }));

    // Method 0 of a synced kevra: gone from the list and the disk, the count unchanged.
    auto count = manager->currentState().localOnlyCount();
    auto removed = receive(manager->deleteKevraWithDescriptor(*manager->kevraForOID("a1")->descriptor(), QVKevraDeleteMethodLocal));
    EXPECT_TRUE(removed.completed);
    settle();
    EXPECT_FALSE(manager->kevraForOID("a1"));
    EXPECT_FALSE(std::filesystem::exists(rootOf(7) / "s1"));
    EXPECT_EQ(manager->currentState().localOnlyCount(), count);
    EXPECT_TRUE(desk->kevra("a1")) << "nothing sent";

    // Method 1: it stays, counts as local-only, its cached entry goes.
    auto c3 = manager->kevraForOID("c3");
    EXPECT_TRUE(receive(manager->deleteKevraWithDescriptor(*c3->descriptor(), QVKevraDeleteMethodRemote)).completed);
    settle();
    EXPECT_FALSE(desk->kevra("c3"));
    EXPECT_TRUE(manager->kevraForLocalID("L-s3"));
    EXPECT_EQ(manager->currentState().localOnlyCount(), count + 1);
    EXPECT_FALSE(manager->remoteKevraMetas().count("c3"));

    // Method 2 of a local-only kevra lowers the count; a second delete while one runs is refused.
    // The manager's queue is held until the second is tried: a local-only delete can end before it.
    auto firstKevra = manager->kevraForLocalID("L-new");
    auto secondKevra = manager->kevraForLocalID("L-s3");
    std::promise<void> release;
    manager->scheduler()->perform([held = release.get_future().share()] { held.wait(); });
    auto first = manager->deleteKevraCommand()->execute({ firstKevra, QVKevraDeleteMethodLocalAndRemote });
    auto second = receive(manager->deleteKevraCommand()->execute({ secondKevra, QVKevraDeleteMethodLocal }));
    release.set_value();
    ASSERT_TRUE(second.error);
    EXPECT_TRUE(second.error->matches(platform::reactive::kCommandErrorDomain, platform::reactive::kCommandErrorNotEnabled));
    EXPECT_TRUE(receive(first).completed);
    settle();
    EXPECT_FALSE(manager->kevraForLocalID("L-new"));
    EXPECT_EQ(manager->currentState().localOnlyCount(), count);
}

// What the server has not accepted yet is published as it changes: a rename on its way to a
// server that does not answer, then held in the outbox once refused, and a refused delete,
// also after a new start, until a later fetch cycle gets them accepted.
TEST_F(KevraManagerTest, TheRenamesAndDeletesNotAcceptedYetArePublished)
{
    store(7, descriptor("s1", "a1"));
    store(7, descriptor("s3", "c3"));
    cacheServerList(7, { "a1", "c3" });
    connection->reachable->sendNext(true);
    make();
    signIn(7);
    awaitIdle();
    auto pending = [&] {
        std::vector<std::string> ids;
        auto operations = manager->pendingRemoteOperations().value();
        for (const auto& d : operations.deletes)
            ids.push_back("delete " + d.oid().value_or("?"));
        for (const auto& d : operations.renames)
            ids.push_back("rename " + d.oid().value_or("?"));
        return ids;
    };
    EXPECT_TRUE(pending().empty());

    gate->hold("a1");
    manager->renameKevraToTitle(manager->kevraForOID("a1"), "Renamed offline");
    ASSERT_TRUE(testing::support::runMainUntil([&] { return pending().size() == 1; }));
    EXPECT_EQ(pending(), std::vector<std::string>({ "rename a1" })) << "on its way";
    EXPECT_NE(desk->kevra("a1")->title, "Renamed offline");
    desk->setAnswer(CannedAnswer { 503, "{}" });
    gate->release();
    EXPECT_TRUE(receive(manager->deleteKevraWithDescriptor(*manager->kevraForOID("c3")->descriptor(), QVKevraDeleteMethodLocalAndRemote)).error);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return pending().size() == 2; }));
    settle();
    EXPECT_EQ(pending(), std::vector<std::string>({ "delete c3", "rename a1" })) << "refused, both kept";

    // The next start, offline, finds them waiting from the moment the user's library is read.
    for (auto& d : subscriptions)
        d.dispose();
    subscriptions.clear();
    settle();
    manager.reset();
    connection->reachable->sendNext(false);
    make();
    signIn(7);
    EXPECT_EQ(pending(), std::vector<std::string>({ "delete c3", "rename a1" }));

    // Back online, the cycle's commit sends them.
    desk->setAnswer(std::nullopt);
    connection->reachable->sendNext(true);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return pending().empty(); }));
    EXPECT_EQ(desk->kevra("a1")->title, "Renamed offline");
    EXPECT_FALSE(desk->kevra("c3"));
}

TEST_F(KevraManagerTest, SettersWriteWhatTheySayAndDuplicatesGetTheirOwnFolders)
{
    store(7, *descriptor("s1", "a1").modelByUpdatingPropertiesWithDictionary({ { "description", "Old words" } }));
    cacheServerList(7, { "a1", "c3" });
    make();
    signIn(7);
    tick();
    auto remoteOnly = manager->kevraForOID("c3");
    ASSERT_TRUE(remoteOnly);
    ASSERT_EQ(remoteOnly->localState(), QVKevraLocalStateNotStored);
    auto remoteID = *remoteOnly->descriptor()->localID();
    auto remoteStorage = remoteOnly->descriptor()->storageID();

    // Not stored: the descriptor changes in the list only.
    manager->setDescriptorForKevraWithLocalID(*remoteOnly->descriptor()->modelByUpdatingPropertiesWithDictionary({ { "title", "Listed" } }), remoteID);
    settle();
    EXPECT_EQ(manager->kevraForLocalID(remoteID)->descriptor()->title(), "Listed");
    if (remoteStorage) {
        EXPECT_FALSE(std::filesystem::exists(rootOf(7) / *remoteStorage / "kevra" / "descriptor.json"));
    }

    // Stored from now on: its file is written before it counts as stored.
    if (remoteStorage) {
        manager->setLocalStateForKevraWithLocalID(QVKevraLocalStateStored, remoteID);
        settle();
        EXPECT_EQ(manager->kevraForLocalID(remoteID)->localState(), QVKevraLocalStateStored);
        EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID(*remoteStorage)->title(), "Listed");
    }

    // Only the named fields: the title comes, the local id never, an absent description clears.
    auto source = *descriptor("elsewhere", "zz").modelByUpdatingPropertiesWithDictionary({ { "title", "Copied" } });
    manager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID({ "title", "localID", "description" }, source, "L-s1");
    settle();
    auto updated = manager->kevraForLocalID("L-s1");
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->descriptor()->title(), "Copied");
    EXPECT_FALSE(updated->descriptor()->description());
    EXPECT_EQ(updated->descriptor()->oid(), "a1");
    EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("s1")->title(), "Copied");

    // The cached server view changes in memory only, until the next cycle.
    auto before = pf::readTextFile(rootOf(7) / "remote_list.plist").valueOr("");
    auto meta = manager->remoteKevraMetas().at("a1");
    manager->removeRemoteKevraMetaForOID("a1");
    EXPECT_FALSE(manager->remoteKevraMetas().count("a1"));
    EXPECT_FALSE(manager->remoteKevraMetaForOID("a1"));
    manager->updateRemoteKevraMeta(meta);
    EXPECT_TRUE(manager->remoteKevraMetas().count("a1"));
    ASSERT_TRUE(manager->remoteKevraMetaForOID("a1"));
    EXPECT_EQ(manager->remoteKevraMetaForOID("a1")->oid(), meta.oid());
    settle();
    EXPECT_EQ(pf::readTextFile(rootOf(7) / "remote_list.plist").valueOr(""), before);

    // A duplicate: a second kevra with its own ids and a copy of the folder.
    std::promise<QVKevraManager::KevraPtr> copied;
    manager->duplicateKevra(updated, [&](const QVKevraManager::KevraPtr& kevra) { copied.set_value(kevra); });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return manager->currentState().kevras().size() == 3; }));
    auto copy = copied.get_future().get();
    EXPECT_NE(copy->descriptor()->localID(), updated->descriptor()->localID());
    EXPECT_NE(copy->descriptor()->storageID(), updated->descriptor()->storageID());
    EXPECT_FALSE(copy->descriptor()->oid());
    EXPECT_TRUE(std::filesystem::exists(rootOf(7) / *copy->descriptor()->storageID() / "kevra" / "descriptor.json"));
}

TEST(QVQueueSchedulerTest, CountsASynchronousBlockFromAnotherThreadAsOnIt)
{
    auto queue = platform::dispatch::SerialQueue::create("op.test_queue");
    EXPECT_EQ(QVQueueScheduler::replacementQueueForQueue(queue), queue);
    auto scheduler = QVQueueScheduler::create("TestScheduler", queue);
    EXPECT_FALSE(scheduler->isCurrent());
    bool inside = false;
    std::thread([&] { queue->sync([&] { inside = scheduler->isCurrent(); }); }).join();
    EXPECT_TRUE(inside);
    std::promise<bool> scheduled;
    scheduler->perform([&] { scheduled.set_value(scheduler->isCurrent()); });
    EXPECT_TRUE(scheduled.get_future().get());
}

} // namespace

namespace {

// "modified_at" as the service writes it, from the test's clock (the service's zone: an hour
// ahead of UTC on the clock's winter date).
std::string serviceTimeFromNow(std::chrono::seconds offset)
{
    using namespace std::chrono;
    auto now = sys_seconds(seconds(static_cast<long long>(pf::Date::now().timeIntervalSince1970())));
    auto utc = now + offset;
    auto local = utc + hours(1);
    auto day = floor<days>(local);
    year_month_day date(day);
    hh_mm_ss time(local - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()), unsigned(date.month()), unsigned(date.day()),
        int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

} // namespace

// Offline work, a quit and a start with the service back: "Welcome to Kevra" (w1) renamed,
// perhaps "Quarterly review" (q2) deleted and "Field trip" (f3) edited.
class OfflineWorkTest : public KevraManagerTest {
protected:
    bool staged(std::int64_t user, const char* file, const char* oid)
    {
        auto bytes = pf::readFile(rootOf(user) / file).valueOr({});
        return std::string(bytes.begin(), bytes.end()).find(std::string("<key>") + oid + "</key>") != std::string::npos;
    }
    void quit()
    {
        for (auto& d : subscriptions)
            d.dispose();
        subscriptions.clear();
        settle();
        manager.reset();
    }
    void workOffline(std::int64_t user, bool remove, bool edit)
    {
        const auto earlier = serviceTimeFromNow(-std::chrono::hours(3));
        desk->put({ .oid = "w1", .title = "Welcome to Kevra", .ownerID = user, .modifiedAt = earlier });
        desk->put({ .oid = "q2", .title = "Quarterly review", .ownerID = user, .modifiedAt = earlier });
        desk->put({ .oid = "f3", .title = "Field trip", .ownerID = user, .modifiedAt = earlier });
        store(user, descriptor("w1s", "w1"));
        store(user, descriptor("q2s", "q2"));
        store(user, descriptor("f3s", "f3"));
        cacheServerList(user, { "w1", "q2", "f3" });
        connection->reachable->sendNext(false);
        make();
        signIn(user);
        desk->setAnswer(CannedAnswer { 503, "{}" }); // every request fails
        manager->renameKevraToTitle(manager->kevraForOID("w1"), "Welcome back");
        ASSERT_TRUE(testing::support::runMainUntil([&] { return staged(user, "staged_renames.plist", "w1"); }));
        if (remove) {
            receive(manager->deleteKevraWithDescriptor(*manager->kevraForOID("q2")->descriptor(), QVKevraDeleteMethodLocalAndRemote));
            ASSERT_TRUE(staged(user, "staged_deletes.plist", "q2"));
        }
        if (edit) {
            auto edited = manager->kevraForOID("f3")->descriptor()->modelByUpdatingPropertiesWithDictionary(
                { { "checksum", "edited" }, { "lastModifyDate", QVWholeSecondDate(pf::Date::now()) } });
            manager->setDescriptorForKevraWithLocalID(*edited, "L-f3s");
        }
        settle();
        ASSERT_EQ(desk->kevra("w1")->title, "Welcome to Kevra");
        quit();
    }
    // The service back, perhaps started again since, which dated its kevras anew.
    void comeBack(std::int64_t user, bool serverDateLater)
    {
        desk->setAnswer(std::nullopt);
        if (serverDateLater)
            for (const char* oid : { "w1", "q2", "f3" }) {
                auto kevra = *desk->kevra(oid);
                kevra.modifiedAt = serviceTimeFromNow(std::chrono::hours(1));
                desk->put(kevra);
            }
        make();
        signIn(user);
        connection->reachable->sendNext(true);
        awaitIdle();
    }
    void expectTitle(const std::string& title)
    {
        auto welcome = manager->kevraForOID("w1");
        ASSERT_TRUE(welcome);
        EXPECT_EQ(welcome->descriptor()->title(), title);
        auto stored = storage->descriptorUtils()->descriptorForStorageID("w1s");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->title(), title);
    }
};

// Every mix reaches the service at the next start and keeps the new title, also when the
// service's own date of the renamed kevra is later than the rename (a service started again).
TEST_F(OfflineWorkTest, EveryMixReachesTheServiceAtTheNextStartAndKeepsTheNewTitle)
{
    struct Mix {
        const char* name;
        bool remove;
        bool edit;
        bool serverDateLater;
    };
    const Mix mixes[] = {
        { "rename alone", false, false, false },
        { "rename and delete", true, false, false },
        { "rename and edit", false, true, false },
        { "rename, delete and edit", true, true, false },
        { "rename alone, the service's date later", false, false, true },
        { "rename and delete, the service's date later", true, false, true },
        { "rename, delete and edit, the service's date later", true, true, true },
    };
    int round = 0;
    for (const auto& mix : mixes) {
        SCOPED_TRACE(mix.name);
        const std::int64_t user = 100 + round++;
        ASSERT_NO_FATAL_FAILURE(workOffline(user, mix.remove, mix.edit));
        auto sentBefore = desk->targets().size();
        comeBack(user, mix.serverDateLater);
        ASSERT_TRUE(testing::support::runMainUntil([&] { return desk->kevra("w1")->title == "Welcome back"; }))
            << "the staged rename was not sent";
        EXPECT_EQ(desk->kevra("q2").has_value(), !mix.remove);
        // The list is asked for once the staged changes are in: one asked beside them may come
        // back older than the rename after the rename has left the outbox.
        auto sent = desk->targets();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(sentBefore));
        auto renameAt = std::find(sent.begin(), sent.end(), "/api/v4/presentation/w1/");
        auto listAt = std::find_if(sent.begin(), sent.end(), [](const std::string& target) { return target.starts_with("/api/v4/presentation/?"); });
        EXPECT_LT(renameAt - sent.begin(), listAt - sent.begin());
        // The next cycle lists what the service holds now.
        manager->fetchWithPublishingChanges(true);
        awaitIdle();
        tick();
        expectTitle("Welcome back");
        EXPECT_EQ(manager->kevraForOID("q2") != nullptr, !mix.remove);
        quit();
        login->publish(std::nullopt);
        connection->reachable->sendNext(false);
    }
}

// Once the service is back, it refuses the delete of "Quarterly review" (q2) or the rename of
// "Welcome to Kevra" (w1) with the status the case names; before, it answers 503 as the rest.
struct RefusalCase {
    const char* name;
    const char* method;
    const char* oid;
    int status;
    bool forGood;
};

class RefusedChangeTest : public OfflineWorkTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    std::vector<testing::service::RouteTable> routesAhead() const override
    {
        const auto& c = GetParam();
        auto armed = m_armed;
        auto hits = m_hits;
        return { { { c.method, std::string("/api/v4/presentation/") + c.oid + "/",
            [armed, hits, status = c.status](const httplib::Request&, httplib::Response& response) {
                ++*hits;
                response.status = *armed ? status : 503;
            } } } };
    }
    // The service back as `comeBack` has it, with the refusals told to `told` from the start.
    void comeBackListening(std::int64_t user)
    {
        *m_armed = true;
        desk->setAnswer(std::nullopt);
        make();
        subscriptions.push_back(manager->refusedRemoteOperations().subscribe([this](const QVRefusedRemoteOperation& refusal) {
            std::lock_guard guard(lock);
            told.push_back(std::string(refusal.deleting ? "delete:" : "rename:") + *refusal.descriptor->oid());
        }));
        signIn(user);
        connection->reachable->sendNext(true);
        awaitIdle();
        tick();
    }
    std::vector<std::string> takeTold()
    {
        std::lock_guard guard(lock);
        return std::exchange(told, {});
    }
    std::shared_ptr<std::atomic<bool>> m_armed = std::make_shared<std::atomic<bool>>(false);
    // Requests of the refused change, which the service's own routes do not see.
    std::shared_ptr<std::atomic<int>> m_hits = std::make_shared<std::atomic<int>>(0);
    std::vector<std::string> told;
};

// A refusal that will not change ends its change, is told once and holds no other change back;
// any other failure keeps the change for the next commit, and holds no other back either.
TEST_P(RefusedChangeTest, ARefusalEndsOnlyItsOwnChangeAndOnlyWhenItIsForGood)
{
    const auto& c = GetParam();
    const bool refusingDelete = std::string(c.method) == "DELETE";
    const char* refusedFile = refusingDelete ? "staged_deletes.plist" : "staged_renames.plist";
    ASSERT_NO_FATAL_FAILURE(workOffline(7, true, false));
    comeBackListening(7);
    // The other change reached the service, whatever became of this one.
    if (refusingDelete)
        EXPECT_EQ(desk->kevra("w1")->title, "Welcome back");
    else
        EXPECT_FALSE(desk->kevra("q2"));
    EXPECT_EQ(staged(7, refusedFile, c.oid), !c.forGood);
    EXPECT_FALSE(staged(7, refusingDelete ? "staged_renames.plist" : "staged_deletes.plist", refusingDelete ? "w1" : "q2"));
    auto refused = std::string(refusingDelete ? "delete:" : "rename:") + c.oid;
    EXPECT_EQ(takeTold(), c.forGood ? std::vector<std::string> { refused } : std::vector<std::string> {});
    // While it waits its kevra shows the change; once refused for good, the list shows what the
    // service holds.
    manager->fetchWithPublishingChanges(true);
    awaitIdle();
    tick();
    if (refusingDelete)
        EXPECT_EQ(manager->kevraForOID("q2") != nullptr, c.forGood);
    else
        expectTitle(c.forGood ? "Welcome to Kevra" : "Welcome back");

    // The next start sends again only what may still pass, and tells nothing again.
    quit();
    const int before = *m_hits;
    comeBackListening(7);
    EXPECT_EQ(*m_hits > before, !c.forGood);
    EXPECT_TRUE(takeTold().empty());
    EXPECT_EQ(staged(7, refusedFile, c.oid), !c.forGood);
}

INSTANTIATE_TEST_SUITE_P(Statuses, RefusedChangeTest,
    ::testing::Values(RefusalCase { "DeleteServerError", "DELETE", "q2", 500, false }, RefusalCase { "DeleteForbidden", "DELETE", "q2", 403, true },
        RefusalCase { "DeleteGone", "DELETE", "q2", 410, true }, RefusalCase { "DeleteUnprocessable", "DELETE", "q2", 422, true },
        RefusalCase { "RenameNotFound", "PUT", "w1", 404, true }, RefusalCase { "RenameForbidden", "PUT", "w1", 403, true },
        RefusalCase { "RenameUnavailable", "PUT", "w1", 503, false }),
    [](const auto& info) { return std::string(info.param.name); });

// A delete or rename made while the service does not answer, the program ended at one point of
// its way (a new manager over the same files is the next start): that start finishes it once.
class InterruptedChangeTest : public OfflineWorkTest {
protected:
    enum class Point {
        BeforeItLeft, // staged, nothing sent yet
        OnItsWay, // the request out, the service not acting on it
        AnsweredTooLate, // the service acted, its answer not back
    };
    void startOnline()
    {
        store(7, descriptor("s1", "a1"));
        store(7, descriptor("s3", "c3"));
        cacheServerList(7, { "a1", "c3" });
        connection->reachable->sendNext(true);
        make();
        signIn(7);
        awaitIdle();
        targetsBefore = desk->targets().size();
    }
    // Holds what names "a1" at `point`.
    void holdAt(Point point)
    {
        if (point != Point::BeforeItLeft)
            gate->hold("a1", point == Point::AnsweredTooLate, true);
    }
    // Until the change is as far as the point says.
    void reach(Point point)
    {
        if (point != Point::BeforeItLeft) {
            ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->arrivals() == 1; }));
        }
        settle();
    }
    // The next start, the service answering again.
    void startAgain()
    {
        if (manager)
            quit();
        gate->release();
        make();
        signIn(7);
        connection->reachable->sendNext(true);
        awaitIdle();
        manager->fetchWithPublishingChanges(true);
        awaitIdle();
        tick();
    }
    // Since the last start online.
    std::size_t requestsNaming(const std::string& oid) const
    {
        auto targets = desk->targets();
        return static_cast<std::size_t>(
            std::count(targets.begin() + static_cast<std::ptrdiff_t>(targetsBefore), targets.end(), "/api/v4/presentation/" + oid + "/"));
    }
    std::size_t targetsBefore = 0;
    std::vector<std::string> fileKeys(const char* file)
    {
        std::vector<std::string> keys;
        auto read = pf::readPropertyListDictionary(rootOf(7) / file);
        EXPECT_TRUE(read) << file;
        if (read)
            for (const auto& [key, value] : *read)
                keys.push_back(key);
        return keys;
    }
};

TEST_F(InterruptedChangeTest, ADeleteCutShortAnywhereReachesTheServiceOnceAtTheNextStart)
{
    struct Case {
        const char* name;
        Point point;
        // Requests naming the kevra that the service acted on (a second delete of a deleted
        // kevra finds nothing and counts as done).
        std::size_t acted;
    };
    const Case cases[] = {
        { "before it left", Point::BeforeItLeft, 1 },
        { "on its way", Point::OnItsWay, 1 },
        { "answered too late", Point::AnsweredTooLate, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnline());
        holdAt(c.point);
        auto kevra = manager->kevraForOID("a1");
        ASSERT_TRUE(kevra);
        auto done = manager->deleteKevraWithDescriptor(*kevra->descriptor(), QVKevraDeleteMethodLocalAndRemote);
        // The server part goes out only for a subscriber: without one it never leaves.
        if (c.point != Point::BeforeItLeft)
            done.subscribe();
        ASSERT_NO_FATAL_FAILURE(reach(c.point));
        EXPECT_EQ(fileKeys("staged_deletes.plist"), std::vector<std::string> { "a1" }) << "on disk while it waits";
        EXPECT_FALSE(std::filesystem::exists(rootOf(7) / "s1"));

        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_FALSE(desk->kevra("a1"));
        EXPECT_TRUE(desk->kevra("c3"));
        EXPECT_EQ(requestsNaming("a1"), c.acted);
        EXPECT_TRUE(fileKeys("staged_deletes.plist").empty());
        EXPECT_EQ(publishedOIDs(), std::vector<std::string> { "c3" });
        EXPECT_EQ(manager->currentState().localOnlyCount(), 0);
        quit();
        desk->put({ .oid = "a1", .title = "Server a1", .ownerID = 7 });
    }
}

TEST_F(InterruptedChangeTest, ARenameCutShortOnItsWayReachesTheServiceAtTheNextStart)
{
    for (auto point : { Point::OnItsWay, Point::AnsweredTooLate }) {
        SCOPED_TRACE(point == Point::OnItsWay ? "on its way" : "answered too late");
        ASSERT_NO_FATAL_FAILURE(startOnline());
        holdAt(point);
        manager->renameKevraToTitle(manager->kevraForOID("a1"), "Renamed");
        ASSERT_NO_FATAL_FAILURE(reach(point));
        EXPECT_EQ(fileKeys("staged_renames.plist"), std::vector<std::string> { "a1" }) << "on disk while it waits";

        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_EQ(desk->kevra("a1")->title, "Renamed");
        EXPECT_TRUE(fileKeys("staged_renames.plist").empty());
        ASSERT_TRUE(manager->kevraForOID("a1"));
        EXPECT_EQ(manager->kevraForOID("a1")->descriptor()->title(), "Renamed");
        EXPECT_EQ(storage->descriptorUtils()->descriptorForStorageID("s1")->title(), "Renamed");
        EXPECT_EQ(publishedOIDs(), (std::vector<std::string> { "a1", "c3" }));
        quit();
        desk->put({ .oid = "a1", .title = "Server a1", .ownerID = 7 });
    }
}

// "Keep on this computer only" (a local copy, then the synced kevra deleted here and on the
// server), the program ended between its steps: the next start ends with the one or the other,
// never both and never neither. The files a kill leaves are those of a run held with its delete
// on its way, taken back a step for the earlier points.
TEST_F(InterruptedChangeTest, KeepingOnThisComputerCutShortEndsWithOneKevraAtTheNextStart)
{
    enum class Kill { CopyCutShort, CopyWhole, DeleteOnItsWay };
    struct Case {
        const char* name;
        Kill kill;
    };
    const Case cases[] = {
        { "the copy cut short", Kill::CopyCutShort },
        { "the copy whole, the source not yet deleted", Kill::CopyWhole },
        { "the source's delete on its way", Kill::DeleteOnItsWay },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnline());
        gate->hold("a1", false, true);
        manager->moveKevraToLocal(manager->kevraForOID("a1"));
        ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->arrivals() == 1; }));
        settle();
        auto records = pf::readPropertyListDictionary(rootOf(7) / "kept_local.plist");
        ASSERT_TRUE(records && records->count("L-s1")) << "written down while it is not finished";
        const auto* copyID = records->at("L-s1").dictionary() ? records->at("L-s1").dictionary()->at("copy").string() : nullptr;
        ASSERT_TRUE(copyID);
        const std::string copy = *copyID;
        quit();
        if (c.kill != Kill::DeleteOnItsWay) {
            // Before the source's delete was staged: the source as it was, nothing in the outbox.
            store(7, descriptor("s1", "a1"));
            ASSERT_TRUE(pf::writePropertyList(PropertyValue(PropertyDictionary()), rootOf(7) / "staged_deletes.plist"));
        }
        if (c.kill == Kill::CopyCutShort)
            std::filesystem::remove(rootOf(7) / copy / "kevra" / "descriptor.json");

        ASSERT_NO_FATAL_FAILURE(startAgain());
        const bool kept = c.kill != Kill::CopyCutShort;
        EXPECT_EQ(publishedOIDs(), kept ? (std::vector<std::string> { "-" + copy, "c3" }) : (std::vector<std::string> { "a1", "c3" }));
        EXPECT_EQ(desk->kevra("a1").has_value(), !kept);
        EXPECT_EQ(std::filesystem::exists(rootOf(7) / copy), kept);
        EXPECT_EQ(std::filesystem::exists(rootOf(7) / "s1"), !kept);
        EXPECT_TRUE(fileKeys("staged_deletes.plist").empty());
        EXPECT_TRUE(fileKeys("kept_local.plist").empty());
        quit();
        std::filesystem::remove_all(rootOf(7));
        desk->put({ .oid = "a1", .title = "Server a1", .ownerID = 7 });
    }
}

// A kevra whose title is not UTF-8 (a service's bytes kept as they came) is written down in a
// form that reads back, and the next start finishes keeping it on this computer.
TEST_F(InterruptedChangeTest, KeepingOnThisComputerATitleThatIsNotUTF8ReadsBackAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(startOnline());
    manager->renameKevraToTitle(manager->kevraForOID("a1"), "Raw \xff title");
    ASSERT_TRUE(testing::support::runMainUntil([&] { return desk->kevra("a1")->title == "Raw \xff title"; }));
    settle();
    gate->hold("a1", false, true);
    manager->moveKevraToLocal(manager->kevraForOID("a1"));
    ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->arrivals() == 1; }));
    settle();
    auto records = pf::readPropertyListDictionary(rootOf(7) / "kept_local.plist");
    ASSERT_TRUE(records && records->count("L-s1")) << "written down in a form that reads back";
    const auto* copyID = records->at("L-s1").dictionary() ? records->at("L-s1").dictionary()->at("copy").string() : nullptr;
    ASSERT_TRUE(copyID);
    const std::string copy = *copyID;
    quit();
    // Killed before the source's delete was staged.
    store(7, descriptor("s1", "a1"));
    ASSERT_TRUE(pf::writePropertyList(PropertyValue(PropertyDictionary()), rootOf(7) / "staged_deletes.plist"));

    ASSERT_NO_FATAL_FAILURE(startAgain());
    EXPECT_EQ(publishedOIDs(), (std::vector<std::string> { "-" + copy, "c3" }));
    EXPECT_FALSE(desk->kevra("a1").has_value());
    EXPECT_FALSE(std::filesystem::exists(rootOf(7) / "s1"));
    EXPECT_TRUE(fileKeys("kept_local.plist").empty());
    EXPECT_FALSE(std::filesystem::exists(rootOf(7) / "kept_local.plist.corrupt"));
}

// A record of keeping on this computer that does not read is kept aside whole at the start,
// never written over by the next one, and each damage under a name of its own.
TEST_F(InterruptedChangeTest, AKeptLocalRecordThatDoesNotReadIsKeptAsideWhole)
{
    const auto file = [&] { return rootOf(7) / "kept_local.plist"; };
    const auto bytes = [](const std::filesystem::path& p) {
        auto read = pf::readFile(p);
        return read ? std::string(read->begin(), read->end()) : std::string("(none)");
    };
    // Cut short; no property list at all; a property list whose record does not read.
    const std::string damages[] = { "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>L-s9</key><dict><key>copy</key>",
        "not a property list",
        pf::propertyListXML(PropertyValue(PropertyDictionary { { "L-s9", PropertyDictionary { { "source", "not JSON" } } } })).value() };
    ASSERT_NO_FATAL_FAILURE(startOnline());
    quit();
    for (const auto& damage : damages) {
        ASSERT_TRUE(pf::writeFile(file(), damage));
        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_EQ(publishedOIDs(), (std::vector<std::string> { "a1", "c3" })) << "the start goes on";
        quit();
    }
    EXPECT_EQ(bytes(file().string() + ".corrupt"), damages[0]);
    EXPECT_EQ(bytes(file().string() + ".corrupt.2"), damages[1]);
    EXPECT_EQ(bytes(file().string() + ".corrupt.3"), damages[2]);

    // The next record goes into a file of its own; the copies stay as they were.
    ASSERT_NO_FATAL_FAILURE(startAgain());
    gate->hold("a1", false, true);
    manager->moveKevraToLocal(manager->kevraForOID("a1"));
    ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->arrivals() == 1; }));
    settle();
    EXPECT_EQ(fileKeys("kept_local.plist"), std::vector<std::string> { "L-s1" });
    EXPECT_EQ(bytes(file().string() + ".corrupt"), damages[0]);
    EXPECT_EQ(bytes(file().string() + ".corrupt.2"), damages[1]);
    quit();
    gate->release();
}

// Several changes to different kevras made while the service holds every request (paused, or
// slow), the program ended with them on their way: the next start gives each to the service
// once, whether the service dropped them or acted on them and its answers were lost.
TEST_F(InterruptedChangeTest, SeveralChangesHeldByTheServiceEachReachItOnceAtTheNextStart)
{
    struct Change {
        const char* oid;
        std::optional<std::string> title; // a rename to it, or a delete
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        { "two deletes", { { "a1", std::nullopt }, { "c3", std::nullopt } } },
        { "a delete and a rename", { { "a1", std::nullopt }, { "c3", "Renamed c3" } } },
        { "three renames", { { "a1", "Renamed a1" }, { "c3", "Renamed c3" }, { "e5", "Renamed e5" } } },
    };
    for (bool acted : { false, true })
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (acted ? ", the service acting, its answers lost" : ", the service dropping them"));
            desk->put({ .oid = "e5", .title = "Server e5", .ownerID = 7 });
            store(7, descriptor("s5", "e5"));
            ASSERT_NO_FATAL_FAILURE(startOnline());
            gate->holdEach({ "a1", "c3", "e5" }, acted, true);
            for (const auto& change : c.changes) {
                auto kevra = manager->kevraForOID(change.oid);
                ASSERT_TRUE(kevra);
                if (change.title)
                    manager->renameKevraToTitle(kevra, *change.title);
                else
                    manager->deleteKevraWithDescriptor(*kevra->descriptor(), QVKevraDeleteMethodLocalAndRemote).subscribe();
            }
            ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->arrivals() == static_cast<int>(c.changes.size()); }))
                << "each on its way at once, none refused or waiting on another";
            settle();
            ASSERT_NO_FATAL_FAILURE(startAgain());
            for (const auto& change : c.changes) {
                SCOPED_TRACE(change.oid);
                if (change.title) {
                    ASSERT_TRUE(desk->kevra(change.oid));
                    EXPECT_EQ(desk->kevra(change.oid)->title, *change.title);
                    ASSERT_TRUE(manager->kevraForOID(change.oid));
                    EXPECT_EQ(manager->kevraForOID(change.oid)->descriptor()->title(), *change.title);
                } else {
                    EXPECT_FALSE(desk->kevra(change.oid));
                    EXPECT_FALSE(manager->kevraForOID(change.oid));
                }
                // The service saw the held one only if it acted on it.
                EXPECT_EQ(requestsNaming(change.oid), acted ? 2u : 1u);
            }
            EXPECT_TRUE(fileKeys("staged_deletes.plist").empty());
            EXPECT_TRUE(fileKeys("staged_renames.plist").empty());
            quit();
            for (const char* oid : { "a1", "c3", "e5" })
                desk->put({ .oid = oid, .title = std::string("Server ") + oid, .ownerID = 7 });
        }
}

// Two changes to one kevra, the first held by the service when the second is made and the
// program ended before its answer came (the library gone when it came): the kevra ends as the
// user left it. The second waits for the first, and a step that ends without the service's
// answer (no library left to send it) leaves it staged for the next start.
TEST_F(InterruptedChangeTest, TwoChangesToOneKevraEndAsTheUserMadeThem)
{
    struct Case {
        const char* name;
        bool thenDelete;
    };
    for (const auto& c : { Case { "rename twice", false }, Case { "rename then delete", true } })
        for (bool acted : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (acted ? ", the first acted on" : ", the first dropped"));
            ASSERT_NO_FATAL_FAILURE(startOnline());
            gate->hold("a1", acted, true);
            manager->renameKevraToTitle(manager->kevraForOID("a1"), "One");
            ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->arrivals() == 1; }));
            settle();
            if (c.thenDelete)
                manager->deleteKevraWithDescriptor(*manager->kevraForOID("a1")->descriptor(), QVKevraDeleteMethodLocalAndRemote).subscribe();
            else
                manager->renameKevraToTitle(manager->kevraForOID("a1"), "Two");
            settle();
            EXPECT_EQ(gate->arrivals(), 1) << "the second waits for the first's answer";
            EXPECT_EQ(fileKeys(c.thenDelete ? "staged_deletes.plist" : "staged_renames.plist"), std::vector<std::string> { "a1" });
            // The first's answer comes after the program has ended.
            std::atomic<int> answered = 0;
            auto token = platform::base::hooks().after(
                QVKevraManager::kDidFailRemoteRenameHook, [&](const platform::base::HookArguments&) { ++answered; });
            quit();
            gate->release();
            ASSERT_TRUE(testing::support::runMainUntil([&] { return answered == 1; }));
            testing::support::drainMain();
            platform::base::hooks().remove(token);
            EXPECT_EQ(fileKeys(c.thenDelete ? "staged_deletes.plist" : "staged_renames.plist"), std::vector<std::string> { "a1" })
                << "never sent, so still staged";

            ASSERT_NO_FATAL_FAILURE(startAgain());
            if (c.thenDelete) {
                EXPECT_FALSE(desk->kevra("a1"));
                EXPECT_EQ(publishedOIDs(), std::vector<std::string> { "c3" });
            } else {
                ASSERT_TRUE(desk->kevra("a1"));
                EXPECT_EQ(desk->kevra("a1")->title, "Two");
                ASSERT_TRUE(manager->kevraForOID("a1"));
                EXPECT_EQ(manager->kevraForOID("a1")->descriptor()->title(), "Two");
            }
            EXPECT_TRUE(fileKeys("staged_deletes.plist").empty());
            EXPECT_TRUE(fileKeys("staged_renames.plist").empty());
            quit();
            desk->put({ .oid = "a1", .title = "Server a1", .ownerID = 7 });
        }
}

// A delete whose session has gone by the time it would leave (its service let go at a quit
// between the step and the send) completes without an answer: the outbox keeps it, and the
// next start sends it.
TEST_F(InterruptedChangeTest, ADeleteWhoseSessionHasGoneStaysStagedForTheNextStart)
{
    auto outbox = std::make_shared<TestStorageLocator>(rootOf(8));
    std::filesystem::create_directories(rootOf(8));
    auto stage = QVRemoteOperationStage::operationStageWithPathLocator(outbox, QVFileManager::defaultManager());
    auto own = QVPresentationService::create(
        QVNetworkSession::create(httpManager, jar, *URL::parse(service->baseURL())), *host, *host);
    stage->setCommitDeleteBlock([&own](const QVKevraDescriptor& d) {
        auto request = own->deleteKevraWithOID(*d.oid());
        own.reset();
        return request;
    });
    stage->setCommitRenameBlock([](const QVKevraDescriptor&) { return Signal<bool>::just(true); });
    auto sent = receive(stage->sendRemoteDeleteWithDescriptor(descriptor("s1", "a1")));
    EXPECT_TRUE(sent.completed);
    EXPECT_TRUE(sent.values.empty()) << "no answer";
    EXPECT_TRUE(desk->kevra("a1")) << "never sent";
    auto staged = pf::readPropertyListDictionary(rootOf(8) / "staged_deletes.plist");
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->count("a1")) << "no answer is no answer: the delete stays on disk";

    auto next = QVRemoteOperationStage::operationStageWithPathLocator(outbox, QVFileManager::defaultManager());
    next->setCommitDeleteBlock([this](const QVKevraDescriptor& d) { return presentations->deleteKevraWithOID(*d.oid()); });
    next->setCommitRenameBlock([](const QVKevraDescriptor&) { return Signal<bool>::just(true); });
    EXPECT_TRUE(receive(next->commitCommand()->execute()).completed);
    EXPECT_FALSE(desk->kevra("a1"));
    EXPECT_TRUE(next->deletedDescriptors().empty());
}

// A list answer whose titles are not UTF-8 (bytes that are none, an escape of an unpaired
// surrogate) gives every record, descriptor and stored file a title that is: the kevras show
// U+FFFD, as a browser would, their "descriptor.json" is UTF-8, and the stored list reads at
// the next start, so the library is there before the service answers.
TEST_F(OfflineWorkTest, AListWhoseTitlesAreNotUTF8StoresWhatReadsAtTheNextStart)
{
    const std::string r = "\xEF\xBF\xBD";
    store(7, descriptor("s1", "a1"));
    const auto record = [&](const std::string& oid, const std::string& title) {
        return "{\"oid\":\"" + oid + "\",\"title\":" + title + ",\"owner_id\":7,\"privacy\":\"private\",\"public\":false,"
            "\"showcase_prohibited\":true,\"copyright\":0,\"current_version\":1,\"schema_version\":\"0\",\"modified_at\":\""
            + serviceTimeFromNow(std::chrono::hours(1)) + "\"}";
    };
    desk->setAnswer(CannedAnswer { 200,
        "[" + record("a1", "\"Raw \xFF title\"") + "," + record("c3", R"("sur \udc80 x")") + "," + record("e5", "\"\xC3\xA9t\xC3\xA9\"") + "]" });
    const std::map<std::string, std::string> shown { { "a1", "Raw " + r + " title" }, { "c3", "sur " + r + " x" }, { "e5", "\xC3\xA9t\xC3\xA9" } };
    const auto titles = [&] {
        std::map<std::string, std::string> all;
        for (const auto& k : manager->kevras().value())
            all.emplace(k->descriptor()->oid().value_or("-"), k->descriptor()->title().value_or("(none)"));
        return all;
    };
    connection->reachable->sendNext(true);
    make();
    signIn(7);
    awaitIdle();
    tick();
    EXPECT_EQ(titles(), shown);
    auto written = pf::readTextFile(rootOf(7) / "s1" / "kevra" / "descriptor.json");
    ASSERT_TRUE(written) << "the stored kevra's descriptor is UTF-8";
    EXPECT_NE(written->find("\"title\":\"Raw " + r + " title\""), std::string::npos) << *written;
    ASSERT_TRUE(pf::readTextFile(rootOf(7) / "remote_list.plist")) << "the stored list is UTF-8";
    quit();

    // The next start, the service not reached: the library as the stored list and descriptors have it.
    desk->setAnswer(std::nullopt);
    connection->reachable->sendNext(false);
    make();
    signIn(7);
    tick();
    EXPECT_TRUE(storage->persistedRemoteKevraMetas()) << "the stored list reads";
    EXPECT_EQ(titles(), shown);
}

// A descriptor an earlier program wrote with a title that is not UTF-8 (a service's bytes as
// they came) reads as U+FFFD, so that deleting it, and another kevra beside it, while the
// service fails stages both deletes in a file that reads, and both reach the service at the
// next start; nothing is kept aside as damaged.
TEST_F(OfflineWorkTest, AStoredTitleThatIsNotUTF8HoldsNoStagedDeleteBack)
{
    const std::string r = "\xEF\xBF\xBD";
    desk->put({ .oid = "q2", .title = "Quarterly review", .ownerID = 7 });
    store(7, *descriptor("s1", "a1").modelByUpdatingPropertiesWithDictionary({ { "title", "Raw RAW title" } }));
    store(7, descriptor("q2s", "q2"));
    const auto file = rootOf(7) / "s1" / "kevra" / "descriptor.json";
    auto text = pf::readTextFile(file).valueOr("");
    ASSERT_NE(text.find("RAW"), std::string::npos);
    text.replace(text.find("RAW"), 3, "\xFF");
    ASSERT_TRUE(pf::writeFile(file, text));
    cacheServerList(7, { "a1", "c3", "q2" });
    connection->reachable->sendNext(false);
    make();
    signIn(7);
    tick();
    ASSERT_TRUE(manager->kevraForOID("a1"));
    EXPECT_EQ(manager->kevraForOID("a1")->descriptor()->title(), "Raw " + r + " title");

    desk->setAnswer(CannedAnswer { 503, "{}" });
    for (const char* oid : { "q2", "a1" })
        receive(manager->deleteKevraWithDescriptor(*manager->kevraForOID(oid)->descriptor(), QVKevraDeleteMethodLocalAndRemote));
    settle();
    ASSERT_TRUE(staged(7, "staged_deletes.plist", "q2") && staged(7, "staged_deletes.plist", "a1"));
    quit();

    desk->setAnswer(std::nullopt);
    make();
    signIn(7);
    connection->reachable->sendNext(true);
    awaitIdle();
    tick();
    EXPECT_FALSE(desk->kevra("a1")) << "the delete reached the service";
    EXPECT_FALSE(desk->kevra("q2")) << "and the one staged beside it";
    EXPECT_TRUE(desk->kevra("c3"));
    EXPECT_FALSE(std::filesystem::exists(rootOf(7) / "staged_deletes.plist.corrupt"));
    EXPECT_EQ(publishedOIDs(), std::vector<std::string> { "c3" });
}
