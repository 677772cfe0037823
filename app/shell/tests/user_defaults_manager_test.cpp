/*
 * Checks where QVUserDefaultsManager keeps its values and that they reach the disk. Each user has
 * a dictionary stored under their ID, or under "Default" when nobody is signed in, and publishing
 * an account on the test login manager switches between them. The session ID and the event
 * timestamp sit beside those dictionaries, so they survive a change of user. Tests often open the
 * same JSON file a second time, because the first object would also show values that were not
 * flushed.
 */
#include <app/shell/user_defaults_manager.h>

#include <platform/base/assert.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pf = platform::foundation;
namespace ui = platform::ui;

namespace {

// The email is the same for each account, so the ID alone tells users apart.
QVUserAccount userWithID(std::int64_t id)
{
    return *QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "a@b.c" } });
}

class UserDefaultsManagerTest : public ::testing::Test {
protected:
    // What another process would read from the file: only what was flushed.
    std::shared_ptr<pf::UserDefaults> reread() const { return pf::UserDefaults::create(dir / "defaults.json"); }

    // Members are built in this order: the defaults need the directory for their file, and the
    // manager needs both the login manager and the defaults.
    testing::support::TempDir dir;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    // The manager works on this same object, so a test can plant raw values here and read them
    // through the manager.
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::create(dir / "defaults.json");
    QVUserDefaultsManager manager { login, defaults };
};

} // namespace

TEST_F(UserDefaultsManagerTest, KeysEachUserByIdAndNobodyByDefault)
{
    EXPECT_EQ(manager.currentUserID(), "Default");
    login->publish(userWithID(42));
    EXPECT_EQ(manager.currentUserID(), "42");
    // This ID does not fit in 32 bits, so the key shows that the full width and the sign are kept.
    login->publish(userWithID(-9000000000));
    EXPECT_EQ(manager.currentUserID(), "-9000000000");
}

TEST_F(UserDefaultsManagerTest, FirstAccessStoresAnEmptyDictionaryAndEveryValueReadsUnset)
{
    login->publish(userWithID(7));
    // A plain read is enough to create the user's dictionary and flush it; the file then holds an
    // empty one under "7".
    EXPECT_FALSE(manager.didShowTermsOfUseChangeAlert());
    auto stored = reread()->dictionaryForKey("7");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());

    EXPECT_FALSE(manager.seenOnboardingKevra());
    EXPECT_FALSE(manager.seenDetailView());
    EXPECT_FALSE(manager.seenDetailViewOnboarding());
    EXPECT_FALSE(manager.userHasCreatedKevraLinkUsingDesktop());
    // With no frame stored, the result is a zero rectangle and not an error.
    auto frame = manager.dashboardWindowFrame();
    EXPECT_EQ(frame.origin.x, 0);
    EXPECT_EQ(frame.size.width, 0);
}

TEST_F(UserDefaultsManagerTest, EachFlagIsWrittenUnderItsKeyAndFlushed)
{
    using Setter = void (QVUserDefaultsManager::*)(bool);
    using Getter = bool (QVUserDefaultsManager::*)() const;
    // Pointers to members let one loop check several flags. The keys are written out as literals,
    // so a change to a stored name makes its row fail.
    struct Case {
        Setter set;
        Getter get;
        const char* key;
    };
    for (const Case& c : std::vector<Case> {
             { &QVUserDefaultsManager::setDidShowTermsOfUseChangeAlert, &QVUserDefaultsManager::didShowTermsOfUseChangeAlert,
                 "kQVUserSettingDidShowTermsOfUseChange" },
             { &QVUserDefaultsManager::setSeenDetailView, &QVUserDefaultsManager::seenDetailView, "kQVUserSettingSeenDetailView" },
             { &QVUserDefaultsManager::setSeenDetailViewOnboarding, &QVUserDefaultsManager::seenDetailViewOnboarding,
                 "kQVUserSettingSeenDetailViewOnboarding" },
             { &QVUserDefaultsManager::setUserHasCreatedKevraLinkUsingDesktop,
                 &QVUserDefaultsManager::userHasCreatedKevraLinkUsingDesktop, "kQVUserSettingCreatedKevraLinkUsingDesktop" },
         }) {
        SCOPED_TRACE(c.key);
        (manager.*c.set)(true);
        EXPECT_TRUE((manager.*c.get)());
        // No account has been published in this test, so the values land under "Default".
        auto stored = reread()->dictionaryForKey("Default");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->at(c.key), pf::PropertyValue(true));
        (manager.*c.set)(false);
        // False has to replace the stored true, so a flag can be cleared again after it was set.
        EXPECT_FALSE((manager.*c.get)());
    }
    manager.setSeenOnboardingKevra(true);
    EXPECT_TRUE(manager.seenOnboardingKevra());
}

