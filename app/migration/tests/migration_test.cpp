/*
 * Tests the migration from its error values and path provider up to the manager that packs,
 * imports and marks kevras. The manager tests use scripted migrators that send prepared folders,
 * while the manager, the packing and the import jobs are real; the library and the events are
 * recorded for checking. The last test replaces the script with a real migrator and follows one
 * folder from the former workspace into the library. Results are examined after the signal has
 * ended, and lists are sorted where the order of arrival is not part of what is tested.
 */
#include <app/migration/kevra_migrators.h>
#include <app/migration/migration_manager.h>

#include "../../transfer/tests/transfer_fixture.h"

#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/net/cookie_storage.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/net/private_file_cache.h>
#include <app/transfer/kvb_import_operation.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/ended_process.h>
#include <testing/support/temp_dir.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

using platform::base::Error;
using platform::foundation::URL;
namespace pf = platform::foundation;

namespace {

// The test program's temporary home, which the locator reads once per process.
const std::filesystem::path& home()
{
    static const std::filesystem::path path = pf::homeDirectory();
    return path;
}

TEST(MigrationErrors, FolderURLsRoundTripAndOnlyThere)
{
    // The folder travels in the error's user info and must come back equal, including its being a
    // directory URL.
    auto folder = URL::fileURL("/var/tmp/A1/4711/Talk", true);
    EXPECT_EQ(kevraFolderURL(migrationErrorWithKevraFolderURL(folder)), folder);
    // The last case carries the right key under a foreign domain and with a string as its value;
    // the key alone must not be enough to yield a URL.
    const Error without[] = { migrationErrorWithDescription("bad"), Error(pf::kFileErrorDomain, pf::kFileErrorNoSuchFile),
        QVMigrationError::missingKvbDescriptor("/x").platformError(), Error("Other", 1, { { QVKevraFolderURLKey, std::string("/tmp/x") } }) };
    for (const auto& error : without)
        EXPECT_EQ(kevraFolderURL(error), std::nullopt) << error.description();
    // Both makers use the same domain and code, so a caller can tell them apart only by the single
    // entry in the user info.
    for (const auto& made : { migrationErrorWithKevraFolderURL(folder), migrationErrorWithDescription("bad") }) {
        EXPECT_EQ(made.domain(), QVQD5MigrationManagerErrorDomain);
        EXPECT_EQ(made.code(), -1);
        EXPECT_EQ(made.userInfo().size(), 1u);
    }
    EXPECT_EQ(migrationErrorWithDescription("bad").localizedDescription(), "bad");

    // These errors lose their path when turned into platform errors: the user info is empty and
    // only the code tells missing from invalid. The path is found in description().
    auto missing = QVMigrationError::missingKvbDescriptor("/var/tmp/A1/4711/Talk/kevra/descriptor.json").platformError();
    auto invalid = QVMigrationError::invalidKvbDescriptor("/x").platformError();
    EXPECT_EQ(missing.domain(), "Kevra.QVMigrationError");
    EXPECT_TRUE(missing.userInfo().empty());
    EXPECT_EQ(invalid.domain(), missing.domain());
    EXPECT_NE(invalid.code(), missing.code());
    EXPECT_EQ(QVMigrationError::missingKvbDescriptor("/var/tmp/A1/4711/Talk/kevra/descriptor.json").description(),
        R"(MissingKvbDescriptor(descriptorPath: "/var/tmp/A1/4711/Talk/kevra/descriptor.json"))");
    // Quotes and backslashes inside a value are escaped, so `a"b\c` is printed as `a\"b\\c` and
    // the end of the value stays recognizable.
    EXPECT_EQ(QVMigrationError::missingOrInvalidUserName("ann", std::string("a\"b\\c")).description(),
        R"(MissingOrInvalidUserName(expected: "ann", found: "a\"b\\c"))");
}

