/*
 * Runs storage snapshots through the IO manager with real files and a real archiver, then opens
 * the resulting zip and checks its entries, its JSON descriptor and its compression. The fixture
 * fixes what would vary between runs: the clock, the time zone, the application version and the
 * system's details. A test puts files into the storage folder and may publish an account before it
 * starts the snapshot, since both end up in the result. The recording library shows the export
 * states a job sets, and an empty staging folder shows that the job cleaned up, after success and
 * after a failed move alike. The last test needs none of this and checks the timestamp text by
 * itself.
 */
#include <app/transfer/kevra_io_manager.h>
#include <app/transfer/kvb_exporter.h>
#include <app/transfer/storage_snapshot.h>

#include "transfer_fixture.h"

#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/unique_string.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/main_queue_pump.h>

#include <platform/base/hooks.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/files.h>

#include <gtest/gtest.h>

#include <json/json.h>

using platform::foundation::URL;
namespace pf = platform::foundation;

namespace {

// The "12.4" given here comes back as the descriptor's osVersion, so the two have to change
// together.
class FixedSystemInfo final : public QVSystemInfoProtocol {
public:
    std::string operatingSystemVersion() const override { return "12.4"; }
    std::string operatingSystemName() const override { return "Debian GNU/Linux"; }
    std::string cfNetworkVersion() const override { return "1"; }
    std::string deviceID() override { return "device-1"; }
    std::optional<std::string> hardwareModel() const override { return std::nullopt; }
    bool isSystemVersionAtLeast(unsigned) const override { return true; }
};

class StorageSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        temp = *pf::createTemporaryDirectory("snapshot-test");
        // Staging gets a folder of its own, so that a test can tell leftovers of a job from the
        // storage and the finished zip, which also lie under `temp`.
        staging = temp / "tmp";
        ASSERT_TRUE(pf::createDirectory(staging));
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "storage"), files);
        // The storage folder starts without any files; whatever a test writes into it becomes the
        // entries it expects.
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        folder = *storage->storageFolderURLForStorageID(storageID).filePath();
        // The fields are filled by position. The last group holds the fixed moment, 13:05:09 on 4
        // May 2017 in Berlin, the zone's name and the staging folder.
        collaborators = { storage, std::make_shared<QVArchiverFactory>(), files, login, library, std::make_shared<FixedSystemInfo>(),
            [] { return std::string("3.1.4"); },
            { [] { return *pf::dateFromComponents({ 2017, 5, 4, 13, 5, 9 }, "Europe/Berlin"); }, "Europe/Berlin", nullptr,
                [this] { return staging; } } };
        // The factory takes the collaborators and the manager takes the factory, so the three are
        // built in this order.
        factory = QVStorageSnapshotOperationFactory::create(collaborators);
        jobs = QVKevraIOManager::create({ factory });
    }
    void TearDown() override { (void)pf::removeItem(temp); }

    // Values in `extra` replace the defaults of the same key or add new ones. No "oid" is set by
    // default, which the test of a kevra without one relies on.
    std::shared_ptr<QVKevra> kevraWith(const PropertyDictionary& extra)
    {
        PropertyDictionary values { { "localID", "L1" }, { "storageID", storageID }, { "title", "Talk" }, { "ownerUserID", 7 },
            { "currentVersion", 1 }, { "xmlSchemaVersion", "0" } };
        for (const auto& [key, value] : extra)
            values[key] = value;
        auto kevra = QVKevra::create();
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(values));
        return kevra;
    }

    // Waits until the library has recorded exactly two export states, the start and the end of one
    // job. The count runs from the fixture's creation, so this helper serves one snapshot per
    // test.
    Outcome<float> snapshot(const QVKevra& kevra)
    {
        auto outcome = receive(jobs->createStorageSnapshotForKevra(kevra, URL::fileURL(temp / "out.snapshot")));
        // The export state returns to 0 just after the job's signal has ended.
        EXPECT_TRUE(testing::support::runMainUntil([&] { return library->recordedExportStates().size() == 2; }));
        return outcome;
    }

    // The map sorts by name, so a caller that cares about the order inside the zip passes `order`
    // and gets the names as the archive lists them. An entry that cannot be read gets a marker
    // text and so fails a comparison of its contents.
    std::map<std::string, std::string> entriesOf(const std::filesystem::path& zip, std::vector<std::string>* order = nullptr)
    {
        std::map<std::string, std::string> entries;
        auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(zip), false);
        EXPECT_TRUE(archive);
        if (archive)
            for (const auto& entry : (*archive)->entries()) {
                auto data = entry->newData();
                entries[entry->name()] = data ? std::string(data->begin(), data->end()) : "<unreadable>";
                if (order)
                    order->push_back(entry->name());
            }
        return entries;
    }

    std::filesystem::path temp;
    std::filesystem::path staging;
    std::filesystem::path folder;
    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
    // As the library names storage folders: too long to live inside the string object.
    const std::string storageID = QVUniqueString::uniqueString();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<RecordingKevraManager> library = std::make_shared<RecordingKevraManager>();
    QVStorageSnapshotCollaborators collaborators;
    std::shared_ptr<QVStorageSnapshotOperationFactory> factory;
    std::shared_ptr<QVKevraIOManager> jobs;
};

