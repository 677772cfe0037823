/*
 * Exercises the font manager against a local HTTP service: finding a font on disk, downloading a
 * missing one, and updating the font catalogue. Signals are recorded by watch() into an Outcome,
 * and waitFor() runs the main loop until that outcome has ended. The fixture's shelf decides what
 * the service can deliver and when, its folders say where files are looked up and stored, and its
 * hooks note which delegate selectors fired. Tests that need two requests to overlap hold the
 * shelf, subscribe, and then release it.
 */
#include <app/editor/host/font_manager.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model.h>

#include <testing/foundation/http_fixture.h>

#include <platform/foundation/files.h>

#include <atomic>

namespace pf = platform::foundation;
using Path = std::filesystem::path;
using platform::reactive::Signal;
using testing::support::runMainUntil;

namespace {

// Builds its URLs anew on each call, so a test may change the two paths after the manager has been
// created.
class Folders final : public QVPathLocatorProtocol {
public:
    Path bundled, deployed;
    URL bundledFontsFolderURL() const override { return URL::fileURL(bundled, true); }
    URL deployedFontsFolderURL() const override { return URL::fileURL(deployed, true); }
    URL deployedStylesFolderURL() const override { return URL::fileURL(deployed / "styles", true); }
    URL thumbnailCacheFolderURL() const override { return URL::fileURL(deployed / "thumbs", true); }
    URL cookieCacheFolderURL() const override { return URL::fileURL(deployed / "cookies", true); }
};

// What a signal sent, from whichever thread.
template <typename T>
struct Outcome {
    std::mutex lock;
    std::vector<T> values;
    std::optional<Error> error;
    // Set last by the callbacks, after the values or the error are stored. A test that has seen it
    // true can therefore read the other fields without taking the lock.
    std::atomic<bool> ended { false };
};

// Subscribes at once and returns the record, which the callbacks share and so keep alive. Pass a
// Disposable to be able to cancel the subscription later; otherwise it runs to its end.
template <typename T>
std::shared_ptr<Outcome<T>> watch(const Signal<T>& signal, platform::reactive::Disposable* subscription = nullptr)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto d = signal.subscribe(
        [outcome](const T& value) {
            std::lock_guard guard(outcome->lock);
            outcome->values.push_back(value);
        },
        [outcome](const Error& error) {
            {
                std::lock_guard guard(outcome->lock);
                outcome->error = error;
            }
            outcome->ended = true;
        },
        [outcome] { outcome->ended = true; });
    if (subscription)
        *subscription = d;
    return outcome;
}

// Returns void because ASSERT_TRUE requires it. A failed wait ends this helper, not the test that
// called it.
template <typename T>
void waitFor(const std::shared_ptr<Outcome<T>>& outcome)
{
    ASSERT_TRUE(runMainUntil([&] { return outcome->ended.load(); }));
}

class FontManagerTest : public HTTPStackTest {
protected:
    void SetUp() override
    {
        // Has to come first: the temporary folder, the service and the session used below come
        // from the base fixture.
        HTTPStackTest::SetUp();
        folders->bundled = temp / "bundled";
        folders->deployed = temp / "support" / "resources" / "fonts";
        // Only the bundled folder is made here. The deployed one is left out, so the download
        // tests also show that the manager creates it when needed.
        std::filesystem::create_directories(folders->bundled);
        ASSERT_TRUE(pf::writeFileAtomically(folders->bundled / "Bundled.keg", std::string_view("bundled")));
        QVFontManagerSettings settings;
        // Both hosts point at the local service, with its port, so every download shows up in its
        // request list.
        settings.cdnHost = "127.0.0.1:" + std::to_string(service->port());
        settings.fontHost = settings.cdnHost;
        fonts = QVFontManager::create(QVAssetService::create(session), folders, QVFileManager::defaultManager(), settings);
        // Each entry is the selector, a space and the first argument, as in
        // "didStartDownloadingFontNamed Title.keg". Tests compare the whole list, so an extra or
        // missing notification fails too.
        for (const auto& selector : { "didStartDownloadingFontNamed", "didFinishDownloadingFontNamed", "didFailToDownloadFontNamedWithError" })
            fonts->qv_hookBeforeSelector(selector, [this, selector](const platform::base::HookArguments& arguments) {
                std::lock_guard guard(hookLock);
                hooks.push_back(std::string(selector) + " " + std::any_cast<std::string>(arguments.at(0)));
            });
    }