class LocatorTest : public ::testing::Test {
protected:
    // The home folder is shared by all tests of the program, so leftovers of another test would be
    // listed here as well.
    void SetUp() override { std::filesystem::remove_all(home() / "Kevra"); }
    std::filesystem::path workspace() const { return home() / "Kevra" / "workspace"; }
    // Writes the given text as it is, which lets a test store JSON that is broken or of the wrong
    // shape.
    void descriptor(const std::filesystem::path& folder, const std::string& json)
    {
        ASSERT_TRUE(pf::createDirectory(folder / "kevra"));
        ASSERT_TRUE(pf::writeFile(folder / "kevra" / "descriptor.json", json));
    }
    QVMigrationPathProvider locator { QVFileManager::defaultManager() };
};

TEST_F(LocatorTest, ListsUnmarkedFoldersOnly)
{
    EXPECT_EQ(locator.kevraWorkspaceRoot(), home().string() + "/Kevra/workspace");
    auto user = workspace() / "4711" / "kevras";
    // Nothing exists below the home folder yet, so the listing fails, and the count turns that
    // failure into 0.
    EXPECT_EQ(locator.numberOfNonMigratedOrNotCorruptedDirectoriesWithUserDirectoryPath(user.string(), nullptr), 0) << "no workspace";
    for (const char* name : { "Migrated-a", "Corrupted-b", "migrated-c", ".hidden", "Zoë talk", "plain" })
        ASSERT_TRUE(pf::createDirectory(user / name));
    ASSERT_TRUE(pf::writeFile(user / "kevras.json", "[]"));
    std::vector<std::string> offered;
    // The filter is asked only about folders that passed the checks for marks and file type. Of
    // the seven names, two are marked and one is a file; four are offered, `plain` is turned down,
    // and 3 remain.
    auto count = locator.numberOfNonMigratedOrNotCorruptedDirectoriesWithUserDirectoryPath(user.string(), [&](const URL& url) {
        offered.push_back(url.filePath()->filename().string());
        return url.filePath()->filename() != "plain";
    });
    EXPECT_EQ(count, 3);
    // A directory listing has no fixed order. Sorting by bytes puts the dot first and capitals
    // before small letters.
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string> { ".hidden", "Zoë talk", "migrated-c", "plain" }));
}

TEST_F(LocatorTest, SyncedMeansANonBlankTextServerId)
{
    const std::pair<std::string, bool> cases[] = { { R"({"oid":"abc"})", true }, { R"({"oid":" \t\u00a0\u3000"})", false },
        { R"({"oid":"\n"})", true }, { R"({"oid":42})", false }, { R"([1])", false }, { "{", false } };
    int n = 0;
    for (const auto& [json, synced] : cases) {
        // Each case gets a folder of its own, so that no descriptor is read in place of another.
        auto folder = home() / ("converted" + std::to_string(++n));
        descriptor(folder, json);
        EXPECT_EQ(locator.getIfSyncedWithPath(folder.string()), synced) << json;
    }
    EXPECT_FALSE(locator.getIfSyncedWithPath((home() / "none").string()));
    // These calls only make up names and create nothing on disk, so there is nothing to clean up.
    // The two names differ in their unique part and share the temporary folder as parent.
    auto first = locator.tempDirectoryURL();
    auto second = locator.tempDirectoryURL();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->filePath()->parent_path(), second->filePath()->parent_path());
}

// TMPDIR set to a folder of the holder's own while it lives, so that the locators other tests
// make, which clear the ended processes' run folders of their temporary folder, never reach
// the folders this test makes.
class OwnTemporaryFolder final {
public:
    OwnTemporaryFolder()
    {
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // after setenv. The holder's own folder already exists here, as members are built before
        // the constructor's body runs, so it was made under the previous setting.
        if (const char* previous = std::getenv("TMPDIR"))
            m_previous = previous;
        ::setenv("TMPDIR", m_folder.path().c_str(), 1);
    }
    // The body runs before the members are destroyed, so the variable no longer names this folder
    // when the folder goes.
    ~OwnTemporaryFolder()
    {
        if (m_previous)
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        else
            ::setenv("TMPDIR", "", 1);
    }
    // A copy would put the variable back a second time, possibly while the first holder is still
    // in use.
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_folder.path(); }

private:
    testing::support::TempDir m_folder;
    std::optional<std::string> m_previous;
};