TEST_F(StorageSnapshotTest, TheZipHoldsTheDescriptorFirstThenEveryFileUnderTheStorageIDCompressed)
{
    ASSERT_TRUE(pf::createDirectory(folder / "a"));
    ASSERT_TRUE(pf::writeFile(folder / "a" / "b.png", "PNG"));
    ASSERT_TRUE(pf::writeFile(folder / ".hidden", "H"));
    ASSERT_TRUE(pf::createDirectory(folder / "empty"));
    // The account is published before the job starts, because the descriptor's userId is expected
    // to show it.
    login->publish(*QVUserAccount::modelWithDictionary({ { "userID", std::int64_t(42) }, { "email", "a@example.com" } }));

    auto outcome = snapshot(*kevraWith({ { "oid", "OID9" } }));
    ASSERT_TRUE(outcome.completed) << (outcome.error ? outcome.error->description() : "");

    std::vector<std::string> order;
    auto entries = entriesOf(temp / "out.snapshot", &order);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "snapshot.json");
    // Looking up a missing name in the map gives an empty string, so an entry that was not written
    // fails the comparison instead of stopping the test.
    EXPECT_EQ(entries[storageID + "/a/b.png"], "PNG");
    EXPECT_EQ(entries[storageID + "/.hidden"], "H");
    for (const auto& name : order)
        EXPECT_EQ(name.find("empty"), std::string::npos) << "folders make no entries: " << name;

    Json::Value json;
    std::istringstream(entries["snapshot.json"]) >> json;
    // The count of seven matches the seven fields checked below, so a field added to the
    // descriptor has to be added here too.
    EXPECT_EQ(json.size(), 7u);
    EXPECT_EQ(json["appVersion"].asString(), "3.1.4");
    EXPECT_EQ(json["osVersion"].asString(), "12.4");
    EXPECT_EQ(json["localId"].asString(), "L1");
    EXPECT_EQ(json["oid"].asString(), "OID9");
    EXPECT_EQ(json["storageId"].asString(), storageID);
    // Berlin is on summer time in May, hence the offset of two hours.
    EXPECT_EQ(json["timestamp"].asString(), "2017-05-04T13:05:09+0200");
    // This tells the number 42 from the text "42", which would not count as integral.
    EXPECT_TRUE(json["userId"].isIntegral());
    EXPECT_EQ(json["userId"].asUInt64(), 42u);
    // The search covers the values as well as the layout, so it works as long as no value in this
    // test holds a space.
    EXPECT_EQ(entries["snapshot.json"].find(' '), std::string::npos) << "compact JSON";

    // Level 1 writes the entries deflated (method 8 in the first local header), not stored.
    auto bytes = *pf::readFile(temp / "out.snapshot");
    // The next line reads bytes 8 and 9, so the file must be longer than that.
    ASSERT_GT(bytes.size(), 10u);
    // The method is a little-endian number of two bytes: 8 and 0 give 8 | (0 << 8) = 8, while a
    // stored entry would give 0.
    EXPECT_EQ(bytes[8] | (bytes[9] << 8), 8);

    // The job marks the kevra with export state 4 while it runs and puts it back to 0 at its end.
    EXPECT_EQ(library->recordedExportStates(), (std::vector<std::pair<std::string, unsigned>> { { "L1", 4 }, { "L1", 0 } }));
    EXPECT_TRUE(pf::contentsOfDirectory(staging)->empty()) << "no staging folder is left";
}

