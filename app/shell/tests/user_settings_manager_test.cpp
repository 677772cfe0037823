/*
 * Runs a UserSettingsManager against a local test service and checks how three "seen" flags are
 * merged between the service and the user's defaults. A sync fetches the service's values with
 * GET, sets a flag locally if either side has it, and sends one POST for each flag that ends up
 * set. The fixture connects service, login, defaults and authorizer but leaves creating the
 * manager to each test, because an account published through the authorizer starts a sync by
 * itself. Most checks wait on the main queue, since fetches and pushes finish later.
 */
#include <app/shell/user_settings_manager.h>

#include <app/accounts/authorizer.h>

#include <platform/reactive/scheduler.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_login_manager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing::support::runMainUntil;

QVUserAccount account(std::int64_t id)
{
    auto made = QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "a@b.c" } });
    EXPECT_TRUE(made.hasValue());
    return *made;
}

class UserSettingsSyncTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The routes share this store, so a test can plant and read the service's values without
        // sending a request.
        store = std::make_shared<testing::service::UserSettingsStore>();
        startService({ testing::service::userSettingsRoutes(store) });
        settingsService = QVUserSettingsService::create(session, *host);
        login = std::make_shared<TestLoginManager>();
        defaults = std::make_shared<QVUserDefaultsManager>(login, platform::foundation::UserDefaults::create(temp / "defaults.json"));
        authorizer = QVAuthorizer::create(login, platform::reactive::Scheduler::mainThread());
    }
    void TearDown() override
    {
        // The manager is detached before the service goes down, so no late authorisation can start
        // a sync. A test that ended before makeManager has nothing to detach.
        if (manager)
            authorizer->removeSubscriber(manager);
        ServiceStackTest::TearDown();
    }
    // Uses whatever authorizer is set at this moment. Tests that swap it do so before this call,
    // which also lets TearDown remove the manager from the right one.
    void makeManager() { manager = UserSettingsManager::create(settingsService, defaults, authorizer); }
    // Runs one sync to its end; the pushes it starts are left to finish, so they are waited
    // for until `expected` have arrived (none are started when none are expected).
    std::vector<std::string> syncAndTakePushes(std::size_t expected)
    {
        // Earlier requests are dropped so that the result holds only pushes recorded from here on.
        service->clearRequests();
        bool finished = false;
        manager->sync([&] { finished = true; });
        EXPECT_TRUE(runMainUntil([&] { return finished; }));
        // An expected count of zero is met at once. A larger count is a minimum, so extra pushes
        // that have arrived are returned too and fail the caller's comparison.
        EXPECT_TRUE(runMainUntil([&] { return pushes().size() >= expected; }));
        return pushes();
    }
    std::vector<std::string> pushes()
    {
        std::vector<std::string> bodies;
        for (const auto& request : service->requests())
            if (request.method == "POST")
                bodies.push_back(request.body);
        return bodies;
    }
    std::size_t fetches()
    {
        std::size_t count = 0;
        // The comparison adds 1 for a GET and 0 for anything else.
        for (const auto& request : service->requests())
            count += request.method == "GET";
        return count;
    }
    void expectStoreEventually(const char* name, bool on)
    {
        // A recorded request does not prove that the store has changed yet, so this waits for the
        // value.
        EXPECT_TRUE(runMainUntil([&] { return store->flag(name) == on; })) << name;
    }

    std::shared_ptr<testing::service::UserSettingsStore> store;
    std::shared_ptr<QVUserSettingsService> settingsService;
    std::shared_ptr<TestLoginManager> login;
    std::shared_ptr<QVUserDefaultsManager> defaults;
    std::shared_ptr<QVAuthorizer> authorizer;
    std::shared_ptr<UserSettingsManager> manager;
};

const char* const kOnboarding = RemoteUserSettingKeys::hideDesktopOnboardingPopup;
const char* const kDetail = RemoteUserSettingKeys::seenDetailView;
const char* const kTooltips = RemoteUserSettingKeys::seenDetailViewOnboadingTooltips;

// One row of the merge table. In remote, local and expectedLocal, position 0 is the onboarding
// flag, 1 the detail view and 2 its tooltips. The expected pushes are listed by setting name, and
// their order does not matter.
struct SyncCase {
    const char* name;
    // The service's three values as JSON ("" leaves the name out) and the defaults' three.
    std::vector<std::string> remote;
    std::vector<bool> local;
    std::vector<bool> expectedLocal;
    std::vector<std::string> expectedPushes;
};

class UserSettingsMergeTest : public UserSettingsSyncTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(UserSettingsMergeTest, AFlagSetOnEitherSideEndsUpSetOnBoth)
{
    const auto& c = GetParam();
    const char* names[] = { kOnboarding, kDetail, kTooltips };
    for (int i = 0; i < 3; ++i)
        if (!c.remote[i].empty())
            store->setRawSetting(names[i], c.remote[i]);
    // The account comes first because the setters below write to the current user's dictionary;
    // before it they would fill "Default".
    login->publish(account(5));
    defaults->setSeenOnboardingKevra(c.local[0]);
    defaults->setSeenDetailView(c.local[1]);
    defaults->setSeenDetailViewOnboarding(c.local[2]);
    // Synced by hand: an authorizer with nobody authorised starts none by itself.
    authorizer = QVAuthorizer::create(std::make_shared<TestLoginManager>(), platform::reactive::Scheduler::mainThread());
    makeManager();
    testing::support::drainMain();