TEST_F(UserDefaultsManagerTest, TheOlderInvertedOnboardingFlagIsCarriedOverOnce)
{
    for (bool shouldShow : { true, false }) {
        SCOPED_TRACE(shouldShow);
        // This replaces the whole dictionary, so the newer flag written in the first round is gone
        // and the second round converts afresh.
        defaults->setObjectForKey(pf::PropertyDictionary { { kQVUserSettingShouldShowOnboardingPopup, shouldShow } }, "Default");
        EXPECT_EQ(manager.seenOnboardingKevra(), !shouldShow);
        auto stored = reread()->dictionaryForKey("Default");
        ASSERT_TRUE(stored);
        // The getter above did this write: it stores the inverse under the newer key and leaves
        // the older entry alone. An older true gives a newer false.
        EXPECT_EQ(stored->at(kQVUserSettingSeenOnboardingKevra), pf::PropertyValue(!shouldShow));
        EXPECT_EQ(stored->at(kQVUserSettingShouldShowOnboardingPopup), pf::PropertyValue(shouldShow));
    }
    // The newer flag, once there, wins over the older one.
    defaults->setObjectForKey(pf::PropertyDictionary { { kQVUserSettingShouldShowOnboardingPopup, false },
                                  { kQVUserSettingSeenOnboardingKevra, false } },
        "Default");
    // Converting the older false would give true here, so a false result can only come from the
    // newer flag.
    EXPECT_FALSE(manager.seenOnboardingKevra());
}

TEST_F(UserDefaultsManagerTest, UsersKeepTheirOwnFrameAndFlags)
{
    login->publish(userWithID(1));
    manager.setDashboardWindowFrame(ui::Rect(10, 20, 800, 600));
    manager.setSeenDetailView(true);
    login->publish(userWithID(2));
    EXPECT_EQ(manager.dashboardWindowFrame().size.width, 0);
    EXPECT_FALSE(manager.seenDetailView());
    // Signing out switches to the "Default" dictionary, which must not show what user 1 stored.
    login->publish(std::nullopt);
    EXPECT_FALSE(manager.seenDetailView());
    login->publish(userWithID(1));
    auto frame = manager.dashboardWindowFrame();
    EXPECT_EQ(frame.origin.x, 10);
    EXPECT_EQ(frame.origin.y, 20);
    EXPECT_EQ(frame.size.width, 800);
    EXPECT_EQ(frame.size.height, 600);
    // The frame is saved as text, origin first and size second, so files already on disk depend on
    // this exact form.
    EXPECT_EQ(*reread()->dictionaryForKey("1")->at(kQVDashboardWindowFrame).string(), "{{10, 20}, {800, 600}}");
}

TEST_F(UserDefaultsManagerTest, TheLogPipelineValuesLiveAtTheTopLevel)
{
    login->publish(userWithID(3));
    // The ID is given in lower case but is both stored and returned in upper case.
    manager.setGlassboxSessionID("0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(manager.glassboxSessionID(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(reread()->stringForKey(kQVUserSettingGlassboxSessionID), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // User 4 sees the value set under user 3, because it is not part of either dictionary.
    login->publish(userWithID(4));
    EXPECT_TRUE(manager.glassboxSessionID());

    // Setting no value removes the key itself, as the second reading of the file confirms.
    manager.setGlassboxSessionID(std::nullopt);
    EXPECT_FALSE(manager.glassboxSessionID());
    EXPECT_FALSE(reread()->objectForKey(kQVUserSettingGlassboxSessionID));

    // The second text is one digit short, and the third has the right length but an "X" where the
    // first hyphen belongs. A malformed stored value reads as unset, while passing one to the
    // setter is an assertion failure.
    for (const char* stored : { "not a uuid", "0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5BXD9CB-469F-A165-70867728950E" }) {
        defaults->setObjectForKey(stored, kQVUserSettingGlassboxSessionID);
        EXPECT_FALSE(manager.glassboxSessionID()) << stored;
    }
    EXPECT_THROW(manager.setGlassboxSessionID("not a uuid"), platform::base::AssertionFailure);

    // Half a second has an exact binary form, so the times can be compared for equality after the
    // round trip.
    const auto when = pf::Date::fromTimeIntervalSince1970(1700000000.5);
    manager.setLastCriticalGlassboxEventTimestamp(when);
    login->publish(std::nullopt);
    ASSERT_TRUE(manager.lastCriticalGlassboxEventTimestamp());
    EXPECT_EQ(manager.lastCriticalGlassboxEventTimestamp()->timeIntervalSince1970(), when.timeIntervalSince1970());
    EXPECT_TRUE(reread()->objectForKey(kQVUserSettingLastCriticalGlassboxEventTimestamp));
    manager.setLastCriticalGlassboxEventTimestamp(std::nullopt);
    EXPECT_FALSE(manager.lastCriticalGlassboxEventTimestamp());
}

TEST_F(UserDefaultsManagerTest, WritesFromManyThreadsAreNotLost)
{
    std::vector<std::thread> threads;
    // Each thread owns one key but all of them share the "Default" dictionary. If two writes
    // started from the same old copy, the later one would drop the other's key. Each thread counts
    // from 0 to 9, so 9 must be the value left under its key.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i)
                manager.setUserSetting(i, "key" + std::to_string(t));
        });
    // All writes must have ended before the settings are read.
    for (auto& thread : threads)
        thread.join();
    auto settings = manager.userSettings();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(settings.at("key" + std::to_string(t)), pf::PropertyValue(9));
}

TEST(UserDefaultsManager, RequiresBothCollaborators)
{
    testing::support::TempDir dir;
    auto defaults = pf::UserDefaults::create(dir / "d.json");
    // A missing collaborator is caught during construction, not at the first use.
    EXPECT_THROW(QVUserDefaultsManager(nullptr, defaults), platform::base::AssertionFailure);
    EXPECT_THROW(QVUserDefaultsManager(std::make_shared<TestLoginManager>(), nullptr), platform::base::AssertionFailure);
}
