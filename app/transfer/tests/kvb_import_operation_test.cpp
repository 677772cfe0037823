/*
 * Takes bundles through the import and checks the kevra it makes, the files in storage, the
 * progress numbers, and the domain and code of its errors. The first group works against the
 * recording library, so it can count what was created and set up conflicts or a server's list by
 * hand. One test checks the progress arithmetic alone, without a bundle. The last group puts the
 * real kevra manager in place of the recorder and holds back media fetches, which forces two
 * imports to overlap. Tests that loop over cases share one fixture, so what one case leaves behind
 * is cleared or allowed for before the next.
 */
#include "kvb_import_fixture.h"

#include <app/library/kevra_conflict_checker.h>
#include <app/library/kevra_manager.h>
#include <app/library/kevra_manager_command_factory.h>
#include <app/library/presentation_service.h>

#include <testing/foundation/switched_connection.h>
#include <testing/support/main_queue_pump.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace {

using namespace kvb_import_fixture;

TEST_F(KvbImportTest, ABundleWithoutDescriptorBecomesALocalKevraOfTheSignedInUser)
{
    struct Case {
        std::string body;
        std::string title;
    };
    // The first title comes from the document's sync element. The second document has none, so the
    // title falls back to the file's name without its extension, "talk" for talk.kvb.
    const Case cases[] = { { sync("k-1", "Trip") + "<hash>0badf00d</hash>", "Trip" }, { "<hash>0badf00d</hash>", "talk" } };
    for (const auto& c : cases) {
        // The recorder keeps adding to created, so without this the count below would be 2 in the
        // second case.
        library->created.clear();
        auto import = run(bundle("talk.kvb", std::nullopt, document(c.body)));
        // An ASSERT, since the lines after it read created[0], which does not exist when the
        // import has failed.
        ASSERT_TRUE(import.outcome.completed) << (import.outcome.error ? import.outcome.error->description() : "");
        ASSERT_EQ(library->created.size(), 1u);
        const auto& made = library->created[0];
        EXPECT_EQ(made.title(), c.title);
        EXPECT_EQ(made.privacy(), QVKevraPrivacyLocal);
        EXPECT_EQ(made.currentVersion(), 1);
        EXPECT_EQ(made.ownerUserID(), 7);
        EXPECT_EQ(made.ownerFirstName(), "Ada");
        // Taken from the hash element of the document.
        EXPECT_EQ(made.checksum(), "0badf00d");
        // Holds for the first case too, whose document names k-1: the recorded server list has no
        // entry for that id, so the kevra is not linked to it.
        EXPECT_FALSE(made.oid());
        EXPECT_TRUE(pf::fileExists(documentFolderOf(made) / "content.xml"));
        EXPECT_FALSE(pf::fileExists(documentFolderOf(made) / "preview_0.png")) << "no preview in the bundle, none written";
        EXPECT_EQ(thumbnails->count(), 0u);
        // The start of each stage, then completion; no media, so nothing inside stage 7.
        EXPECT_EQ(import.outcome.values,
            (std::vector<float> { 0.0f, 0.05f, 0.10f, 0.15f, 0.20f, 0.25f, 0.30f, 0.80f, 0.85f, 0.87f, 0.90f, 0.95f }));
        EXPECT_EQ(import.operation->kevra()->descriptor()->localID(), made.localID());
    }
}

TEST_F(KvbImportTest, ConflictsAreFoundByLocalIdThenServerIdThenTheDocumentsSyncedId)
{
    // The ids are chosen so that each case can match in one way only. L1 carries the server id
    // "other", so the first case, which brings k-9, can be found by its local id alone.
    library_add("L1", "other");
    library_add("L2", "k-2");
    library_add("L3", "k-3");
    struct Case {
        const char* name;
        std::optional<Json::Value> descriptor;
        std::string body;
        std::string conflictingLocalID;
    };
    // In the second case the local id is unknown and k-2 leads to L2. The third has no descriptor,
    // which leaves the document's k-3 as the one way to L3.
    const Case cases[] = {
        { "local id, other server id", kvbDescriptor("L1", "k-9"), "", "L1" },
        { "server id", kvbDescriptor("unknown", "k-2"), "", "L2" },
        { "synced id of the document", std::nullopt, sync("k-3", "T"), "L3" },
    };
    for (const auto& c : cases) {
        auto import = run(bundle("c.kvb", c.descriptor, document(c.body + "<hash>1</hash>")));
        ASSERT_TRUE(import.outcome.error) << c.name;
        EXPECT_TRUE(import.outcome.error->matches(kQVKvbImportOperationErrorDomain, QVKvbImportOperationErrorConflict))
            << c.name << ": " << import.outcome.error->description();
        const auto* found = import.outcome.error->value(kQVKvbImportOperationErrorKeyConflictingKevra);
        ASSERT_TRUE(found) << c.name;
        // The error carries the kevra as a std::any inside a variant. Both casts throw on another
        // type, so the import must store exactly a KevraPtr, not a pointer to a related type.
        auto kevra = std::any_cast<QVKevraManagerProtocol::KevraPtr>(std::get<std::any>(*found));
        EXPECT_EQ(kevra->descriptor()->localID(), c.conflictingLocalID) << c.name;
    }
    // Checked once after the loop, and created is not cleared between cases, so a kevra made by
    // any of them would show here.
    EXPECT_TRUE(library->created.empty());
}

