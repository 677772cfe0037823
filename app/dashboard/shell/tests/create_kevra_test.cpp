/*
 * Tests the creation of a new kevra from the router's interactor down to the files on disk. The
 * fixture joins a real library and real storage in a temporary directory to a test login, a
 * switchable connection and a service desk. A test signs in, builds a router, starts a creation
 * and waits for the delegate's outcome; it then settles the queues before it looks at files,
 * library or folder registrations. Failures are brought about by leaving out the sign-in or by a
 * file manager that refuses one file. Two small tests at the end check the built-in template and
 * the comparison of locations.
 */
#include <app/dashboard/shell/create_kevra_router.h>

#include <app/foundation/environment/memory_cache.h>
#include <app/library/kevra.h>
#include <app/library/kevra_conflict_checker.h>
#include <app/library/kevra_manager.h>
#include <app/library/kevra_pure_merger.h>
#include <app/library/zui_xml_parser.h>

#include <platform/foundation/files.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/switched_connection.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/presentation_routes.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace pf = platform::foundation;
namespace ui = platform::ui;

namespace {

QVUserAccount account(std::int64_t id, std::optional<std::string> firstName = std::nullopt)
{
    PropertyDictionary fields { { "userID", id }, { "email", "a@b.c" } };
    // The name is left out altogether when none is given, so the tests can tell a missing name
    // from an empty one.
    if (firstName)
        fields.emplace("firstName", *firstName);
    return *QVUserAccount::modelWithDictionary(fields);
}

// Hears the outcome on the library's queue.
class RecordingRouterDelegate final : public QDCreateKevraRouterDelegate {
public:
    // A promise takes one value and throws on a second, so a recorder serves for a single creation
    // and a double report does not pass unnoticed.
    void didCreateNewKevra(const std::shared_ptr<QVKevra>& kevra) override { m_outcome.set_value(kevra); }
    void didFailToCreateNewKevra() override { m_outcome.set_value(nullptr); }
    // The created kevra, or none for a failure.
    std::shared_ptr<QVKevra> outcome()
    {
        auto future = m_outcome.get_future();
        // Asks with a wait of zero between turns of the main loop. Blocking on the future would
        // stop main-thread work that the creation may depend on.
        bool ready = testing::support::runMainUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(ready);
        return ready ? future.get() : nullptr;
    }

private:
    std::promise<std::shared_ptr<QVKevra>> m_outcome;
};

// Records which new kevra is to join which folder, under a lock because the call may come from
// another thread than the test's.
class RecordingRegistrations final : public QVDeferredFolderOperationManagerProtocol {
public:
    void registerKevraWithLocalID(const std::string& localID, const std::string& folderUUID) override
    {
        std::lock_guard guard(lock);
        registered.emplace_back(localID, folderUUID);
    }
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> registered;
};

// Refuses to write any kevra's content, as a full disk would.
class ContentRefusingFileManager final : public QVFileManager {
public:
    Expected<void> qv_writeStringToURL(const std::string& text, const URL& url, bool atomically, QVStringEncoding encoding) override
    {
        // Only this one file is refused. The others are written as usual, so the creation fails
        // halfway and there is something to clean up.
        if (url.absoluteString().ends_with("content.xml"))
            return Error("NSCocoaErrorDomain", 640);
        return QVFileManager::qv_writeStringToURL(text, url, atomically, encoding);
    }
};

class CreateKevraTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        startService({ testing::service::presentationRoutes(desk) });
        auto presentations = QVPresentationService::create(session, *host, *host);
        // The storage and the library share this locator, so the tests can find every document
        // under root().
        locator = std::make_shared<TestStorageLocator>(root());
        storage = QVKevraStorageUtils::create(locator, QVFileManager::defaultManager());
        library = QVKevraManager::create(login, presentations, connection, storage, locator, QVFileManager::defaultManager(),
            std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()), std::make_shared<QVPureKevraManager>(),
            QVKevraManagerCommandFactory::create(connection, presentations, storage));
        // Both cache levels are in memory, so thumbnails add no files to the directory the tests
        // inspect.
        thumbnails->setLevel1Cache(std::make_shared<QVMemoryCache>());
        thumbnails->setLevel2Cache(std::make_shared<QVMemoryCache>());
    }
    void TearDown() override
    {
        // Settling uses the library's schedulers, so it has to come before the library is
        // released, and no work is then left running during the base class's teardown.
        settle();
        library.reset();
        ServiceStackTest::TearDown();
    }
    // Work on one queue can hand more work to another, so a single pass is not enough. Three
    // rounds let a chain such as file operation, main thread, library state run to its end.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            testing::support::drainMain();
            waitForScheduler(library->scheduler());
            waitForScheduler(library->fileOperationScheduler());
            waitForScheduler(library->kvoScheduler());
        }
    }
    void signIn(const QVUserAccount& user)
    {
        login->publish(user);
        // The library learns of the user through its queues; without this wait a creation could
        // start before it has done so.
        settle();
    }
    // Passes the fixture's storage unless a test brings its own. The current value of delegate is
    // used, so a test that wants a fresh recorder must replace it before calling this.
    std::shared_ptr<QDCreateKevraRouter> router(std::shared_ptr<QVKevraStorageUtils> storageUtils = nullptr)
    {
        auto interactor = std::make_shared<QDCreateKevraInteractor>(QDCreateKevraInteractor::Collaborators {
            registrations, library, login, storageUtils ? storageUtils : storage, thumbnails });
        auto made = QDCreateKevraRouter::createWithInteractor(interactor);
        made->setDelegate(delegate);
        return made;
    }
    std::filesystem::path root() const { return temp / "content"; }
    // The directory of a document's files, such as content.xml and preview_0.png, below the one
    // named by its storage ID.
    std::filesystem::path document(const std::string& storageID) const { return root() / storageID / "kevra"; }

    std::shared_ptr<testing::service::PresentationDesk> desk = std::make_shared<testing::service::PresentationDesk>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<TestStorageLocator> locator;
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKevraManager> library;
    std::shared_ptr<RecordingRegistrations> registrations = std::make_shared<RecordingRegistrations>();
    std::shared_ptr<QDThumbnailImageCache> thumbnails = std::make_shared<QDThumbnailImageCache>(
        [](const ui::Image& image) -> std::optional<pf::Data> { return image.pngData(); },
        [](const pf::Data& data) -> std::shared_ptr<ui::Image> {
            auto image = ui::Image::fromPNGData(data);
            // An unreadable PNG becomes a null image, as the cache's converter has no other way to
            // report it.
            return image ? *image : nullptr;
        });
    std::shared_ptr<RecordingRouterDelegate> delegate = std::make_shared<RecordingRouterDelegate>();
};

