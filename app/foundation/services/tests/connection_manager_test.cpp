/*
 * Checks how QVConnectionManager probes a health address on a timer and publishes whether it is
 * reachable. Most tests move a test clock with advance and pump the main queue, while one runs in
 * real time on the transport's thread and waits without the main queue. The HealthCheck object
 * sets the status the double answers with, and can hold answers back to imitate a hanging server.
 */
#include <testing/foundation/service_fixture.h>

#include <app/foundation/services/connection_manager.h>

#include <platform/base/assert.h>
#include <platform/foundation/system_info.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using testing::support::runMainUntil;

namespace {

// Filled on the publishing thread and read by the test, so access goes through the lock. Whoever
// appends a value must also notify, or waitForSize may sleep on until its limit.
struct Results {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> values;
    // Without running the main queue.
    bool waitForSize(std::size_t size)
    {
        std::unique_lock guard(lock);
        // Compares with >= because the timer keeps publishing and the count can pass the wanted
        // size before the waiter wakes. The result is false if ten seconds go by first.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return values.size() >= size; });
    }
    std::size_t size()
    {
        std::lock_guard guard(lock);
        return values.size();
    }
    std::vector<bool> all()
    {
        std::lock_guard guard(lock);
        return values;
    }
};

class ConnectionManagerTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        check = std::make_shared<testing::service::HealthCheck>();
        startService({ testing::service::healthCheckRoutes(check) }, false);
    }
    void TearDown() override
    {
        // Comes first, so that a test which stopped while holding answers does not leave the
        // double stuck during shutdown.
        check->release();
        manager.reset();
        ServiceStackTest::TearDown();
    }

    // The interval is 1.0, so advance(1.0) amounts to one tick.
    void makeManager(double probeTimeout = QVConnectionManager::kDefaultProbeTimeout)
    {
        manager = QVConnectionManager::create(httpManager, *URL::parse(service->baseURL() + "/healthcheck/v1"), 1.0, probeTimeout);
    }
    std::shared_ptr<Results> listen()
    {
        auto results = std::make_shared<Results>();
        // The subscriber owns a share of the results, because the subscription is a fixture member
        // and outlives the test body's pointer.
        subscriptions.push_back(manager->isReachableSignal().subscribe([results](bool value) {
            std::lock_guard guard(results->lock);
            results->values.push_back(value);
            results->changed.notify_all();
        }));
        return results;
    }
    std::size_t probes() const
    {
        std::size_t count = 0;
        for (const auto& request : service->requests())
            count += request.path == "/healthcheck/v1";
        return count;
    }

    std::shared_ptr<testing::service::HealthCheck> check;
    std::shared_ptr<QVConnectionManager> manager;
    std::vector<platform::reactive::ScopedDisposable> subscriptions;
};

TEST_F(ConnectionManagerTest, OnlyStatus200CountsAsReachable)
{
    struct Case {
        int status;
        bool reachable;
    };
    for (auto c : { Case { 200, true }, Case { 204, false }, Case { 301, false }, Case { 503, false } }) {
        SCOPED_TRACE(c.status);
        // Set before the manager is made, so its first probe already meets this status.
        check->setStatus(c.status);
        makeManager();
        auto results = listen();
        ASSERT_TRUE(runMainUntil([&] { return results->size() == 1; }));
        EXPECT_EQ(results->all(), std::vector<bool> { c.reachable });
        subscriptions.clear();
    }
    auto requests = service->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "HEAD");
    // An absent header reads as an empty string here: the probe carries neither cookies nor a CSRF
    // token.
    EXPECT_EQ(requests.back().header("Cookie"), "");
    EXPECT_EQ(requests.back().header("X-Csrftoken"), "");
}

TEST_F(ConnectionManagerTest, EveryTickPublishesAndLateSubscribersGetTheLatestFirst)
{
    makeManager();
    auto early = listen();
    ASSERT_TRUE(runMainUntil([&] { return early->size() == 1; }));
    advance(1.0);
    // Each result is awaited before the clock moves again. A tick that falls while a probe is
    // under way starts no new one, so advancing twice in a row could yield a single value.
    ASSERT_TRUE(runMainUntil([&] { return early->size() == 2; }));
    check->setStatus(500);
    advance(1.0);
    ASSERT_TRUE(runMainUntil([&] { return early->size() == 3; }));
    EXPECT_EQ(early->all(), (std::vector<bool> { true, true, false }));

    auto late = listen();
    ASSERT_TRUE(runMainUntil([&] { return late->size() == 1; }));
    // The late subscriber gets the latest value alone, not the three published so far.
    EXPECT_EQ(late->all(), std::vector<bool> { false });
    check->setStatus(200);
    advance(1.0);
    ASSERT_TRUE(runMainUntil([&] { return late->size() == 2; }));
    EXPECT_EQ(late->all(), (std::vector<bool> { false, true }));
    // On a machine without an IPv4 address the manager may have none to report, so that case
    // passes too.
    EXPECT_TRUE(manager->ipAddress().has_value() || platform::foundation::primaryIPv4Address() == std::nullopt);
}

