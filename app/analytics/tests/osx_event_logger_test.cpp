/*
 * Checks what the event logger writes and reports when its sources change: account, connection,
 * clock, keychain and permissions. The tests set the doubles that the fixture holds, call the
 * logger, then compare captured lines, field lists or single values. Lines are compared as whole
 * strings, so field order counts as much as content. Time comes from a settable date and steps
 * queued on the main queue run when a test drains it, so active time can be traced by hand. The
 * last test changes sources on one thread while two others build entries.
 */
#include "event_logger_fixture.h"

#include <app/foundation/environment/system_info.h>

#include <platform/keychain/keychain.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pf = platform::foundation;
using namespace analytics_test;

namespace {


// Adds a preferences pane to the logger fixture, because the pane's logger methods take the
// sending controller as their first argument. The two nested doubles satisfy the view model's
// constructor and hold no account and open nothing.
class PaneTest : public EventLoggerTest {
protected:
    // The base SetUp runs first, then the view model, then the pane that takes it.
    void SetUp() override
    {
        EventLoggerTest::SetUp();
        auto model = QVGeneralPreferencesViewModel::create(std::make_shared<NoAuthorizer>(), localizer, std::make_shared<NoOpener>());
        pane = QVGeneralPreferencesViewController::create(localizer, model);
    }

    class NoAuthorizer final : public QVAuthorizerProtocol {
    public:
        void addSubscriber(std::shared_ptr<QVAuthorizable>) override {}
        void removeSubscriber(const std::shared_ptr<QVAuthorizable>&) override {}
        const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const override { return m_account; }

    private:
        platform::reactive::Property<std::optional<QVUserAccount>> m_account;
    };
    class NoOpener final : public QVURLOpenerProtocol {
    public:
        // The parse result is dereferenced unchecked, so a page must give a valid URL when
        // appended to the host.
        platform::foundation::URL urlForKevraWebPage(const KevraWebPage& page) const override { return *pf::URL::parse("https://kevra.example" + page); }
        bool openKevraWebPage(const KevraWebPage&) const override { return false; }
        bool openURL(const platform::foundation::URL&) const override { return false; }
        bool openURL(const platform::foundation::URL&, const QVURLParameters&) const override { return false; }
        QVURLParameters defaultTrackingParameters() const override { return {}; }
        QVURLParameters trackingParameterWithUserID(std::int64_t) const override { return {}; }
        QVURLParameters defaultTrackingParametersWithUserID(std::int64_t) const override { return {}; }
    };

    // Builds the expected line without its closing brace, so that a test can append its own
    // fields, or just "}". Version and time are read from the logger when this is called, after
    // the line was written; they match only because the test clock stands still. The other values,
    // such as user 4711 and language "de", are fixed here and must agree with the fixture.
    std::string common(const char* action, const char* object, const char* trigger)
    {
        return std::string(R"({"version":0,"_action":")") + action + R"(","object":")" + object + R"(","trigger":")" + trigger
            + R"(","platform":"mac","_category":"desktop_client_structured","feature":"settings","app_language":"de","app_version":")"
            + logger().appVersion() + R"(","client_datetime":")" + logger().clientDateTime()
            + R"(","device_id":"device-1","network_status":"online","organization_id":null,"os_version":"Linux_12","user_id":4711)";
    }

    std::shared_ptr<QVGeneralPreferencesViewController> pane;
};

TEST_F(PaneTest, ALanguageChoiceIsOneSelectLine)
{
    connection->reachable->sendNext(true);
    // The last argument, the system default flag, leaves no trace in the expected line; only the
    // language code does.
    logger().preferencesViewDidSelectLanguageCodeIsSystemDefault(*pane, "pt-BR", true);
    EXPECT_EQ(lines(), std::vector<std::string> { common("select", "language", "dropdown") + R"(,"selectedlanguage":"pt-BR"})" });
}

TEST_F(PaneTest, ARelaunchIsOneRestartLine)
{
    connection->reachable->sendNext(true);
    logger().preferencesViewWillRelaunchApplication(*pane);
    EXPECT_EQ(lines(), std::vector<std::string> { common("restart", "application", "languagesettings") + "}" });
}

