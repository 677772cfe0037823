/*
 * Exercises a participants manager against a service stack whose canned answers and received
 * queries live in one shared desk object. The fixture builds desk, service, switchable connection,
 * manager and listener in that order; tests then change the watched ids, advance the clock by hand
 * and pump the main thread until the fetch ends. Results are read from three places: the queries
 * the desk received, the manager's merged map and the updates the listener collected. Two tests at
 * the start need no fixture and check the constructor's limits and the slicing alone.
 */
#include <app/dashboard/list/participants_manager.h>

#include <platform/base/assert.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/switched_connection.h>
#include <testing/service/sharing_routes.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

using testing::service::CannedAnswer;
using testing::service::SharingDesk;

namespace {

// Keeps a copy of each announced map in arrival order, so a test can check both how many notices
// came and what each one held.
class Listener final : public QVParticipantsUpdateDelegate {
public:
    void didUpdateParticipants(const platform::reactive::Notification& notification) override
    {
        auto participants = notification.objectAs<const QVParticipantsByOID>();
        ASSERT_TRUE(participants);
        received.push_back(*participants);
    }
    std::vector<QVParticipantsByOID> received;
};

// Makes count distinct ids numbered from 0: oids(3) gives k0, k1, k2. Another prefix gives ids
// that cannot collide with the k ones.
std::vector<std::string> oids(std::size_t count, const std::string& prefix = "k")
{
    std::vector<std::string> made;
    for (std::size_t i = 0; i < count; ++i)
        made.push_back(prefix + std::to_string(i));
    return made;
}

class ParticipantsManagerTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<SharingDesk>();
        // The routes and the tests share this desk, so answers put into it after the service has
        // started still reach later fetches.
        startService({ testing::service::sharingRoutes(desk) });
        service_ = QVParticipantsService::create(session, *host);
        connection = std::make_shared<SwitchedConnection>();
        // The tests start online; those about lost connections send false later.
        connection->reachable->sendNext(true);
        // No interval or batch size is passed here, so the timing tests also pin the default
        // interval of 10 seconds.
        manager = QVParticipantsManager::create(service_, connection);
        listener = std::make_shared<Listener>();
        token = manager->addParticipantsUpdateObserver(listener);
    }
    void TearDown() override
    {
        // The manager goes before the base class takes down the service stack it was built on.
        manager->removeParticipantsUpdateObserver(token);
        manager.reset();
        ServiceStackTest::TearDown();
    }
    // Lets a started fetch end.
    void finishFetch() { EXPECT_TRUE(testing::support::runMainUntil([&] { return !manager->isFetching(); })); }
    // Counts queries since SetUp and never restarts, so tests compare running totals. One fetch
    // adds one query per batch, not one per id.
    std::size_t requests() const { return desk->participantsQueries().size(); }

    std::shared_ptr<SharingDesk> desk;
    std::shared_ptr<QVParticipantsService> service_;
    std::shared_ptr<SwitchedConnection> connection;
    std::shared_ptr<QVParticipantsManager> manager;
    std::shared_ptr<Listener> listener;
    platform::reactive::NotificationCenter::Token token = 0;
};

