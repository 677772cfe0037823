/*
 * Exports a kvb over an earlier one while writes fail, and checks that the stored kevra and the
 * file at the target both stay whole. Storage, staging and output all lie under temp / "disk", the
 * folder handed to the injector, while the base fixture keeps its cookies outside it.
 * makeLibrary() rebuilds the kevra, exports it once and records the entries in previous;
 * exportOnce() then repeats that export, and whole() compares the result with the record. Both
 * exports come from the same kevra and entriesOf() blanks their hashes, so one record serves for
 * the old file and the new.
 */
#include <testing/foundation/http_fixture.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/write_faults.h>

#include <app/transfer/cancellable_file_manager.h>
#include <app/transfer/kvb_exporter.h>
#include <app/transfer/kvb_utils.h>

#include <app/library/kevra.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/xml_storage_utils.h>

#include <platform/foundation/files.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

using platform::foundation::URL;
using testing::support::FaultCase;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;
namespace pf = platform::foundation;

namespace {

const std::string kPhoto(64, 'J');
const std::string kDocument = R"(<?xml version="1.0" encoding="UTF-8"?><zuikevra version="0">)"
                              R"(<object id="a" type="image"><source><url>photo.jpg</url></source></object><hash>0badf00d</hash></zuikevra>)";

// A kevra in the user's storage (document, one medium, its preview) and a kvb exported from it
// before, which the user exports again over.
class TransferFaults : public HTTPStackTest {
protected:
    void SetUp() override
    {
        // Comes first because it makes temp's session, which the asset service below is built on.
        HTTPStackTest::SetUp();
        // The exporter stages its bundle in the system's temporary folder: that one fills too.
        savedTemporary = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        // Made once here: makeLibrary() clears storage and out between rounds but leaves this
        // folder, which TMPDIR goes on naming.
        std::filesystem::create_directories(temp / "disk" / "tmp");
        ::setenv("TMPDIR", (temp / "disk" / "tmp").c_str(), 1);
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "disk" / "storage"), files);
        kvbUtils = QVKvbUtils::create(files, std::make_shared<QVArchiverFactory>());
        assets = QVAssetService::create(session);
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L1" }, { "storageID", storageID }, { "title", "Talk" },
            { "xmlSchemaVersion", "0" }, { "currentVersion", 3 }, { "ownerUserID", 7 } }));
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so without this later tests would be
        // pointed at this test's folder.
        if (savedTemporary)
            ::setenv("TMPDIR", savedTemporary->c_str(), 1);
        else
            ::setenv("TMPDIR", "", 1);
        HTTPStackTest::TearDown();
    }

    void makeLibrary()
    {
        std::filesystem::remove_all(temp / "disk" / "storage");
        std::filesystem::remove_all(temp / "disk" / "out");
        ASSERT_TRUE(storage->createDirectoryStructureForStorageID(storageID));
        ASSERT_TRUE(pf::writeFile(*storage->previewStorageUtilsWithStorageID(storageID)->previewFileURLForType(3).filePath(), "PNG3"));
        ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(storageID)->writeXML(kDocument));
        ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID(storageID)->persistMediaContentsForURL(pf::Data(kPhoto.begin(), kPhoto.end()),
            *URL::parse("photo.jpg")));
        std::filesystem::create_directories(temp / "disk" / "out");
        ASSERT_TRUE(exportOnce());
        previous = entriesOf(target());
        // An archive that cannot be opened gives an empty map. Insisting on four entries here
        // keeps an unreadable target from matching an equally empty record later.
        ASSERT_EQ(previous.size(), 4u);
    }

    std::filesystem::path target() const { return temp / "disk" / "out" / "talk.kvb"; }

    // Runs the export on a second thread while this one runs the main queue, so an export that
    // waits for main-queue work is not blocked by its caller.
    bool exportOnce()
    {
        auto exporter = std::make_shared<QVKvbExporter>(storage, std::make_shared<QVKevraXMLParserFactory>(), files,
            QVCancellableFileManager::sharedInstance(), kvbUtils, assets);
        std::atomic<bool> finished { false };
        bool result = false;
        Error error;
        std::thread job([&] {
            // The result is stored before the flag is raised, and is read only after join(), so it
            // can be a plain bool.
            result = exporter->exportKevraToURL(*kevra, URL::fileURL(target()), false, nullptr, &error);
            finished = true;
        });
        EXPECT_TRUE(testing::support::runMainUntil([&] { return finished.load(); }));
        // Joins even if the wait above gave up: the job refers to locals of this function, and
        // destroying a thread that is still joinable ends the process.
        job.join();
        return result;
    }

    // Reads a kvb into a map from entry name to contents, with the hash's value cut out:
    // "<hash>0badf00d</hash>" has its first 14 characters replaced by "<hash>" and becomes
    // "<hash></hash>".
    std::map<std::string, std::string> entriesOf(const std::filesystem::path& kvb)
    {
        std::map<std::string, std::string> entries;
        auto archive = qv_zipArchiver()->archiveWithURL(URL::fileURL(kvb), false);
        if (!archive)
            return entries;
        for (const auto& entry : (*archive)->entries()) {
            auto data = entry->newData();
            // The marker keeps an entry whose data cannot be read in the map, so it shows up as a
            // difference from the record.
            std::string text = data ? std::string(data->begin(), data->end()) : "<unreadable>";
            // Each export stamps the document with a hash of its own.
            if (auto from = text.find("<hash>"), to = text.find("</hash>"); from != std::string::npos && to != std::string::npos && to > from)
                text.replace(from, to - from, "<hash>");
            entries[entry->name()] = text;
        }
        return entries;
    }

    // The kevra as stored, and the file at the target: the earlier export or the new one, whole.
    void whole()
    {
        EXPECT_EQ(storage->xmlStorageUtilsWithStorageID(storageID)->xml().value_or(""), kDocument);
        auto media = storage->mediaStorageUtilsWithStorageID(storageID);
        auto photo = media->fileURLForMediaWithURL(*URL::parse("photo.jpg"));
        // A missing or unreadable photo becomes an empty string, which never equals the 64 bytes
        // stored, so loss fails like damage.
        EXPECT_EQ(photo ? pf::readTextFile(*photo->filePath()).valueOr("") : "", kPhoto);
        EXPECT_EQ(pf::readTextFile(*storage->previewStorageUtilsWithStorageID(storageID)->previewFileURLForType(3).filePath()).valueOr(""), "PNG3");
        EXPECT_EQ(entriesOf(target()), previous) << "the earlier export was damaged";
    }

    // Holds a copy, since the text getenv() points to may change once setenv() is called.
    std::optional<std::string> savedTemporary;
    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKvbUtils> kvbUtils;
    std::shared_ptr<QVAssetService> assets;
    std::shared_ptr<QVKevra> kevra = QVKevra::create();
    const std::string storageID = "S0123456789abcdef0123456789abcdef";
    std::map<std::string, std::string> previous;
};

TEST_F(TransferFaults, KvbExportOverAnEarlierOne)
{
    // Made after SetUp(), which has created the disk folder by then.
    WriteFaults faults(temp / "disk");
    runOncePerWrite(faults, { [&] { makeLibrary(); }, [&] { return exportOnce(); }, [&] { whole(); }, [&] { EXPECT_EQ(entriesOf(target()), previous); } });
}

} // namespace
