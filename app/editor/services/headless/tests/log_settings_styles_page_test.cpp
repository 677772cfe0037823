#include "../../tests/support/log_doubles.h"
#include "../../tests/support/network_window.h"
#include "support/editor_window_page.h"

#include <app/editor/services/media_upload.h>
#include <app/editor/services/rest_log_service.h>
#include <app/editor/services/rest_media_service.h>
#include <app/editor/services/rest_style_loader_service.h>
#include <app/editor/services/rest_user_settings_service.h>
#include <app/foundation/diagnostics/file_logger.h>
#include <app/foundation/diagnostics/leveled_log.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/system_info.h>
#include <app/foundation/environment/version_tracker.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/services/token_manager.h>
#include <app/foundation/services/token_service.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/data_encoding.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>
#include <app/offline/style_manager.h>
#include <app/sync/media_service.h>

#include <platform/foundation/property_list.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/switched_connection.h>
#include <testing/service/media_routes.h>
#include <testing/service/style_routes.h>

#include <map>
#include <mutex>

namespace {

using namespace editor_window_page;

// The catalogue's fonts are not what these tests look at.
class NoFontFiles final : public QVFontAvailabilityProtocol {
public:
    platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>&, bool) override
    {
        return platform::reactive::Signal<std::vector<std::filesystem::path>>::just({});
    }
};

// The editor window with the log, user settings and style loader services beside the
// others: real loggers writing files, the user's settings file, and the styles the catalogue
// deployed from the service double.
class LogSettingsAndStylesPage : public EditorWindowPage {
protected:
    void SetUp() override
    {
        EditorWindowPage::SetUp();
        auto app = libraryFolder.path() / "app";
        ASSERT_TRUE(pf::createDirectory(app));
        ASSERT_TRUE(pf::writeFile(app / "Info.json", R"({"CFBundleShortVersionString":"6.4"})"));
        auto defaults = pf::UserDefaults::create(libraryFolder.path() / "app-defaults.json");
        tracker = std::make_shared<QVVersionTracker>(defaults, pf::Bundle::create(app));
        localizer = std::make_shared<QVLocalizer>(defaults, languageBundle(app), std::vector<std::string> { "en" });
        auto legacyManager = logManager("legacy");
        legacy = QVLogger::create(legacyManager, QVFileLogger::create(legacyManager, framework), std::make_shared<Reachable>(), 32);
        auto structuredManager = logManager("structured");
        structured = QVStructuredLogger::create(structuredManager, QVFileLogger::create(structuredManager, framework),
            std::make_shared<QVLogEntrySerializer>(), std::make_shared<Reachable>(), 64);
        connection->reachable->sendNext(true);
        auto systemInfo = std::make_shared<QVOSXSystemInfo>(
            pf::PropertyDictionary { { "ProductName", "Debian GNU/Linux" }, { "ProductVersion", "12" } }, pf::PropertyDictionary {}, nullptr);
        moreServices.push_back(QVRESTLogService::initWithLegacyLogger(legacy, structured, tracker, localizer, systemInfo, connection));
        moreServices.push_back(QVRESTUserSettingsService::initWithSettingsFileLocator(
            [file = settingsFile()] { return std::optional<URL>(URL::fileURL(file)); }, QVFileManager::defaultManager()));
        moreServices.push_back(QVRESTStyleLoaderService::initWithPathLocator(locator, localizer));
    }
    std::vector<testing::service::RouteTable> routeTables() const override
    {
        auto tables = EditorWindowPage::routeTables();
        tables.push_back(testing::service::styleRoutes(shelf));
        return tables;
    }
    std::shared_ptr<QVLogManager> logManager(const std::string& base)
    {
        auto made = QVLogManager::create(std::make_shared<NoUpload>(), std::make_shared<NoToken>(), base, QVFileManager::defaultManager(),
            libraryFolder.path() / "Logs" / base);
        made->setArchivedLogFileHandler([this, base](const std::filesystem::path& path) {
            std::lock_guard guard(lock);
            archived[base].push_back(pf::readTextFile(path).valueOr("<missing>"));
        });
        return made;
    }
    // The closed files of one log, once there are `count` of them.
    std::vector<std::string> archivedFiles(const std::string& base, std::size_t count)
    {
        EXPECT_TRUE(runMainUntil(
            [&] {
                std::lock_guard guard(lock);
                return archived[base].size() >= count;
            },
            seconds(20)))
            << base;
        std::lock_guard guard(lock);
        return archived[base];
    }
    std::filesystem::path settingsFile() const { return libraryFolder.path() / "user" / "editor_settings.plist"; }