    // The shelf is made by its member initialiser, so it already exists when SetUp starts.
    std::vector<testing::service::RouteTable> routeTables() const override { return { testing::service::fontRoutes(shelf) }; }

    // Counts all requests, which equals the font requests because the font routes are the only
    // table served.
    std::size_t fontRequests() const { return service->requests().size(); }
    std::vector<std::string> firedHooks()
    {
        std::lock_guard guard(hookLock);
        return hooks;
    }

    std::shared_ptr<testing::service::FontShelf> shelf = std::make_shared<testing::service::FontShelf>();
    std::shared_ptr<Folders> folders = std::make_shared<Folders>();
    std::shared_ptr<QVFontManager> fonts;
    std::mutex hookLock;
    std::vector<std::string> hooks;
};

TEST_F(FontManagerTest, NamesURLsAndLocalLookup)
{
    std::filesystem::create_directories(folders->deployed);
    ASSERT_TRUE(pf::writeFileAtomically(folders->deployed / "Title.keg", std::string_view("title")));
    // The same name with other contents in the deployed folder: the table expects the bundled file
    // to win.
    ASSERT_TRUE(pf::writeFileAtomically(folders->deployed / "Bundled.keg", std::string_view("deployed copy")));
    // Lies beside the bundled folder, so "../Outside.keg" would lead from there to a file that
    // exists. Finding nothing proves that the name itself is refused.
    ASSERT_TRUE(pf::writeFileAtomically(temp / "Outside.keg", std::string_view("outside")));

    // A .swf ending, in either case, is looked up as .keg. Title.ttf is not, so it finds nothing
    // although Title.keg is there.
    struct Case {
        const char* name;
        std::optional<Path> found;
    } cases[] = {
        { "Title.swf", folders->deployed / "Title.keg" },
        { "Title.SWF", folders->deployed / "Title.keg" },
        { "Bundled.keg", folders->bundled / "Bundled.keg" },
        { "Missing.keg", std::nullopt },
        { "../Outside.keg", std::nullopt },
        { "Title.ttf", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fonts->localURLForFontFileNamed(c.name), c.found);
    }
    EXPECT_EQ(QVFontManager::kegNameForSWFFileName("Body.ttf"), "Body.ttf");
    // The host differs from the one in the settings, so it does not decide the answer. The ending
    // does: it must be .keg in lower case, and a path that is just "/keg" has no such ending.
    EXPECT_TRUE(fonts->isFontURL(*URL::parse("https://cdn.kevra.invalid/fonts/keg/Title.keg")));
    EXPECT_FALSE(fonts->isFontURL(*URL::parse("https://cdn.kevra.invalid/fonts/keg/Title.KEG")));
    EXPECT_FALSE(fonts->isFontURL(*URL::parse("https://cdn.kevra.invalid/keg")));
}

