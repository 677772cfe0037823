/*
 * Runs library operations (create, duplicate, rename and a staged remote rename) with disk writes
 * failing, and the duplicate also with its process killed at each write. Each case is a set of
 * steps: build a fresh library, act, check that the library is whole, and check that the new state
 * is there once the action has succeeded. The checks go through readBack(), which opens new stores
 * over the same folder, so they see what is on disk and not what the acting objects remember. The
 * paths all derive from base, which is moved to the parent's folder when the test runs in a
 * process that is to be killed.
 */
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/switched_connection.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/presentation_routes.h>
#include <testing/support/write_faults.h>

#include <app/library/descriptor_utils.h>
#include <app/library/kevra_manager.h>
#include <app/library/kevra_manager_command_factory.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>
#include <app/library/remote_operation_stage.h>
#include <app/library/scattered_disk_store.h>
#include <app/library/xml_storage_utils.h>

#include <platform/base/hooks.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>

#include <gtest/gtest.h>

#include <future>
#include <set>

using platform::reactive::Scheduler;
using testing::support::FaultCase;
using testing::support::runKilledOncePerWrite;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;
namespace pf = platform::foundation;

namespace {

// readBack() compares the stored medium with this whole string, so a copy cut short at any length
// is noticed.
const std::string kMedium(20000, 'M');

// A user's library on disk: two kevras, each with its document, one medium and its descriptor,
// and an outbox holding one staged delete.
class LibraryFaults : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<testing::service::PresentationDesk>();
        startService({ testing::service::presentationRoutes(desk) });
        presentations = QVPresentationService::create(session, *host, *host);
        // The factory comes last because it takes the presentation service made on the line
        // before.
        factory = QVKevraManagerCommandFactory::create(connection, presentations, storage);
    }

    std::filesystem::path root() const { return base / "user" / "content"; }

    // In a run of its own process, the parent's library folder.
    void useFolder(const std::filesystem::path& folder)
    {
        // root() is computed from base, so base changes first. The locator, the storage and the
        // factory each take the one before, and all are made again so that none still points at
        // the old folder. The factory also takes presentations, so SetUp must have run.
        base = folder;
        locator = std::make_shared<TestStorageLocator>(root());
        storage = QVKevraStorageUtils::create(locator, QVFileManager::defaultManager());
        factory = QVKevraManagerCommandFactory::create(connection, presentations, storage);
    }

    // The fields follow from the storage ID: "first" gives local ID "L-first" and title "Title
    // first", which the lookups and the rename check rely on. Without an oid the field is left out
    // altogether.
    QVKevraDescriptor descriptor(const std::string& storageID, std::optional<std::string> oid = std::nullopt)
    {
        PropertyDictionary fields { { "localID", "L-" + storageID }, { "storageID", storageID }, { "title", "Title " + storageID },
            { "xmlSchemaVersion", "0" }, { "currentVersion", 1 }, { "ownerUserID", 7 } };
        if (oid)
            fields.emplace("oid", *oid);
        return *QVKevraDescriptor::modelWithDictionary(fields);
    }

    std::string documentOf(const std::string& storageID) const { return "<zuikevra version=\"0\"><title>" + storageID + "</title></zuikevra>"; }

    void makeLibrary()
    {
        // The whole user folder goes, the outbox's staged operations included if they lie under
        // it, so no run builds on what the one before left.
        std::filesystem::remove_all(temp / "user");
        for (const char* id : { "first", "second" }) {
            ASSERT_TRUE(storage->createDirectoryStructureForStorageID(id));
            ASSERT_TRUE(storage->descriptorUtils()->writeDescriptor(descriptor(id)));
            ASSERT_TRUE(storage->xmlStorageUtilsWithStorageID(id)->writeXML(documentOf(id)));
            ASSERT_TRUE(storage->mediaStorageUtilsWithStorageID(id)->persistMediaContentsForURL(pf::Data(kMedium.begin(), kMedium.end()),
                *URL::parse("photo.jpg")));
        }
        // This delete belongs to no kevra in the library. It is there so that readBack() can tell
        // whether an operation on something else damaged the outbox.
        auto stage = QVRemoteOperationStage::operationStageWithPathLocator(locator, QVFileManager::defaultManager());
        stage->stageRemoteDeleteWithDescriptor(descriptor("gone", "O-gone"));
    }

    // What the next start reads: the clean-up, then the listing; every listed kevra's document
    // and media, and the outbox.
    std::map<std::string, QVKevraDescriptor> readBack()
    {
        // The store gets storage utils of its own, and the clean-up runs before the reload, so
        // that the listing shows what remains after leftovers are dealt with.
        auto store = QVScatteredDiskStore::diskStoreWithKevraStorageUtils(QVKevraStorageUtils::create(locator, QVFileManager::defaultManager()));
        store->cleanUpStorage();
        store->reload();
        std::map<std::string, QVKevraDescriptor> listed;
        for (const auto& d : store->descriptors()) {
            auto id = *d.storageID();
            listed.emplace(id, d);
            auto xml = storage->xmlStorageUtilsWithStorageID(id)->xml();
            EXPECT_TRUE(xml) << "the document of " << id;
            auto media = storage->mediaStorageUtilsWithStorageID(id);
            auto file = media->fileURLForMediaWithURL(*URL::parse("photo.jpg"));
            // A medium that isn't found becomes an error value here, so the expectation below
            // fails with a message instead of a missing path being dereferenced.
            auto bytes = file ? pf::readTextFile(*file->filePath()) : Expected<std::string>(Error("Test", 1));
            EXPECT_TRUE(bytes && *bytes == kMedium) << "the medium of " << id;
        }
        EXPECT_TRUE(listed.count("first") && listed.count("second")) << "a kevra is no longer listed";
        std::size_t folders = 0;
        // Only directories count, since plain files may lie beside the kevra folders. With "first"
        // and "second" listed there must be exactly two; a third that the listing lacks is a
        // half-made kevra.
        for (const auto& name : pf::contentsOfDirectory(root()).valueOr({}))
            folders += pf::isDirectory(root() / name) ? 1 : 0;
        EXPECT_EQ(folders, listed.size()) << "a folder is left that is never listed";
        auto stage = QVRemoteOperationStage::operationStageWithPathLocator(locator, QVFileManager::defaultManager());
        std::set<std::string> deletes;
        for (const auto& d : stage->deletedDescriptors())
            deletes.insert(d.oid().value_or(""));
        // Comparing the whole set catches a lost delete as well as an extra one.
        EXPECT_EQ(deletes, std::set<std::string> { "O-gone" }) << "the outbox lost its staged delete";
        return listed;
    }

    // The library as the application runs it, over this folder, with the user signed in and
    // the service out of reach.
    std::shared_ptr<QVKevraManager> openLibrary()
    {
        auto login = std::make_shared<TestLoginManager>();
        // The user ID 7 is the ownerUserID that descriptor() writes. The account is published
        // before the manager is created, so the manager finds a user from the start.
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", std::int64_t(7) }, { "email", "a@b.c" } }));
        auto library = QVKevraManager::create(login, presentations, connection, storage, locator, QVFileManager::defaultManager(),
            std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()), std::make_shared<QVPureKevraManager>(), factory);
        // A lookup waits for what is queued before it: the user's library opened, its clean-up done.
        (void)library->kevraForLocalID("L-first");
        return library;
    }

    // Waits for a creation's or a duplicate's completion: the kevra, or none.
    static QVKevraManager::KevraPtr awaitKevra(std::future<QVKevraManager::KevraPtr> made)
    {
        // The limit turns a completion that never comes into a test failure instead of a hang. The
        // caller gets a null kevra, the same as for a refused operation.
        if (made.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the library never answered";
            return nullptr;
        }
        return made.get();
    }

    // Members are initialised in the order they are declared: base must stay above locator, whose
    // initialiser calls root(), and locator above storage.
    std::filesystem::path base = temp.path();
    std::shared_ptr<testing::service::PresentationDesk> desk;
    std::shared_ptr<QVPresentationService> presentations;
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<TestStorageLocator> locator = std::make_shared<TestStorageLocator>(root());
    std::shared_ptr<QVKevraStorageUtils> storage = QVKevraStorageUtils::create(locator, QVFileManager::defaultManager());
    std::shared_ptr<QVKevraManagerCommandFactory> factory;
    std::shared_ptr<Scheduler> queue = Scheduler::serial("op.manage_queue");

    testing::support::FaultCase duplicateCase();
};