TEST_F(CreateKevraTest, WithNobodySignedInItFailsAtOnceAndWritesNothing)
{
    auto flow = router();
    bool reported = false;
    // RecordingRouterDelegate runs the main loop while it waits and so could not tell an immediate
    // report from a later one. This one only sets a flag, which is read straight after the call.
    struct Synchronous final : QDCreateKevraRouterDelegate {
        bool* reported;
        void didCreateNewKevra(const std::shared_ptr<QVKevra>&) override {}
        void didFailToCreateNewKevra() override { *reported = true; }
    };
    auto synchronous = std::make_shared<Synchronous>();
    synchronous->reported = &reported;
    flow->setDelegate(synchronous);
    flow->interactor()->createNewKevraWithTitleIn("Untitled", QDCreateKevraGroup::syncedKevras());
    EXPECT_TRUE(reported) << "before the call returns";
    settle();
    // Passes if the directory was never made and also if it exists but is empty. The settling
    // before it gives a late write the time to show up.
    EXPECT_FALSE(std::filesystem::exists(root()) && !std::filesystem::is_empty(root()));
}

// Where a kevra is created decides its privacy, whether it is to be uploaded and which
// folder it is to join; the files are the same everywhere.
TEST_F(CreateKevraTest, StoresTheTemplateAndThePlaceholderPreviewInEveryLocation)
{
    struct Case {
        QDCreateKevraGroup group;
        unsigned privacy;
        unsigned onlineState;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        { QDCreateKevraGroup::syncedKevras(), 3, 1, std::nullopt },
        { QDCreateKevraGroup::folder("F-1"), 3, 1, "F-1" },
        // Local-only, as the local location's create button says.
        { QDCreateKevraGroup::localKevras(), 4, 0, std::nullopt },
    };
    signIn(account(7));
    const auto placeholder = ui::Image::named("thumb_placeholder");
    ASSERT_TRUE(placeholder);
    for (const auto& c : cases) {
        // The trace is 31 for the first two cases and 40 for the local one; the folder's presence
        // tells the first two apart.
        SCOPED_TRACE(c.privacy * 10 + c.onlineState);
        // A new recorder for each round, since the promise in the old one is used up.
        delegate = std::make_shared<RecordingRouterDelegate>();
        auto flow = router();
        flow->interactor()->createNewKevraWithTitleIn("Untitled", c.group);
        auto kevra = delegate->outcome();
        ASSERT_TRUE(kevra);
        // The outcome may be reported before the last files, thumbnails and registrations are
        // done, so the checks below wait for the queues.
        settle();
        auto stored = *kevra->descriptor();
        EXPECT_EQ(stored.title(), "Untitled");
        EXPECT_EQ(static_cast<unsigned>(stored.privacy()), c.privacy);
        EXPECT_EQ(stored.ownerUserID(), 7);
        EXPECT_EQ(stored.ownerFirstName(), "") << "absent names are empty, not missing";
        EXPECT_EQ(stored.ownerLastName(), "");
        EXPECT_EQ(stored.xmlSchemaVersion(), "0");
        EXPECT_FALSE(stored.oid());
        EXPECT_EQ(kevra->onlineState(), c.onlineState);
        // Looks the kevra up again by its local ID, so the library's own record is checked and not
        // just the object the delegate was given.
        EXPECT_EQ(library->kevraForLocalID(*stored.localID())->onlineState(), c.onlineState);

        auto folder = document(*stored.storageID());
        EXPECT_EQ(pf::readTextFile(folder / "content.xml").valueOr("(none)"), QDCreateKevraInteractor::emptyKevraTemplate());
        // The preview must match the placeholder image byte for byte once that is encoded as PNG.
        EXPECT_EQ(pf::readFile(folder / "preview_0.png").valueOr(pf::Data()), placeholder->pngData());
        EXPECT_TRUE(storage->descriptorUtils()->descriptorForStorageID(*stored.storageID()));
        // The thumbnail is in the cache already, under its URL's text, so a list can show the new
        // kevra without reading the file.
        EXPECT_TRUE(thumbnails->objectForKeyedSubscript(stored.thumbnailURL()->absoluteString()));

        // The lock is released at the end of each round. Held any longer, it would block the
        // registration that the next creation makes.
        std::lock_guard guard(registrations->lock);
        if (c.folder) {
            ASSERT_EQ(registrations->registered.size(), 1u);
            EXPECT_EQ(registrations->registered.back(), std::make_pair(*stored.localID(), *c.folder));
            // Emptied so that the local case, which comes next, is checked against its own
            // registrations only.
            registrations->registered.clear();
        } else {
            EXPECT_TRUE(registrations->registered.empty());
        }
    }
}

