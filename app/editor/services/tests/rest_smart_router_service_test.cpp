#include "support/router_window.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_smart_router_service.h>

#include <app/foundation/diagnostics/leveled_log.h>

#include <testing/foundation/service_fixture.h>

namespace {

using namespace services_test;

const std::vector<std::string> kTargets { "objectlibrary_service", "presentation_service", "usersettings_service", "theme_service",
    "style_loader_service", "asset_service", "media_service", "meeting_service" };

class SmartRouterTest : public ::testing::Test {
protected:
    void SetUp() override { router->setContextDelegate(window); }
    ServiceOutcome send(unsigned method, const std::string& path, QVRESTStringDictionary parameters = {})
    {
        return callService(*router, method, path, {}, {}, std::move(parameters));
    }

    std::shared_ptr<RouterWindow> window = std::make_shared<RouterWindow>(kTargets);
    std::shared_ptr<QVRESTSmartRouterService> router = QVRESTSmartRouterService::init();
};

// The API paths that belong to another service reach it under the path that service knows,
// with the method and the parameters as they came.
TEST_F(SmartRouterTest, ForwardsRewriteThePathForTheirService)
{
    struct Case {
        const char* path;
        const char* service;
        const char* rewritten;
    };
    const Case cases[] = {
        { "api/v3/presentation/AB12/", "presentation_service", "api/v2/presentation/AB12/" },
        { "api/v1/presentation/", "presentation_service", "api/v2/presentation/" },
        { "api/token/storage/AB12/read/", "presentation_service", "api/v2/presentation/token/storage/AB12/read/" },
        { "api/token/storage/A-_9/all/", "presentation_service", "api/v2/presentation/token/storage/A-_9/all/" },
        { "api/presentations/edit/", "presentation_service", "api/presentations/edit/" },
        { "api/v1/token/AB12/meeting/token/", "meeting_service", "api/v1/token/AB12/meeting/token/" },
        { "api/token/objectlibraryservice/o-7/delete/", "objectlibrary_service", "objectlibraryservice/token/delete/o-7/" },
        { "api/token/search/snippet/", "objectlibrary_service", "search/snippet/token/" },
        { "api/token/themeservice/create/", "theme_service", "theme/token/create/" },
        { "api/token/themeservice/t9/delete/", "theme_service", "theme/token/delete/t9/" },
        { "backend/conversion/urlconv/AB12/", "media_service", "media/conversion/urlconv/" },
        { "api/token/imagerecommendation/", "media_service", "media/token/imagerecommendation/" },
        { "api/usersettings/set/", "usersettings_service", "api/usersettings/set/" },
        { "api/styles/v2/", "style_loader_service", "api/styles/v2/" },
        { "fonts/ui/Face-Bold.swf", "asset_service", "fonts/ui/Face-Bold.swf" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto outcome = send(QVRequestMethodPUT, c.path, { { "lang", "de" } });
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        auto echo = outcome.json();
        EXPECT_EQ(echo["service"].asString(), c.service);
        EXPECT_EQ(echo["path"].asString(), c.rewritten);
        EXPECT_EQ(echo["method"].asUInt(), QVRequestMethodPUT) << "a forward leaves the method check to its target";
        EXPECT_EQ(echo["parameters"]["lang"].asString(), "de");
    }
    // The table, and with it every target, is fixed at the first call.
    for (const auto& name : kTargets)
        EXPECT_EQ(window->asked[name], 1) << name;
}

// The token descriptors answered here lead the editor's next call back into this process.
TEST_F(SmartRouterTest, TokenDescriptorsNameLocalServices)
{
    struct Case {
        unsigned method;
        const char* path;
        const char* url;
        const char* tokenMethod;
    };
    const Case cases[] = {
        { QVRequestMethodPOST, "api/token/storage/AB12/version/", "//storage_service/presentation/AB12/version/", "GET" },
        { QVRequestMethodPOST, "api/token/storage/AB12/write/preview/", "//storage_service/presentation/AB12/preview/", "POST" },
        { QVRequestMethodPOST, "api/token/log/", "//log_service/log/", "POST" },
        { QVRequestMethodGET, "api/token/log/json/", "//log_service/log/json/", "POST" },
        { QVRequestMethodGET, "backend/upload/token/desktop/", "//media_service/api/v1/job/", "POST" },
        { QVRequestMethodPOST, "backend/upload/token/AB12/", "//media_service/api/v1/job/", "POST" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto outcome = send(c.method, c.path);
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        EXPECT_EQ(outcome.response->statusCode(), 200);
        EXPECT_EQ(outcome.response->headers()->at("Content-Type"), "application/json");
        auto token = outcome.json();
        EXPECT_EQ(token["url"].asString(), c.url);
        EXPECT_EQ(token["method"].asString(), c.tokenMethod);
        EXPECT_EQ(token["header"].asString(), "");
        EXPECT_FALSE(token.isMember("name"));
    }
    // The desktop upload path is its own route: "desktop" is no storage id.
    QVRESTStringDictionary desktop, stored;
    ASSERT_TRUE(QVRESTService::restServiceRequestHandlerForPath(*router, "backend/upload/token/desktop/", &desktop));
    ASSERT_TRUE(QVRESTService::restServiceRequestHandlerForPath(*router, "backend/upload/token/AB12/", &stored));
    EXPECT_EQ(desktop.count("storageID"), 0u);
    EXPECT_EQ(stored.at("storageID"), "AB12");
}

TEST_F(SmartRouterTest, TheTokenListHoldsSixTokensInOrder)
{
    auto outcome = send(QVRequestMethodGET, "api/v1/token/AB12/");
    ASSERT_TRUE(outcome.response) << outcome.error->description();
    auto list = outcome.json();
    ASSERT_TRUE(list.isArray());
    struct Row {
        const char* name;
        const char* url;
        const char* header;
        const char* method;
    };
    const Row rows[] = {
        { "meetingservicetoken", "//meeting_service/api/meeting/collab-policy/", "this cannot be empty for some reason", "POST" },
        { "writepreviewtoken", "//storage_service/presentation/AB12/preview/", "", "POST" },
        { "logtoken", "//log_service/log/", "", "POST" },
        { "writepresentationtoken", "//storage_service/presentation/AB12/", "", "POST" },
        { "abtesttoken", "//abtest_service/init/", "", "POST" },
        { "readpresentationtoken", "//storage_service/presentation/AB12/", "", "GET" },
    };
    ASSERT_EQ(list.size(), std::size(rows));
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(list[i]["name"].asString(), rows[i].name);
        EXPECT_EQ(list[i]["url"].asString(), rows[i].url);
        EXPECT_EQ(list[i]["header"].asString(), rows[i].header);
        EXPECT_EQ(list[i]["method"].asString(), rows[i].method);
    }
    // The test token's address gets an answer of its own instead of a failed call.
    auto init = send(QVRequestMethodPOST, "abtest_service/init/");
    ASSERT_TRUE(init.response);
    EXPECT_EQ(*init.response, QVRESTResponse::emptyResponse());
}

TEST_F(SmartRouterTest, FixedAnswers)
{
    struct Case {
        unsigned method;
        const char* path;
        QVRESTResponse answer;
    };
    const Case cases[] = {
        { QVRequestMethodGET, "api/v1/version/loader/", QVRESTResponse::jsonResponseWithData(R"({"version":40589})") },
        { QVRequestMethodGET, "api/v1/version/editor/",
            QVRESTResponse::jsonResponseWithData(R"({"version":"-44195448672086157a2e3aa223af3c2828c6555e"})") },
        { QVRequestMethodGET, "AB12/", QVRESTResponse::jsonResponseWithData("{}") },
        { QVRequestMethodGET, "api/v1/user/me/", QVRESTResponse::jsonResponseWithData("{}") },
        { QVRequestMethodPOST, "kevra/backend/action/", QVRESTResponse::emptyResponse() },
        { QVRequestMethodGET, "api/v1/popularkevra/", QVRESTResponse::emptyResponse() },
        { QVRequestMethodPOST, "imgrec/", QVRESTResponse::emptyResponse() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto outcome = send(c.method, c.path);
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        EXPECT_EQ(*outcome.response, c.answer);
    }
}

// Methods a route does not take fail with the method error; a path no route matches (a
// storage id in lower case among them) with the no-route error.
TEST_F(SmartRouterTest, RefusedCalls)
{
    struct Case {
        unsigned method;
        const char* path;
        long code;
    };
    const Case cases[] = {
        { QVRequestMethodGET, "api/token/storage/AB12/version/", QVRESTServiceErrorMethodNotAllowed },
        { QVRequestMethodPUT, "backend/upload/token/desktop/", QVRESTServiceErrorMethodNotAllowed },
        { QVRequestMethodPOST, "api/v1/token/AB12/", QVRESTServiceErrorMethodNotAllowed },
        { QVRequestMethodPOST, "api/v1/version/loader/", QVRESTServiceErrorMethodNotAllowed },
        { QVRequestMethodGET, "ab12/", QVRESTServiceErrorNoRoute },
        { QVRequestMethodPOST, "api/token/storage/ab12/version/", QVRESTServiceErrorNoRoute },
        { QVRequestMethodGET, "api/v5/presentation/AB12/", QVRESTServiceErrorNoRoute },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto outcome = send(c.method, c.path);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), kQVRESTServiceErrorDomain);
        EXPECT_EQ(innermost(*outcome.error).code(), c.code);
    }
}

class CapturingLogger final : public QVLeveledLogger {
public:
    void logMessage(const QVLogMessage& message) override
    {
        std::lock_guard guard(lock);
        lines.emplace_back(message.message);
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

TEST_F(SmartRouterTest, TheEditorsErrorIsLoggedOncePerCall)
{
    auto logger = std::make_shared<CapturingLogger>();
    LeveledLog::shared()->addLogger(logger, QVLogFlagWarning);
    auto outcome = send(QVRequestMethodGET, "api/errorlog/", { { "message", "TypeError: x is undefined" } });
    LeveledLog::shared()->flush();
    LeveledLog::shared()->removeLogger(logger);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(*outcome.response, QVRESTResponse::emptyResponse());
    std::lock_guard guard(logger->lock);
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_TRUE(logger->lines[0].starts_with("got JS error in container: ")) << logger->lines[0];
    EXPECT_NE(logger->lines[0].find("TypeError: x is undefined"), std::string::npos);
}

TEST_F(SmartRouterTest, AMissingForwardTargetIsAProgrammingError)
{
    auto partial = std::make_shared<RouterWindow>(std::vector<std::string>(kTargets.begin(), kTargets.end() - 1));
    router->setContextDelegate(partial);
    auto failure = assertionOf([&] { router->dispatchTable(); });
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("dstService"), std::string::npos) << *failure;
}

// The image search goes to the web host as the editor sent it, and its answer comes back as
// the host gave it, failures included.
class SmartRouterSearchTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        auto answer = [](const httplib::Request& request, httplib::Response& response) {
            response.status = request.has_param("status") ? std::stoi(request.get_param_value("status")) : 200;
            response.set_header("X-Search", "yes");
            response.set_content("results:" + request.get_param_value("q") + request.body, "application/json");
        };
        const char* path = "/api/v1/coreeditorservice/query-bing/";
        testing::service::RouteTable search { { "GET", path, answer }, { "POST", path, answer } };
        startService({ search });
        router = QVRESTSmartRouterService::init(*URL::parse(service->baseURL()));
        window->utils = QVHTTPRequestUtils::create(session);
        router->setContextDelegate(window);
    }