// The run folders of a process below the temporary folder.
std::vector<std::filesystem::path> runFoldersOf(pid_t pid)
{
    std::vector<std::filesystem::path> found;
    // The closing hyphen belongs to the match: without it, process 12 would also claim the folders
    // of process 123.
    auto prefix = std::string(QVMigrationPathProvider::kTemporaryDirectoryPrefix) + std::to_string(pid) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Folders of earlier runs whose process is gone are removed when a locator is made; this
// process's own, a live one's and other names stay; the locator's own go when told.
TEST_F(LocatorTest, RunFoldersGoWithTheirRunAndThoseOfGoneProcessesAtStart)
{
    pid_t child = testing::support::endedProcessID();
    ASSERT_GT(child, 0);
    // Must come before any path is asked for and before a locator is made, since both go by TMPDIR
    // at that moment.
    OwnTemporaryFolder ownTemporary;
    auto temporary = std::filesystem::temp_directory_path();
    ASSERT_EQ(temporary, ownTemporary.path());
    auto prefix = std::string(QVMigrationPathProvider::kTemporaryDirectoryPrefix);
    auto gone = temporary / (prefix + std::to_string(child) + "-A1");
    // Process 1 exists as long as the system runs, so this folder stands for one whose owner is
    // alive.
    auto live = temporary / (prefix + "1-B2");
    auto other = temporary / "kevra-migration-notes";
    // The nested folders make sure that removal takes a whole tree and not just an empty folder.
    for (const auto& folder : { gone, live, other })
        ASSERT_TRUE(pf::createDirectory(folder / "4711" / "talk"));

    // Making the locator is the whole action under test here, as its constructor does the
    // clearing.
    QVMigrationPathProvider fresh { QVFileManager::defaultManager() };
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(other));
    // The locator only names the folder, so the test has to create it before its survival or
    // removal can mean anything.
    auto own = *fresh.tempDirectoryURL()->filePath();
    ASSERT_TRUE(pf::createDirectory(own / "4711"));
    // A second locator in the same process must spare the folder, because the process number in
    // its name still belongs to a running process.
    QVMigrationPathProvider later { QVFileManager::defaultManager() };
    EXPECT_TRUE(std::filesystem::exists(own)) << "a running process's folders stay";
    // Goes by the list the instance keeps, so it has to be called on `fresh`, which handed the
    // folder out, and not on `later`.
    fresh.removeTemporaryDirectories();
    EXPECT_FALSE(std::filesystem::exists(own));
    std::filesystem::remove_all(live);
    std::filesystem::remove_all(other);
}

// A migrator that sends the results it was given, in order, and records its marks.
class ScriptedMigrator final : public QVKevraMigratorProtocol {
public:
    ScriptedMigrator(std::int64_t order, std::string type, std::int64_t count) : m_order(order), m_type(std::move(type)), count(count) {}
    std::int64_t order() const override { return m_order; }
    std::string migrationType() const override { return m_type; }
    std::int64_t numberOfKevrasToMigrateForUserID(const std::string& userID) override
    {
        // Checks on the way that the manager passes on the ID of the signed-in user.
        EXPECT_EQ(userID, "4711");
        return count;
    }
    // Results and error are copied under the lock, so the signal does not depend on the migrator
    // staying alive or unchanged. `asked` counts calls of this method, not subscriptions. On
    // subscribing, all results are sent in order, then either the error or completion.
    platform::reactive::Signal<Result> migrateKevrasOneByOneForUserID(const std::string&, const std::string& username,
        std::shared_ptr<platform::reactive::Scheduler>) override
    {
        std::lock_guard guard(lock);
        ++asked;
        EXPECT_EQ(username, "ann");
        auto sent = results;
        auto error = failWith;
        return platform::reactive::Signal<Result>::create([sent, error](platform::reactive::SubscriberPtr<Result> subscriber) {
            for (const auto& result : sent)
                subscriber->sendNext(result);
            if (error)
                subscriber->sendError(*error);
            else
                subscriber->sendCompleted();
        });
    }
    void markMigratedForUserID(const std::string&, const std::string& dir) override
    {
        std::lock_guard guard(lock);
        // Marks keep the kind and the folder name in one string, such as `migrated a`, so one list
        // shows both kinds.
        marks.push_back("migrated " + dir);
    }
    void markCorruptedForUserID(const std::string&, const std::string& dir) override
    {
        std::lock_guard guard(lock);
        marks.push_back("corrupted " + dir);
    }