TEST_F(ConnectionManagerTest, OnItsTransportsOwnThreadTheChecksGoOnWithoutTheMainThread)
{
    // As the program sets it up: a session manager of its own whose transport thread keeps
    // the manager's timer (in real time, not the test's clock) and takes the probes' answers,
    // so the checks go on while the main thread is busy or asleep, and every result is
    // published there, on the manager's scheduler.
    auto own = QVHTTPSessionManager::create(jar, csrf, 20, 120, "Kevra/1.0 test",
        { QVTrustedHosts({ service->baseURL() }), service->caFile().string(), {}, true });
    manager = QVConnectionManager::create(own, *URL::parse(service->baseURL() + "/healthcheck/v1"), 0.05,
        QVConnectionManager::kDefaultProbeTimeout, own->transportQueue(), own->transportClock());
    auto results = std::make_shared<Results>();
    std::set<std::thread::id> threads;
    bool allOnScheduler = true;
    subscriptions.push_back(manager->isReachableSignal().subscribe([&, results, scheduler = manager->connectionManagerScheduler()](bool value) {
        std::lock_guard guard(results->lock);
        threads.insert(std::this_thread::get_id());
        allOnScheduler = allOnScheduler && scheduler->isCurrent();
        results->values.push_back(value);
        results->changed.notify_all();
    }));
    // Blocks on the condition variable without pumping the main queue, which stands in for a busy
    // main thread.
    ASSERT_TRUE(results->waitForSize(3));
    check->setStatus(503);
    const auto before = results->size();
    // Waits for two more results, not one: a probe already answered with 200 when the status
    // changed may still publish true, but the one after it sees 503.
    ASSERT_TRUE(results->waitForSize(before + 2));
    // Ends the subscription before the locals it captured by reference are read and go out of
    // scope.
    subscriptions.clear();
    auto values = results->all();
    EXPECT_EQ(std::vector<bool>(values.begin(), values.begin() + 3), (std::vector<bool> { true, true, true }));
    EXPECT_FALSE(values.back());
    // Taken only after all() has returned, since that locks the same non-recursive mutex.
    std::lock_guard guard(results->lock);
    EXPECT_TRUE(allOnScheduler);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(ConnectionManagerTest, CheckBeforeTheFirstAnswerWaitsForIt)
{
    check->hold();
    makeManager();
    std::mutex lock;
    std::vector<bool> answers;
    bool onScheduler = false;
    manager->checkReachability([&, scheduler = manager->connectionManagerScheduler()](bool reachable) {
        std::lock_guard guard(lock);
        answers.push_back(reachable);
        onScheduler = scheduler->isCurrent();
    });
    // A false result is the expected one: while the answer is held, the callback must stay silent.
    EXPECT_FALSE(runMainUntil([&] { std::lock_guard guard(lock); return !answers.empty(); }, platform::dispatch::seconds(0.2)));
    EXPECT_EQ(manager->ipAddress(), std::nullopt);
    check->release();
    ASSERT_TRUE(runMainUntil([&] { std::lock_guard guard(lock); return !answers.empty(); }));
    // One more tick publishes again, but the callback was for a single answer and must not run a
    // second time.
    advance(1.0);
    runMainUntil([] { return false; }, platform::dispatch::seconds(0.2));
    std::lock_guard guard(lock);
    EXPECT_EQ(answers, std::vector<bool> { true });
    EXPECT_TRUE(onScheduler);
}

TEST_F(ConnectionManagerTest, HangingProbeTimesOutAloneAndItsLateAnswerIsDropped)
{
    check->hold();
    // The time-out falls between two ticks. Nine ticks bring the clock to 9.0 with the probe still
    // waiting, 0.5 more reaches the time-out at 9.5, and another 0.5 reaches the tick at 10.0,
    // which starts a new probe.
    makeManager(9.5);
    auto results = listen();
    ASSERT_TRUE(runMainUntil([&] { return probes() == 1; }));
    for (int tick = 0; tick < 9; ++tick)
        advance(1.0);
    runMainUntil([] { return false; }, platform::dispatch::seconds(0.1));
    EXPECT_EQ(probes(), 1u) << "ticks start no probe while one is under way";
    EXPECT_EQ(results->size(), 0u);
    advance(0.5); // the probe's own time-out
    ASSERT_TRUE(runMainUntil([&] { return results->size() == 1; }));
    check->release(); // the hung answer now arrives: 200, but stale
    runMainUntil([] { return false; }, platform::dispatch::seconds(0.3));
    // Had the stale 200 been accepted, a true would follow the false here.
    EXPECT_EQ(results->all(), std::vector<bool> { false });
    advance(0.5);
    ASSERT_TRUE(runMainUntil([&] { return results->size() == 2; }));
    EXPECT_EQ(results->all(), (std::vector<bool> { false, true }));
}

TEST_F(ConnectionManagerTest, UnreachableServerPublishesFalse)
{
    // Read before the service stops, so that the address names the port that is then closed.
    auto url = service->baseURL() + "/healthcheck/v1";
    service->stop();
    manager = QVConnectionManager::create(httpManager, *URL::parse(url), 1.0);
    auto results = listen();
    ASSERT_TRUE(runMainUntil([&] { return results->size() == 1; }));
    EXPECT_EQ(results->all(), std::vector<bool> { false });
}

// Each call breaks one precondition and keeps the other arguments valid: a file URL, a zero
// interval, then a null session manager.
TEST_F(ConnectionManagerTest, UnusableURLOrIntervalIsAPreconditionFailure)
{
    auto url = *URL::parse(service->baseURL() + "/healthcheck/v1");
    EXPECT_THROW(QVConnectionManager::create(httpManager, URL::fileURL("/tmp/health"), 1.0), platform::base::AssertionFailure);
    EXPECT_THROW(QVConnectionManager::create(httpManager, url, 0.0), platform::base::AssertionFailure);
    EXPECT_THROW(QVConnectionManager::create(nullptr, url, 1.0), platform::base::AssertionFailure);
}

} // namespace
