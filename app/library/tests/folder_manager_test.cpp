/*
 * Runs a QVFolderManager against a local HTTP service and compares three things: the list it
 * publishes, the files it leaves on disk and the requests that reached the service. The fixture
 * puts a GroupDesk with two folders behind a RouteGate, signs accounts in and out through a test
 * login manager, and collects published lists in `seen`. Tests of interrupted work arm the gate
 * with a request filter, start a command, wait until the gate holds its request, then restart the
 * manager or cancel the request. Answers need the main queue, so waits run that queue first and
 * then flush the manager's scheduler before anything is compared.
 */
#include <testing/foundation/signal_outcome.h>
#include "storage_fixture.h"

#include <app/library/change_fate.h>
#include <app/library/folder_manager.h>

#include <app/accounts/authorizer.h>

#include <app/foundation/values/json_writer.h>

#include <platform/base/hooks.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/service/group_routes.h>
#include <testing/service/route_gate.h>
#include <testing/support/file_size_limit.h>

#include <algorithm>
#include <future>
#include <mutex>

#include <strings.h>
#include <sys/stat.h>

using platform::reactive::Scheduler;
using platform::reactive::Signal;
using testing::service::GroupDesk;
using testing::service::RouteGate;
namespace pf = platform::foundation;

namespace {

// Keeps the list's order, which many tests check. An absent list and an empty one both give an
// empty vector, so a test that must tell them apart looks at the optional itself.
std::vector<std::string> names(const std::optional<std::vector<QVFolder>>& folders)
{
    std::vector<std::string> out;
    for (const auto& f : folders.value_or(std::vector<QVFolder>()))
        out.push_back(f.remoteFolder()->name().value_or("?"));
    return out;
}

// The oids come in the folder's own order; callers sort them where a change may have placed a
// kevra anywhere.
std::vector<std::string> oids(const QVFolder& folder)
{
    std::vector<std::string> out;
    for (const auto& k : folder.remoteKevras())
        out.push_back(k.oid().value_or("?"));
    return out;
}

// The result is dereferenced unchecked, so the dictionary has to stay one that the model accepts.
QVUserAccount account(std::int64_t id)
{
    return *QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "a@b.c" } });
}

// The ids derive from the oid, so "k2" gets the localID "L-k2" and the storageID "S-k2", and
// kevras with different oids share no id. The owner 7 is the account that signIn() uses by
// default.
std::shared_ptr<const QVKevra> kevraWithOID(const std::string& oid)
{
    auto kevra = QVKevra::create();
    kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(
        { { "localID", "L-" + oid }, { "oid", oid }, { "storageID", "S-" + oid }, { "title", "T" }, { "xmlSchemaVersion", "0" }, { "ownerUserID", 7 }, { "currentVersion", 1 } }));
    return kevra;
}

// A request that adds a kevra to a folder or removes it.
bool isMove(const httplib::Request& request)
{
    // Reads pass whatever their path, so a gate armed with this filter lets a refresh through
    // while it holds a move.
    return request.method != "GET" && request.path.find("/kevras/") != std::string::npos;
}