// A keychain whose reads wait until the test opens it, as a keyring waits for the password of
// its unlock prompt. The bound only ends a test whose caller waited: its read then fails.
class WaitingKeychain final : public platform::keychain::Keychain {
public:
    Expected<void> set(const std::string&, const std::string&) override { return {}; }
    Expected<void> remove(const std::string&) override { return {}; }
    // Blocks the calling thread until open() or the bound. The wait gives up the lock, which is
    // what lets open() take it meanwhile. The predicate is tested before waiting, so a read that
    // starts after open() returns at once.
    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        std::unique_lock guard(m_lock);
        if (!m_opened.wait_for(guard, std::chrono::seconds(20), [&] { return m_open; }))
            return Error("KeychainErrorDomain", -2);
        // A key other than the device ID's is reported as absent, which is a successful read and
        // not an error.
        return key == "deviceID" ? std::optional<std::string>(kStoredID) : std::nullopt;
    }
    std::string backendName() const override { return "waiting"; }
    // The flag is set under the lock so that a reader between its test and its wait cannot miss
    // the wake-up. It is never cleared, so one call serves all later reads too.
    void open()
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_opened.notify_all();
    }

    static constexpr const char* kStoredID = "0B1C2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D";

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Two lines are requested while the read hangs, then the keychain is opened and a third is
// requested. Had a caller waited for the ID, it would have sat until the keychain's bound and the
// read would have failed, so the stored ID could not show up in the lines.
TEST_F(PaneTest, ALineWrittenWhileTheDeviceIDIsReadWaitsForItAndItsCallerDoesNot)
{
    auto keychain = std::make_shared<WaitingKeychain>();
    // Replaced before this test's first logger() call, so that the lines below depend on the
    // waiting keychain instead of the fixture's "device-1".
    systemInfo = QVOSXSystemInfo::info(keychain);
    connection->reachable->sendNext(true);
    logger().appDelegateDidOpenPreferences();
    logger().preferencesViewWillRelaunchApplication(*pane);
    // Both calls came back while the keychain was still read; nothing was written yet.
    EXPECT_TRUE(lines().empty());
    keychain->open();
    // This can hold only once the read has ended well, so the third line is requested with the ID
    // already known. It must still come after the two that were held back.
    ASSERT_EQ(systemInfo->deviceID(), WaitingKeychain::kStoredID);
    logger().appDelegateDidOpenPreferences();
    // The held lines may arrive later than the calls that made them, so the test waits for the
    // count before it parses and indexes.
    ASSERT_TRUE(capture.waitForLines(3)) << lines().size() << " lines";
    auto parsed = parsedLines();
    ASSERT_EQ(parsed.size(), 3u);
    // In the order written, each with the stored id.
    EXPECT_EQ(parsed[0]["_action"].asString(), "open");
    EXPECT_EQ(parsed[1]["_action"].asString(), "restart");
    EXPECT_EQ(parsed[2]["_action"].asString(), "open");
    for (const auto& line : parsed)
        EXPECT_EQ(line["device_id"].asString(), WaitingKeychain::kStoredID) << line.toStyledString();
}

TEST_F(EventLoggerTest, TheEnvironmentIsReadFreshFromItsSources)
{
    auto& events = logger();
    EXPECT_EQ(events.osVersion(), "Linux_12");
    EXPECT_EQ(events.deviceID(), "device-1");
    EXPECT_EQ(events.appLanguage(), "de");
    EXPECT_EQ(events.userID(), 4711);
    EXPECT_EQ(events.organizationID(), std::nullopt);

    // The machine's zone: milliseconds, and the offset as a sign and four digits.
    EXPECT_THAT(events.clientDateTime(), testing::MatchesRegex("2017-03-0[56]T[0-9][0-9]:[0-9]7:09\\.031[-+][0-9][0-9][0-9][0-9]"));
    // Two readings are equal because the test clock moves only when a test moves it.
    EXPECT_EQ(events.clientDateTime(), events.clientDateTime());
    // Only the length is compared, 28 characters, since the digits depend on the machine's zone
    // while the layout does not.
    EXPECT_EQ(QVClientDateTimeLogField::text(date->date).size(), std::string("2017-03-05T14:07:09.031+0100").size());

    signIn(12345, 77);
    EXPECT_EQ(events.userID(), 12345);
    EXPECT_EQ(events.organizationID(), 77);
    // Signing out must clear both IDs; a leftover organization 77 would mean that the account was
    // cached.
    login->publish(std::nullopt);
    EXPECT_EQ(events.userID(), std::nullopt);
    EXPECT_EQ(events.organizationID(), std::nullopt);
}