TEST_F(KvbImportTest, LinkingFollowsTheServersListAndIgnoredConflictsImportAsNew)
{
    // Only L1 is in the library, while the server's list below holds k-1 and k-5. That gives a
    // listed id with a conflict, a listed id without one, and with k-6 an id that is not listed.
    library_add("L1", "k-1");
    for (const char* oid : { "k-1", "k-5" }) {
        Json::Value json;
        json["id"] = oid;
        json["owner_id"] = 7;
        json["public"] = true;
        json["showcase_prohibited"] = false;
        json["copyright"] = 0;
        auto meta = QVRemoteKevraMeta::modelFromJSONDictionary(json);
        ASSERT_TRUE(meta) << meta.error().description();
        library->metas.emplace(oid, *meta);
    }
    struct Case {
        const char* name;
        Json::Value descriptor;
        bool ignoringConflicts;
        bool keepsLocalID;
        std::optional<std::string> oid;
        unsigned privacy;
        bool lastSyncedChecksum;
    };
    // The ignored conflict gets a new local id and no server id, so that it does not clash with
    // L1, yet it keeps a last synced checksum because k-1 is listed. L5 keeps both its ids. L6
    // keeps its local id but loses k-6 and has no synced checksum, as the server does not list it.
    const Case cases[] = {
        { "conflict ignored, listed", kvbDescriptor("L1", "k-1"), true, false, std::nullopt, QVKevraPrivacyLocal, true },
        { "no conflict, listed: linked, with the conversion's privacy", kvbDescriptor("L5", "k-5"), false, true, "k-5", QVKevraPrivacyLocal, true },
        { "no conflict, not listed", kvbDescriptor("L6", "k-6"), false, true, std::nullopt, QVKevraPrivacyLocal, false },
    };
    for (const auto& c : cases) {
        library->created.clear();
        auto json = c.descriptor;
        // The bundle claims to be public, and the list says so of k-5 as well, but the cases
        // expect a local kevra. This shows that neither claim decides the privacy.
        json["privacy"] = "public";
        auto import = run(bundle("l.kvb", json, document("<hash>cafe</hash>")), false, c.ignoringConflicts);
        ASSERT_TRUE(import.outcome.completed) << c.name << " " << (import.outcome.error ? import.outcome.error->description() : "");
        ASSERT_EQ(library->created.size(), 1u);
        const auto& made = library->created[0];
        // Compares two truth values: whether the local id was kept, and whether it should have
        // been.
        EXPECT_EQ(made.localID() == c.descriptor["lid"].asString(), c.keepsLocalID) << c.name;
        EXPECT_EQ(made.oid(), c.oid) << c.name;
        EXPECT_EQ(made.privacy(), c.privacy) << c.name;
        EXPECT_EQ(made.lastSyncedChecksum().has_value(), c.lastSyncedChecksum) << c.name;
        EXPECT_EQ(made.ownerUserID(), 7) << c.name;
    }
}