// Gives each test a running service, a manager with nobody signed in yet, and a recorder of its
// lists. Tests sign in themselves, so they can prepare the cache file or the service's answer
// first.
class FolderManagerTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<GroupDesk>();
        // The gate wraps the routes before the service starts; tests arm it later through the
        // shared pointer.
        startService({ RouteGate::gated(testing::service::groupRoutes(desk), gate) });
        client = QVGroupService::create(session, *host, *host);
        std::filesystem::create_directories(root());
        // "beta" is put before "Alpha", so a list that shows Alpha first was sorted by the manager
        // and not merely passed on.
        desk->put({ .uuid = "u1", .name = "beta", .kevras = { "k1" } });
        desk->put({ .uuid = "u2", .name = "Alpha" });
        authorizer = QVAuthorizer::create(login);
        manager = QVFolderManager::create(client, QVFileManager::defaultManager(), std::make_shared<TestStorageLocator>(root()), authorizer);
        // The callback runs on the manager's queue while tests read `seen` from their own thread,
        // hence the lock.
        subscription = manager->folders().signal().subscribe([this](const QVFolderManager::Folders& folders) {
            std::lock_guard guard(lock);
            seen.push_back(folders);
        });
        // The authorizer tells a new subscriber at once that nobody is signed in.
        flush(authorizer->scheduler());
        // Flushed after the authorizer's queue, so that what the authorizer handed on has also
        // been handled when the test body starts.
        flush(manager->scheduler());
    }
    void TearDown() override
    {
        // A refresh still in flight delivers on the manager's queue into `seen`: let it land
        // before the fixture goes away.
        testing::support::runMainUntil([&] { return !manager->refreshFoldersCommand()->isExecuting(); });
        // Deliveries already queued run while the subscription still stands; the second flush,
        // after the disposal, waits out a callback that may have been running at that moment.
        flush(manager->scheduler());
        subscription.dispose();
        flush(manager->scheduler());
        // A test that stopped at a failed assertion may have left a request held. It is let go
        // before the base class takes its turn.
        gate->release();
        ServiceStackTest::TearDown();
    }

    // As a quit or a kill leaves it: the manager and its authorizer gone with whatever they
    // had on its way, then new ones over the same files, the user still signed in.
    void restart()
    {
        subscription.dispose();
        flush(manager->scheduler());
        flush(authorizer->scheduler());
        // Watches the old manager without keeping it alive. Had anything still owned it, two
        // managers would work over the same files and the test would no longer show what a new
        // start does.
        std::weak_ptr<QVFolderManager> old = manager;
        manager.reset();
        authorizer.reset();
        ASSERT_TRUE(old.expired());
        {
            // Emptied so that the wait for two assignments below counts those of the new manager
            // alone.
            std::lock_guard guard(lock);
            seen.clear();
        }
        // `login` is kept across the restart and still holds its account, so the new authorizer
        // finds the user signed in without another publish.
        authorizer = QVAuthorizer::create(login);
        manager = QVFolderManager::create(client, QVFileManager::defaultManager(), std::make_shared<TestStorageLocator>(root()), authorizer);
        subscription = manager->folders().signal().subscribe([this](const QVFolderManager::Folders& folders) {
            std::lock_guard guard(lock);
            seen.push_back(folders);
        });
        flush(authorizer->scheduler());
        awaitAssignments(2);
        // The new manager finishes pending changes and refreshes in this time. Callers rely on
        // that: after restart() they compare the service, the list and the records without waiting
        // further.
        ASSERT_TRUE(testing::support::runMainUntil([&] { return !manager->refreshFoldersCommand()->isExecuting(); }));
        flush(manager->scheduler());
    }

    // Two levels below the temporary folder, so that `root().parent_path()` is the user's folder,
    // where "pending" lies beside "content".
    std::filesystem::path root() const { return temp / "user" / "content"; }
    std::filesystem::path cacheFile() const { return root() / "folders.plist"; }
    // The fallback differs from "[]", the text of a stored empty list, so a missing file can't
    // pass for one.
    std::string cacheText() const { return pf::readTextFile(cacheFile()).valueOr("(none)"); }

    static void flush(const std::shared_ptr<Scheduler>& scheduler) { waitForScheduler(scheduler); }
    // Takes `lock` itself. The mutex is not recursive, so a caller that already holds it would
    // deadlock.
    std::size_t assignments()
    {
        std::lock_guard guard(lock);
        return seen.size();
    }
    // Runs the main queue until `count` assignments of `folders` were seen.
    void awaitAssignments(std::size_t count)
    {
        ASSERT_TRUE(testing::support::runMainUntil([&] { return assignments() >= count; })) << assignments();
        // An assignment is seen while the manager's queue may still be busy with the same turn;
        // flushing lets the rest of it finish before the test looks.
        flush(manager->scheduler());
    }
    // Returns once the authorizer has handled the account. The refresh this sets off may still be
    // running, which the sign-out test depends on.
    void signIn(std::int64_t id = 7)
    {
        login->publish(account(id));
        flush(authorizer->scheduler());
    }
    void signOut()
    {
        // Both queues are flushed, so on return the manager has already dropped its list.
        login->publish(std::nullopt);
        flush(authorizer->scheduler());
        flush(manager->scheduler());
    }
    // Signs in and waits for the cache's list and then the server's.
    void signInAndRefresh()
    {
        // Counted before signing in, because the first of the two assignments may arrive before
        // signIn() returns.
        auto before = assignments();
        signIn();
        awaitAssignments(before + 2);
        ASSERT_TRUE(testing::support::runMainUntil([&] { return !manager->refreshFoldersCommand()->isExecuting(); }));
    }
    // Absent becomes empty here too. The result is a copy, so it still holds the former list after
    // a later command changes the manager's.
    std::vector<QVFolder> current() const { return manager->folders().value().value_or(std::vector<QVFolder>()); }
    // Matches the exact name. A miss is recorded as a failure and the first folder is returned so
    // that the test can go on; with an empty list `at(0)` throws, which also fails the test.
    // EXPECT is used because ASSERT needs a function that returns void.
    QVFolder folderNamed(const std::string& name) const
    {
        auto list = current();
        auto found = std::find_if(list.begin(), list.end(), [&](const QVFolder& f) { return f.remoteFolder()->name() == name; });
        EXPECT_NE(found, list.end()) << name;
        return found == list.end() ? list.at(0) : *found;
    }
    std::size_t listRequests() const
    {
        // The "?" belongs to the prefix: it counts requests for the list and leaves out those for
        // a single folder, whose path goes on with a uuid.
        return countWithPrefix(desk->requests(), "GET /api/v1/group/?");
    }

    // Stands for the service's state: its folders and the log of requests it acted on. It outlives
    // restart(), so counts can span two managers.
    std::shared_ptr<GroupDesk> desk;
    std::shared_ptr<RouteGate> gate = std::make_shared<RouteGate>();
    std::shared_ptr<QVGroupService> client;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    // restart() replaces this and the manager. A test that kept its own shared pointer to the old
    // manager would make the expiry check there fail.
    std::shared_ptr<QVAuthorizer> authorizer;
    std::shared_ptr<QVFolderManager> manager;
    platform::reactive::Disposable subscription;
    std::mutex lock;
    // Every list delivered since the subscription or the last restart, absent ones included;
    // guarded by `lock`.
    std::vector<QVFolderManager::Folders> seen;
};