TEST_F(FontManagerTest, TwoAskersOfAMissingFontShareOneDownload)
{
    shelf->setFont("Title.keg", "title face");
    // Holding the answer keeps the first download pending while the second asker arrives. The two
    // spellings, Title.swf and Title.keg, must meet in one entry, hence the count of 1.
    shelf->hold();
    auto first = watch(fonts->urlForFontFileNamed("Title.swf"));
    auto second = watch(fonts->urlForFontFileNamed("Title.keg"));
    EXPECT_EQ(fonts->pendingDownloadCount(), 1u);
    shelf->release();
    waitFor(first);
    waitFor(second);

    const auto deployed = folders->deployed / "Title.keg";
    for (const auto& outcome : { first, second }) {
        EXPECT_FALSE(outcome->error);
        EXPECT_EQ(outcome->values, std::vector<Path> { deployed });
    }
    EXPECT_EQ(pf::readTextFile(deployed).valueOr(""), "title face");
    EXPECT_EQ(fontRequests(), 1u);
    // Waits instead of checking at once, since the askers may get their answer before the manager
    // has dropped its entry.
    ASSERT_TRUE(runMainUntil([&] { return fonts->pendingDownloadCount() == 0; }));
    EXPECT_EQ(firedHooks(), (std::vector<std::string> { "didStartDownloadingFontNamed Title.keg", "didFinishDownloadingFontNamed Title.keg" }));

    // Once deployed, the font is served from the disk.
    auto third = watch(fonts->urlForFontFileNamed("Title.keg"));
    waitFor(third);
    EXPECT_EQ(third->values, std::vector<Path> { deployed });
    EXPECT_EQ(fontRequests(), 1u);
}

TEST_F(FontManagerTest, AFailedDownloadReachesEveryAskerAndIsTriedAgain)
{
    // Nothing is put on the shelf under this name, so the single shared request fails for both
    // askers.
    shelf->hold();
    auto first = watch(fonts->urlForFontFileNamed("Late.keg"));
    auto second = watch(fonts->urlForFontFileNamed("Late.keg"));
    shelf->release();
    waitFor(first);
    waitFor(second);
    EXPECT_TRUE(first->error && second->error);
    EXPECT_FALSE(std::filesystem::exists(folders->deployed / "Late.keg"));
    EXPECT_EQ(firedHooks(), (std::vector<std::string> { "didStartDownloadingFontNamed Late.keg", "didFailToDownloadFontNamedWithError Late.keg" }));

    // The failure is not remembered: with the font now available, a new request is made, which
    // brings the count to 2.
    shelf->setFont("Late.keg", "late face");
    auto again = watch(fonts->urlForFontFileNamed("Late.keg"));
    waitFor(again);
    EXPECT_EQ(again->values, std::vector<Path> { folders->deployed / "Late.keg" });
    EXPECT_EQ(fontRequests(), 2u);
}

TEST_F(FontManagerTest, DisposingOfEveryAskerCancelsTheDownload)
{
    shelf->setFont("Held.keg", "held");
    shelf->hold();
    platform::reactive::Disposable subscription;
    auto outcome = watch(fonts->urlForFontFileNamed("Held.keg"), &subscription);
    EXPECT_EQ(fonts->pendingDownloadCount(), 1u);
    subscription.dispose();
    // Checked with no wait: disposing of the last subscription has to drop the download within the
    // call, while the service is still holding its answer.
    EXPECT_EQ(fonts->pendingDownloadCount(), 0u);
    shelf->release();
    // A later asker starts afresh and gets the font.
    auto again = watch(fonts->urlForFontFileNamed("Held.keg"));
    waitFor(again);
    EXPECT_EQ(again->values, std::vector<Path> { folders->deployed / "Held.keg" });
    // The cancelled asker stays without a value even though the font has arrived for the later
    // one.
    EXPECT_TRUE(outcome->values.empty());
}