    std::shared_ptr<LeveledLog> framework = LeveledLog::create();
    std::shared_ptr<QVVersionTracker> tracker;
    std::shared_ptr<QVLocalizer> localizer;
    std::shared_ptr<QVLogger> legacy;
    std::shared_ptr<QVStructuredLogger> structured;
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<testing::service::StyleShelf> shelf = std::make_shared<testing::service::StyleShelf>();
    std::mutex lock;
    std::map<std::string, std::vector<std::string>> archived;
};

// The page's legacy entries reach the legacy log re-packed with the desktop's fields, in a
// file rolled at once for the shipping; its structured line reaches the structured log as sent.
TEST_F(LogSettingsAndStylesPage, ThePagesLogLinesReachTheirTwoLogFiles)
{
    openEditor(store("L0G5", "<?xml version=\"1.0\"?>\n<zuikevra version=\"0\"><hash>h0</hash></zuikevra>", { .oid = "OID9" }));
    auto browser = controller->browser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runMainUntil([&] { return evaluateText(browser, "String(!!document.main.loaded)") == "true"; }, seconds(30)));

    EXPECT_EQ(outcomeOf(browser, R"(document.main.logLegacy([{"event":"open","kevraId":"page's"},{"event":"zoom"}]))", "logged.legacy"),
        qv_JSONObjectWithData(R"({"success":true})").valueOr(Json::Value()));
    auto files = archivedFiles("legacy", 1);
    ASSERT_EQ(files.size(), 1u);
    auto line = files[0].substr(0, files[0].find('\n'));
    auto parameters = qv_parameterDictionaryFromQuery(std::string_view(line));
    EXPECT_EQ(parameters.size(), 2u) << line;
    EXPECT_EQ(parameters["source"], "desktop");
    auto packed = pf::base64Decode(parameters["data"]);
    ASSERT_TRUE(packed);
    auto inflated = qv_gzipInflate(*packed);
    ASSERT_TRUE(inflated);
    auto entries = qv_JSONObjectWithData(std::string(inflated->begin(), inflated->end()));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0]["event"], "open");
    EXPECT_EQ((*entries)[1]["event"], "zoom");
    for (const auto& entry : *entries) {
        EXPECT_EQ(entry["kevraId"], "OID9");
        EXPECT_EQ(entry["desktopNetworkStatus"], "online");
        EXPECT_EQ(entry["desktopVersion"], "6.4");
        EXPECT_EQ(entry["desktopSessionId"], tracker->appSessionID());
        EXPECT_EQ(entry["desktopLocale"], "en_US");
        EXPECT_EQ(entry["desktopOS"], "Linux_12");
    }

    EXPECT_EQ(outcomeOf(browser, R"(document.main.logStructured({"event":"share","n":[1,2]}))", "logged.structured"),
        qv_JSONObjectWithData(R"({"success":true})").valueOr(Json::Value()));
    bool flushed = false;
    structured->flushLogsWithCompletionBlock([&] { flushed = true; });
    ASSERT_TRUE(runMainUntil([&] { return flushed; }, seconds(20)));
    EXPECT_EQ(archivedFiles("structured", 1), std::vector<std::string> { "{\"event\":\"share\",\"n\":[1,2]}\n" });
}

