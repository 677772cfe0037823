#include "support/network_window.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_asset_service.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/library/media_storage_utils.h>

#include <testing/foundation/service_fixture.h>
#include <testing/service/service_double.h>

#include <fstream>
#include <sstream>

namespace {

using namespace services_test;

std::string packageFile(const std::string& path)
{
    std::ifstream in(assetPackageFolder() / path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << path;
    return bytes.str();
}

// Error records of the process's log; the log keeps its loggers, so one serves the program.
class LogCapture final : public Log::DebugLogger {
public:
    void didLogMessage(const Log::Message& message) override
    {
        std::lock_guard guard(lock);
        messages.push_back(message);
    }
    static std::shared_ptr<LogCapture> shared()
    {
        static auto capture = [] {
            auto made = std::make_shared<LogCapture>();
            KevraLog::shared().addLogger(made);
            return made;
        }();
        return capture;
    }
    std::vector<Log::Message> downloadFailures()
    {
        std::lock_guard guard(lock);
        std::vector<Log::Message> found;
        for (const auto& message : messages)
            if (message.text == "Could not download media.")
                found.push_back(message);
        return found;
    }
    void clear()
    {
        std::lock_guard guard(lock);
        messages.clear();
    }
    std::mutex lock;
    std::vector<Log::Message> messages;
};

class AssetServiceTest : public ServiceStackTest, protected LibraryFixture {
protected:
    void SetUp() override
    {
        LogCapture::shared()->clear();
        startService({ testing::service::assetRoutes() });
        storageHost = "127.0.0.1:" + std::to_string(service->port());
        window->openKevra = store("A1", std::nullopt, { .oid = std::string("oa1") });
        window->utils = QVHTTPRequestUtils::create(session);
        // The package's own hosts, as the tables are keyed.
        packaged = QVRESTAssetService::initWithFileManager(fileManager, storage, assetPackageFolder(), QVAssetHosts::current());
        packaged->setContextDelegate(window);
        // The static media bucket on the double's host, so that misses reach it.
        remote = QVRESTAssetService::initWithFileManager(fileManager, storage, assetPackageFolder(), { storageHost, "media" });
        remote->setContextDelegate(window);
    }
    ServiceOutcome get(QVRESTService& on, const std::string& path, QVRESTStringDictionary parameters = {}, unsigned method = QVRequestMethodGET)
    {
        return callService(on, method, path, {}, {}, std::move(parameters));
    }
    std::shared_ptr<QVMediaStorageUtils> media() { return storage->mediaStorageUtilsWithStorageID("A1"); }
    std::string missPath(const std::string& name) { return "media/" + storageHost + "/media/origin/" + name; }
    std::string missURL(const std::string& scheme, const std::string& name) { return scheme + storageHost + "/media/origin/" + name; }

    std::shared_ptr<NetworkWindow> window = std::make_shared<NetworkWindow>();
    std::shared_ptr<QVRESTAssetService> packaged;
    std::shared_ptr<QVRESTAssetService> remote;
    std::string storageHost;
};

TEST_F(AssetServiceTest, PackageRoutesAnswerThePackageFileWhateverTheMethodOrTheListsLanguage)
{
    const auto& hosts = QVAssetHosts::current();
    const std::string symbols = hosts.storageHost + "/kevratemplates/templateadmin-symbol/";
    const std::string mediaPath = "/media/f/d/0/e470951f53dc012808afcab473990c8cde854.swf";
    struct Case {
        const char* name;
        std::string path;
        std::string file;
    } cases[] = {
        { "symbol list, German", "assets/symbols/list/" + symbols + "list-de-3.json", "symbols/list.json" },
        { "symbol list, English", "assets/symbols/list/" + symbols + "list.json", "symbols/list.json" },
        { "symbol categories", "assets/symbols/categories/" + symbols + "categories-fr.json", "symbols/categories.json" },
        { "template list", "assets/templates/list/" + hosts.storageHost + "/kevratemplates/templateadmin/list-ja.json", "templates/list.json" },
        { "template categories", "assets/templates/categories/x/kevratemplates/templateadmin/categories.json", "templates/categories.json" },
        { "symbol definition", "kevratemplates/templateadmin-symbol/" + symbols + "279-c869116e4ad22cc72424a09dc99b5f0e.xml", "symbols/shapes-rect4.xml" },
        { "template thumbnail", "kevratemplates/templateadmin/" + hosts.storageHost + "/kevratemplates/templateadmin/692-49d52383f75fc36c74e5c8fdc9d7b777.png",
            "templatethumbnails/clockwork2016.png" },
        // Path-style, found through its virtual-hosted key; in both tables, the symbol one answers.
        { "static media, path-style", hosts.mediaBucketName + "/" + hosts.storageHost + "/" + hosts.mediaBucketName + mediaPath,
            "symbols-plus/kevralight-woman-01.swf" },
        { "static media, virtual-hosted", hosts.mediaBucketName + "/" + hosts.mediaBucketHost() + mediaPath, "symbols-plus/kevralight-woman-01.swf" },
        { "recommended image", hosts.mediaBucketName + "/" + hosts.storageHost + "/" + hosts.mediaBucketName + "/media/1/2/f/155468dadd930889f500200051045b223d17c.jpg",
            "recommended-images/155468dadd930889f500200051045b223d17c.jpg" },
        { "editor font", "fonts/NanumGothic.swf", "assets/fonts-editor-ui/NanumGothic.swf" },
        { "diagram list", "assets/diagrams/list-sidebar.json", "diagrams/list-sidebar.json" },
        { "diagram picture", "assets/diagrams/cycle.png", "diagrams/cycle.png" },
        { "diagram", "assets/diagrams/cycle.xml", "diagrams/cycle.xml" },
        { "layout list", "assets/layouts/list-sidebar.json", "layouts/list-sidebar.json" },
        { "layout", "assets/layouts/two-columns.xml", "layouts/two-columns.xml" },
    };
    for (const auto& c : cases)
        for (unsigned method : { QVRequestMethodGET, QVRequestMethodPOST }) {
            auto outcome = get(*packaged, c.path, {}, method);
            ASSERT_TRUE(outcome.response) << c.name << ": " << (outcome.error ? outcome.error->description() : "no answer");
            EXPECT_EQ(outcome.response->statusCode(), 200) << c.name;
            EXPECT_EQ(outcome.response->data(), packageFile(c.file)) << c.name;
            EXPECT_FALSE(outcome.response->data().empty()) << c.name;
        }
    EXPECT_TRUE(service->requests().empty()) << "all from the package";
}

TEST_F(AssetServiceTest, ADiagramOrLayoutPathCannotLeaveThePackage)
{
    for (const auto* path : { "assets/diagrams/../../../../../../etc/hostname.xml", "assets/layouts/../../symbols-plus/../../../x.png",
             "assets/diagrams/missing.xml" }) {
        auto outcome = get(*packaged, path);
        EXPECT_FALSE(outcome.response) << path;
        EXPECT_TRUE(outcome.error) << path;
    }
    // Inside the package a ".." step is fine.
    auto inside = get(*packaged, "assets/diagrams/../diagrams/cycle.xml");
    ASSERT_TRUE(inside.response);
    EXPECT_EQ(inside.response->data(), packageFile("diagrams/cycle.xml"));
}

TEST_F(AssetServiceTest, AMissingPackageFailsWithTheFileAsInput)
{
    auto bare = QVRESTAssetService::initWithFileManager(fileManager, storage, temp.path() / "no-package", QVAssetHosts::current());
    auto outcome = get(*bare, "fonts/NanumGothic.swf");
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.response);
}

TEST_F(AssetServiceTest, AMissIsFetchedOverHTTPSAndKeptUnderTheRequestedURLExceptListsAndPDFPages)
{
    struct Case {
        const char* name;
        bool kept;
    } cases[] = { { "picture.png", true }, { "movie.swf", true }, { "list.json", false }, { "deck_pdf_page_3.png", false },
        { "deck_pdf_page_3.jpg", true }, { "upper.PNG", true } };
    // The double speaks only https: an answer at all shows the "http" request went secure.
    for (const auto& c : cases) {
        auto outcome = get(*remote, missPath(c.name), { { "urlScheme", "http://" } });
        ASSERT_TRUE(outcome.response) << c.name << ": " << (outcome.error ? outcome.error->description() : "no answer");
        EXPECT_EQ(outcome.response->statusCode(), 200);
        EXPECT_EQ(outcome.response->data(), std::string("origin:") + c.name);
        auto kept = media()->mediaContentsForURL(*URL::parse(missURL("http://", c.name)));
        EXPECT_EQ(kept.has_value(), c.kept) << c.name;
        if (kept) {
            EXPECT_EQ(std::string(kept->begin(), kept->end()), std::string("origin:") + c.name);
        }
    }
    ASSERT_FALSE(service->requests().empty());
    EXPECT_EQ(service->requests().back().query.find("urlScheme"), std::string::npos) << "the scheme parameter is ours";
    EXPECT_TRUE(LogCapture::shared()->downloadFailures().empty());
}

TEST_F(AssetServiceTest, AFailedFetchIsLoggedAndNeverKeptAsTheAsset)
{
    for (const auto* status : { "404", "500", "cut" }) {
        LogCapture::shared()->clear();
        auto outcome = get(*remote, missPath("gone.png"), { { "fail_origin", status } });
        EXPECT_FALSE(outcome.response) << status;
        ASSERT_TRUE(outcome.error) << status;
        EXPECT_FALSE(media()->mediaExistsForURL(*URL::parse(missURL("https://", "gone.png")))) << status;
        auto failures = LogCapture::shared()->downloadFailures();
        ASSERT_EQ(failures.size(), 1u) << status;
        EXPECT_EQ(failures[0].level, Log::Level::error);
        EXPECT_EQ(failures[0].tags, (std::vector<std::string> { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }));
        EXPECT_TRUE(failures[0].userInfo.count(KevraLogUserInfoKey::error));
        const auto& context = *std::get<pf::PropertyValue>(failures[0].userInfo.at(KevraLogUserInfoKey::additionalInfo)).dictionary();
        EXPECT_EQ(*context.at("media_url").string(), storageHost + "/media/origin/gone.png");
        EXPECT_EQ(*context.at("kevra_oid").string(), "oa1");
        EXPECT_TRUE(context.at("kevra_descriptor").string());
    }
}

TEST_F(AssetServiceTest, AFailureWithoutAnOpenKevraLogsNullsAndAForeignSchemeIsRefused)
{
    window->openKevra = nullptr;
    auto outcome = get(*remote, missPath("gone.png"), { { "fail_origin", "404" } });
    ASSERT_TRUE(outcome.error);
    auto failures = LogCapture::shared()->downloadFailures();
    ASSERT_EQ(failures.size(), 1u);
    const auto& context = *std::get<pf::PropertyValue>(failures[0].userInfo.at(KevraLogUserInfoKey::additionalInfo)).dictionary();
    EXPECT_TRUE(context.at("kevra_oid").isNull());
    EXPECT_TRUE(context.at("kevra_descriptor").isNull());

    auto foreign = get(*remote, missPath("x.png"), { { "urlScheme", "file://" } });
    EXPECT_TRUE(foreign.error);
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(AssetServiceTest, TheStaticMediaRouteTakesOnlyTheMediaHosts)
{
    // A host that merely contains the bucket's name is no media host: nothing matches.
    for (const auto& path : { std::string("media/media.evil.test/media/origin/x.png"), "media/evil.test/" + storageHost + "/media/x.png",
             "media/" + storageHost + ".evil.test/media/x.png" }) {
        auto outcome = get(*remote, path);
        EXPECT_FALSE(outcome.response) << path;
    }
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(AssetServiceTest, ARequestOutlivingItsServiceEndsWithoutAnAnswer)
{
    auto handler = packaged->assetListHandlerWithPath("symbols/list.json");
    packaged.reset();
    bool answered = false, ended = false;
    handler(QVRESTRequest(QVRequestMethodGET, {}, {}, {}, {})).subscribe([&](const QVRESTResponse&) { answered = true; }, [&](const Error&) {}, [&] { ended = true; });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(ended);
}

} // namespace