TEST_F(FontManagerTest, EnsureAvailabilityKeepsTheOrderAndStopsAtTheFirstFailure)
{
    shelf->setFont("C.keg", "c");
    // B.keg is not on the shelf. Ignoring errors, it is skipped and C.swf is still fetched: 2
    // requests and two files, in the order asked for. Otherwise the run ends at B.keg, so C is
    // never requested: 1 request. Bundled.keg costs none in either case.
    struct Case {
        bool ignoringErrors;
        std::vector<Path> files; // empty: fails
        std::size_t requests;
    } cases[] = {
        { true, { folders->bundled / "Bundled.keg", folders->deployed / "C.keg" }, 2 },
        { false, {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ignoringErrors ? "ignoring errors" : "not ignoring errors");
        // Without this the C.keg deployed by the first pass would still be there in the second,
        // and the check that it does not exist would fail.
        std::filesystem::remove_all(folders->deployed);
        service->clearRequests();
        auto outcome = watch(fonts->ensureAvailabilityOfFontFiles({ "Bundled.keg", "B.keg", "C.swf" }, c.ignoringErrors));
        waitFor(outcome);
        if (c.files.empty()) {
            EXPECT_TRUE(outcome->error);
            EXPECT_FALSE(std::filesystem::exists(folders->deployed / "C.keg"));
        } else {
            EXPECT_FALSE(outcome->error);
            // The signal sends one value holding the whole list, not one value per file.
            EXPECT_EQ(outcome->values, std::vector<std::vector<Path>> { c.files });
        }
        EXPECT_EQ(fontRequests(), c.requests);
    }
}

TEST_F(FontManagerTest, UnsafeFontNamesAreNeverFetched)
{
    // A parent path, a subfolder and a query string. Each must end in an error before a request
    // goes out, which the count of 0 below confirms.
    for (const auto* name : { "../../etc/passwd.keg", "a/b.keg", "x.keg?y=1" }) {
        SCOPED_TRACE(name);
        auto outcome = watch(fonts->urlForFontFileNamed(name));
        waitFor(outcome);
        EXPECT_TRUE(outcome->error);
    }
    EXPECT_EQ(fontRequests(), 0u);
}

TEST_F(FontManagerTest, TheFallbackFaceIsBundled)
{
    // Points the lookup at the fonts of the built resource bundle. This works after SetUp because
    // the manager asks the same Folders object again for each lookup.
    folders->bundled = KEVRA_BINARY_DIR "/resources/dezavuradez-flash-fonts.bundle/Contents/Resources/fonts";
    auto fallback = fonts->localURLForFontFileNamed(kQVFontManagerFallbackFontFileName);
    ASSERT_TRUE(fallback);
    EXPECT_GT(std::filesystem::file_size(*fallback), 0u);
}

TEST_F(FontManagerTest, TheCatalogueUpdateDeploysTheListAndFetchesItsFonts)
{
    std::vector<std::string> updates;
    // The failure selector is hooked as well, so that its absence from the expected list means it
    // did not fire.
    for (const auto* selector : { "didStartUpdatingFonts", "didFinishUpdatingFonts", "didFailToUpdateFontsWithError", "didStartUpdatingFontList",
             "didFinishUpdatingFontList", "didStartProcessingFontList", "didFinishProcessingFontList" })
        fonts->qv_hookBeforeSelector(selector, [this, &updates, selector](const platform::base::HookArguments&) {
            std::lock_guard guard(hookLock);
            updates.push_back(selector);
        });
    shelf->setFont("Body.keg", "body");
    // Three files for three situations: Body.keg has to be downloaded, Bundled.keg is already
    // there, and Gone.keg cannot be had. The update must succeed in spite of the last one.
    shelf->setCatalogue(R"({"fonts": [{"Body": [{"weight": "normal", "style": "italic", "file": "Body.keg"},
        {"weight": "bold", "style": "normal", "file": "Bundled.keg"}]}, {"Gone": [{"weight": "lighter", "style": "oblique", "file": "Gone.keg"}]}],
        "version": 3})");
    // Keeps the first execution running while the second is tried. A command that is still
    // executing refuses another run with the not-enabled error.
    shelf->hold();
    auto command = fonts->updateFontInformationCommand();
    auto first = watch(command->execute(std::nullopt));
    auto refused = watch(command->execute(std::nullopt));
    shelf->release();
    waitFor(first);
    waitFor(refused);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code(), platform::reactive::kCommandErrorNotEnabled);
    // The message is evaluated only when the expectation fails, so the error is not dereferenced
    // when there is none.
    EXPECT_FALSE(first->error) << first->error->description();
    // The command reports success by completing, without sending a value.
    EXPECT_TRUE(first->values.empty());
    EXPECT_TRUE(std::filesystem::exists(folders->deployed / "font-information.json"));
    EXPECT_EQ(pf::readTextFile(folders->deployed / "Body.keg").valueOr(""), "body");
    {
        std::lock_guard guard(hookLock);
        EXPECT_EQ(updates, (std::vector<std::string> { "didStartUpdatingFonts", "didStartUpdatingFontList", "didFinishUpdatingFontList",
                               "didStartProcessingFontList", "didFinishProcessingFontList", "didFinishUpdatingFonts" }));
    }
    auto listed = watch(fonts->getStockFontsList());
    waitFor(listed);
    ASSERT_EQ(listed->values.size(), 1u);
    auto names = listed->values[0];
    // Sorted so that the test does not depend on the order in which families are listed. Gone.keg
    // is included: the list comes from the catalogue, not from the files on disk.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Body.keg", "Bundled.keg", "Gone.keg" }));
}