TEST_F(FolderManagerTest, ShowsTheCacheBeforeTheServersListAndKeepsTheFileAfterSignOut)
{
    // The service has no folder "c1", so a list that shows "Cached" can have come from the file
    // alone.
    auto cached = QVFolder::folderWithRemoteFolder(
        *QVRemoteFolder::modelFromJSONDictionary(*qv_JSONObjectWithData(R"({"uuid":"c1","name":"Cached","creator":7,"created":1700000000,"deleted":false})")), {});
    ASSERT_TRUE(pf::writeFile(cacheFile(), *QVFolderCacheText({ cached })));
    EXPECT_FALSE(manager->folders().value()) << "absent while nobody is authorised";

    signInAndRefresh();
    {
        std::lock_guard guard(lock);
        ASSERT_GE(seen.size(), 3u);
        // The last entry is the server's list and the one before it the cache's, whatever number
        // of absent lists came earlier.
        EXPECT_EQ(names(seen[seen.size() - 2]), std::vector<std::string>({ "Cached" }));
        EXPECT_EQ(names(seen.back()), std::vector<std::string>({ "Alpha", "beta" }));
    }
    EXPECT_EQ(oids(folderNamed("beta")), std::vector<std::string>({ "k1" }));
    // Reading the file back must give equal folders, their kevras included, not just the same
    // names.
    EXPECT_EQ(QVFoldersFromCacheText(cacheText()).value(), current());
    auto serverText = cacheText();

    signOut();
    EXPECT_FALSE(manager->folders().value());
    EXPECT_EQ(cacheText(), serverText);

    // Back again: the last list shows before the server answers.
    desk->put({ .uuid = "u3", .name = "Gamma" });
    // Taken after the sign-out, so `seen[before]` is the first list of the second sign-in.
    auto before = assignments();
    signIn();
    awaitAssignments(before + 1);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(names(seen[before]), std::vector<std::string>({ "Alpha", "beta" }));
    }
    awaitAssignments(before + 2);
    // This order shows that sorting ignores case: by bytes "Gamma" would come before "beta".
    EXPECT_EQ(names(manager->folders().value()), std::vector<std::string>({ "Alpha", "beta", "Gamma" }));
}

TEST_F(FolderManagerTest, AnUnusableCacheReadsAsEmptyAndAnEmptyServerListIsStored)
{
    // The text can't be parsed, so the list shown first has to be the manager's answer to a cache
    // it can't use.
    ASSERT_TRUE(pf::writeFile(cacheFile(), "not json"));
    desk->setAnswer(testing::service::CannedAnswer { 200, R"({"meta":{"total_count":0},"objects":[]})" });
    auto before = assignments();
    signIn();
    awaitAssignments(before + 1);
    {
        std::lock_guard guard(lock);
        // Separates the two meanings of nothing: absent while nobody is signed in, present but
        // empty for a user without folders.
        ASSERT_TRUE(seen[before]);
        EXPECT_TRUE(seen[before]->empty());
    }
    EXPECT_EQ(cacheText(), "[]");
}

TEST_F(FolderManagerTest, AFirstSignInMakesTheStorageRootAndStoresTheServersList)
{
    // Nothing was stored for this user yet: not even the user's folder exists.
    std::filesystem::remove_all(temp / "user");
    signInAndRefresh();
    EXPECT_EQ(names(manager->folders().value()), std::vector<std::string>({ "Alpha", "beta" }));
    // The manager had to make both levels itself, since the folder made by SetUp was removed with
    // its parent.
    ASSERT_TRUE(std::filesystem::is_directory(root()));
    EXPECT_EQ(QVFoldersFromCacheText(cacheText()).value(), current());
}

TEST_F(FolderManagerTest, ACacheThatCannotBeWrittenKeepsTheLastOneAndIsLoggedAsAWarning)
{
    signInAndRefresh();
    auto stored = cacheText();
    std::mutex logLock;
    std::vector<std::pair<platform::base::LogLevel, std::string>> logged;
    // The sink may be called from other queues than the test's, so the lines are collected under
    // their own mutex.
    platform::base::setLogSink([&](platform::base::LogLevel level, std::string_view message) {
        std::lock_guard guard(logLock);
        logged.emplace_back(level, std::string(message));
    });
    desk->put({ .uuid = "u3", .name = "Gamma with a name longer than the room left" });
    {
        // The limit is the size of the stored file. The new list holds one more folder with a long
        // name, so its text can't fit. The limit ends with this block, before the files are read
        // again.
        testing::support::FileSizeLimit full(stored.size());
        ASSERT_TRUE(full.active());
        // The refresh itself succeeds: a cache that can't be written doesn't cost the user the new
        // list.
        EXPECT_FALSE(receive(manager->refreshFoldersCommand()->execute()).error);
        flush(manager->scheduler());
    }
    // The sink refers to locals of this test, so it is taken out before they go away.
    platform::base::setLogSink(nullptr);
    EXPECT_EQ(names(manager->folders().value()), std::vector<std::string>({ "Alpha", "beta", "Gamma with a name longer than the room left" }));
    // The old text is still whole. Writing over the file in place would have left it cut off at
    // the limit.
    EXPECT_EQ(cacheText(), stored);
    std::lock_guard guard(logLock);
    auto warned = std::find_if(logged.begin(), logged.end(), [](const auto& line) {
        return line.second.find("couldn't write the folder cache") != std::string::npos;
    });
    ASSERT_NE(warned, logged.end());
    // Compared as numbers, so a more severe level passes as well.
    EXPECT_GE(static_cast<int>(warned->first), static_cast<int>(platform::base::LogLevel::Warning)) << warned->second;
}

TEST_F(FolderManagerTest, AFailedRefreshKeepsTheListAndASecondOneWhileItRunsIsRefused)
{
    signInAndRefresh();
    auto kept = current();
    ASSERT_EQ(kept.size(), 2u);

    // The list request still succeeds; it is the contents of one folder that fail. The refresh
    // must then fail as a whole instead of showing "Alpha" without its kevras.
    desk->failContents("u2");
    auto requestsBefore = listRequests();
    // Execution starts here, before anyone subscribes to the result: that is why the next call is
    // refused, and `first` still delivers its outcome when it is received later.
    auto first = manager->refreshFoldersCommand()->execute();
    auto second = receive(manager->refreshFoldersCommand()->execute());
    ASSERT_TRUE(second.error);
    EXPECT_TRUE(second.error->matches(platform::reactive::kCommandErrorDomain, platform::reactive::kCommandErrorNotEnabled));
    auto failed = receive(first);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain(), kQVServiceErrorDomain);
    // One more list request in all, so the refused execution sent nothing.
    EXPECT_EQ(listRequests(), requestsBefore + 1);
    EXPECT_EQ(current(), kept);

    // A folder of the list without its uuid fails the whole answer.
    desk->setAnswer(testing::service::CannedAnswer { 200, R"({"objects":[{"name":"x","creator":1,"created":1,"deleted":false}]})" });
    EXPECT_TRUE(receive(manager->refreshFoldersCommand()->execute()).error);
    EXPECT_EQ(current(), kept);
}