TEST_F(CreateKevraTest, AnAccountsNamesBecomeTheOwnersNames)
{
    // The account has a first name and no last name, so the test covers a name that is carried
    // over and one that falls back to empty.
    signIn(account(9, "Ada"));
    auto flow = router();
    flow->interactor()->createNewKevraWithTitleIn("Plan", QDCreateKevraGroup::syncedKevras());
    auto kevra = delegate->outcome();
    ASSERT_TRUE(kevra);
    EXPECT_EQ(kevra->descriptor()->ownerFirstName(), "Ada");
    EXPECT_EQ(kevra->descriptor()->ownerLastName(), "");
}

TEST_F(CreateKevraTest, AFailedContentWriteRemovesTheHalfMadeKevraBeforeReporting)
{
    signIn(account(7));
    // Only the interactor gets the refusing storage; the library keeps the normal one. Both use
    // the same locator and so work on the same directory.
    auto refusing = QVKevraStorageUtils::create(locator, std::make_shared<ContentRefusingFileManager>());
    auto flow = router(refusing);
    // A folder is chosen on purpose: the empty registrations at the end then show that a failed
    // kevra is not announced to its folder.
    flow->interactor()->createNewKevraWithTitleIn("Untitled", QDCreateKevraGroup::folder("F-1"));
    EXPECT_EQ(delegate->outcome(), nullptr);
    settle();
    // Read after settling, so a removal that is still in a queue when the failure is reported has
    // been carried out.
    EXPECT_TRUE(library->currentState().kevras().empty()) << "no kevra without content stays on the list";
    std::lock_guard guard(registrations->lock);
    EXPECT_TRUE(registrations->registered.empty());
}

// The built-in document is an empty zooming document, which the zooming reader takes as a
// new kevra's stub.
TEST(EmptyKevraTemplate, IsAnEmptyZoomingDocumentTheReaderAccepts)
{
    auto xml = QDCreateKevraInteractor::emptyKevraTemplate();
    // The version here agrees with the schema version "0" that the stored descriptor is expected
    // to have.
    EXPECT_NE(xml.find("<zuikevra version=\"0\">"), std::string::npos);
    auto dom = QVZUIXMLParser().domFromXMLString(xml);
    ASSERT_TRUE(dom);
    EXPECT_TRUE(dom->isStub());
}

TEST(CreateKevraGroup, TellsTheLocationsApart)
{
    EXPECT_EQ(QDCreateKevraGroup::folder("F-1").folderUUID(), "F-1");
    // Two folders are the same location only if their IDs agree, so the comparison must look at
    // the ID and not just at the kind.
    EXPECT_NE(QDCreateKevraGroup::folder("F-1"), QDCreateKevraGroup::folder("F-2"));
    EXPECT_NE(QDCreateKevraGroup::localKevras(), QDCreateKevraGroup::syncedKevras());
    EXPECT_EQ(QDCreateKevraGroup::syncedKevras().folderUUID(), "");
}

} // namespace