TEST_F(KvbImportTest, MediaComeFromTheBundleOrTheServicesMediaHostsOnly)
{
    // Image a is in the bundle and has no address, b is in the bundle and has one, c is missing
    // but can be fetched from the test service, and d is missing with an address on a host that is
    // no media host. So d alone makes the strict import fail.
    auto xml = document(image("a", "photo.jpg") + image("b", "held.png", remote("held.png")) + image("c", "fetch.png", remote("fetch.png"))
        + image("d", "elsewhere.png", "https://media.example.invalid/x.png") + "<hash>1</hash>");
    auto file = bundle("m.kvb", std::nullopt, xml, "PNG", { { "photo.jpg", "JPEG" }, { "held.png", "HELD" } });

    auto strict = run(file);
    ASSERT_TRUE(strict.outcome.error);
    EXPECT_TRUE(strict.outcome.error->matches(kQVKvbImportOperationErrorDomain, QVKvbImportOperationErrorMissingMedia));
    EXPECT_TRUE(library->created.empty());
    std::vector<std::string> paths;
    // Gathered before the lenient import runs, so that the list can hold nothing but the strict
    // one's requests.
    for (const auto& r : service->requests())
        paths.push_back(r.path);
    EXPECT_EQ(paths, std::vector<std::string> { "/files/fetch.png" }) << "only the missing medium on a media host is fetched";

    // The same file with missing media ignored: d no longer stops the import, and the other three
    // must be in storage.
    auto lenient = run(file, true);
    ASSERT_TRUE(lenient.outcome.completed) << (lenient.outcome.error ? lenient.outcome.error->description() : "");
    ASSERT_EQ(library->created.size(), 1u);
    auto folder = documentFolderOf(library->created[0]);
    auto media = QVMediaStorageUtils::storageUtilsWithMediaStorageURL(URL::fileURL(folder / "repos", true), files);
    // Reads the document back from storage, since the import rewrites the local names in it.
    auto stored = QVXMLStorageUtils::storageUtilsWithXMLStorageURL(URL::fileURL(folder, true), files)->xml();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("photo.jpg"), std::string::npos) << "the bundle's own name is replaced";
    auto localAt = stored->find(kQVLocalMediaNamePrefix);
    ASSERT_NE(localAt, std::string::npos);
    // The new name is not known beforehand, so it is cut out of the text, from the prefix up to
    // the "<" that closes the url element.
    auto localName = stored->substr(localAt, stored->find('<', localAt) - localAt);
    EXPECT_EQ(media->mediaContentsForURL(*URL::parse(localName)), pf::Data({ 'J', 'P', 'E', 'G' })) << localName;
    auto held = media->mediaContentsForURL(*URL::parse(remote("held.png")));
    EXPECT_EQ(held, pf::Data({ 'H', 'E', 'L', 'D' })) << "a medium the bundle holds is stored under its URL, not fetched";
    auto fetched = media->mediaContentsForURL(*URL::parse(remote("fetch.png")));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(std::string(fetched->begin(), fetched->end()), "FETCHED fetch.png");
    // One preview in the bundle becomes four files, preview_0.png to preview_3.png.
    for (long type : { 0, 1, 2, 3 })
        EXPECT_TRUE(pf::fileExists(folder / ("preview_" + std::to_string(type) + ".png")));
    // The cache is keyed by the full text of the thumbnail's address, so the import must store
    // under the same address that it writes into the descriptor.
    EXPECT_TRUE(thumbnails->hasObjectForKey(library->created[0].thumbnailURL()->absoluteString()));
}

