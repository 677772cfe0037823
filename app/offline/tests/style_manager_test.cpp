/*
 * Runs the style manager against a test service: each test sets lists, style sheets and media on
 * the shelf, drives the manager's signals, then checks the files under the temporary styles
 * folder, the fetch counts and the fonts asked for. The shelf is shared with the service's routes,
 * so answers can still be set after the service has started, as long as that happens before the
 * signal that needs them runs.
 */
#include <app/offline/style_manager.h>

#include <app/foundation/environment/path_locator.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/json_writer.h>

#include <platform/foundation/files.h>
#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/service/style_routes.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

namespace pf = platform::foundation;

// Every location is the same folder, so whatever the manager stores ends up where the tests look
// for it.
class StylesFolder final : public QVPathLocatorProtocol {
public:
    explicit StylesFolder(std::filesystem::path folder) : m_folder(pf::URL::fileURL(folder, true)) {}
    pf::URL bundledFontsFolderURL() const override { return m_folder; }
    pf::URL deployedFontsFolderURL() const override { return m_folder; }
    pf::URL deployedStylesFolderURL() const override { return m_folder; }
    pf::URL thumbnailCacheFolderURL() const override { return m_folder; }
    pf::URL cookieCacheFolderURL() const override { return m_folder; }

private:
    pf::URL m_folder;
};

// The font manager's side: records the names asked for.
class RecordingFonts final : public QVFontAvailabilityProtocol {
public:
    // Answers with one empty list whatever the names, so a style sheet can name a font that exists
    // nowhere.
    platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>& names, bool) override
    {
        // Guards against calls from more than one thread. The tests read `asked` without the lock,
        // so only after the update has ended.
        std::lock_guard guard(lock);
        asked.insert(asked.end(), names.begin(), names.end());
        return platform::reactive::Signal<std::vector<std::filesystem::path>>::just({});
    }
    std::mutex lock;
    std::vector<std::string> asked;
};

// The title goes into the JSON unescaped, so it must hold no quote or backslash. "extra" is
// outside the four keys a style writes back, which tells a list rewritten by the manager from one
// left as it came.
std::string entry(int id, const std::string& title)
{
    return R"({"id":)" + std::to_string(id) + R"(,"swf":"https://s.test/)" + title + R"(.swf","thumbnail":"https://s.test/)" + title
        + R"(.png","title":")" + title + R"(","extra":true})";
}

class StyleManagerTest : public ServiceStackTest {
protected:
    // The service has to start first, since `make` reads its base URL.
    void SetUp() override
    {
        startService({ testing::service::styleRoutes(shelf) });
        manager = make({ "Base", "en", "pt-BR" });
    }
    // A second manager made by a test shares the folder, the fonts and the service with the
    // fixture's own.
    std::shared_ptr<QVStyleManager> make(std::vector<std::string> localizations)
    {
        return QVStyleManager::initWithAssetService(QVAssetService::create(session, QVMediaAddressSettings {}), std::make_shared<StylesFolder>(styles()),
            QVFileManager::defaultManager(), fonts, std::move(localizations), *pf::URL::parse(service->baseURL()));
    }
    std::filesystem::path styles() const { return temp.path() / "Styles"; }
    std::string logo(const std::string& name) const { return service->baseURL() + "/styles/media/" + name; }
    // Reads the disk on each call, so it shows the list as the latest update left it.
    Json::Value list(const std::string& language) const
    {
        return *qv_JSONObjectWithData(pf::readTextFile(styles() / language / "styles.json").valueOr("null"));
    }

    std::shared_ptr<testing::service::StyleShelf> shelf = std::make_shared<testing::service::StyleShelf>();
    std::shared_ptr<RecordingFonts> fonts = std::make_shared<RecordingFonts>();
    std::shared_ptr<QVStyleManager> manager;
};

// What the login screen asks of the catalogue: one command, and with nothing to fetch a
// refresh that ends at once, so signing in is never held up.
TEST_F(StyleManagerTest, ARefreshWithNoLanguageEndsAtOnce)
{
    // "Base" is not a language to fetch, so this manager has nothing to ask the service for.
    auto styles = make({ "Base" });
    auto command = styles->updateStyleInformationCommand();
    EXPECT_EQ(command, styles->updateStyleInformationCommand());
    // The second round shows that the command can run again after it has completed.
    for (int round = 0; round < 2; ++round) {
        bool refreshed = false;
        // Nothing waits here: `refreshed` is checked right after subscribing, so the test passes
        // only when completion arrives before `subscribe` returns.
        command->execute().subscribe(nullptr, [](const Error& error) { ADD_FAILURE() << error.description(); }, [&] { refreshed = true; });
        EXPECT_TRUE(refreshed) << "round " << round;
    }
}

TEST_F(StyleManagerTest, EveryLanguageButBaseIsFetchedByItsCode)
{
    auto languages = manager->localizedStyleInformationURLs();
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages[0].second, "en");
    EXPECT_EQ(languages[0].first.absoluteString(), service->baseURL() + "/api/styles/v2/?lang=en");
    // The region is cut off: "pt-BR" is asked for as "pt".
    EXPECT_EQ(languages[1].second, "pt");
}