TEST_F(EventLoggerTest, NetworkStatusFollowsTheConnectionManager)
{
    auto& events = logger();
    // Before the first reachability value the status reads as offline.
    EXPECT_EQ(events.networkStatus(), eventry::LogField::NetworkStatusValue::offline);
    connection->reachable->sendNext(true);
    EXPECT_EQ(events.networkStatus(), eventry::LogField::NetworkStatusValue::online);
    connection->reachable->sendNext(true);
    EXPECT_TRUE(events.isReachable());
    connection->reachable->sendNext(false);
    EXPECT_EQ(events.networkStatus(), eventry::LogField::NetworkStatusValue::offline);
    // The repeated reads and the three values all went through a single subscription; a logger
    // that subscribed anew for each read would count more.
    EXPECT_EQ(connection->subscriptions, 1);
}

TEST_F(EventLoggerTest, KevraInfoFollowsOwnerRightsAndPrivacy)
{
    struct Case {
        std::optional<std::int64_t> signedIn;
        std::int64_t owner;
        bool canEdit;
        std::int64_t privacy;
        eventry::KevraOwnership ownership;
        eventry::KevraUserRights rights;
        eventry::KevraPrivacy expectedPrivacy;
    };
    using O = eventry::KevraOwnership;
    using R = eventry::KevraUserRights;
    using P = eventry::KevraPrivacy;
    // Ownership is "owned" when the owner ID equals the signed-in user, or when it is 0 and nobody
    // is signed in. Rights follow the edit permission alone: the last row is owned and yet can
    // only view. Privacy 0 and 1 read as public, 2 as hidden, 3 and 4 as private.
    const Case cases[] = {
        { 4711, 4711, true, 0, O::owned, R::canEdit, P::public_ },
        { 4711, 99, false, 1, O::shared, R::canView, P::public_ },
        { 4711, 99, true, 2, O::shared, R::canEdit, P::hidden },
        { 4711, 4711, true, 3, O::owned, R::canEdit, P::private_ },
        { std::nullopt, 99, false, 4, O::shared, R::canView, P::private_ },
        { std::nullopt, 0, false, 0, O::owned, R::canView, P::public_ },
    };
    // Account and permission are set before the provider is requested, so each row is judged by
    // its own state and not by that of the row before.
    for (const auto& c : cases) {
        if (c.signedIn)
            signIn(*c.signedIn);
        else
            login->publish(std::nullopt);
        permissions->canEdit = c.canEdit;
        auto info = logger().kevraInfoProvider(
            descriptor({ { "localID", "L1" }, { "ownerUserID", c.owner }, { "privacy", c.privacy } }));
        SCOPED_TRACE(c.privacy);
        EXPECT_EQ(info->ownership(), c.ownership);
        EXPECT_EQ(info->userRights().rawValue(), c.rights.rawValue());
        EXPECT_EQ(info->privacy(), c.expectedPrivacy);
        // The type is synced even though the descriptor has no oid. logFields() treats the same
        // lack as local, as KevraFieldsComeInTheirOrder shows, so the two must not be swapped for
        // one another.
        EXPECT_EQ(info->type(), eventry::KevraType::synced);
        EXPECT_EQ(info->localID(), "L1");
        EXPECT_EQ(info->oid(), std::nullopt);
    }
}

TEST_F(EventLoggerTest, StateTableKeepsDomainsAndDropsKeys)
{
    auto& events = logger();
    // An empty value means removal. Removing a key that was never set, or reading from an unknown
    // domain, must do nothing and give an empty result.
    events.setStateValue(std::nullopt, "updater", "processID");
    EXPECT_FALSE(events.stateValue("updater", "processID"));
    EXPECT_FALSE(events.stateValue("nowhere", "processID"));

    events.setStateValue(std::any(std::string("P-1")), "updater", "processID");
    auto value = events.stateValue("updater", "processID");
    ASSERT_TRUE(value);
    // any_cast throws unless the stored type is exactly the one asked for, which is why the
    // literals are wrapped in std::string before they are stored.
    EXPECT_EQ(std::any_cast<std::string>(*value), "P-1");
    events.setStateValue(std::any(std::string("P-2")), "updater", "processID");
    EXPECT_EQ(std::any_cast<std::string>(*events.stateValue("updater", "processID")), "P-2");

    // A funnel holds the lock across its read and write; the lock lets it call both.
    events.stateMutex().withLock([&] {
        if (!events.stateValue("syncManager", "uploadState"))
            events.setStateValue(std::any(1), "syncManager", "uploadState");
    });
    EXPECT_EQ(std::any_cast<int>(*events.stateValue("syncManager", "uploadState")), 1);

    events.setStateValue(std::nullopt, "updater", "processID");
    EXPECT_FALSE(events.stateValue("updater", "processID"));
}