// Runs the same library either in the test's own temporary folder or, in a process started to be
// killed, in the folder killedRunFolder() names.
class LibraryFaultsInFolder : public LibraryFaults {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because useFolder() builds a new factory from the
        // presentation service made there.
        LibraryFaults::SetUp();
        if (auto folder = testing::support::killedRunFolder())
            useFolder(*folder);
    }
    // This is initialised before SetUp runs, so it can't read the folder from base and asks for
    // the killed run's folder itself. Both choices must agree, or the faults would watch a folder
    // the library doesn't write to.
    WriteFaults faults { testing::support::killedRunFolder().value_or(temp.path()) };
};

// Shared by the failing-write and the killed runs. A finished duplicate must leave at least three
// listed kevras: "first", "second" and the copy.
testing::support::FaultCase LibraryFaults::duplicateCase()
{
    return { [&] { makeLibrary(); },
            [&] {
                auto library = openLibrary();
                auto source = library->kevraForLocalID("L-first");
                if (!source)
                    return false;
                // The duplicate's failure comes through its hook, as the list sees it.
                auto made = std::make_shared<std::promise<QVKevraManager::KevraPtr>>();
                // Failure arrives through the hook and success through the callback, and a promise
                // may be set only once, as a second set_value throws. The flag lets the first
                // answer win. Both objects are shared and captured by value, so an answer after
                // the wait has timed out still finds them alive.
                auto answered = std::make_shared<std::once_flag>();
                auto hook = platform::base::hooks().before(QVKevraManager::kDidFailDuplicatingHook, [made, answered](const auto&) {
                    std::call_once(*answered, [&] { made->set_value(nullptr); });
                });
                library->duplicateKevra(source, [made, answered](const QVKevraManager::KevraPtr& copy) {
                    std::call_once(*answered, [&] { made->set_value(copy); });
                });
                auto copy = awaitKevra(made->get_future());
                // The hook table is reached through a global function, so a hook left in place
                // would still be called in later runs.
                platform::base::hooks().remove(hook);
                return copy != nullptr;
            },
            [&] { readBack(); }, [&] { EXPECT_GE(readBack().size(), 3u) << "the copy is not listed"; } };
}