// A bundle whose one medium is damaged on disk after it was packed: its stored bytes no longer
// match their CRC, or the directory declares far more than the entry holds.
TEST_F(KvbImportTest, AMediumThatDoesNotReadBackWholeCountsAsMissing)
{
    // 4008 bytes, of which the long run of "p" makes the content easy to find again in the packed
    // file.
    const std::string bytes = "PNGDATA:" + std::string(4000, 'p');
    auto damage = [&](const std::string& how, std::string zip) {
        const std::string name = "kevra/repo/m.png";
        if (how == "crc") {
            // Works only because the entry is stored uncompressed, so its bytes appear in the
            // archive as they are. If bundle() packed with compression, the search would fail.
            auto at = zip.find(bytes);
            EXPECT_NE(at, std::string::npos);
            // Flips one bit in the middle, at offset 2004, which turns a "p" into a "P". The
            // length stays the same, so only the checksum can give the damage away.
            zip[at + bytes.size() / 2] ^= 0x20;
        } else {
            // The central directory's record ends in the name; its uncompressed size sits 22
            // bytes before the name (46 into the record).
            auto at = zip.rfind(name);
            // Makes sure that a central directory record really starts 46 bytes before the name,
            // so that the patch below cannot hit other bytes. The test for at least 46 comes
            // first, as the subtraction would otherwise wrap around.
            EXPECT_TRUE(at != std::string::npos && at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0);
            // 4008 * 50 is 200400, or 0x00030ED0. Zip numbers are little-endian, so the loop
            // writes the bytes D0 0E 03 00.
            std::uint32_t declared = static_cast<std::uint32_t>(bytes.size() * 50);
            for (int i = 0; i < 4; ++i)
                zip[at - 46 + 24 + i] = static_cast<char>((declared >> (8 * i)) & 0xff);
        }
        return zip;
    };
    for (const std::string how : { "crc", "short" }) {
        // Packed anew for each kind of damage, because the damaged bytes are written back over the
        // same file.
        auto packed = bundle("d.kvb", std::nullopt, document(image("a", "m.png") + "<hash>1</hash>"), std::nullopt, { { "m.png", bytes } });
        auto zip = pf::readFile(packed);
        ASSERT_TRUE(zip);
        ASSERT_TRUE(pf::writeFile(packed, damage(how, std::string(zip->begin(), zip->end()))));

        library->created.clear();
        auto strict = run(packed);
        ASSERT_TRUE(strict.outcome.error) << how;
        EXPECT_TRUE(strict.outcome.error->matches(kQVKvbImportOperationErrorDomain, QVKvbImportOperationErrorMissingMedia))
            << how << ": " << strict.outcome.error->description();
        EXPECT_TRUE(library->created.empty()) << how;

        auto lenient = run(packed, true);
        ASSERT_TRUE(lenient.outcome.completed) << how << " " << (lenient.outcome.error ? lenient.outcome.error->description() : "");
        ASSERT_EQ(library->created.size(), 1u) << how;
        auto repos = documentFolderOf(library->created[0]) / "repos";
        // Hides the fixture's file manager of the same name within this loop.
        std::vector<std::string> files;
        std::error_code ignored;
        // The repository folder need not exist when no medium was stored. With an error code the
        // iterator then equals the end iterator, and the list stays empty as expected.
        for (auto it = std::filesystem::recursive_directory_iterator(repos, ignored); it != std::filesystem::recursive_directory_iterator(); ++it)
            if (!it->is_directory())
                files.push_back(it->path().filename().string());
        EXPECT_TRUE(files.empty()) << how << ": nothing of the damaged medium, whole or in part, is in the repository, found "
                                   << (files.empty() ? "" : files.front());
        // Gives the next kind of damage a storage without folders from this one.
        std::filesystem::remove_all(temp / "storage", ignored);
    }
}

TEST_F(KvbImportTest, CancellingWhileMediaAreCopiedRollsBackAndReportsCancellation)
{
    std::string body;
    std::map<std::string, std::string> media;
    // Several media, so that the copying stage has work left when the cancellation arrives.
    for (int i = 0; i < 6; ++i) {
        body += image("i" + std::to_string(i), "m" + std::to_string(i) + ".jpg");
        media["m" + std::to_string(i) + ".jpg"] = "J";
    }
    auto import = run(bundle("cancel.kvb", std::nullopt, document(body + "<hash>1</hash>"), std::nullopt, media), false, false,
        [](QVKvbImportOperation& operation, float) {
            // Progress is reported while the operation runs, so the stage read here is the current
            // one. The first report of stage 7 already cancels, and later ones in that stage may
            // cancel again.
            if (operation.stage() == 7)
                operation.cancel();
        });
    // Cancelling ends the signal as a completion without an error, just as success does. What
    // tells them apart is that nothing was created and that the operation stands in the roll-back
    // stage.
    EXPECT_TRUE(import.outcome.completed);
    EXPECT_FALSE(import.outcome.error);
    EXPECT_TRUE(library->created.empty());
    EXPECT_EQ(import.operation->stage(), QVKvbImportState::kRollBackStage);
    EXPECT_EQ(import.outcome.values.back(), 1.0f) << "rolling back reports 1.0";
    // Even the storage root is absent, in contrast to an import that fails while being registered,
    // which leaves the root behind empty.
    EXPECT_FALSE(pf::fileExists(temp / "storage")) << "nothing reached the storage";
}

