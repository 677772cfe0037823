/*
 * Checks which features QVFeatures reports as available, disabled or hidden, for the whole
 * application and for single kevras, in both editions. The inputs are a test login manager, a
 * scripted reachability signal and kevras built from literal values. Parameterised tables cover
 * settled statuses: a row sets up the account, then the statuses are compared with it. The
 * remaining tests follow signals over time, as reachability repeats, the account changes or the
 * features object is released. Tests on the fixture call make() first, as it creates the objects
 * under test.
 */
#include <app/shell/features.h>

#include <app/foundation/values/json_writer.h>

#include <platform/reactive/subject.h>

#include <testing/foundation/test_login_manager.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using platform::foundation::PropertyDictionary;
using S = FeatureStatus;

namespace {

// The reachability seam: values the test sends, replayed to late subscribers as the
// connection manager's signal does.
class ScriptedConnectionManager final : public QVConnectionManagerProtocol {
public:
    void checkReachability(std::function<void(bool)> callback) override { callback(true); }
    const URL& checkURL() const override { return m_url; }
    platform::reactive::Signal<bool> isReachableSignal() const override { return m_subject->signal(); }
    std::optional<std::string> ipAddress() const override { return std::nullopt; }
    void send(bool reachable) { m_subject->sendNext(reachable); }

private:
    URL m_url = *URL::parse("https://127.0.0.1/healthcheck/v1");
    // Capacity 1 replays just the latest value, so a status read after send() sees it although it
    // subscribes later. Before the first send() there is nothing to replay.
    std::shared_ptr<platform::reactive::ReplaySubject<bool>> m_subject = platform::reactive::ReplaySubject<bool>::create(1);
};

// Equal to the user_id in account(), so a kevra or folder with this owner belongs to the signed-in
// user; the tests use 7 for someone else.
constexpr std::int64_t kUser = 42;

// The organization argument is pasted in as raw JSON, so it must be a complete object such as
// kBans. When it is empty the brio key is left out altogether, which gives an account without an
// organisation.
QVUserAccount account(const std::string& organization = "")
{
    auto json = qv_JSONObjectWithData(R"({"user_id":42,"email":"a@b.c")"
        + (organization.empty() ? std::string() : R"(,"brio":{"organization":)" + organization + "}") + "}");
    EXPECT_TRUE(json.hasValue());
    auto made = QVUserAccount::modelFromJSONDictionary(*json);
    EXPECT_TRUE(made.hasValue());
    return *made;
}

// A kevra of `owner`, stored locally or not, with the given privacy and export state.
std::shared_ptr<QVKevra> kevra(std::int64_t owner, unsigned localState, unsigned privacy = 0, unsigned exportState = 0, bool withOid = true)
{
    PropertyDictionary values { { "localID", "L1" }, { "ownerUserID", owner }, { "xmlSchemaVersion", "0" }, { "privacy", privacy },
        { "currentVersion", 1 } };
    if (withOid)
        values.emplace("oid", "abc");
    auto descriptor = QVKevraDescriptor::modelWithDictionary(values);
    EXPECT_TRUE(descriptor.hasValue());
    auto made = QVKevra::create();
    made->setDescriptor(*descriptor);
    made->setLocalState(localState);
    // The std::any holds an unsigned, the parameter's type. An any can be read back only as the
    // exact type stored, so changing that type here could break the reader.
    made->setValueForKey("exportState", std::any(exportState));
    return made;
}

class FeaturesTest : public ::testing::Test {
protected:
    // Both objects are built on the same login, so they follow one account. Calling this before
    // the first publish lets features see each sign-in and sign-out of the test.
    void make(bool isBrio)
    {
        permissions = std::make_shared<QVQDPermissionManager>(login);
        features = QVFeatures::create(login, permissions, connection, nullptr, isBrio);
    }
    S first(const QVFeaturesProtocol::StatusSignal& signal)
    {
        // The signal must deliver during subscribe(), since the check follows at once without
        // running a queue. A silent signal fails the test and yields disabled, which avoids
        // reading an empty optional. The subscription is declared after value and so ends before
        // value goes away.
        std::optional<S> value;
        platform::reactive::ScopedDisposable keep(signal.take(1).subscribe([&](const S& s) { value = s; }));
        EXPECT_TRUE(value.has_value());
        return value.value_or(S::disabled);
    }

    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<ScriptedConnectionManager> connection = std::make_shared<ScriptedConnectionManager>();
    std::shared_ptr<QVQDPermissionManager> permissions;
    std::shared_ptr<QVFeatures> features;
};

TEST(FeatureStatus, NumbersAndCombination)
{
    EXPECT_EQ(featureStatusFromNumber(0), S::available);
    EXPECT_EQ(featureStatusFromNumber(2), S::hidden);
    // A number without a status gives an empty result, not a default status.
    EXPECT_FALSE(featureStatusFromNumber(3).has_value());
    EXPECT_FALSE(featureStatusFromNumber(-1).has_value());
    // A true condition leaves the status as it is. A false one turns available into disabled but
    // keeps hidden hidden, so the condition can lower a status and cannot reveal a hidden feature.
    EXPECT_EQ(combineFeatureStatus(true, S::available), S::available);
    EXPECT_EQ(combineFeatureStatus(false, S::available), S::disabled);
    EXPECT_EQ(combineFeatureStatus(true, S::disabled), S::disabled);
    EXPECT_EQ(combineFeatureStatus(true, S::hidden), S::hidden);
    EXPECT_EQ(combineFeatureStatus(false, S::hidden), S::hidden);
}

// --- process-wide statuses, one table per edition

struct AccountCase {
    const char* name;
    bool isBrio;
    std::vector<std::optional<std::string>> accounts; // organisation JSON of each sign-in; none = sign-out
    // Expected statuses after the last step in accounts. Rows are filled by position, so
    // reordering these fields changes the meaning of the whole table.
    S create, import, move, comment, live, ppt, analytics;
    bool publicBanned;
};

class FeaturesAccountTest : public FeaturesTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(FeaturesAccountTest, StatusesFollowTheSignedInAccount)
{
    const auto& c = GetParam();
    make(c.isBrio);
    // The steps are applied in turn and the end state alone is compared, so a sign-in followed by
    // a sign-out shows what survives the sign-out. An empty list publishes nothing, which covers
    // the state before any sign-in.
    for (const auto& organization : c.accounts) {
        if (organization)
            login->publish(account(*organization));
        else
            login->publish(std::nullopt);
    }
    EXPECT_EQ(features->canCreateKevra(), c.create);
    EXPECT_EQ(features->canImportKevra(), c.import);
    EXPECT_EQ(features->canMoveKevraBetweenSyncedAndLocal(), c.move);
    EXPECT_EQ(features->canComment(), c.comment);
    EXPECT_EQ(features->canDoLiveKevra(), c.live);
    EXPECT_EQ(features->canImportPPT(), c.ppt);
    EXPECT_EQ(features->canUseAnalytics(), c.analytics);
    EXPECT_EQ(features->isPublicKevrasDisabled(), c.publicBanned);
}

const std::string kBans = R"({"analytics_disabled":true,"public_kevras_disabled":true})";
const std::string kAllows = R"({"analytics_disabled":false,"public_kevras_disabled":false})";

// Signing out hides create again, but other results persist: import and move stay available in the
// zooming edition, and in Brio the analytics and public bans hold until the next sign-in. The last
// row shows that an account that allows both lifts them. The zooming rows sign in with the same
// bans and still expect no public ban, so that edition does not apply it.
INSTANTIATE_TEST_SUITE_P(Features, FeaturesAccountTest,
    ::testing::Values(
        AccountCase { "zooming_signed_out", false, {}, S::hidden, S::hidden, S::hidden, S::disabled, S::disabled, S::disabled, S::disabled, false },
        AccountCase { "zooming_signed_in", false, { kBans }, S::available, S::available, S::available, S::disabled, S::disabled, S::disabled,
            S::disabled, false },
        AccountCase { "zooming_after_sign_out", false, { kBans, std::nullopt }, S::hidden, S::available, S::available, S::disabled, S::disabled,
            S::disabled, S::disabled, false },
        AccountCase { "brio_signed_out", true, {}, S::hidden, S::hidden, S::hidden, S::disabled, S::disabled, S::disabled, S::disabled, false },
        AccountCase { "brio_without_organisation", true, { std::string() }, S::available, S::hidden, S::hidden, S::available, S::available,
            S::available, S::available, false },
        AccountCase { "brio_organisation_bans", true, { kBans }, S::available, S::hidden, S::hidden, S::available, S::available, S::available,
            S::hidden, true },
        AccountCase { "brio_after_sign_out", true, { kBans, std::nullopt }, S::hidden, S::hidden, S::hidden, S::available, S::available,
            S::available, S::hidden, true },
        AccountCase { "brio_next_sign_in_allows", true, { kBans, std::nullopt, kAllows }, S::available, S::hidden, S::hidden, S::available,
            S::available, S::available, S::available, false }),
    [](const auto& info) { return std::string(info.param.name); });

// --- per-kevra statuses, one table per edition

struct KevraCase {
    const char* name;
    bool isBrio;
    bool signedIn;
    bool publicBanned;
    // A plain function pointer, so the lambdas in the table cannot capture. The kevra is built
    // inside the test body, fresh for its row.
    std::shared_ptr<QVKevra> (*make)();
    S remove, rename, edit, save, exportTo, pdf, toSynced, toLocal, copy, addToFolder, setPrivacy, share, live;
};

class FeaturesKevraTest : public FeaturesTest, public ::testing::WithParamInterface<KevraCase> {};

TEST_P(FeaturesKevraTest, EachCapabilityOfOneKevra)
{
    const auto& c = GetParam();
    make(c.isBrio);
    // The ban is tested first, so a banned row gets kBans in either edition. Otherwise a Brio row
    // gets an organisation that allows everything, and a zooming row gets none.
    if (c.signedIn)
        login->publish(account(c.publicBanned ? kBans : c.isBrio ? kAllows : std::string()));
    // Statuses that depend on reachability send nothing before the first value, and first() would
    // then report a failure. The value is replayed to each subscription made below.
    connection->send(true);
    auto k = c.make();
    EXPECT_EQ(first(features->canDeleteSignalForKevra(k)), c.remove) << "delete";
    EXPECT_EQ(first(features->canRenameSignalForKevra(k)), c.rename) << "rename";
    EXPECT_EQ(first(features->canEditSignalForKevra(k)), c.edit) << "edit";
    EXPECT_EQ(first(features->canSaveSignalForKevra(k)), c.save) << "save";
    EXPECT_EQ(first(features->canExportSignalForKevra(k)), c.exportTo) << "export";
    EXPECT_EQ(first(features->canExportToPDFSignalForKevra(k)), c.pdf) << "export to PDF";
    EXPECT_EQ(first(features->canMoveToSyncedSignalForKevra(k)), c.toSynced) << "move to synced";
    EXPECT_EQ(first(features->canMoveToLocalSignalForKevra(k)), c.toLocal) << "move to local";
    EXPECT_EQ(first(features->canCopySignalForKevra(k)), c.copy) << "copy";
    EXPECT_EQ(first(features->canAddToFolderSignalForKevra(k)), c.addToFolder) << "add to folder";
    EXPECT_EQ(first(features->canSetPrivacySignalForKevra(k)), c.setPrivacy) << "set privacy";
    EXPECT_EQ(first(features->canShareSignalForKevra(k)), c.share) << "share";
    EXPECT_EQ(first(features->canStartLiveKevraSignalForKevra(k)), c.live) << "start live";
}

// Short names keep the thirteen statuses of a row readable; they follow the field order of
// KevraCase, from remove to live.
const S A_ = S::available, D_ = S::disabled, H_ = S::hidden;

// Rows are best read against the plain stored one. An export in progress changes save and export
// to disabled and nothing else, while a kevra not stored locally also loses copy and share. In
// Brio the public ban turns the privacy change from disabled to hidden. A kevra of user 7 can be
// shared and started live, and the other eleven capabilities are disabled.
INSTANTIATE_TEST_SUITE_P(Features, FeaturesKevraTest,
    ::testing::Values(
        // The owner's own stored kevra: everything but PDF export and the privacy change,
        // which the permission manager never grants.
        KevraCase { "zooming_own_stored", false, true, false, [] { return kevra(kUser, 1); }, A_, A_, A_, A_, A_, D_, D_, A_, A_, A_, D_, A_, A_ },
        KevraCase { "zooming_own_exporting", false, true, false, [] { return kevra(kUser, 1, 0, 1); }, A_, A_, A_, D_, D_, D_, D_, A_, A_, A_, D_,
            A_, A_ },
        KevraCase { "zooming_own_not_stored", false, true, false, [] { return kevra(kUser, 0); }, A_, A_, A_, D_, D_, D_, D_, A_, D_, A_, D_, D_,
            A_ },
        // Local only: it may move to synced storage but not into a folder.
        KevraCase { "zooming_own_local_privacy", false, true, false, [] { return kevra(kUser, 1, 4); }, A_, A_, A_, A_, A_, D_, A_, D_, A_, D_,
            D_, A_, A_ },
        KevraCase { "zooming_someone_elses", false, true, false, [] { return kevra(7, 1, 3); }, D_, D_, D_, D_, D_, D_, D_, D_, D_, D_, D_, A_,
            A_ },
        // With nobody signed in copy follows the hidden create status.
        KevraCase { "zooming_signed_out", false, false, false, [] { return kevra(kUser, 0); }, D_, D_, D_, D_, D_, D_, H_, H_, H_, D_, D_, D_, A_ },
        // The Brio edition never moves kevras between the storages.
        KevraCase { "brio_own_stored", true, true, false, [] { return kevra(kUser, 1); }, A_, A_, A_, A_, A_, D_, H_, H_, A_, A_, D_, A_, A_ },
        KevraCase { "brio_public_banned", true, true, true, [] { return kevra(kUser, 1); }, A_, A_, A_, A_, A_, D_, H_, H_, A_, A_, H_, A_, A_ },
        KevraCase { "brio_local_privacy", true, true, false, [] { return kevra(kUser, 1, 4); }, A_, A_, A_, A_, A_, D_, H_, H_, A_, D_, D_, A_,
            A_ }),
    [](const auto& info) { return std::string(info.param.name); });

// --- signals over time

TEST_F(FeaturesTest, ReachabilitySignalsEvaluateOncePerNewValue)
{
    make(false);
    login->publish(account());
    auto k = kevra(kUser, 1);
    std::vector<S> share, live, folder;
    // The subscriptions are declared after the vectors they fill, so they end first and no handler
    // can write to a destroyed vector.
    platform::reactive::ScopedDisposable a(features->canShareSignalForKevra(k).subscribe([&](const S& s) { share.push_back(s); }));
    platform::reactive::ScopedDisposable b(features->canStartLiveKevraSignalForKevra(k).subscribe([&](const S& s) { live.push_back(s); }));
    platform::reactive::ScopedDisposable c(features->canAddToFolderSignalForKevra(k).subscribe([&](const S& s) { folder.push_back(s); }));
    EXPECT_TRUE(share.empty()) << "nothing before the first probe";
    // Without a probe the plain getter already answers true, whereas the signals stay silent until
    // a value arrives.
    EXPECT_TRUE(features->isReachable());

    // Five values go in and three statuses come out: the second true and the second false repeat
    // the value before them and are dropped, leaving available, disabled, available.
    connection->send(true);
    connection->send(true);
    connection->send(false);
    connection->send(false);
    EXPECT_FALSE(features->isReachable());
    connection->send(true);

    EXPECT_EQ(share, (std::vector<S> { A_, D_, A_ }));
    EXPECT_EQ(live, (std::vector<S> { A_, D_, A_ }));
    EXPECT_EQ(folder, (std::vector<S> { A_, D_, A_ }));
}

TEST_F(FeaturesTest, CopyFollowsTheAccountAndSignalsOutlivingTheObjectGiveDisabled)
{
    make(false);
    auto k = kevra(kUser, 1);
    std::vector<S> copy, live;
    platform::reactive::ScopedDisposable a(features->canCopySignalForKevra(k).subscribe([&](const S& s) { copy.push_back(s); }));
    platform::reactive::ScopedDisposable b(features->canStartLiveKevraSignalForKevra(k).subscribe([&](const S& s) { live.push_back(s); }));
    login->publish(account());
    connection->send(true);
    login->publish(std::nullopt);

    // The fixture's reference goes while both subscriptions stay active. The next account would
    // have made copy available; it gives disabled instead, so the signals neither keep the object
    // alive nor use its last state.
    features.reset();
    login->publish(account());
    connection->send(false);

    // Copy starts hidden with nobody signed in, turns available on sign-in, hidden on sign-out and
    // disabled after the release. Live has no entry for the sign-out, as it follows reachability
    // and not the account.
    EXPECT_EQ(copy, (std::vector<S> { H_, A_, H_, D_ }));
    EXPECT_EQ(live, (std::vector<S> { A_, D_ }));
}

TEST_F(FeaturesTest, FoldersMayBeEditedOnlyByTheirCreator)
{
    make(false);
    login->publish(account());
    auto folder = [](std::int64_t creator) {
        auto json = qv_JSONObjectWithData(R"({"uuid":"f1","name":"F","creator":)" + std::to_string(creator)
            + R"(,"deleted":false,"is_shared":false,"mlgroupid":0,"created":1700000000})");
        auto remote = QVRemoteFolder::modelFromJSONDictionary(*json);
        EXPECT_TRUE(remote.hasValue());
        return QVFolder::folderWithRemoteFolder(*remote, {});
    };
    // No reachability value is sent in this test, so the folder status has to arrive without one.
    // Creator 42 matches the signed-in user and 7 does not.
    EXPECT_EQ(first(features->canEditFolderSignalForFolder(folder(kUser))), A_);
    EXPECT_EQ(first(features->canEditFolderSignalForFolder(folder(7))), D_);
}

} // namespace