TEST_F(FolderManagerTest, ASignOutDuringARefreshDropsItsResult)
{
    signInAndRefresh();
    auto afterFirst = cacheText();
    desk->put({ .uuid = "u3", .name = "Late" });
    // Signed in again: the refresh starts, but its answers wait for the main queue.
    signIn(8);
    // No test code executes the command here; the new account alone has set the refresh off.
    ASSERT_TRUE(manager->refreshFoldersCommand()->isExecuting());
    signOut();
    // The refresh is given its full course, so that a result wrongly kept would have arrived
    // before the checks below.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !manager->refreshFoldersCommand()->isExecuting(); }));
    flush(manager->scheduler());
    EXPECT_FALSE(manager->folders().value());
    // "Late" is not in the file either: the dropped result reached neither the list nor the cache.
    EXPECT_EQ(cacheText(), afterFirst);
}

TEST_F(FolderManagerTest, CommandsChangeTheListAndFireTheirHooks)
{
    signInAndRefresh();
    std::mutex hookLock;
    std::vector<std::string> fired;
    std::vector<platform::base::HookToken> tokens;
    // Registered in another order than they are expected to fire, and not for every command: the
    // rename and the removal below fire none of these four.
    for (const char* point : { QVFolderManager::kDidStartCreatingFolderHook, QVFolderManager::kDidFinishCreatingFolderHook,
             QVFolderManager::kDidFailDeletingFolderHook, QVFolderManager::kDidFinishAddingKevraHook })
        tokens.push_back(platform::base::hooks().after(point, [&, point](const platform::base::HookArguments&) {
            std::lock_guard guard(hookLock);
            fired.push_back(point);
        }));

    auto made = receive(manager->createFolderCommand()->execute(std::string("Middle")));
    ASSERT_EQ(made.values.size(), 1u) << (made.error ? made.error->description() : "");
    EXPECT_TRUE(made.values[0].remoteKevras().empty());
    EXPECT_EQ(names(manager->folders().value()), std::vector<std::string>({ "Alpha", "beta", "Middle" }));

    // Renamed: its kevras stay and it moves to its new place.
    auto renamed = receive(manager->renameFolderCommand()->execute({ folderNamed("beta"), "Zeta" }));
    ASSERT_EQ(renamed.values.size(), 1u);
    EXPECT_EQ(names(manager->folders().value()), std::vector<std::string>({ "Alpha", "Middle", "Zeta" }));
    EXPECT_EQ(oids(folderNamed("Zeta")), std::vector<std::string>({ "k1" }));

    // Added: the folder lists what the server lists afterwards, also what came from elsewhere.
    auto zeta = *desk->folder("u1");
    zeta.kevras.push_back("k9");
    desk->put(zeta);
    auto added = receive(manager->addKevraToFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("Zeta") }));
    ASSERT_EQ(added.values.size(), 1u) << (added.error ? added.error->description() : "");
    auto listed = oids(folderNamed("Zeta"));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, std::vector<std::string>({ "k1", "k2", "k9" }));
    // The folder was replaced in the list, not added a second time beside its old self.
    EXPECT_EQ(current().size(), 3u);

    auto removed = receive(manager->removeKevraFromFolderCommand()->execute({ kevraWithOID("k1"), folderNamed("Zeta") }));
    ASSERT_EQ(removed.values.size(), 1u);
    listed = oids(folderNamed("Zeta"));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, std::vector<std::string>({ "k2", "k9" }));

    auto deleted = receive(manager->deleteFolderCommand()->execute(folderNamed("Middle")));
    ASSERT_EQ(deleted.values, std::vector<bool>({ true }));
    EXPECT_EQ(names(manager->folders().value()), std::vector<std::string>({ "Alpha", "Zeta" }));
    EXPECT_EQ(QVFoldersFromCacheText(cacheText()).value(), current());

    // The server no longer has it: the failure reaches the caller and the list stays.
    auto gone = QVFolder::folderWithRemoteFolder(
        *QVRemoteFolder::modelFromJSONDictionary(*qv_JSONObjectWithData(R"({"uuid":"nope","name":"Nope","creator":7,"created":1700000000,"deleted":false})")), {});
    auto kept = current();
    EXPECT_TRUE(receive(manager->deleteFolderCommand()->execute(gone)).error);
    EXPECT_EQ(current(), kept);

    // The hooks belong to the process and their closures refer to this test's locals, so they must
    // be removed before it returns.
    for (auto token : tokens)
        platform::base::hooks().remove(token);
    std::lock_guard guard(hookLock);
    // The successful delete of "Middle" leaves no entry, as its failure hook alone is watched. The
    // one failure entry comes from the folder the service doesn't know.
    EXPECT_EQ(fired, std::vector<std::string>({ QVFolderManager::kDidStartCreatingFolderHook, QVFolderManager::kDidFinishCreatingFolderHook,
                         QVFolderManager::kDidFinishAddingKevraHook, QVFolderManager::kDidFailDeletingFolderHook }));
}