TEST_F(EventLoggerTest, ActiveTimeAddsShortGapsCapsReadsAndConcludesOnTheMainQueue)
{
    auto& events = logger();
    // With no tracker registered under the name, the time reads as 0 and the other calls have no
    // effect.
    EXPECT_EQ(events.getAndResetActiveTimeFor("editor"), 0);
    events.reportActivityFor("editor");
    events.resetActiveTimeFor("editor");
    events.concludeActiveTimeFor("editor");
    testing::support::drainMain();

    std::vector<double> handed;
    auto start = date->date;
    events.registerActiveTimeTracker("editor", ActiveTimeTracker::create(date, [&](double seconds) { handed.push_back(seconds); }));
    // Moves the clock to an offset from the start, not from the last call, then reports. The gap
    // between two neighbouring offsets is what may be added.
    auto at = [&](double seconds) {
        date->date = start.addingTimeInterval(seconds);
        events.reportActivityFor("editor");
    };
    at(10);
    at(25);
    // The long gap is dropped but still moves the last activity to 100, so the report at 130 adds
    // 30. The 50 s gap that follows is counted, so the limit lies between 50 and 75.
    at(100); // a 75 s gap adds nothing
    at(130);
    at(180);
    at(200);
    EXPECT_EQ(events.getAndResetActiveTimeFor("editor"), 60); // 25 + 30 + 50 + 20 = 125, capped
    // Reading empties the tracker: the 65 s above the cap are lost, not carried over.
    EXPECT_EQ(events.getAndResetActiveTimeFor("editor"), 0);
    // Adds 10, counted from the report at 200; the reads in between did not move the last
    // activity.
    at(210);
    events.concludeActiveTimeFor("editor");
    at(215); // before the main queue runs the step, a report still reaches the tracker
    EXPECT_TRUE(handed.empty());
    testing::support::drainMain();
    // 10 from the report at 210 and 5 from the one at 215, handed over once when the main queue
    // ran the conclusion.
    EXPECT_EQ(handed, std::vector<double> { 15 });
    EXPECT_EQ(events.getAndResetActiveTimeFor("editor"), 0);
    // The tracker is gone after the first conclusion, so a second one must not call the handler
    // again.
    events.concludeActiveTimeFor("editor");
    testing::support::drainMain();
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(EventLoggerTest, ATrackerTimerHandsOverEachPeriod)
{
    std::vector<double> handed;
    auto tracker = ActiveTimeTracker::create(date, [&](double seconds) { handed.push_back(seconds); }, platform::dispatch::seconds(30));
    date->date = date->date.addingTimeInterval(20);
    tracker->reportActivity();
    advanceSeconds(30);
    tracker->reportActivity();
    advanceSeconds(30);
    // The first period hands over the 20 s reported in it. The second adds nothing, and the
    // handler is still called, with 0.
    EXPECT_EQ(handed, (std::vector<double> { 20, 0 }));
    tracker->stop();
    advanceSeconds(60);
    // Just one more call follows stop(). A timer left running would have fired twice in these 60 s
    // and made at least four.
    EXPECT_EQ(handed.size(), 3u);
}

// Flattens an entry for lookup by key. Field order is lost here; keysAndValues() keeps it.
std::map<std::string, std::string> texts(const QVLogEntry& entry)
{
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : entry.dictionaryRepresentation())
        values[key] = value.string() ? *value.string() : "<null>";
    return values;
}

// Keeps the order of the fields. The string is dereferenced unchecked, so this suits only fields
// that have a text value, whereas texts() shows a missing one as "<null>".
std::vector<std::string> keysAndValues(const std::vector<QVLogFieldBase>& fields)
{
    std::vector<std::string> out;
    for (const auto& field : fields)
        out.push_back(field.key() + "=" + *field.value()->string());
    return out;
}