// The page reads the user's settings and switches editor flags; the settings file keeps
// every flag the page set, with the default registration date.
TEST_F(LogSettingsAndStylesPage, EditorFlagsThePageSetsStayInTheSettingsFile)
{
    ASSERT_TRUE(pf::createDirectory(settingsFile().parent_path()));
    auto browser = openLoadedEditor("SETT", "Settings");
    ASSERT_TRUE(browser);

    auto settings = outcomeOf(browser, "document.main.readSettings()", "settings");
    EXPECT_EQ(settings["registration_date"], "2001-01-01");
    EXPECT_TRUE(settings["boolean_settings"].isObject() && settings["boolean_settings"].empty()) << settings;
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "a read never makes the file";

    settings = outcomeOf(browser, "document.main.setEditorFlag('show_grid', true)", "settings");
    EXPECT_EQ(settings["boolean_settings"]["show_grid"], 1) << settings;
    settings = outcomeOf(browser, "document.main.setEditorFlag('snap_to_grid', false)", "settings");
    EXPECT_EQ(settings["boolean_settings"]["show_grid"], 1) << settings;
    EXPECT_EQ(settings["boolean_settings"]["snap_to_grid"], 0) << settings;

    auto stored = pf::readPropertyListDictionary(settingsFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->at("registration_date").string(), "2001-01-01");
    const auto& flags = *stored->at("boolean_settings").dictionary();
    EXPECT_EQ(flags.size(), 2u);
    EXPECT_EQ(*flags.at("show_grid").integer(), 1);
    EXPECT_EQ(*flags.at("snap_to_grid").integer(), 0);
}

// The styles the page lists and applies are the ones the catalogue deployed: with the service
// gone, the list holds only the deployed styles and the CSS comes from the deployed copy.
TEST_F(LogSettingsAndStylesPage, StylesComeFromTheDeployedCatalogueWithTheServiceGone)
{
    auto entry = [](int id, const std::string& title) {
        return R"({"id":)" + std::to_string(id) + R"(,"swf":"https://s.test/)" + title + R"(.swf","thumbnail":"https://s.test/)"
            + title + R"(.png","title":")" + title + R"(","extra":true})";
    };
    shelf->setList("en", "[" + entry(4, "Ink") + "," + entry(9, "Missing") + "," + entry(12, "Paper") + "]");
    shelf->setCSS("en", "4", "#canvas { color: rgb(1, 2, 3); }");
    shelf->setCSS("en", "12", "#canvas { color: rgb(200, 100, 50); }");
    auto catalogue = QVStyleManager::initWithAssetService(QVAssetService::create(session, QVMediaAddressSettings {}), locator,
        QVFileManager::defaultManager(), std::make_shared<NoFontFiles>(), { "Base", "en" }, *URL::parse(service->baseURL()));
    auto deployed = receive(catalogue->updateStyleInformationFiles());
    ASSERT_FALSE(deployed.error) << deployed.error->description();

    auto browser = openLoadedEditor("STYL", "Styles");
    ASSERT_TRUE(browser);
    service->stop();

    auto styles = outcomeOf(browser, "document.main.listStyles()", "styles");
    ASSERT_EQ(styles.size(), 2u) << styles;
    EXPECT_EQ(styles[0]["id"], 4);
    EXPECT_EQ(styles[0]["title"], "Ink");
    EXPECT_EQ(styles[1]["id"], 12);

    auto applied = outcomeOf(browser, "document.main.applyStyle(12)", "appliedStyle");
    EXPECT_EQ(applied["css"], "#canvas { color: rgb(200, 100, 50); }") << applied;
    EXPECT_EQ(evaluateText(browser, "getComputedStyle(document.getElementById('canvas')).color"), "rgb(200, 100, 50)");

    // A style the catalogue could not deploy is not there to apply.
    applied = outcomeOf(browser, "document.main.applyStyle(9)", "appliedStyle");
    EXPECT_TRUE(applied.isMember("error")) << applied;
    EXPECT_EQ(evaluateText(browser, "getComputedStyle(document.getElementById('canvas')).color"), "rgb(200, 100, 50)");
    EXPECT_EQ(shelf->cssFetches("en", "12"), 1);
}