    auto sent = syncAndTakePushes(c.expectedPushes.size());
    std::vector<std::string> expectedBodies;
    // The body carries a name and a type but no value; once it arrives, the store reads that flag
    // as set.
    for (const auto& name : c.expectedPushes)
        expectedBodies.push_back("name=" + name + "&type=boolean");
    // The pushes run side by side, so they may arrive in any order.
    std::sort(sent.begin(), sent.end());
    std::sort(expectedBodies.begin(), expectedBodies.end());
    EXPECT_EQ(sent, expectedBodies);
    EXPECT_EQ(manager->seenOnboardingKevra(), c.expectedLocal[0]);
    EXPECT_EQ(manager->seenDetailView(), c.expectedLocal[1]);
    EXPECT_EQ(manager->seenDetailViewOnboarding(), c.expectedLocal[2]);
    // The merged flags must be in the defaults as well as in the manager, or they would not be
    // there for the next sync.
    EXPECT_EQ(defaults->seenOnboardingKevra(), c.expectedLocal[0]);
    EXPECT_EQ(defaults->seenDetailView(), c.expectedLocal[1]);
    EXPECT_EQ(defaults->seenDetailViewOnboarding(), c.expectedLocal[2]);
    for (const auto& name : c.expectedPushes)
        expectStoreEventually(name.c_str(), true);
}

// In "either_side" the service has only the first flag and the defaults only the second, so both
// end up set on both sides. Both are pushed, although the service already had the first. The
// numbers 1 and 0 count as booleans but 2 does not, and one unusable value voids the whole fetch:
// in "a_name_missing" the service's true for onboarding is not taken over either.
INSTANTIATE_TEST_SUITE_P(UserSettingsManager, UserSettingsMergeTest,
    ::testing::Values(
        // Nothing seen anywhere: nothing is marked seen, on either side.
        SyncCase { "all_false", { "false", "false", "false" }, { false, false, false }, { false, false, false }, {} },
        SyncCase { "either_side", { "true", "false", "false" }, { false, true, false }, { true, true, false }, { kOnboarding, kDetail } },
        SyncCase { "numbers_count", { "1", "0", "0" }, { false, false, true }, { true, false, true }, { kOnboarding, kTooltips } },
        SyncCase { "both_true", { "true", "true", "true" }, { true, true, true }, { true, true, true }, { kOnboarding, kDetail, kTooltips } },
        // Without all three names as booleans the defaults hold and nothing is sent.
        SyncCase { "a_name_missing", { "true", "", "true" }, { false, true, false }, { false, true, false }, {} },
        SyncCase { "a_string", { "true", "\"yes\"", "true" }, { false, false, true }, { false, false, true }, {} },
        SyncCase { "another_number", { "true", "2", "true" }, { false, false, false }, { false, false, false }, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserSettingsSyncTest, EachAuthorisationSyncsTheUserWhoSignedInAndASignOutChangesNothing)
{
    // All three names must exist, even as false, because a missing one would make the sync ignore
    // the service's values.
    for (const char* name : { kOnboarding, kDetail, kTooltips })
        store->setFlag(name, false);
    makeManager(); // nobody authorised: no sync
    testing::support::drainMain();
    EXPECT_TRUE(service->requests().empty());

    // User 5 has seen the onboarding kevra on this machine; user 6 has not.
    login->publish(account(5));
    EXPECT_TRUE(runMainUntil([&] { return fetches() == 1; }));
    // Takes one sync to its end while every flag is still false, so the flags set next are not
    // part of it.
    syncAndTakePushes(0);
    // Written straight to user 5's defaults. The service gets this flag from the sync at that
    // user's next sign-in, near the end of the test.
    defaults->setSeenOnboardingKevra(true);
    defaults->setUserHasCreatedKevraLinkUsingDesktop(true);
    login->publish(std::nullopt);
    testing::support::drainMain();
    // From here the single GET awaited below can only belong to user 6.
    service->clearRequests();

    login->publish(account(6));
    EXPECT_TRUE(runMainUntil([&] { return fetches() == 1; }));
    EXPECT_TRUE(syncAndTakePushes(0).empty()) << "user 5's flag must not reach user 6's settings";
    EXPECT_FALSE(manager->seenOnboardingKevra());
    EXPECT_FALSE(manager->createdLinkUsingDesktop());

    login->publish(std::nullopt);
    testing::support::drainMain();
    EXPECT_FALSE(manager->seenOnboardingKevra());

    login->publish(account(5));
    // The count restarted when syncAndTakePushes cleared the requests for user 6, so this is the
    // fetch caused by user 5's return.
    EXPECT_TRUE(runMainUntil([&] { return fetches() == 1; }));
    expectStoreEventually(kOnboarding, true);
    EXPECT_EQ(store->flag(kDetail), false);
    EXPECT_EQ(store->flag(kTooltips), false);
    // The link flag is mirrored from the defaults only; it never reaches the service.
    EXPECT_TRUE(manager->createdLinkUsingDesktop());
    for (const auto& body : pushes())
        EXPECT_EQ(body, "name=HIDE_DESKTOP_ONBOARDING_POPUP&type=boolean");
}

TEST_F(UserSettingsSyncTest, AFailedFetchLeavesEveryFlagAsItWas)
{
    login->publish(account(5));
    defaults->setSeenDetailView(true);
    // The swapped authorizer has nobody signed in, so the only sync is the one started by hand
    // after the service has stopped.
    authorizer = QVAuthorizer::create(std::make_shared<TestLoginManager>(), platform::reactive::Scheduler::mainThread());
    makeManager();
    service->stop();
    bool finished = false;
    manager->sync([&] { finished = true; });
    // The completion callback has to run after a failed fetch too, or callers would wait for it
    // without end.
    EXPECT_TRUE(runMainUntil([&] { return finished; }));
    // A failure neither clears the flag set locally nor sets another one.
    EXPECT_TRUE(manager->seenDetailView());
    EXPECT_FALSE(manager->seenOnboardingKevra());
}

} // namespace