    std::int64_t m_order;
    std::string m_type;
    // Independent of the number of results, so a test can announce more than it sends, or set it
    // to 0 between two runs.
    std::int64_t count;
    std::vector<Result> results;
    // When set, the signal ends with this error after the results instead of completing.
    std::optional<Error> failWith;
    std::mutex lock;
    int asked = 0;
    std::vector<std::string> marks;
};

// Turns each event into one line of text, so that a test can compare the whole course of a run at
// once. The end of a turn reads `end 5.0.7 1/1`, local kevras before the slash and synced ones
// after it.
class RecordingEvents final : public QVMigrationEventsProtocol {
public:
    void didStartMigrationFromPreviousVersion(const std::string& type) override { add("start " + type); }
    void didEndMigrationOfVersion(const std::string& type, std::int64_t local, std::int64_t synced) override
    {
        add("end " + type + " " + std::to_string(local) + "/" + std::to_string(synced));
    }
    void didEncounterErrorDuringMigration(const std::string& message) override { add("error " + message); }
    void add(std::string line)
    {
        std::lock_guard guard(lock);
        lines.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so the caller can go through it while further events are
    // added.
    std::vector<std::string> seen()
    {
        std::lock_guard guard(lock);
        return lines;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// Answers each request for fonts with an empty signal, so the import jobs can be built without a
// real font manager.
class NoFonts final : public QVFontAvailabilityProtocol {
public:
    platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>&, bool) override
    {
        return platform::reactive::Signal<std::vector<std::filesystem::path>>::empty();
    }
};

class MigrationManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user is signed in before any manager is made; the ID and name are the ones the
        // scripted migrators expect to be handed.
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", 4711 }, { "email", "ann@example.com" }, { "username", "ann" } }));
        auto files = QVFileManager::defaultManager();
        auto archivers = std::make_shared<QVArchiverFactory>();
        kvbUtils = QVKvbUtils::create(files, archivers);
        // Cookies and storage lie in the fixture's temporary folder, so the tests share no such
        // state with one another.
        auto jar = QVCookieStorage::create(QVPrivateFileCache::create(temp / "cookies"));
        auto http = QVHTTPSessionManager::create(jar, QVCSRFTokenManager::create(), 20, 120, "Kevra/1.0 test", {});
        // The factory is given this set by value at the end, so each collaborator has to be filled
        // in before that call.
        QVKvbImportCollaborators c;
        c.fileManager = files;
        c.kvbUtils = kvbUtils;
        c.xmlParserFactory = std::make_shared<QVKevraXMLParserFactory>();
        c.loginManager = login;
        c.kevraManager = library;
        c.kevraStorageUtils = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "storage"), files);
        c.thumbnailCache = std::make_shared<QVMemoryCache>();
        c.archiverFactory = archivers;
        c.fontManager = std::make_shared<NoFonts>();
        c.videoThumbnailURLProvider = std::make_shared<QVVideoThumbnailURLProvider>();
        c.videoThumbnailGenerator = QVFFmpegVideoThumbnailGenerator::create(files);
        // The service gets a base URL on the local machine, so that the tests do not depend on a
        // server elsewhere.
        c.assetService = QVAssetService::create(QVNetworkSession::create(http, jar, *URL::parse("https://127.0.0.1:9/")));
        jobs = QVKevraIOManager::create({ QVKvbImportOperationFactory::create(c) });
    }

    // Each call makes a new manager with a new path provider, while events, library and jobs are
    // the fixture's. Two managers made in one test therefore write into the same records.
    std::shared_ptr<QVQD5MigrationManager> manager(std::vector<std::shared_ptr<QVKevraMigratorProtocol>> migrators)
    {
        return QVQD5MigrationManager::create(std::move(migrators), std::make_shared<QVMigrationPathProvider>(QVFileManager::defaultManager()),
            events, jobs, library, login, kvbUtils, QVFileManager::defaultManager());
    }

    // A converted kevra folder named `name`, as a migrator hands it over.
    URL converted(const std::string& name, const std::string& localID, const std::string& oid = "", bool withDescriptor = true,
        const std::string& xml = R"(<zuikevra version="0"><hash>1</hash></zuikevra>)")
    {
        auto folder = temp / "converted" / name;
        EXPECT_TRUE(kvbUtils->createKvbBundleAtURL(URL::fileURL(folder / "kevra", true), nullptr));
        if (withDescriptor) {
            Json::Value json;
            json["lid"] = localID;
            json["owner"] = "4711";
            json["title"] = "Talk " + name;
            // The key is left out altogether for a local kevra, as in a descriptor that never had
            // a server ID.
            if (!oid.empty())
                json["oid"] = oid;
            EXPECT_TRUE(pf::writeFile(folder / "kevra" / "descriptor.json", Json::writeString(Json::StreamWriterBuilder(), json)));
        }
        EXPECT_TRUE(pf::writeFile(folder / "kevra" / "content.xml", xml));
        EXPECT_TRUE(pf::writeFile(folder / "kevra" / "preview.png", "PNG"));
        return URL::fileURL(folder, true);
    }

    // Puts a kevra with the local ID `L-known` into the library, so that a converted folder with
    // the same `lid` meets a duplicate.
    void library_add()
    {
        auto kevra = QVKevra::create();
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L-known" }, { "storageID", "s-known" },
            { "xmlSchemaVersion", "0" }, { "currentVersion", 1 }, { "ownerUserID", 4711 } }));
        library->library.push_back(kevra);
    }

    // Declared first and so destroyed last, after the managers that keep files below it.
    testing::support::TempDir temp;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<RecordingKevraManager> library = std::make_shared<RecordingKevraManager>();
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::shared_ptr<QVKvbUtils> kvbUtils;
    std::shared_ptr<QVKevraIOManager> jobs;
};