// Both batch limits are exclusive: 0 and 100 are refused while 1 and 99 pass. An interval of 0 is
// refused, but a fraction such as 0.5 is fine.
TEST(ParticipantsManagerSetupTest, IntervalAndBatchSizeAreChecked)
{
    // Without the fixture the test installs its own clock, and clears it at the end so that it
    // does not stay current for later tests.
    auto clock = platform::dispatch::VirtualClock::create();
    platform::dispatch::Clock::setCurrent(clock);
    struct Case {
        double interval;
        std::size_t batch;
        const char* refusal; // none: accepted
    } cases[] = {
        { 10, 0, "Batch size must be between 0 and 100!" },
        { 10, 100, "Batch size must be between 0 and 100!" },
        { 0, 50, "pollingInterval" },
        { 10, 1, nullptr },
        { 10, 99, nullptr },
        { 0.5, 50, nullptr },
    };
    auto connection = std::make_shared<SwitchedConnection>();
    // The service needs a session to be created, but this test never starts polling, so each
    // member does nothing.
    struct NoSession final : QVNetworkSessionProtocol {
        std::vector<platform::net::HTTPCookie> httpCookies() const override { return {}; }
        bool enqueueRequest(const std::shared_ptr<QVRequest>&, Error*) override { return false; }
        void cancelAllRequestsWithTag(const std::string&) override {}
        void cancelAllRequests() override {}
        void removeSessionCookies() override {}
    };
    auto participants = QVParticipantsService::create(std::make_shared<NoSession>(), *QVHost::hostWithString("https://127.0.0.1"));
    for (const auto& c : cases) {
        // Stays empty when the manager is created, which is how an accepted case is told from a
        // refused one below.
        std::string refusal;
        try {
            auto manager = QVParticipantsManager::create(participants, connection, c.interval, c.batch);
            EXPECT_TRUE(manager->isPollingPaused());
            EXPECT_EQ(manager->maxBatchSizeOfOidsForPolling(), c.batch);
        } catch (const platform::base::AssertionFailure& failure) {
            refusal = failure.loggedMessage();
        }
        if (c.refusal)
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.interval << " " << c.batch << ": " << refusal;
        else
            EXPECT_EQ(refusal, "") << c.interval << " " << c.batch;
    }
    platform::dispatch::Clock::setCurrent(nullptr);
}

TEST(ParticipantsManagerSetupTest, SlicesAndMerging)
{
    // 120 ids in slices of 50 give k0 to k49, k50 to k99 and the remaining 20, k100 to k119. Order
    // is kept, no ids give no slices, and an exact multiple leaves no empty slice at the end.
    auto slices = QVParticipantsManager::subArraysFromArray(oids(120), 50);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].front(), "k0");
    EXPECT_EQ(slices[1].front(), "k50");
    EXPECT_EQ(slices[2].size(), 20u);
    EXPECT_EQ(slices[2].back(), "k119");
    EXPECT_TRUE(QVParticipantsManager::subArraysFromArray({}, 50).empty());
    EXPECT_EQ(QVParticipantsManager::subArraysFromArray(oids(50), 50).size(), 1u);
}

TEST_F(ParticipantsManagerTest, OneFetchAskesInBatchesAndMergesTheAnswers)
{
    manager = QVParticipantsManager::create(service_, connection, 10.0, 50);
    // An id answered with an empty list still gets an entry in the merged map, unlike the 118 ids
    // that have no answer at all. k7 falls in the first batch and k77 in the second, so finding
    // both shows that batches are merged rather than overwritten.
    desk->putParticipants("k7", Json::Value(Json::arrayValue));
    Json::Value presenter(Json::objectValue);
    presenter["name"] = "P";
    presenter["presenting"] = "true";
    Json::Value users(Json::arrayValue);
    users.append(presenter);
    desk->putParticipants("k77", users);
    manager->pollParticipantsForKevraOids(oids(120));
    EXPECT_FALSE(manager->isPollingPaused());
    advance(10);
    finishFetch();
    auto queries = desk->participantsQueries();
    ASSERT_EQ(queries.size(), 3u);
    std::vector<long> sizes;
    // Ids in a query are joined by semicolons, so 49 separators mean 50 ids.
    for (const auto& q : queries)
        sizes.push_back(std::count(q.begin(), q.end(), ';') + 1);
    // Sorted so the check does not depend on the order in which the batches reach the service.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<long> { 20, 50, 50 }));
    auto participants = manager->participantsForKevras();
    ASSERT_EQ(participants.size(), 2u);
    EXPECT_EQ(participants.at("k77").presenter()->name(), "P");
}