// A new kevra on a full disk: reported made only when its descriptor is on the disk, and then
// listed at the next start; otherwise told "could not be written", with no folder left.
TEST_F(LibraryFaultsInFolder, Create)
{
    // Lives outside the steps because the action sets it and the check after it reads it. Each run
    // resets it, or an error from an earlier failing write would be taken for this run's.
    std::optional<Error> refused;
    runOncePerWrite(faults,
        { [&] {
             makeLibrary();
             refused.reset();
         },
            [&] {
                auto library = openLibrary();
                // Its folder is there before its descriptor, as an import moves it in.
                if (!storage->createDirectoryStructureForStorageID("third") || !storage->xmlStorageUtilsWithStorageID("third")->writeXML(documentOf("third"))
                    || !storage->mediaStorageUtilsWithStorageID("third")->persistMediaContentsForURL(pf::Data(kMedium.begin(), kMedium.end()),
                        *URL::parse("photo.jpg")))
                    return false;
                auto made = std::make_shared<std::promise<QVKevraManager::KevraPtr>>();
                library->createKevraWithDescriptorReportingFailure(descriptor("third"),
                    [made, &refused](const QVKevraManager::KevraPtr& kevra, const std::optional<Error>& error) {
                        // The error is stored before the promise is set. The waiting thread goes
                        // on only after set_value, so it reads a finished value.
                        refused = error;
                        made->set_value(kevra);
                    });
                auto kevra = awaitKevra(made->get_future());
                // The callback must give either a kevra or an error, not both and not neither. A
                // wait that timed out fails here too, with no kevra and no error.
                EXPECT_EQ(kevra == nullptr, refused.has_value());
                return kevra != nullptr;
            },
            [&] {
                readBack();
                // No error is set when the run stopped at preparing the folder, its document or
                // its medium, because the create call was not reached; then only the library's
                // state is checked.
                if (refused) {
                    const auto* reason = refused->stringValue(platform::base::kLocalizedFailureReasonKey);
                    EXPECT_TRUE(reason && reason->find("could not be written") != std::string::npos) << refused->description();
                }
            },
            [&] { EXPECT_EQ(readBack().count("third"), 1u) << "the new kevra is not listed"; } });
}