    std::shared_ptr<RouterWindow> window = std::make_shared<RouterWindow>(kTargets);
    std::shared_ptr<QVRESTSmartRouterService> router;
};

TEST_F(SmartRouterSearchTest, TheSearchKeepsTheRemoteAnswer)
{
    for (int status : { 200, 503 }) {
        SCOPED_TRACE(status);
        auto outcome = callService(*router, QVRequestMethodGET, "api/v1/coreeditorservice/query-bing/", {}, {},
            { { "q", "cats" }, { "status", std::to_string(status) } });
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        EXPECT_EQ(outcome.response->statusCode(), status);
        EXPECT_EQ(outcome.response->data(), "results:cats");
        EXPECT_EQ(outcome.response->headers()->at("X-Search"), "yes");
        auto sent = service->requests().back();
        EXPECT_EQ(sent.query.find("urlScheme"), std::string::npos) << sent.query;
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_FALSE(sent.header("Referer").empty());
    }
    auto posted = callService(*router, QVRequestMethodPOST, "api/v1/coreeditorservice/query-bing/", { { 1u, R"({"q":"dogs"})" } });
    ASSERT_TRUE(posted.response) << posted.error->description();
    EXPECT_EQ(posted.response->data(), R"(results:{"q":"dogs"})");

    service->stop();
    auto offline = callService(*router, QVRequestMethodPOST, "api/v1/coreeditorservice/query-bing/", { { 1u, "{}" } });
    ASSERT_TRUE(offline.response) << "no error reaches the editor from the search";
}

} // namespace