TEST_F(KvbImportTest, WhatIsNotABundleOrHasNoAccountFailsAndLeavesNothing)
{
    ASSERT_TRUE(pf::writeFile(temp / "plain.kvb", "not a zip"));
    auto broken = run(temp / "plain.kvb");
    ASSERT_TRUE(broken.outcome.error);
    EXPECT_TRUE(broken.outcome.error->matches(kQVKvbImportOperationErrorDomain, QVKvbImportOperationErrorCannotOpenBundle));

    // Without an account there is no owner for the kevra, so the import fails at the descriptor,
    // before it touches the storage.
    login->publish(std::nullopt);
    auto signedOut = run(bundle("ok.kvb", std::nullopt, document("<hash>1</hash>")));
    ASSERT_TRUE(signedOut.outcome.error);
    EXPECT_TRUE(signedOut.outcome.error->matches(kQVKvbImportOperationErrorDomain, QVKvbImportOperationErrorDescriptor));
    EXPECT_TRUE(library->created.empty());
    EXPECT_FALSE(pf::fileExists(temp / "storage"));

    // Signed out while the kevra was being registered: the job still ends, and the folder goes.
    login->publish(*QVUserAccount::modelWithDictionary({ { "userID", 7 }, { "email", "ada@example.com" } }));
    // The account is back, so the import gets past the descriptor and fails only when the library
    // is asked to take the kevra. The flag stays set, which is why this case comes last.
    library->signedOut = true;
    auto late = run(bundle("late.kvb", std::nullopt, document("<hash>1</hash>")));
    ASSERT_TRUE(late.outcome.error);
    EXPECT_TRUE(late.outcome.error->matches(kQVKvbImportOperationErrorDomain, QVKvbImportOperationErrorCommit));
    // The folder had been made by then, so the storage root exists, and is_empty needs it to.
    // Rolling back must have removed the kevra's own folder from it.
    EXPECT_TRUE(std::filesystem::is_empty(temp / "storage"));
}

TEST(KvbImportState, StageProgressMapsOntoTheStagesShare)
{
    QVKvbImportState state;
    // Stage 7 has the share from 0.30 to 0.80. Half of it done gives 0.30 + 0.5 * 0.50 = 0.55.
    state.setCurrentStage(7);
    EXPECT_FLOAT_EQ(state.progress(), 0.30f);
    state.setStageProgress(0.5f);
    EXPECT_FLOAT_EQ(state.progress(), 0.55f);
    state.setCurrentStage(13);
    // Changing the stage remembers the one before it and sets the stage's own progress back to
    // zero, so the 0.5 from above is not carried into stage 13.
    EXPECT_EQ(state.previousStage(), 7u);
    EXPECT_FLOAT_EQ(state.progress(), 1.0f);
    EXPECT_FLOAT_EQ(state.stageProgress(), 0.0f);
}

} // namespace

namespace {

using namespace kvb_import_fixture;

// Imports into the library itself: its queue, its index and its lookups, over the fixture's
// storage, with the user signed in and the service out of reach. The medium a bundle lacks is
// fetched from a route that answers once the test lets it.
class KvbImportIntoLibraryTest : public KvbImportTest {
protected:
    void SetUp() override
    {
        // The base class runs first, since the service address, the session and the storage used
        // below come from it. It also wires the recording library, which useLibrary replaces at
        // the end before any job is queued.
        KvbImportTest::SetUp();
        auto host = *QVHost::hostWithString(service->baseURL());
        auto presentations = QVPresentationService::create(session, host, host);
        auto connection = std::make_shared<SwitchedConnection>();
        kevras = QVKevraManager::create(login, presentations, connection, storage, locator, files,
            std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()), std::make_shared<QVPureKevraManager>(),
            QVKevraManagerCommandFactory::create(connection, presentations, storage));
        // Waits for the user's library to be read.
        (void)kevras->kevraForLocalID("L-none");
        useLibrary(kevras);
    }
    void TearDown() override
    {
        // The order keeps the test from hanging. A fetch still held, as when an assertion ended
        // the test early, would keep its import running and the wait below would not return.
        // Blocks left on the main queue are then run while the objects they may use still exist.
        letFetchesAnswer();
        jobs->queue()->waitUntilAllOperationsAreFinished();
        testing::support::drainMain();
        KvbImportTest::TearDown();
    }

    std::vector<testing::service::RouteTable> routeTables() const override
    {
        // Adds to the base class's routes, so remote() addresses go on working in these tests.
        auto tables = KvbImportTest::routeTables();
        tables.push_back({ { "GET", "/held/(.*)", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the wait, so a test can see that a request has arrived while its
            // answer is still held back.
            ++fetches;
            released.wait();
            res.set_content("FETCHED", "image/png");
        } } });
        return tables;
    }
    void letFetchesAnswer()
    {
        // A promise may be fulfilled once, and a second set_value throws. Both the test and
        // TearDown call this, so the flag lets the later call pass.
        if (!let) {
            release.set_value();
            let = true;
        }
    }

    std::shared_ptr<QVKevraManager> kevras;
    // Mutable because the route that counts is built in a const method.
    mutable std::atomic<int> fetches { 0 };
    std::promise<void> release;
    // Must be declared after release, from which it is initialised. It is a shared future because
    // several requests wait on it at once.
    std::shared_future<void> released = release.get_future().share();
    bool let = false;
};