TEST_F(MigrationManagerTest, TurnsRunByOrderAndCountLocalAndSyncedKevrasAcrossTheRun)
{
    auto latest = std::make_shared<ScriptedMigrator>(2, "5.2.8", 1);
    auto early = std::make_shared<ScriptedMigrator>(0, "5.0.7", 2);
    auto idle = std::make_shared<ScriptedMigrator>(1, "5.0.4", 0);
    early->results = { converted("a", "L-a"), converted("b", "L-b", "k-b") };
    latest->results = { converted("c", "L-c") };
    // The migrators are handed over out of order on purpose: the turns must follow order(), not
    // the position in the list.
    auto migration = manager({ latest, idle, early });
    EXPECT_TRUE(migration->isMigrationNeeded());
    auto outcome = receive(migration->migrateUserContent());
    EXPECT_EQ(outcome.values, std::vector<bool> { true });
    EXPECT_TRUE(outcome.completed);
    // The counts run on from turn to turn. After 5.0.7 there is one local kevra (`a`) and one
    // synced (`b`), giving 1/1; `c` adds a local one, giving 2/1. The migrator with a count of 0
    // gets no events.
    EXPECT_EQ(events->seen(), (std::vector<std::string> { "start 5.0.7", "end 5.0.7 1/1", "start 5.2.8", "end 5.2.8 2/1" }));
    EXPECT_EQ(idle->asked, 0);
    // The imports of one turn may finish in any order, and each is marked when it is done.
    std::sort(early->marks.begin(), early->marks.end());
    EXPECT_EQ(early->marks, (std::vector<std::string> { "migrated a", "migrated b" }));
    EXPECT_EQ(latest->marks, std::vector<std::string> { "migrated c" });
    EXPECT_EQ(library->created.size(), 3u);
    EXPECT_FALSE(pf::fileExists(temp / "converted" / "a")) << "an imported folder goes at once";
    EXPECT_FLOAT_EQ(migration->migrationProgress().value(), 1.0f);
}