TEST_F(EventLoggerTest, TheBaseEntryFollowsAccountAndConnectionWithoutARebuild)
{
    auto& events = logger();
    auto first = texts(events.baseLogEntry());
    // Checked before the lookups, because operator[] on the map inserts an empty text for a
    // missing key and would change the count.
    EXPECT_EQ(first.size(), 11u);
    EXPECT_EQ(first["platform"], "mac");
    EXPECT_EQ(first["os_version"], "Linux_12");
    EXPECT_EQ(first["_category"], "desktop_client_structured");
    EXPECT_EQ(first["IPaddress"], "none");
    EXPECT_EQ(first["user_id"], "4711");
    // A missing ID is the text "none" in the entry, while the written line in PaneTest carries
    // null for it.
    EXPECT_EQ(first["organization_id"], "none");
    // The entry starts as online, unlike networkStatus(), which reads offline at the same point.
    EXPECT_EQ(first["network_status"], "online"); // no reachability value yet
    EXPECT_EQ(first["device_id"], "device-1");
    EXPECT_EQ(first["client_datetime"], events.clientDateTime());

    connection->reachable->sendNext(false);
    signIn(12345, 77);
    auto second = texts(events.baseLogEntry());
    EXPECT_EQ(second["network_status"], "offline");
    EXPECT_EQ(second["user_id"], "12345");
    EXPECT_EQ(second["organization_id"], "77");
    login->publish(std::nullopt);
    connection->reachable->sendNext(true);
    auto third = texts(events.baseLogEntry());
    EXPECT_EQ(third["user_id"], "none");
    EXPECT_EQ(third["network_status"], "online");

    structured->log(events.baseLogEntry().logEntryByAddingFields({ QVActionLogField::loadValue() }));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find(R"("_action":"load")"), std::string::npos) << lines()[0];
}

TEST_F(EventLoggerTest, KevraFieldsComeInTheirOrder)
{
    auto& events = logger();
    permissions->canEdit = true;
    auto synced = descriptor({ { "localID", "L1" }, { "oid", "O1" }, { "storageID", "S1" }, { "ownerUserID", 99 }, { "privacy", 1 } });
    EXPECT_EQ(keysAndValues(events.logFields(synced, true)),
        (std::vector<std::string> { "kevra_folder_id=S1", "kevra_oid=O1", "kevra_privacy=public", "kevra_type=synced", "user_rights=can_edit",
            "kevra_ownership=shared", "kevra_local_id=L1" }));
    // Without the second argument only the identifying fields remain: folder, oid and local ID.
    EXPECT_EQ(keysAndValues(events.logFields(synced, false)), (std::vector<std::string> { "kevra_folder_id=S1", "kevra_oid=O1", "kevra_local_id=L1" }));

    login->publish(std::nullopt);
    permissions->canEdit = false;
    auto owned = descriptor({ { "localID", "L2" }, { "oid", "O2" }, { "ownerUserID", 0 }, { "privacy", 4 } });
    // A descriptor without a storage ID yields no folder field at all, and with nobody signed in
    // the ownership field is left out too.
    EXPECT_EQ(keysAndValues(events.logFields(owned, true)),
        (std::vector<std::string> { "kevra_oid=O2", "kevra_privacy=private", "kevra_type=synced", "user_rights=can_view", "kevra_local_id=L2" }));

    auto local = descriptor({ { "localID", "L3" }, { "ownerUserID", 5 }, { "privacy", 2 } });
    // Without an oid the kevra counts as local, and its privacy, rights and ownership are dropped
    // even though owner and privacy are set.
    EXPECT_EQ(keysAndValues(events.logFields(local, true)), (std::vector<std::string> { "kevra_type=local", "kevra_local_id=L3" }));
}

// Asserts nothing about the values: it passes when three threads get through without a crash, a
// deadlock or a report from a race detector.
TEST_F(EventLoggerTest, LinesMadeOnOtherThreadsWhileSourcesChange)
{
    auto& events = logger();
    events.baseLogEntry();
    // Written by one thread and polled by two, so it has to be atomic.
    std::atomic<bool> done { false };
    std::thread source([&] {
        // Even rounds go online and sign out, odd ones go offline and sign in as user i, so both
        // sources change in every round.
        for (int i = 0; i < 300; ++i) {
            connection->reachable->sendNext(i % 2 == 0);
            if (i % 2)
                signIn(i);
            else
                login->publish(std::nullopt);
        }
        done = true;
    });
    std::thread other([&] {
        while (!done) {
            events.networkStatus();
            events.userID();
            texts(events.baseLogEntry());
        }
    });
    while (!done)
        texts(events.baseLogEntry());
    // Both threads capture locals by reference and must be joined before the function returns.
    source.join();
    other.join();
}

} // namespace