// A folder change the service refuses for good leaves its record and is told once, with the
// folder's name or the kevra moved; a delete or a removal of what is gone already is none.
TEST_F(FolderManagerTest, AChangeRefusedForGoodIsToldOnce)
{
    signInAndRefresh();
    std::mutex refusalLock;
    std::vector<QVRefusedRemoteOperation> refusals;
    // Refusals arrive apart from the error the command gives its caller, so the two are checked
    // separately.
    auto told = manager->refusedChanges().subscribe([&](const QVRefusedRemoteOperation& refusal) {
        std::lock_guard guard(refusalLock);
        refusals.push_back(refusal);
    });
    struct Case {
        const char* name;
        int status;
        // A function rather than a result, so the command runs after the refusing answer is set
        // and looks its folder up in the list of that moment.
        std::function<bool()> failed;
        std::optional<QVRefusedChangeKind> kind; // none: nothing to tell
        std::string folderName;
        std::string oid;
    };
    using Kind = QVRefusedChangeKind;
    // The same status can mean different things. A 404 for a delete or a removal says that the
    // wish is already fulfilled, so nothing is told, while a 404 for a rename is told. A refused
    // rename is told under the new name "Zeta", and the oid is filled for the two moves alone.
    const std::vector<Case> cases {
        { "a create", 403, [&] { return receive(manager->createFolderCommand()->execute(std::string("Middle"))).error.has_value(); },
            Kind::folderCreate, "Middle", "" },
        { "a rename", 422, [&] { return receive(manager->renameFolderCommand()->execute({ folderNamed("beta"), "Zeta" })).error.has_value(); },
            Kind::folderRename, "Zeta", "" },
        { "a rename of a folder gone", 404,
            [&] { return receive(manager->renameFolderCommand()->execute({ folderNamed("beta"), "Zeta" })).error.has_value(); }, Kind::folderRename,
            "Zeta", "" },
        { "a delete", 403, [&] { return receive(manager->deleteFolderCommand()->execute(folderNamed("beta"))).error.has_value(); },
            Kind::folderDelete, "beta", "" },
        { "a delete of a folder gone", 404, [&] { return receive(manager->deleteFolderCommand()->execute(folderNamed("beta"))).error.has_value(); },
            std::nullopt, "", "" },
        { "an addition", 403,
            [&] { return receive(manager->addKevraToFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("beta") })).error.has_value(); },
            Kind::folderAddition, "beta", "k2" },
        { "a removal", 410,
            [&] { return receive(manager->removeKevraFromFolderCommand()->execute({ kevraWithOID("k1"), folderNamed("beta") })).error.has_value(); },
            Kind::folderRemoval, "beta", "k1" },
        { "a removal of a kevra gone", 404,
            [&] { return receive(manager->removeKevraFromFolderCommand()->execute({ kevraWithOID("k1"), folderNamed("beta") })).error.has_value(); },
            std::nullopt, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk->setAnswer(testing::service::CannedAnswer { c.status, "{}" });
        // The caller gets an error in every case, also in the two where no refusal is told.
        EXPECT_TRUE(c.failed());
        // The service answers normally again. A record wrongly kept would now be sent by the
        // refresh below and succeed.
        desk->setAnswer(std::nullopt);
        flush(manager->scheduler());
        EXPECT_TRUE(manager->pendingMoves().read().empty());
        EXPECT_TRUE(manager->pendingFolderChanges().read().empty());
        // Finishing what is left sends and tells nothing more.
        EXPECT_FALSE(receive(manager->refreshFoldersCommand()->execute()).error);
        flush(manager->scheduler());
        std::lock_guard guard(refusalLock);
        // ASSERT, because the lines below read the first element.
        ASSERT_EQ(refusals.size(), c.kind ? 1u : 0u);
        if (c.kind) {
            EXPECT_EQ(refusals[0].kind, *c.kind);
            EXPECT_EQ(refusals[0].folderName, c.folderName);
            EXPECT_EQ(refusals[0].oid, c.oid);
            EXPECT_EQ(qv_HTTPStatusOfError(refusals[0].error), c.status);
        }
        // Cleared for the next case, still under the guard taken above, so that each case counts
        // from zero.
        refusals.clear();
    }
    told.dispose();
}