TEST_F(MigrationManagerTest, APackingFailureMarksTheFolderCorruptedAndTheRunGoesOn)
{
    auto migrator = std::make_shared<ScriptedMigrator>(0, "5.0.7", 4);
    migrator->results = { converted("a", "L-a"), converted("broken", "", "", false), converted("c", "L-c"), converted("d", "L-d") };
    auto migration = manager({ migrator });
    std::vector<float> progress;
    std::mutex lock;
    // Subscribed before the run starts, to see its values from the beginning. The lock guards the
    // list in case values are sent from another thread.
    auto watching = migration->migrationProgress().signal().subscribe([&](const float& value) {
        std::lock_guard guard(lock);
        progress.push_back(value);
    });
    auto outcome = receive(migration->migrateUserContent());
    EXPECT_TRUE(outcome.completed);
    // The folder that failed is taken out of the total, 4 becoming 3. Otherwise three imports
    // would leave the progress at 0.75 and it would never reach 1.
    EXPECT_EQ(migration->totalNumberForKevrasToMigrate(), 3);
    EXPECT_FLOAT_EQ(migration->migrationProgress().value(), 1.0f);
    for (float value : progress)
        EXPECT_LE(value, 1.0f);
    auto seen = events->seen();
    auto broken = (temp / "converted" / "broken").string();
    // The message joins the error's description and the folder it happened in, which tells the
    // user where to look.
    EXPECT_NE(std::find(seen.begin(), seen.end(),
                  "error MissingKvbDescriptor(descriptorPath: \"" + broken + "/kevra/descriptor.json\") - at " + broken),
        seen.end());
    EXPECT_EQ(seen.back(), "end 5.0.7 3/0");
    // The mark goes to the former folder by the converted folder's name, so both must be named
    // alike.
    EXPECT_NE(std::find(migrator->marks.begin(), migrator->marks.end(), "corrupted broken"), migrator->marks.end());
    EXPECT_TRUE(pf::fileExists(temp / "converted" / "broken")) << "a folder that could not be packed stays";
    // The callback refers to `progress` and `lock`, locals of this test, so it must be cut off
    // before they go out of scope.
    watching.dispose();
}

TEST_F(MigrationManagerTest, DuplicatesAreRetitledAndFailedImportsLeaveTheFormerFolderPending)
{
    // Has to be in the library before the run, as the duplicate is found by comparing local IDs
    // with it.
    library_add();
    auto migrator = std::make_shared<ScriptedMigrator>(0, "5.0.7", 3);
    // One folder for each outcome: a duplicate, one that packs but cannot be imported, and one
    // that simply succeeds.
    migrator->results = { converted("dup", "L-known"), converted("bad", "L-bad", "", true, "<not xml"), converted("fresh", "L-new") };
    auto migration = manager({ migrator });
    auto outcome = receive(migration->migrateUserContent());
    EXPECT_TRUE(outcome.completed);
    std::vector<std::string> titles;
    for (const auto& d : library->created)
        titles.push_back(d.title().value_or(""));
    std::sort(titles.begin(), titles.end());
    // A duplicate is still imported, but under a title that sets it apart from the kevra already
    // there.
    EXPECT_EQ(titles, (std::vector<std::string> { "Migrated - Talk dup", "Talk fresh" }));
    std::sort(migrator->marks.begin(), migrator->marks.end());
    EXPECT_EQ(migrator->marks, (std::vector<std::string> { "migrated dup", "migrated fresh" })) << "a failed import is not marked";
    // The packed file shows that the failure came after packing. That is the difference from a
    // folder without a descriptor, which is marked corrupted; this one stays unmarked and can be
    // taken up by another run.
    EXPECT_TRUE(pf::fileExists(temp / "converted" / "bad" / "kevra.kvb")) << "its converted folder stays";
    EXPECT_FALSE(pf::fileExists(temp / "converted" / "fresh")) << "an imported one is removed";
    // Only finished imports are counted, so three folders give 2/0.
    EXPECT_EQ(events->seen().back(), "end 5.0.7 2/0");
}