// The batches of one fetch are kept for the next: each change of the watched set between two
// fetches must reach the next one's questions.
TEST_F(ParticipantsManagerTest, EachFetchAsksForTheWatchedIdsAsTheyAreThen)
{
    struct Step {
        const char* change;
        std::function<void()> apply;
    };
    manager->pollParticipantsForKevraOids(oids(120));
    // The steps build on each other, each starting from the set the previous one left: 120 ids,
    // then 90 once k0 to k29 are stopped, and 95 after the five new ones.
    std::vector<Step> steps {
        { "nothing", [] {} },
        { "thirty stopped", [&] { manager->stopPollingParticipantsForKevraOids(oids(30)); } },
        { "ids already watched again", [&] { manager->pollParticipantsForKevraOids({ "k40", "k41" }); } },
        { "ids never watched stopped", [&] { manager->stopPollingParticipantsForKevraOids({ "x1" }); } },
        { "five new", [&] { manager->pollParticipantsForKevraOids(oids(5, "n")); } },
        { "one stopped and one new, from another thread", [&] {
             // Joined before the clock moves, so both changes are complete when the next fetch
             // starts.
             std::thread([&] {
                 manager->stopPollingParticipantsForKevraOids({ "k99" });
                 manager->pollParticipantsForKevraOids({ "m1" });
             }).join();
         } },
        { "reset, then two", [&] {
             manager->reset();
             manager->pollParticipantsForKevraOids({ "r1", "r2" });
         } },
    };
    for (const auto& step : steps) {
        step.apply();
        // Queries from earlier steps stay in the desk; only those from this position on belong to
        // this step's fetch.
        auto before = requests();
        advance(10);
        finishFetch();
        auto queries = desk->participantsQueries();
        std::vector<std::string> asked;
        for (auto q = queries.begin() + static_cast<std::ptrdiff_t>(before); q != queries.end(); ++q) {
            std::stringstream in(*q);
            for (std::string oid; std::getline(in, oid, ';');)
                asked.push_back(oid);
        }
        std::sort(asked.begin(), asked.end());
        // Compares full lists, so a missing id, a stale one or one asked twice across batches all
        // fail. It also relies on pollingOids() returning ids in string order, where k100 comes
        // before k30.
        EXPECT_EQ(asked, manager->pollingOids()) << "after " << step.change;
    }
    EXPECT_EQ(manager->pollingOids(), (std::vector<std::string> { "r1", "r2" }));
}

TEST_F(ParticipantsManagerTest, FetchesFollowTheIntervalOneAtATimeAndOnlyWhileReachable)
{
    // An empty list does not start polling, so no timer runs and 30 seconds pass without a
    // request.
    manager->pollParticipantsForKevraOids({});
    EXPECT_TRUE(manager->isPollingPaused());
    advance(30);
    EXPECT_EQ(requests(), 0u);

    manager->pollParticipantsForKevraOids({ "k1" });
    advance(9.9);
    EXPECT_EQ(requests(), 0u);
    advance(0.1);
    EXPECT_TRUE(manager->isFetching());
    advance(30); // the timer is dropped while the fetch runs
    finishFetch();
    EXPECT_EQ(requests(), 1u);
    // The next interval counts from the end of the fetch, not from its start: the 30 seconds that
    // passed during the fetch do not bring the second request forward.
    advance(9.9);
    EXPECT_EQ(requests(), 1u);
    advance(0.1);
    finishFetch();
    EXPECT_EQ(requests(), 2u);

    connection->reachable->sendNext(false);
    advance(60);
    EXPECT_EQ(requests(), 2u);
    connection->reachable->sendNext(true);
    // Coming back online starts a whole new interval; the 60 seconds spent offline do not make a
    // fetch due at once.
    advance(9.9);
    EXPECT_EQ(requests(), 2u);
    advance(0.1);
    finishFetch();
    EXPECT_EQ(requests(), 3u);

    manager->pausePolling();
    advance(60);
    EXPECT_EQ(requests(), 3u);
    manager->reset();
    EXPECT_TRUE(manager->pollingOids().empty());
}