// A move cut short at each point ends on the service exactly once, and the list agrees. An
// addition whose request left is looked for before it goes again, never sent blind.
TEST_F(FolderManagerTest, AMoveCutShortIsFinishedOnceAtTheNextStart)
{
    // `cut` says where the request stops: before the service acts on it, or after it acted but
    // before its answer leaves.
    struct Case {
        const char* name;
        bool adding;
        RouteGate::Hold cut;
        std::vector<std::string> after; // the folder's kevras on the service at the end
        std::size_t sent;               // requests of the move the service acted on
    };
    // A removal can be repeated without harm, so after a lost answer it goes twice and `sent` is
    // 2. An addition is looked up first: found, it isn't sent again and stays at 1; not found, its
    // single effective request is that of the new start.
    const std::vector<Case> cases {
        { "addition never reached the service", true, RouteGate::Hold::beforeActing, { "k1", "k2" }, 1 },
        { "addition made, its answer lost", true, RouteGate::Hold::afterActing, { "k1", "k2" }, 1 },
        { "removal never reached the service", false, RouteGate::Hold::beforeActing, {}, 1 },
        { "removal made, its answer lost", false, RouteGate::Hold::afterActing, {}, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case before, which left the folder with "k2" added or without "k1".
        desk->put({ .uuid = "u1", .name = "beta", .kevras = { "k1" } });
        gate->arm(c.cut, isMove);
        signInAndRefresh();
        const std::string kevra = c.adding ? "k2" : "k1";
        const std::string path = "/api/v1/group/u1/kevras/" + kevra + "/";
        // The desk's log runs on over all cases, so each one counts from here. The second
        // addition, for example, starts with the POST of the first already in the log.
        auto requestsBefore = countWithPrefix(desk->requests(), c.adding ? "POST " + path : "DELETE " + path);

        auto command = c.adding ? manager->addKevraToFolderCommand() : manager->removeKevraFromFolderCommand();
        // Subscribed without handlers: the manager is thrown away before the outcome matters.
        command->execute({ kevraWithOID(kevra), folderNamed("beta") }).subscribe();
        ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
        // On disk, private, before the service answered; and shown as done meanwhile.
        auto record = root().parent_path() / "pending" / "folder_moves.json";
        struct stat file {}, folder {};
        ASSERT_EQ(::stat(record.c_str(), &file), 0);
        ASSERT_EQ(::stat(record.parent_path().c_str(), &folder), 0);
        // The mask leaves the permission bits and drops the file type. The owner alone may read
        // and write the record, and the owner alone may enter its folder.
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        flush(manager->scheduler());
        // The list already shows the move although no answer has come: with "k2" for the addition,
        // empty for the removal.
        EXPECT_EQ(oids(folderNamed("beta")), c.adding ? std::vector<std::string>({ "k1", "k2" }) : std::vector<std::string>());

        // The old request is still held, so the new manager has to finish the move from the record
        // on disk, not from a late answer.
        restart();
        gate->release();
        auto listed = oids(folderNamed("beta"));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(desk->folder("u1")->kevras, c.after);
        EXPECT_EQ(listed, c.after);
        EXPECT_EQ(countWithPrefix(desk->requests(), c.adding ? "POST " + path : "DELETE " + path) - requestsBefore,
            c.sent);
        // The record goes once the move is settled; one left behind would be worked on again at
        // the next start.
        EXPECT_FALSE(std::filesystem::exists(record));
        EXPECT_EQ(QVFoldersFromCacheText(cacheText()).value(), current());

        // A second start finds nothing left to send.
        auto moves = [&] { return countWithPrefix(desk->requests(), "POST ") + countWithPrefix(desk->requests(), "DELETE "); };
        auto sentBefore = moves();
        restart();
        EXPECT_EQ(moves(), sentBefore);
        // The next case signs in anew and waits for two assignments, which it gets by starting
        // from an absent list.
        signOut();
    }
}

// Two moves of one kevra in one folder in flight at once, the first held by a slow service that
// acts on it late: they reach it in the order the user made them, and end as the second asked.
TEST_F(FolderManagerTest, TwoMovesOfOneKevraEndAsTheUserMadeThem)
{
    struct Case {
        const char* name;
        bool firstAdds;
        std::vector<std::string> before, after;
    };
    // The second move undoes the first, so `after` equals `before`. Were they to arrive the other
    // way round, a removal of "k2" would find nothing, the addition would follow, and the folder
    // would end with "k1" and "k2" instead of "k1".
    const std::vector<Case> cases {
        { "added, then removed", true, { "k1" }, { "k1" } },
        { "removed, then added", false, { "k1", "k2" }, { "k1", "k2" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk->put({ .uuid = "u1", .name = "beta", .kevras = c.before });
        signInAndRefresh();
        // Here the held request does take effect, but not before the gate is released, which
        // leaves time for the second move to overtake it.
        gate->arm(RouteGate::Hold::actingLate, isMove);
        auto first = c.firstAdds ? manager->addKevraToFolderCommand() : manager->removeKevraFromFolderCommand();
        auto second = c.firstAdds ? manager->removeKevraFromFolderCommand() : manager->addKevraToFolderCommand();
        // Counts both commands, whether they end in an error or complete. It is atomic because the
        // callbacks may run on another thread.
        std::atomic<int> ended { 0 };
        auto count = [&] { ++ended; };
        first->execute({ kevraWithOID("k2"), folderNamed("beta") }).subscribe(nullptr, [&](const Error&) { count(); }, count);
        ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
        second->execute({ kevraWithOID("k2"), folderNamed("beta") }).subscribe(nullptr, [&](const Error&) { count(); }, count);
        // Noted, and waiting for the first one's answer rather than on its way beside it.
        ASSERT_TRUE(testing::support::runMainUntil([&] { return manager->pendingMoves().read().size() == 2; }));
        // Index 1 is the later move: records keep the order in which the user made them.
        EXPECT_FALSE(manager->pendingMoves().read()[1]["sent"].asBool());
        flush(manager->scheduler());
        gate->release();
        ASSERT_TRUE(testing::support::runMainUntil([&] { return ended == 2; }));
        flush(manager->scheduler());
        auto listed = oids(folderNamed("beta"));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(desk->folder("u1")->kevras, c.after) << testing::PrintToString(desk->requests());
        EXPECT_EQ(listed, c.after);
        EXPECT_FALSE(std::filesystem::exists(root().parent_path() / "pending" / "folder_moves.json"));
        // Nothing is left for a start to change.
        restart();
        EXPECT_EQ(desk->folder("u1")->kevras, c.after);
        signOut();
    }
}

// A move whose answer was lost while a later one of the same kevra waited behind it: the later
// one's answer is the service's state, and nothing of the earlier is left for a start to finish.
TEST_F(FolderManagerTest, AMoveAnsweredLeavesNothingOfALostOneBeforeIt)
{
    signInAndRefresh();
    // The service has already taken "k2" in when the gate holds the answer, so the removal that
    // follows has something to remove.
    gate->arm(RouteGate::Hold::afterActing, isMove);
    std::atomic<bool> firstFailed { false };
    manager->addKevraToFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("beta") }).subscribe(nullptr, [&](const Error&) { firstFailed = true; });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
    std::atomic<bool> removed { false };
    manager->removeKevraFromFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("beta") }).subscribe(nullptr, nullptr, [&] { removed = true; });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return manager->pendingMoves().read().size() == 2; }));
    // The addition's answer is lost: the removal then goes, and is answered.
    session->cancelAllRequests();
    // Both outcomes are needed: the addition fails for its caller, and the removal that waited
    // behind it completes.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return firstFailed && removed; }));
    flush(manager->scheduler());
    EXPECT_EQ(desk->folder("u1")->kevras, std::vector<std::string>({ "k1" }));
    // Had the addition's record stayed, a start would look for "k2", not find it, and add it again
    // against the user's last wish.
    EXPECT_FALSE(std::filesystem::exists(root().parent_path() / "pending" / "folder_moves.json"));
    gate->release();
    restart();
    EXPECT_TRUE(manager->pendingMoves().read().empty());
    EXPECT_EQ(oids(folderNamed("beta")), std::vector<std::string>({ "k1" }));
}