// The whole editing session with the web host on the service double: the page's API calls go
// through the smart router to the window's services, so any request the resource map failed
// to route would pass through to the double and show in its log.
class RoutedSessionPage : public LogSettingsAndStylesPage {
protected:
    void SetUp() override
    {
        LogSettingsAndStylesPage::SetUp();
        webAuthority = "127.0.0.1:" + std::to_string(service->port());
        passThroughHosts = { "127.0.0.1" };
        tokens->setTokenURLForPath("/backend/upload/token/desktop/", service->baseURL() + "/media/upload/init");
        auto host = *QVHost::hostWithString(service->baseURL());
        auto tokenManager = QVTokenManager::create(QVTokenService::create(session, host), std::make_shared<services_test::NobodyAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        moreServices.push_back(QVRESTMediaService::initWithKevraManager(kevraManager, storage, tokenManager, QVMediaService::create(session, host),
            QVAssetService::create(session, QVMediaAddressSettings {}), fileManager,
            std::make_shared<QVVideoThumbnailURLProvider>(QVVideoThumbnailSettings {}), QVFFmpegVideoThumbnailGenerator::create(fileManager)));
    }
    std::vector<testing::service::RouteTable> routeTables() const override
    {
        auto tables = LogSettingsAndStylesPage::routeTables();
        tables.push_back(testing::service::tokenRoutes(tokens));
        tables.push_back(testing::service::mediaRoutes(media));
        tables.push_back(testing::service::assetRoutes());
        return tables;
    }

    std::shared_ptr<testing::service::TokenDesk> tokens = std::make_shared<testing::service::TokenDesk>();
    std::shared_ptr<testing::service::MediaDesk> media = std::make_shared<testing::service::MediaDesk>();
};

TEST_F(RoutedSessionPage, TheWholeSessionRunsThroughTheRouters)
{
    shelf->setList("en", R"([{"id":4,"swf":"https://s.test/Ink.swf","thumbnail":"https://s.test/Ink.png","title":"Ink"}])");
    shelf->setCSS("en", "4", "#canvas { color: rgb(1, 2, 3); }");
    auto catalogue = QVStyleManager::initWithAssetService(QVAssetService::create(session, QVMediaAddressSettings {}), locator,
        QVFileManager::defaultManager(), std::make_shared<NoFontFiles>(), { "Base", "en" }, *URL::parse(service->baseURL()));
    auto deployed = receive(catalogue->updateStyleInformationFiles());
    ASSERT_FALSE(deployed.error) << deployed.error->description();
    service->clearRequests();

    auto browser = openLoadedEditor("R0UT", "Routed");
    ASSERT_TRUE(browser);
    auto png = ui::Image::create({ 3, 2 }, 1)->pngData();
    auto picture = outcomeOf(browser, "document.main.insertMedia('pixels.png', '" + pf::base64Encode(png) + "')", "inserted['pixels.png']");
    ASSERT_FALSE(picture.isMember("error")) << picture;
    EXPECT_EQ(picture["naturalWidth"].asInt(), 3);

    media->setNeedsConversion(true);
    media->scriptStatuses({ 1 });
    const std::string pdf = "%PDF-1.1\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    auto converted = outcomeOf(browser, "document.main.convertMedia('tiny.pdf', '" + pf::base64Encode(std::string_view(pdf)) + "')",
        "converted['tiny.pdf']");
    ASSERT_FALSE(converted.isMember("error")) << converted;
    EXPECT_EQ(converted["job"].asString(), "job-1");

    auto styles = outcomeOf(browser, "document.main.listStyles()", "styles");
    ASSERT_EQ(styles.size(), 1u) << styles;
    auto applied = outcomeOf(browser, "document.main.applyStyle(4)", "appliedStyle");
    EXPECT_EQ(applied["css"], "#canvas { color: rgb(1, 2, 3); }") << applied;

    const std::string edited = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\"><text>routed</text><hash>h1</hash></zuikevra>";
    evaluateText(browser, "document.main.setDocumentXML(" + literal(edited) + "); ''");
    ASSERT_TRUE(runMainUntil([&] { return document->dirty; }, seconds(20)));
    controller->window()->performClose();
    ASSERT_TRUE(runMainUntil([&] { return controller->window()->isClosed(); }, seconds(40)));
    auto xml = pf::readTextFile(documentFolder("R0UT") / "content.xml");
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("<text>routed</text>"), std::string::npos);
    for (const char* preview : { "preview_0.png", "preview_3.png" })
        EXPECT_TRUE(ui::Image::fromFile(documentFolder("R0UT") / preview)) << preview;

    // Only the conversion the media service relays and the window's own connection check left
    // this machine; none of the page's own requests did.
    for (const auto& request : service->requests())
        EXPECT_TRUE(request.path.starts_with("/media/") || request.path.starts_with("/backend/upload/token/")
            || request.path.starts_with("/healthcheck/"))
            << request.method << " " << request.path;
}

} // namespace