// The connection manager publishes every probe's result, equal or not, from its own queue.
TEST_F(ParticipantsManagerTest, ReachabilityFromTheProbesQueueReachesTheMainThreadOnlyWhenItChanges)
{
    auto main = platform::dispatch::mainQueue();
    // The thread is joined before returning, so anything it posted to the main queue is already
    // there when pendingCount() is read.
    auto fromProbesQueue = [&](bool reachable) { std::thread([&] { connection->reachable->sendNext(reachable); }).join(); };
    manager->pollParticipantsForKevraOids({ "k1" });
    // Empties the queue first, so the counts below hold only what the probes add.
    main->drain();
    for (int i = 0; i < 5; ++i)
        fromProbesQueue(true);
    EXPECT_EQ(main->pendingCount(), 0u);
    advance(10);
    finishFetch();
    EXPECT_EQ(requests(), 1u);

    fromProbesQueue(false);
    fromProbesQueue(false);
    // Two equal results post a single block, because only the change from true to false is passed
    // on. It takes effect when the main queue is drained.
    EXPECT_EQ(main->pendingCount(), 1u);
    main->drain();
    advance(60);
    EXPECT_EQ(requests(), 1u);

    fromProbesQueue(true);
    EXPECT_EQ(main->pendingCount(), 1u);
    main->drain();
    advance(10);
    finishFetch();
    EXPECT_EQ(requests(), 2u);
}

TEST_F(ParticipantsManagerTest, OnlyChangesAreAnnounced)
{
    Json::Value users(Json::arrayValue);
    // One user without any fields is enough to count as one participant.
    users.append(Json::Value(Json::objectValue));
    desk->putParticipants("k1", users);
    manager->pollParticipantsForKevraOids({ "k1", "k2" });
    for (int i = 0; i < 2; ++i) {
        advance(10);
        finishFetch();
    }
    EXPECT_EQ(requests(), 2u);
    ASSERT_EQ(listener->received.size(), 1u) << "two equal answers, one notice";
    EXPECT_EQ(listener->received[0].at("k1").count(), 1u);

    // A failed fetch keeps the last answer and says nothing; the next one follows an interval later.
    desk->setAnswer("participants", CannedAnswer { 500, "{}" });
    advance(10);
    finishFetch();
    EXPECT_EQ(requests(), 3u);
    // Only k1 has an entry, since the desk was given no answer for k2.
    EXPECT_EQ(manager->participantsForKevras().size(), 1u);
    EXPECT_EQ(listener->received.size(), 1u);
    desk->setAnswer("participants", std::nullopt);

    // With nothing left to watch, polling goes on without requests and announces the empty answer once.
    manager->stopPollingParticipantsForKevraOids({ "k1", "k2" });
    EXPECT_FALSE(manager->isPollingPaused());
    // The first round replaces the old answer with an empty one and announces it; the second finds
    // nothing changed and stays silent.
    for (int i = 0; i < 2; ++i) {
        advance(10);
        finishFetch();
    }
    EXPECT_EQ(requests(), 3u);
    ASSERT_EQ(listener->received.size(), 2u);
    EXPECT_TRUE(listener->received[1].empty());
    EXPECT_TRUE(manager->participantsForKevras().empty());
}

TEST_F(ParticipantsManagerTest, IdsMayBeAddedFromAnotherThreadWhileFetching)
{
    manager->pollParticipantsForKevraOids({ "k0" });
    std::atomic<bool> done { false };
    // Adds, removes and reads ids while the main thread runs fetches, so the watched set is used
    // from two threads at once.
    std::thread adder([&] {
        for (int i = 0; i < 400; ++i) {
            manager->pollParticipantsForKevraOids({ "t" + std::to_string(i) });
            if (i % 3 == 0)
                manager->stopPollingParticipantsForKevraOids({ "t" + std::to_string(i) });
            (void)manager->pollingOids();
        }
        done = true;
    });
    for (int i = 0; i < 5; ++i) {
        advance(10);
        finishFetch();
    }
    adder.join();
    testing::support::drainMain();
    EXPECT_TRUE(done);
    // k0 plus 400 added ids, less those stopped again: the multiples of 3 from 0 to 399, which are
    // 134. That leaves 267.
    EXPECT_EQ(manager->pollingOids().size(), 1u + 400u - 134u);
    // k0 is watched throughout, so each of the five rounds has something to ask. The total may be
    // higher, as a set larger than one batch takes several requests.
    EXPECT_GE(requests(), 5u);
}

} // namespace