// An addition the service turned away unhandled (503) waits, noted as not sent; removing the
// kevra again before it went undoes it, and neither goes.
TEST_F(FolderManagerTest, AMoveThatNeverLeftAndItsOppositeFoldToNothing)
{
    signInAndRefresh();
    gate->arm(RouteGate::Hold::beforeActing, isMove);
    std::atomic<bool> failed { false };
    manager->addKevraToFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("beta") }).subscribe(nullptr, [&](const Error&) { failed = true; });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
    gate->release();
    // The error alone is not enough: the command has to be finished too before the records are
    // read.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return failed && !manager->addKevraToFolderCommand()->isExecuting(); }));
    ASSERT_EQ(manager->pendingMoves().read().size(), 1u);
    // Not sent is what allows the fold. A move that may have reached the service can't simply be
    // crossed out against its opposite.
    EXPECT_FALSE(manager->pendingMoves().read()[0]["sent"].asBool());

    auto removed = receive(manager->removeKevraFromFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("beta") }));
    EXPECT_FALSE(removed.error);
    EXPECT_FALSE(std::filesystem::exists(root().parent_path() / "pending" / "folder_moves.json"));
    // Neither request shows in the desk's log. The addition was turned away at the gate before the
    // service acted on it, and the removal never went out.
    EXPECT_EQ(countWithPrefix(desk->requests(), "DELETE "), 0u);
    EXPECT_EQ(countWithPrefix(desk->requests(), "POST "), 0u);
    flush(manager->scheduler());
    EXPECT_EQ(oids(folderNamed("beta")), std::vector<std::string>({ "k1" }));
}