TEST_F(StorageSnapshotTest, AnUploadlessKevraOfASignedOutUserHasNullTextAndUserZero)
{
    auto outcome = snapshot(*kevraWith({}));
    ASSERT_TRUE(outcome.completed);
    auto entries = entriesOf(temp / "out.snapshot");
    EXPECT_EQ(entries.size(), 1u) << "an empty storage folder gives the descriptor alone";
    Json::Value json;
    std::istringstream(entries["snapshot.json"]) >> json;
    // A missing oid is written as the text "(null)", not as a JSON null, so a reader has to
    // compare the text.
    EXPECT_EQ(json["oid"].asString(), "(null)");
    EXPECT_TRUE(json["userId"].isIntegral());
    EXPECT_EQ(json["userId"].asUInt64(), 0u);
}

TEST_F(StorageSnapshotTest, AFailedMoveEndsWithMinusTenTheFailHookAndNoStagingFolder)
{
    std::vector<std::string> seen;
    std::mutex lock;
    std::vector<platform::base::HookToken> tokens;
    // `point` is captured by value, because the loop variable changes and is gone when the hook
    // fires. `seen` takes a lock since a job's hooks may fire away from the test's thread.
    for (const char* point : { QVStorageSnapshotOperationFactory::kDidStartHook, QVStorageSnapshotOperationFactory::kDidFinishHook,
             QVStorageSnapshotOperationFactory::kDidFailHook })
        tokens.push_back(platform::base::hooks().after(point, [&, point](const platform::base::HookArguments&) {
            std::lock_guard guard(lock);
            seen.push_back(point);
        }));
    // The target's folder does not exist: the zip is made, then cannot be moved there.
    auto outcome = receive(jobs->createStorageSnapshotForKevra(*kevraWith({}), URL::fileURL(temp / "missing" / "out.snapshot")));
    // The job sets the state back after its signal has ended, so the test waits for the second
    // record before it looks at the last one.
    EXPECT_TRUE(testing::support::runMainUntil([&] { return library->recordedExportStates().size() == 2; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(kQVKevraExporterErrorDomain, QVKevraExporterErrorPack)) << outcome.error->description();
    // The pack error wraps the cause, here the failed move, so a log can still tell why it
    // happened.
    EXPECT_TRUE(outcome.error->underlyingError());
    EXPECT_TRUE(pf::contentsOfDirectory(staging)->empty());
    EXPECT_EQ(library->recordedExportStates().back(), (std::pair<std::string, unsigned>("L1", 0)));
    {
        std::lock_guard guard(lock);
        // After a failure the finish hook stays silent: start and fail are all that was seen.
        EXPECT_EQ(seen, (std::vector<std::string> { QVStorageSnapshotOperationFactory::kDidStartHook, QVStorageSnapshotOperationFactory::kDidFailHook }));
    }
    // The callbacks refer to local variables of this test, while the hook registry outlives it.
    // Left in place, they would write to dead memory the next time a snapshot ran.
    for (auto token : tokens)
        platform::base::hooks().remove(token);
}

TEST(StorageSnapshotDescriptor, TheTimestampTextReadsBackAndRefusesOtherText)
{
    auto moment = *pf::dateFromComponents({ 2017, 5, 4, 13, 5, 9 }, "Europe/Berlin");
    auto text = QVStorageSnapshotDescriptor::timestampText(moment, "Europe/Berlin");
    EXPECT_EQ(text, "2017-05-04T13:05:09+0200");
    // The text carries its own offset, which wins over the zone passed in: 13:05:09+0200 reads as
    // 11:05:09 UTC, the moment it was made from.
    EXPECT_EQ(QVStorageSnapshotDescriptor::timestampFromText(text, "UTC"), moment);
    // A space in place of the T and no offset at the end: such text is refused, not read as a
    // guess.
    EXPECT_FALSE(QVStorageSnapshotDescriptor::timestampFromText("2017-05-04 13:05:09", "UTC"));
}

} // namespace