// Two copies of one bundle opened at once: both look for the kevra before either is made, and
// the library ends with one kevra; the other import meets the conflict, with that kevra, and
// leaves no folder behind.
TEST_F(KvbImportIntoLibraryTest, TwoImportsOfOneBundleAtOnceMakeOneKevra)
{
    // The document names a photo that the bundle does not hold, so each import has to fetch it.
    // That stops both at a point after their look for a conflict and before registration.
    auto first = bundle("talk.kvb", kvbDescriptor("L-same", "", "Talk"),
        document(image("a", "photo.jpg", service->baseURL() + "/held/photo.jpg") + "<hash>1</hash>"));
    // A byte-for-byte copy, so both files bring the same local id, L-same.
    auto second = temp / "talk copy.kvb";
    std::filesystem::copy_file(first, second);

    // Shared with the callbacks, so it outlives the test body if an assertion returns early. The
    // lock covers the callbacks writing while the main thread reads.
    struct Ended {
        std::mutex lock;
        std::optional<Error> error;
        bool done = false;
    };
    std::vector<std::shared_ptr<Ended>> ends;
    std::vector<platform::reactive::Disposable> watching;
    // Holds both jobs until each has a subscriber, so that neither can end unseen.
    jobs->queue()->setSuspended(true);
    for (const auto& file : { first, second }) {
        auto ended = std::make_shared<Ended>();
        ends.push_back(ended);
        watching.push_back(jobs->importKvbFileAtURL(URL::fileURL(file), false, false)
                               .subscribe([](const float&) {},
                                   [ended](const Error& error) {
                                       std::lock_guard guard(ended->lock);
                                       // Set together with done under one lock, so whoever sees
                                       // done also sees the error.
                                       ended->error = error;
                                       ended->done = true;
                                   },
                                   [ended] {
                                       std::lock_guard guard(ended->lock);
                                       ended->done = true;
                                   }));
    }
    jobs->queue()->setSuspended(false);
    // Both have looked, found nothing, and wait for the medium.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return fetches.load() == 2; }, platform::dispatch::seconds(60)));
    letFetchesAnswer();
    ASSERT_TRUE(testing::support::runMainUntil(
        [&] {
            // Polled again and again, hence the lock for each look. An import counts as ended
            // whether it completed or failed.
            return std::all_of(ends.begin(), ends.end(), [](const auto& e) {
                std::lock_guard guard(e->lock);
                return e->done;
            });
        },
        platform::dispatch::seconds(60)));

    int made = 0;
    std::optional<Error> conflict;
    // Read without the lock, since both signals have ended and deliver nothing more. One import
    // without an error and one conflict account for both, whichever of them won.
    for (const auto& e : ends) {
        if (e->error)
            conflict = e->error;
        else
            ++made;
    }
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->matches(kQVKvbImportOperationErrorDomain, QVKvbImportOperationErrorConflict)) << conflict->description();
    auto kevra = kevras->kevraForLocalID("L-same");
    ASSERT_TRUE(kevra);
    const auto* found = conflict->value(kQVKvbImportOperationErrorKeyConflictingKevra);
    // Makes sure the value is a std::any before std::get, which would throw on another kind.
    ASSERT_TRUE(found && std::get_if<std::any>(found));
    // Compares pointers: the losing import must hand over the very kevra that the library holds,
    // not an equal copy.
    EXPECT_EQ(std::any_cast<QVKevraManagerProtocol::KevraPtr>(std::get<std::any>(*found)), kevra);
    std::vector<std::string> folders;
    // Counts folders only and passes over plain files in the storage root. If the root cannot be
    // read the list is empty, and the comparison below fails, as it expects exactly the winner's
    // storage id.
    for (const auto& name : pf::contentsOfDirectory(temp / "storage").valueOr({}))
        if (pf::isDirectory(temp / "storage" / name))
            folders.push_back(name);
    EXPECT_EQ(folders, std::vector<std::string> { *kevra->descriptor()->storageID() }) << "a kevra folder nobody holds is left";
}

} // namespace
