/*
 * Runs the three migrators on real folders in the former workspace and checks what they count,
 * convert, refuse and mark. Each test lays out kevra folders and, for the two older layouts, a
 * kevras.json list, then collects everything the migrator's signal sends. A result holds either
 * the URL of a converted folder or an error, so one bad entry can fail while the others go
 * through. The workspace on disk is shared by the tests and is therefore emptied before each.
 */
#include <app/migration/kevra_migrators.h>

#include <testing/foundation/signal_outcome.h>

#include <platform/dispatch/queue.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <sstream>

using platform::base::Error;
using platform::foundation::URL;
namespace pf = platform::foundation;

namespace {

// Keeps the error messages and ignores the start and end events. The lock is there because
// migrators get a scheduler with a queue of its own, so a message may arrive off the test's
// thread.
class Messages final : public QVMigrationEventsProtocol {
public:
    void didStartMigrationFromPreviousVersion(const std::string&) override {}
    void didEndMigrationOfVersion(const std::string&, std::int64_t, std::int64_t) override {}
    void didEncounterErrorDuringMigration(const std::string& message) override
    {
        std::lock_guard guard(lock);
        lines.push_back(message);
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// The former workspace lies in the test program's own home folder (set before any test runs).
class MigratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Marks left by one test would change the counts of the next, since a new fixture object
        // does not bring a new disk folder.
        std::filesystem::remove_all(workspace());
        ASSERT_TRUE(pf::createDirectory(workspace()));
    }
    static std::filesystem::path workspace() { return std::filesystem::path(std::getenv("HOME")) / "Kevra" / "workspace"; }
    // Without a descriptor the folder has the older form, which needs a list entry to describe it.
    // A failed assertion here leaves only this helper, not the calling test.
    static void folder(const std::filesystem::path& path, bool withDescriptor = false)
    {
        ASSERT_TRUE(pf::createDirectory(path / "kevra"));
        ASSERT_TRUE(pf::writeFile(path / "kevra" / "content.xml", "<zuikevra/>"));
        if (withDescriptor) {
            ASSERT_TRUE(pf::writeFile(path / "kevra" / "descriptor.json", R"({"lid":"L9","owner":"4711"})"));
        }
    }
    static std::string text(const std::filesystem::path& path)
    {
        auto bytes = pf::readFile(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    }
    static Json::Value json(const std::string& text)
    {
        Json::Value value;
        std::istringstream in(text);
        in >> value;
        return value;
    }
    Outcome<QVKevraMigratorProtocol::Result> run(QVKevraMigratorProtocol& migrator)
    {
        // The lists in the tests are written for this pair: an owner may be given as the user ID
        // `4711` or as the name `ann`.
        return receive(migrator.migrateKevrasOneByOneForUserID("4711", "ann", scheduler));
    }

    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
    std::shared_ptr<QVMigrationPathProvider> locator = std::make_shared<QVMigrationPathProvider>(files);
    std::shared_ptr<Messages> messages = std::make_shared<Messages>();
    std::shared_ptr<platform::reactive::Scheduler> scheduler
        = platform::reactive::QueueScheduler::create("migrators", platform::dispatch::SerialQueue::create("migrators"));
};

TEST_F(MigratorTest, Version507ConvertsTheListsEntriesAndRefusesNamesOutsideItsFolder)
{
    auto kevras = workspace() / "4711" / "kevras";
    folder(kevras / "abc");
    folder(kevras / "new", true);
    ASSERT_TRUE(pf::createDirectory(kevras / "Migrated-old"));
    // Counting goes by folders but the run goes by list entries, so a count of 1 still leads to
    // four results: one conversion, one folder that does not exist, one name that climbs out and
    // one name that is no string.
    ASSERT_TRUE(pf::writeFile(kevras / "kevras.json",
        R"([{"owner":"ann","dir":"abc","lid":"L1","canEdit":false,"ownerFirstName":"X"},{"owner":"ann","dir":"missing"},{"dir":"../abc"},{"dir":5}])"));
    QVKevraMigrator_507_508 migrator(files, locator, std::make_shared<QVDescriptorDirectoryMigrator_507_508>(files), messages);
    EXPECT_EQ(migrator.numberOfKevrasToMigrateForUserID("4711"), 1) << "the 5.2.8 folder, the marked one and the list are not counted";
    EXPECT_EQ(migrator.numberOfKevrasToMigrateForUserID("1"), 0);

    auto outcome = run(migrator);
    EXPECT_TRUE(outcome.completed) << "the signal completes after the last entry";
    ASSERT_EQ(outcome.values.size(), 4u);
    ASSERT_TRUE(std::holds_alternative<URL>(outcome.values[0]));
    // The converted folder lies at `4711/abc` inside the run's temporary folder, which is why the
    // user ID is the parent's name.
    auto converted = *std::get<URL>(outcome.values[0]).filePath();
    EXPECT_EQ(converted.filename(), "abc");
    EXPECT_EQ(converted.parent_path().filename(), "4711");
    auto written = json(text(converted / "kevra" / "descriptor.json"));
    // The descriptor is built from the list entry, but not copied blindly: `canEdit` turns from
    // false to true and the owner's names are emptied, while `dir` and `lid` are kept.
    EXPECT_EQ(written["canEdit"], true);
    EXPECT_EQ(written["ownerFirstName"], "");
    EXPECT_EQ(written["ownerLastName"], "");
    EXPECT_EQ(written["dir"], "abc");
    EXPECT_EQ(written["lid"], "L1");
    EXPECT_TRUE(pf::fileExists(converted / "kevra" / "content.xml"));
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_TRUE(std::holds_alternative<Error>(outcome.values[i])) << i;
    EXPECT_EQ(std::get<Error>(outcome.values[2]).domain(), kQVMigrationErrorDomain) << "a climbing name is refused, not copied";
    // From the user's folder, `../abc` would land one level up, directly in the run's folder, so
    // that is the place to look.
    EXPECT_FALSE(pf::fileExists(converted.parent_path().parent_path() / "abc"));
    EXPECT_EQ(messages->lines.size(), 3u);

    migrator.markMigratedForUserID("4711", "abc");
    EXPECT_TRUE(pf::fileExists(kevras / "Migrated-abc"));
    migrator.markMigratedForUserID("4711", "../new");
    EXPECT_TRUE(pf::fileExists(kevras / "new")) << "a climbing name marks nothing";
    migrator.markMigratedForUserID("", "new");
    EXPECT_TRUE(pf::fileExists(kevras / "new"));
    // Has to come last, because it marks the `4711` folder that holds all the paths checked above.
    migrator.markMigratedForUserID("4711", "");
    EXPECT_TRUE(pf::fileExists(workspace() / "Migrated-4711")) << "no folder name marks the whole user folder";
}

// Here one list and one set of folders serve all users, so the owner field decides what belongs to
// whom.
TEST_F(MigratorTest, Version504TakesOnlyTheUsersOwnEntriesAndRefusesACorruptedList)
{
    auto kevras = workspace() / "kevras";
    for (const char* name : { "mine", "byid", "theirs" })
        folder(kevras / name);
    ASSERT_TRUE(pf::writeFile(kevras / "kevras.json",
        R"([{"owner":"ann","dir":"mine","lid":"1"},{"owner":"4711","dir":"byid","lid":"2"},{"owner":"bob","dir":"theirs"},{"owner":"","dir":"theirs"}])"));
    QVKevraMigrator_504_505_506 migrator(files, locator, std::make_shared<QVDescriptorDirectoryMigrator_504_505_506>(files), messages);
    // The count looks at folders and not at owners, so bob's folder is included although the run
    // will refuse it.
    EXPECT_EQ(migrator.numberOfKevrasToMigrateForUserID("4711"), 3);
    auto outcome = run(migrator);
    ASSERT_EQ(outcome.values.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<URL>(outcome.values[0]));
    EXPECT_TRUE(std::holds_alternative<URL>(outcome.values[1]));
    // The expected error names bob, yet the entry with an empty owner must equal it too; the name
    // that was found plays no part in the comparison.
    auto expected = QVMigrationError::missingOrInvalidUserName("ann", std::string("bob")).platformError();
    for (std::size_t i : { 2u, 3u })
        ASSERT_TRUE(std::holds_alternative<Error>(outcome.values[i]) && std::get<Error>(outcome.values[i]) == expected) << i;

    // An owner that is no string spoils the whole list: the signal itself fails, where a wrong
    // owner only fails its own entry.
    ASSERT_TRUE(pf::writeFile(kevras / "kevras.json", R"([{"owner":12,"dir":"mine"}])"));
    auto corrupted = run(migrator);
    ASSERT_TRUE(corrupted.error);
    EXPECT_EQ(corrupted.error->localizedDescription(),
        "Error while converting kevras: corrupted kevra descriptors file - at " + (kevras / "kevras.json").string());
    EXPECT_TRUE(corrupted.values.empty()) << "a new run replays nothing of the last";
}

// This layout has no list. Of the three folders only `abc` counts: `Migrated-x` is marked and
// `plain` has no descriptor.
TEST_F(MigratorTest, Version528CopiesEveryUnmarkedFolderWithItsOwnDescriptor)
{
    auto kevras = workspace() / "4711" / "kevras";
    folder(kevras / "abc", true);
    folder(kevras / "Migrated-x", true);
    folder(kevras / "plain");
    QVKevraMigrator_Latest migrator(files, locator, std::make_shared<QVDescriptorDirectoryMigrator_Latest>(files), messages);
    EXPECT_EQ(migrator.numberOfKevrasToMigrateForUserID("4711"), 1);
    auto outcome = run(migrator);
    EXPECT_TRUE(outcome.completed);
    ASSERT_EQ(outcome.values.size(), 1u);
    auto converted = *std::get<URL>(outcome.values[0]).filePath();
    EXPECT_EQ(converted.filename(), "abc");
    // Compares the text itself and not parsed JSON, so even a change of key order or spacing would
    // show.
    EXPECT_EQ(text(converted / "kevra" / "descriptor.json"), R"({"lid":"L9","owner":"4711"})") << "copied unchanged";
    migrator.markCorruptedForUserID("4711", "abc");
    EXPECT_TRUE(pf::fileExists(kevras / "Corrupted-abc"));
}

} // namespace