TEST_F(MigrationManagerTest, AFailingMigratorEndsTheRunQuietlyAndAShortOneEndsByCompleting)
{
    auto failing = std::make_shared<ScriptedMigrator>(0, "5.0.7", 1);
    // No results are set, so the signal fails at once, as it would for a list that cannot be read.
    failing->failWith = migrationErrorWithDescription("kevras.json unreadable");
    auto later = std::make_shared<ScriptedMigrator>(1, "5.0.4", 1);
    auto failed = receive(manager({ failing, later })->migrateUserContent());
    // The caller sees the same as after a good run, a single true and completion. The failure
    // shows only in what is absent: no end event, and the later migrator is not asked.
    EXPECT_EQ(failed.values, std::vector<bool> { true });
    EXPECT_TRUE(failed.completed);
    EXPECT_EQ(later->asked, 0);
    EXPECT_EQ(events->seen(), std::vector<std::string> { "start 5.0.7" });

    // Counted two, sent one: the run still ends once the migrator completes.
    events->lines.clear();
    auto shortOne = std::make_shared<ScriptedMigrator>(0, "5.2.8", 2);
    shortOne->results = { converted("only", "L-only") };
    auto migration = manager({ shortOne });
    auto first = migration->migrateUserContent();
    auto joined = first;
    auto ended = receive(first);
    EXPECT_TRUE(ended.completed);
    EXPECT_EQ(events->seen(), (std::vector<std::string> { "start 5.2.8", "end 5.2.8 1/0" }));
    EXPECT_EQ(shortOne->asked, 1) << "one run for every subscriber of one signal";

    // Nothing left to migrate: true at once, no event, no conversion.
    shortOne->count = 0;
    events->lines.clear();
    // The count is asked for anew each time, so the same manager notices the change without being
    // rebuilt.
    EXPECT_FALSE(migration->isMigrationNeeded());
    auto idle = receive(migration->migrateUserContent());
    EXPECT_EQ(idle.values, std::vector<bool> { true });
    EXPECT_TRUE(events->seen().empty());
}

// The whole road: a 5.2.8 folder of the former workspace becomes a kevra of the library and
// is marked migrated; a second sign-in finds nothing left.
TEST_F(MigrationManagerTest, AFormerFolderIsImportedAndMarkedMigrated)
{
    auto kevras = home() / "Kevra" / "workspace" / "4711" / "kevras";
    // The fixture does not clear the home folder, and other tests of this program leave folders
    // there that would be counted too.
    std::filesystem::remove_all(home() / "Kevra");
    ASSERT_TRUE(pf::createDirectory(kevras / "abc" / "kevra" / "repo"));
    ASSERT_TRUE(pf::writeFile(kevras / "abc" / "kevra" / "descriptor.json", R"({"lid":"L-abc","owner":"4711","title":"Former talk"})"));
    ASSERT_TRUE(pf::writeFile(kevras / "abc" / "kevra" / "content.xml", R"(<zuikevra version="0"><hash>1</hash></zuikevra>)"));
    ASSERT_TRUE(pf::writeFile(kevras / "abc" / "kevra" / "preview.png", "PNG"));
    auto files = QVFileManager::defaultManager();
    // One locator serves both the migrator and the manager. It remembers temporary folders per
    // instance, so a second one could not remove what the first had handed out.
    auto locator = std::make_shared<QVMigrationPathProvider>(files);
    auto latest = std::make_shared<QVKevraMigrator_Latest>(files, locator, std::make_shared<QVDescriptorDirectoryMigrator_Latest>(files), events);
    auto migration = QVQD5MigrationManager::create({ latest }, locator, events, jobs, library, login, kvbUtils, files);
    ASSERT_TRUE(migration->isMigrationNeeded());
    auto outcome = receive(migration->migrateUserContent());
    EXPECT_TRUE(outcome.completed);
    ASSERT_EQ(library->created.size(), 1u);
    EXPECT_EQ(library->created[0].title(), "Former talk");
    // The former folder is kept under its marked name and not deleted; only the converted copy is
    // temporary.
    EXPECT_TRUE(pf::fileExists(kevras / "Migrated-abc"));
    EXPECT_EQ(events->seen(), (std::vector<std::string> { "start 5.2.8", "end 5.2.8 1/0" }));
    // The prefix alone brings the count to 0, so a repeated run would not import the talk twice.
    EXPECT_FALSE(migration->isMigrationNeeded());
    EXPECT_TRUE(runFoldersOf(::getpid()).empty()) << "the run's temporary folders went with it";
}

} // namespace