TEST_F(LibraryFaultsInFolder, Duplicate)
{
    runOncePerWrite(faults, duplicateCase());
}

// Killed anywhere in its copy or its descriptor, a duplicate leaves the library as it was or
// with the copy whole, and no unlisted folder.
TEST_F(LibraryFaultsInFolder, DuplicateKilledAtEachWrite)
{
    runKilledOncePerWrite(faults, duplicateCase());
}

TEST_F(LibraryFaultsInFolder, Rename)
{
    runOncePerWrite(faults,
        { [&] { makeLibrary(); },
            [&] {
                // The rename command runs directly on a store, without a QVKevraManager. The store
                // is loaded first so that it holds the descriptor to be renamed.
                auto store = QVScatteredDiskStore::diskStoreWithKevraStorageUtils(storage);
                store->reload();
                auto renamed = *descriptor("first").modelByUpdatingPropertiesWithDictionary({ { "title", "Renamed" } });
                auto outcome = receive(factory->localRenameCommandWithDescriptorStore(store, queue)->execute(renamed));
                return outcome.completed && !outcome.error;
            },
            [&] {
                auto listed = readBack();
                // If "first" isn't listed the title is empty, which matches neither allowed value,
                // so the check fails without at() throwing.
                auto title = listed.count("first") ? listed.at("first").title().value_or("") : "";
                EXPECT_TRUE(title == "Title first" || title == "Renamed") << title;
            },
            [&] { EXPECT_EQ(readBack().at("first").title(), "Renamed"); } });
}

TEST_F(LibraryFaultsInFolder, StagedRemoteRename)
{
    runOncePerWrite(faults,
        { [&] { makeLibrary(); },
            [&] {
                // The fresh library stages only a delete, so exactly one rename in the reopened
                // stage is the one made here. The oid "O-first" is given because descriptor()
                // would otherwise leave the kevra without one.
                auto stage = QVRemoteOperationStage::operationStageWithPathLocator(locator, QVFileManager::defaultManager());
                stage->stageRemoteRenameWithDescriptor(*descriptor("first", "O-first").modelByUpdatingPropertiesWithDictionary({ { "title", "New" } }));
                // The outbox tells no caller; what it wrote is what the next start reads.
                auto reopened = QVRemoteOperationStage::operationStageWithPathLocator(locator, QVFileManager::defaultManager());
                return reopened->renamedDescriptors().size() == 1;
            },
            [&] { readBack(); },
            [&] {
                auto stage = QVRemoteOperationStage::operationStageWithPathLocator(locator, QVFileManager::defaultManager());
                // Opens the stage once more, so the count comes from the files and not from the
                // object that staged the rename.
                EXPECT_EQ(stage->renamedDescriptors().size(), 1u);
            },
            // A write of the file that fails, its flush included, is made again in the pending
            // file beside it, which the next start takes in.
            true });
}

} // namespace