// A folder's create, rename or delete cut short at each point is noted on disk before it
// leaves and ends on the service exactly once after the next start. A create is a POST: the
// start looks for the folder it made, and makes it again only when it cannot find it.
TEST_F(FolderManagerTest, AFolderChangeCutShortIsFinishedOnceAtTheNextStart)
{
    enum Kind { create, rename, remove };
    struct Case {
        const char* name;
        Kind kind;
        RouteGate::Hold cut;
        // A rename or delete shows at once, a create does not: while it is held, "New" is missing
        // from the list.
        std::vector<std::string> shown; // the list while the request is held
        std::vector<std::string> after; // the folders on the service and in the list at the end
    };
    const std::vector<Case> cases {
        { "rename never reached the service", rename, RouteGate::Hold::beforeActing, { "Alpha", "Zeta" }, { "Alpha", "Zeta" } },
        { "rename made, its answer lost", rename, RouteGate::Hold::afterActing, { "Alpha", "Zeta" }, { "Alpha", "Zeta" } },
        { "delete never reached the service", remove, RouteGate::Hold::beforeActing, { "Alpha" }, { "Alpha" } },
        { "delete made, its answer lost", remove, RouteGate::Hold::afterActing, { "Alpha" }, { "Alpha" } },
        // Shown once made: the list while held is the service's with the pending create beside it.
        { "create never reached the service", create, RouteGate::Hold::beforeActing, { "Alpha", "beta" }, { "Alpha", "beta", "New" } },
        { "create made, its answer lost", create, RouteGate::Hold::afterActing, { "Alpha", "beta" }, { "Alpha", "beta", "New" } },
    };
    // The counterpart of isMove: changes to a folder itself, and not to the kevras in it.
    auto isFolderChange = [](const httplib::Request& request) {
        return request.method != "GET" && request.path.find("/kevras/") == std::string::npos;
    };
    // Asks for every uuid that may exist here: the two put by the test and those created folders
    // can get. Two copies of "New" would therefore show as two names.
    auto serviceNames = [&] {
        std::vector<std::string> out;
        for (const auto& uuid : { "u1", "u2", "f1", "f2", "f3" })
            if (auto folder = desk->folder(uuid))
                out.push_back(folder->name);
        // Sorted without regard to case, as the manager's list is, so that both can be compared
        // with the same `after`.
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are put back under their first names, since the case before may have
        // renamed or deleted "beta".
        desk->put({ .uuid = "u1", .name = "beta", .kevras = { "k1" } });
        desk->put({ .uuid = "u2", .name = "Alpha" });
        gate->arm(c.cut, isFolderChange);
        signInAndRefresh();
        if (c.kind == create)
            manager->createFolderCommand()->execute(std::string("New")).subscribe();
        else if (c.kind == rename)
            manager->renameFolderCommand()->execute({ folderNamed("beta"), "Zeta" }).subscribe();
        else
            manager->deleteFolderCommand()->execute(folderNamed("beta")).subscribe();
        // From here the request is out but unanswered; the record read next must therefore have
        // been written before it was sent.
        ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
        auto record = root().parent_path() / "pending" / "folder_changes.json";
        struct stat file {};
        ASSERT_EQ(::stat(record.c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        flush(manager->scheduler());
        // Checked before the restart, so this is the first manager's own view while its change is
        // pending.
        EXPECT_EQ(names(manager->folders().value()), c.shown);

        restart();
        gate->release();
        EXPECT_EQ(serviceNames(), c.after);
        EXPECT_EQ(names(manager->folders().value()), c.after);
        EXPECT_FALSE(std::filesystem::exists(record));

        // A second start changes nothing more.
        auto sent = [&] {
            return countWithPrefix(desk->requests(), "POST ") + countWithPrefix(desk->requests(), "PUT ") + countWithPrefix(desk->requests(), "DELETE ");
        };
        // Counts all three methods, so a repeat of any change would be noticed, whichever kind the
        // case is about.
        auto sentBefore = sent();
        restart();
        EXPECT_EQ(sent(), sentBefore);
        EXPECT_EQ(serviceNames(), c.after);
        signOut();
        // A failed expectation doesn't end the loop, so a record left over is removed here and
        // can't spill into the next case.
        std::filesystem::remove(record);
        // Without this, the "New" of one create case would still be on the service in the next and
        // be taken for the folder made there.
        for (const auto& uuid : { "f1", "f2", "f3" })
            desk->erase(uuid);
    }
}

// Records an earlier program kept aside as undecided (an addition or a create whose answer was
// lost and that the service did not show) are finished as any other: looked for, then sent once.
TEST_F(FolderManagerTest, ChangesAnEarlierProgramKeptUndecidedAreFinished)
{
    desk->put({ .uuid = "u1", .name = "beta", .kevras = { "k1" } });
    signInAndRefresh();
    auto pending = root().parent_path() / "pending";
    // Made by hand, because no change has been noted yet in this test.
    std::filesystem::create_directories(pending);
    // Written while a manager runs, but meant for the next one, which restart() creates. The
    // service has no folder "Kept", so looking for it fails and it has to be created.
    ASSERT_TRUE(pf::writeFileAtomically(pending / "folder_changes.json",
        R"({"records":[{"change":"create","id":"c1","known":["u1"],"name":"Kept","noted":1,"sent":true,"undecided":true}],"version":2})"));
    // "u1" holds "k1" alone, so this addition too is looked for in vain and then sent.
    ASSERT_TRUE(pf::writeFileAtomically(pending / "folder_moves.json",
        R"({"records":[{"folder":"u1","id":"m1","move":"add","oid":"k2","sent":true,"undecided":true}],"version":2})"));
    restart();
    auto posts = [&] { return countWithPrefix(desk->requests(), "POST "); };
    EXPECT_EQ(desk->folder("u1")->kevras, std::vector<std::string>({ "k1", "k2" }));
    EXPECT_EQ(names(current()), std::vector<std::string>({ "Alpha", "beta", "Kept" }));
    EXPECT_FALSE(std::filesystem::exists(pending / "folder_changes.json"));
    EXPECT_FALSE(std::filesystem::exists(pending / "folder_moves.json"));
    auto before = posts();
    restart();
    // Both records were used up by the first start, so another start posts nothing.
    EXPECT_EQ(posts(), before);
    EXPECT_EQ(names(current()), std::vector<std::string>({ "Alpha", "beta", "Kept" }));
}

// Asked again in the same run after its answer was lost, an addition is looked for first.
TEST_F(FolderManagerTest, AnAdditionWhoseAnswerWasLostIsLookedForBeforeItIsAskedAgain)
{
    signInAndRefresh();
    gate->arm(RouteGate::Hold::afterActing, isMove);
    // The full path of this one addition, so that no other POST is counted.
    const std::string post = "POST /api/v1/group/u1/kevras/k2/";
    std::atomic<bool> failed { false };
    manager->addKevraToFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("beta") }).subscribe(nullptr, [&](const Error&) { failed = true; });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return gate->isHolding(); }));
    // The caller's request ends in an error although the service has already added "k2": the state
    // in which the manager can't know the outcome.
    session->cancelAllRequests();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return failed && !manager->addKevraToFolderCommand()->isExecuting(); }));
    flush(manager->scheduler());
    auto record = root().parent_path() / "pending" / "folder_moves.json";
    EXPECT_TRUE(std::filesystem::exists(record)) << "its fate untold, it stays noted";
    // "k2" stays in the list as long as the record stands, since the addition may well have
    // happened.
    EXPECT_EQ(oids(folderNamed("beta")), std::vector<std::string>({ "k1", "k2" }));

    auto again = receive(manager->addKevraToFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("beta") }));
    EXPECT_FALSE(again.error);
    // Still the one POST from before. The second request of the user was answered by finding "k2"
    // in the folder, and that also settled the record.
    EXPECT_EQ(countWithPrefix(desk->requests(), post), 1u);
    EXPECT_EQ(desk->folder("u1")->kevras, std::vector<std::string>({ "k1", "k2" }));
    EXPECT_FALSE(std::filesystem::exists(record));
    gate->release();
}

// A move that cannot be noted on disk is not sent: it would be lost with the program.
TEST_F(FolderManagerTest, AMoveThatCannotBeNotedIsNotSent)
{
    signInAndRefresh();
    // A file where the private folder belongs.
    ASSERT_TRUE(pf::writeFileAtomically(root().parent_path() / "pending", "x"));
    // With a plain file named "pending" in the way, no record can be created below it, so noting
    // the move fails before any request is made.
    auto added = receive(manager->addKevraToFolderCommand()->execute({ kevraWithOID("k2"), folderNamed("beta") }));
    ASSERT_TRUE(added.error);
    EXPECT_TRUE(added.error->matches(pf::kFileErrorDomain, pf::kFileErrorWrite));
    EXPECT_EQ(countWithPrefix(desk->requests(), "POST "), 0u);
    // The list is unchanged as well: a move that was not noted is not shown as done.
    EXPECT_EQ(oids(folderNamed("beta")), std::vector<std::string>({ "k1" }));
}

} // namespace