TEST_F(StyleManagerTest, AnUpdateDeploysTheStylesAndKeepsOnlyTheDeployedOnesInTheList)
{
    // One entry for each outcome: 3 has a font and an image, 12 is plain, 7 has an unusable style
    // sheet and 9 has none on the shelf. Only 3 and 12 should stay in the list.
    shelf->setList("en", "[" + entry(3, "Dark") + "," + entry(12, "Light") + "," + entry(7, "Broken") + "," + entry(9, "Missing") + "]");
    // The two addresses part ways: the font's name goes to the font service, while the image is
    // downloaded into the style's own media folder.
    shelf->setCSS("en", "3", "@font-face { font-family: A; src: url(a.ttf) } Logo { src: url(" + logo("dark.png") + ") }");
    shelf->setCSS("en", "12", ".title { color: red; }");
    // Without a closing brace it is no style sheet; the braces' order is not checked.
    shelf->setCSS("en", "7", ".broken { color: red;");
    shelf->setMedia("dark.png", "PNG");
    // Portuguese fails as a whole, and does not stop English.
    shelf->setList("pt", "[" + entry(5, "Escuro") + "]");

    auto outcome = receive(manager->updateStyleInformationFiles());
    EXPECT_FALSE(outcome.error) << outcome.error->description();
    // A single true for the whole update: styles that fail to deploy do not turn it into an error.
    ASSERT_EQ(outcome.values, std::vector<bool> { true });

    auto english = list("en");
    ASSERT_EQ(english.size(), 2u);
    EXPECT_EQ(english[0]["id"], 3);
    EXPECT_TRUE(english[0]["id"].isIntegral());
    EXPECT_EQ(english[1]["id"], 12);
    // The missing "extra" shows that the list was written anew from the parsed styles.
    EXPECT_EQ(english[0].getMemberNames(), (std::vector<std::string> { "id", "swf", "thumbnail", "title" }));
    EXPECT_EQ(pf::readTextFile(styles() / "en/3/media/dark.png").valueOr(""), "PNG");
    EXPECT_TRUE(std::filesystem::exists(styles() / "en/12/12.css"));
    EXPECT_FALSE(std::filesystem::exists(styles() / "en/7/7.css"));
    EXPECT_EQ(fonts->asked, std::vector<std::string> { "a.ttf" });
    // No style of Portuguese deployed: its list stays as it came.
    EXPECT_EQ(list("pt").size(), 1u);
    EXPECT_EQ(list("pt")[0]["extra"], true);

    // A deployed style is not fetched again.
    ASSERT_FALSE(receive(manager->updateStyleInformationFiles()).error);
    // The counts run over both updates, so 1 means the second fetched nothing.
    EXPECT_EQ(shelf->cssFetches("en", "3"), 1);
    EXPECT_EQ(shelf->mediaFetches("dark.png"), 1);
}

TEST_F(StyleManagerTest, ConcurrentDeploysOfOneStyleMakeOneDownload)
{
    shelf->setCSS("en", "3", ".a { }");
    shelf->setCSS("pt", "3", ".a { }");
    ASSERT_TRUE(pf::writeFile(temp.path() / "list.json", "[" + entry(3, "Dark") + "]"));
    // The first `at(0)` takes the signal's value, the second that list's first style; `at` throws
    // if either is empty.
    auto english = receive(manager->getStylesFromURL(pf::URL::fileURL(temp.path() / "list.json"), "en")).values.at(0).at(0);
    auto portuguese = receive(manager->getStylesFromURL(pf::URL::fileURL(temp.path() / "list.json"), "pt")).values.at(0).at(0);
    // The language is part of the key, so style 3 in English and in Portuguese count as two
    // styles.
    EXPECT_EQ(english.key(), "en3");
    // Merging subscribes to all three together, so the second English deploy can meet the first
    // still under way.
    auto all = platform::reactive::Signal<pf::URL>::merge(
        { manager->downloadAndDeployStyle(english), manager->downloadAndDeployStyle(english), manager->downloadAndDeployStyle(portuguese) });
    auto outcome = receive(all);
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    // Each caller gets its own value: three values from two downloads.
    EXPECT_EQ(outcome.values.size(), 3u);
    EXPECT_EQ(shelf->cssFetches("en", "3"), 1);
    EXPECT_EQ(shelf->cssFetches("pt", "3"), 1);
}

TEST_F(StyleManagerTest, AnIdIsAlwaysANumberAndACSSMustReadAsRules)
{
    // An id that is no number names the folder "0", never a path of the service's choosing.
    shelf->setList("en", R"([{"id":"../x","swf":"s","thumbnail":"t","title":"NoDigits"}])");
    // "../x" starts with no digit, so its id reads as 0 and its style sheet is asked for under
    // "0".
    shelf->setCSS("en", "0", ".a { }");
    shelf->setList("pt", "[]");
    auto outcome = receive(manager->updateStyleInformationFiles());
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(list("en").size(), 1u);
    EXPECT_EQ(list("en")[0]["id"], 0);
    EXPECT_TRUE(std::filesystem::exists(styles() / "en/0/0.css"));

    // One brace of each kind is enough, and they need not balance: "a { b } }" passes with one
    // opening and two closing.
    for (const auto* css : { "a { b }", "a { } c { d { } }", "} {", "a { b } }" })
        EXPECT_TRUE(QVStyleManager::isValidCSS(css)) << css;
    for (const auto* css : { "", "a { b", "b }", "no rules" })
        EXPECT_FALSE(QVStyleManager::isValidCSS(css)) << css;
}

} // namespace