TEST_F(FontManagerTest, ACatalogueWithAnInvalidFaceCannotBeRead)
{
    // One fault per row. The domain tells the stage that rejects the text: the JSON reader for
    // text that is no JSON, the validator for JSON of the wrong shape or with an unknown weight
    // such as "medium".
    struct Case {
        const char* name;
        const char* text;
        const char* domain; // none: reads
    } cases[] = {
        { "valid", R"({"fonts": [{"A": [{"weight": "bolder", "style": "normal", "file": "A.keg"}]}]})", nullptr },
        { "medium weight", R"({"fonts": [{"A": [{"weight": "medium", "style": "normal", "file": "A.keg"}]}]})", QVValidatorErrorDomain },
        { "no fonts", R"({"families": []})", QVValidatorErrorDomain },
        { "family no array", R"({"fonts": [{"A": {}}]})", QVValidatorErrorDomain },
        { "face without file", R"({"fonts": [{"A": [{"weight": "bold", "style": "italic"}]}]})", QVValidatorErrorDomain },
        { "no JSON", "fonts", QVJSONErrorDomain },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = temp / "catalogue.json";
        // Written again for each row, as deploying moves the file away.
        ASSERT_TRUE(pf::writeFileAtomically(source, std::string_view(c.text)));
        auto deployed = watch(fonts->updateFontInformationWithURL(URL::fileURL(source)));
        waitFor(deployed);
        // Deployment succeeds for the invalid rows too, because the contents are not judged until
        // getFontInformation reads them. Each row replaces the list deployed by the one before.
        EXPECT_EQ(deployed->values, std::vector<Path> { folders->deployed / "font-information.json" });
        EXPECT_FALSE(std::filesystem::exists(source)) << "a file source is moved";
        auto read = watch(fonts->getFontInformation());
        waitFor(read);
        if (!c.domain) {
            ASSERT_EQ(read->values.size(), 1u);
            // The style "normal" is read as Upright and the weight "bolder" as Bolder.
            EXPECT_EQ(read->values[0].fontFamilies.at("A").fontFaces, (std::vector<QVFontFace> { { QVFontFace::Bolder, QVFontFace::Upright, "A.keg" } }));
        } else {
            ASSERT_TRUE(read->error);
            EXPECT_EQ(read->error->domain(), c.domain);
        }
    }
    // With no list deployed, reading fails in a third domain, which sets a missing file apart from
    // one that cannot be understood.
    std::filesystem::remove(folders->deployed / "font-information.json");
    auto missing = watch(fonts->getFontInformation());
    waitFor(missing);
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->domain(), QVContinuationErrorDomain);
}

} // namespace
