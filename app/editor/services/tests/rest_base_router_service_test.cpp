/*
 * Checks where the router sends a request whose path is the host and path of a URL the editor's
 * page asked for. Known hosts are forwarded to a service of the window under a rewritten path,
 * some are fetched from the network and passed through, and one search address gets a fixed
 * answer. In the forwarding tests the window's services echo what they were asked, so the
 * rewritten path can be read from the answer. The pass-through tests put a local server behind the
 * search and theme hosts and look at what reached it.
 */
#include "support/router_window.h"
#include "support/service_call.h"
#include "support/services_fixture.h"

#include <app/editor/services/rest_asset_service.h>
#include <app/editor/services/rest_base_router_service.h>

#include <app/offline/asset_tables.h>

#include <platform/foundation/user_defaults.h>

#include <testing/foundation/service_fixture.h>
#include <testing/service/answer_routes.h>

namespace {

using namespace services_test;

// Services the window must offer before the router can build its table. The last entry matters:
// one test below leaves it out to provoke the failure.
const std::vector<std::string> kTargets { "asset_service", "aviary_service", "theme_service", "objectlibrary_service", "youtube_service",
    "coedit_service" };

// The hosts of a machine with no settings of its own.
QVBaseRouterHosts defaultHosts(const testing::support::TempDir& temp)
{
    // Nothing in the tests that use these hosts writes this defaults file, so the values are the
    // ones fromDefaults falls back to.
    return QVBaseRouterHosts::fromDefaults(*pf::UserDefaults::create(temp.path() / "defaults.json"));
}

class BaseRouterTest : public ::testing::Test {
protected:
    // The router finds its target services through the window, so the delegate has to be set
    // before the first request.
    void SetUp() override { router->setContextDelegate(window); }

    // Declared before the router, whose initialiser already uses this folder; members are
    // initialised in the order of their declaration.
    testing::support::TempDir temp;
    std::shared_ptr<RouterWindow> window = std::make_shared<RouterWindow>(kTargets);
    std::shared_ptr<QVRESTBaseRouterService> router = QVRESTBaseRouterService::init(defaultHosts(temp));
};

// Assets and user files reach the service that serves them, under the path it knows.
TEST_F(BaseRouterTest, RewritesLeadToTheServingService)
{
    const std::string templates = "storage.kevra.com/kevratemplates/";
    struct Case {
        std::string path;
        const char* service;
        std::string rewritten;
    };
    // Most rewrites put a new prefix before the whole original path. Diagrams and layouts drop the
    // host and folder instead: "templateadmin-drawing/flow/icons/2/start.jpg" becomes
    // "assets/diagrams/start.jpg", with the picture's folders gone, while "flow/chart.xml" keeps
    // its folder and so does the layout picture "l1/a.png". The paths for Aviary, YouTube and
    // coediting stay as they are.
    const Case cases[] = {
        { "editor.photos.test/imgjsonpserver.aspx/1", "aviary_service", "editor.photos.test/imgjsonpserver.aspx/1" },
        { "i3.ytimg.com/vi/abc/0.jpg", "youtube_service", "i3.ytimg.com/vi/abc/0.jpg" },
        { templates + "templateadmin-symbol/list_de_v2.json", "asset_service", "assets/symbols/list/" + templates + "templateadmin-symbol/list_de_v2.json" },
        { templates + "templateadmin-symbol/categories.json", "asset_service",
            "assets/symbols/categories/" + templates + "templateadmin-symbol/categories.json" },
        { templates + "templateadmin-symbol/arrows/list.xml", "asset_service",
            "kevratemplates/templateadmin-symbol/" + templates + "templateadmin-symbol/arrows/list.xml" },
        { templates + "templateadmin/list_en.json", "asset_service", "assets/templates/list/" + templates + "templateadmin/list_en.json" },
        { templates + "templateadmin/t1/content.xml", "asset_service", "kevratemplates/templateadmin/" + templates + "templateadmin/t1/content.xml" },
        { "s3.amazonaws.com/media-cdn/f/d/0.swf", "asset_service", "media-cdn/s3.amazonaws.com/media-cdn/f/d/0.swf" },
        { "themes.kevra.com/theme/t9/delete/", "theme_service", "theme/theme_thumbnail/delete/themes.kevra.com/theme/t9/delete/" },
        { "s3.amazonaws.com/user-themes.kevra.com/theme_thumbnail-t9.png", "theme_service",
            "theme/theme_thumbnail/s3.amazonaws.com/user-themes.kevra.com/theme_thumbnail-t9.png" },
        { "objects.kevra.com/object/o1/delete/", "objectlibrary_service", "objectlibraryservice/object/delete/objects.kevra.com/object/o1/delete/" },
        { "s3.amazonaws.com/object-library.kevra.com/object_thumbnail-o1.png", "objectlibrary_service",
            "object-library/object_thumbnail/s3.amazonaws.com/object-library.kevra.com/object_thumbnail-o1.png" },
        { "s3.amazonaws.com/object-library.kevra.com/object_xml-o1.xml", "objectlibrary_service",
            "object-library/object_xml/s3.amazonaws.com/object-library.kevra.com/object_xml-o1.xml" },
        { templates + "templateadmin-drawing/list-sidebar.json", "asset_service", "assets/diagrams/list-sidebar.json" },
        { templates + "templateadmin-drawing/flow/cycle.png", "asset_service", "assets/diagrams/cycle.png" },
        { templates + "templateadmin-drawing/flow/icons/2/start.jpg", "asset_service", "assets/diagrams/start.jpg" },
        { templates + "templateadmin-drawing/flow/chart.xml", "asset_service", "assets/diagrams/flow/chart.xml" },
        { templates + "layout-thumbnails/list-sidebar.json", "asset_service", "assets/layouts/list-sidebar.json" },
        { templates + "layout-thumbnails/l1/a.png", "asset_service", "assets/layouts/l1/a.png" },
        { templates + "layout-thumbnails/l1/a.xml", "asset_service", "assets/layouts/l1/a.xml" },
        { "graph.facebook.com/123/picture", "coedit_service", "graph.facebook.com/123/picture" },
        { "media.licdn.com/p/1.jpg", "coedit_service", "media.licdn.com/p/1.jpg" },
        { "kevra.com/assets/meeting/img/avatar.png", "coedit_service", "kevra.com/assets/meeting/img/avatar.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A POST with a parameter of its own shows that the method and the parameters survive the
        // forwarding along with the new path.
        auto outcome = callService(*router, QVRequestMethodPOST, c.path, {}, {}, { { "size", "2" } });
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        auto echo = outcome.json();
        EXPECT_EQ(echo["service"].asString(), c.service);
        EXPECT_EQ(echo["path"].asString(), c.rewritten);
        EXPECT_EQ(echo["method"].asUInt(), QVRequestMethodPOST) << "no route checks the method";
        EXPECT_EQ(echo["parameters"]["size"].asString(), "2");
    }
    // The asset service alone answered many of the cases above, yet the window was asked for it
    // once: the router keeps the service it was given instead of looking it up per request.
    for (const auto& name : kTargets)
        EXPECT_EQ(window->asked[name], 1) << name;
}

// A host is matched from the start of the path: one that merely contains a service host's
// name is no route, and so is never fetched.
TEST_F(BaseRouterTest, HostsAreAnchored)
{
    // The names come with something after the host, with something before it, and inside the path
    // of another host. The last path has the right host but no folder between
    // "templateadmin-drawing" and the picture, which the diagram route needs: "flow/cycle.png"
    // matches above, "start.png" alone doesn't.
    for (const char* path : { "search.kevra.com.evil.test/recommend/", "evilsearch.kevra.com/snippet/", "evil.test/search.kevra.com/x",
             "notkevra.com/assets/meeting/img/a.png", "youtube.com.evil.test/watch", "s3.amazonaws.com.evil.test/user-themes.kevra.com/theme_asset-1",
             "storage.kevra.com/kevratemplates/templateadmin-drawing/start.png" }) {
        SCOPED_TRACE(path);
        auto outcome = callService(*router, QVRequestMethodGET, path);
        // Finding no route is an error of the router, not a response with a 404 status.
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), QVRESTServiceErrorNoRoute);
    }
}

TEST_F(BaseRouterTest, TheAJAXImageSearchGetsAnEmptyResult)
{
    // Both methods get the same fixed JSON, which holds no results although the query asks for
    // "cats".
    for (unsigned method : { QVRequestMethodGET, QVRequestMethodPOST }) {
        auto outcome = callService(*router, method, "ajax.googleapis.com/ajax/services/search/images", {}, {}, { { "q", "cats" } });
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(*outcome.response,
            QVRESTResponse::jsonResponseWithData(R"({"responseData":{"cursor":{"estimatedResultCount":0},"results":[]},"responseStatus":200})"));
    }
}

TEST_F(BaseRouterTest, AMissingForwardTargetIsAProgrammingError)
{
    // A new router is taken, so that no table built with the full window can play a part. The
    // partial window offers the targets without "coedit_service".
    router = QVRESTBaseRouterService::init(defaultHosts(temp));
    auto partial = std::make_shared<RouterWindow>(std::vector<std::string>(kTargets.begin(), kTargets.end() - 1));
    router->setContextDelegate(partial);
    // Asking for the table is enough to fail. A window that lacks a service is found out when the
    // routes are set up, not when a user first meets the route.
    auto failure = assertionOf([&] { router->dispatchTable(); });
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("dstService"), std::string::npos) << *failure;
}

// The lists and diagram pictures come out of the real asset package.
TEST_F(BaseRouterTest, PackageAssetsArriveThroughTheAssetService)
{
    LibraryFixture library;
    // Replaces the echoing service before the first request. The router asks for a service once
    // and keeps it, so a later replacement would go unnoticed.
    window->services["asset_service"]
        = QVRESTAssetService::initWithFileManager(library.fileManager, library.storage, assetPackageFolder(), QVAssetHosts::current());
    // The router was built from the default hosts and the paths here from the current asset hosts.
    // The routes match just when the two name the same storage host.
    const std::string templates = QVAssetHosts::current().storageHost + "/kevratemplates/";
    struct Case {
        std::string path;
        const char* file;
    };
    // The language and version in "list_fr_v3.json" don't choose a file of their own: the answer
    // is the plain "symbols/list.json". The "process" folder of the diagram is dropped in the same
    // way.
    for (const auto& c : { Case { templates + "templateadmin-symbol/list_fr_v3.json", "symbols/list.json" },
             Case { templates + "templateadmin-drawing/process/cycle.png", "diagrams/cycle.png" } }) {
        SCOPED_TRACE(c.path);
        auto outcome = callService(*router, QVRequestMethodGET, c.path);
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        // Comparing with the file read straight from the package keeps the test valid when the
        // package's contents change.
        auto file = pf::readFile(assetPackageFolder() / c.file);
        ASSERT_TRUE(file);
        EXPECT_EQ(outcome.response->data(), std::string(file->begin(), file->end()));
    }
}

// Fetched URLs come back as the host answered them, from the allowed hosts only.
class BaseRouterPassThroughTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        // The theme host answers with the path it was asked for.
        testing::service::RouteTable theme { { "GET", "/theme/.*",
            [](const httplib::Request& request, httplib::Response& response) { response.set_content(request.path, "text/plain"); } } };
        startService({ testing::service::answerRoutes(), theme });
        search = "127.0.0.1:" + std::to_string(service->port());
        themes = "localhost:" + std::to_string(service->port());
        auto defaults = pf::UserDefaults::create(temp.path() / "defaults.json");
        // Both settings must be in place before fromDefaults reads them further down.
        defaults->setObjectForKey(search, "searchServiceHost");
        defaults->setObjectForKey(themes, "themeServiceHost");
        router = QVRESTBaseRouterService::init(QVBaseRouterHosts::fromDefaults(*defaults));
        // The router's fetches go through the window's request utilities, so these are needed
        // before a pass-through request is made.
        window->utils = QVHTTPRequestUtils::create(session);
        router->setContextDelegate(window);
    }
    ServiceOutcome get(const std::string& path, QVRESTStringDictionary parameters = {})
    {
        return callService(*router, QVRequestMethodGET, path, {}, {}, std::move(parameters));
    }

    std::shared_ptr<RouterWindow> window = std::make_shared<RouterWindow>(kTargets);
    std::shared_ptr<QVRESTBaseRouterService> router;
    std::string search;
    std::string themes;
};

TEST_F(BaseRouterPassThroughTest, TheRemoteStatusHeadersAndTypeAreKept)
{
    struct Case {
        const char* status;
        const char* type;
    };
    // The server is told through the query which status, type and body to answer with, so the
    // expected values are the ones sent.
    for (const auto& c : { Case { "200", "image/png" }, Case { "404", "text/plain" }, Case { "500", "application/json" } }) {
        SCOPED_TRACE(c.status);
        auto outcome = get(search + "/answer", { { "status", c.status }, { "type", c.type }, { "body", "bytes" }, { "cookie", "a=b" } });
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        // A remote 404 or 500 is a response like any other. The page sees the host's own status
        // instead of an error of the router.
        EXPECT_EQ(outcome.response->statusCode(), std::stol(c.status));
        EXPECT_EQ(outcome.response->data(), "bytes");
        ASSERT_TRUE(outcome.response->headers());
        EXPECT_EQ(outcome.response->headers()->at("Content-Type"), c.type);
        EXPECT_EQ(outcome.response->headers()->count("Content-Length"), 0u) << "the body is handed on whole";
        // urlScheme is meant for the router, which fetches with that scheme. The remote host must
        // not find it in its query, while the page's own parameters are passed on.
        const auto& sent = service->requests().back();
        EXPECT_EQ(sent.path, "/answer");
        EXPECT_EQ(sent.query.find("urlScheme"), std::string::npos) << sent.query;
    }
    // Only up to the route's fixed text.
    auto created = get(themes + "/theme/create/extra/part");
    ASSERT_TRUE(created.response) << created.error->description();
    // The theme server echoes the path it was asked for: "/theme/create/extra/part" went in and
    // "/theme/create/" arrived, so the tail never left the router.
    EXPECT_EQ(created.response->data(), "/theme/create/");
}

TEST_F(BaseRouterPassThroughTest, NothingIsFetchedFromAHostOutsideTheAllowList)
{
    // Starts the record afresh, so that the check for no requests at all covers just the attempts
    // below.
    service->clearRequests();
    // The pattern sees the search host; the URL would ask another.
    for (const std::string& path : { "evil.test?." + search + "/answer", "evil.test#." + search + "/answer" }) {
        // A "?" or "#" ends the host of a URL. Once a scheme is put in front, the host is
        // "evil.test", although the text before the first slash ends with the search host.
        SCOPED_TRACE(path);
        auto outcome = get(path);
        ASSERT_TRUE(outcome.response) << outcome.error->description();
        EXPECT_EQ(outcome.response->statusCode(), 403);
    }
    auto scheme = callService(*router, QVRequestMethodGET, search + "/answer", {}, {}, { { "urlScheme", "file://" } });
    EXPECT_TRUE(scheme.error);
    EXPECT_TRUE(service->requests().empty());

    // The editor's list replaces the router's own.
    auto defaults = pf::UserDefaults::create(temp.path() / "listed.json");
    defaults->setObjectForKey(search, "searchServiceHost");
    defaults->setObjectForKey(pf::PropertyArray { pf::PropertyValue("media.kevra.test") }, "editorPassThroughHosts");
    auto listed = QVBaseRouterHosts::fromDefaults(*defaults);
    EXPECT_EQ(listed.passThroughHosts, std::vector<std::string> { "media.kevra.test" });
    // A listed host covers its subdomains, but the match has to begin at a dot:
    // "a.media.kevra.test" passes and "xmedia.kevra.test" doesn't.
    EXPECT_TRUE(listed.allowsFetchFrom("a.media.kevra.test"));
    EXPECT_FALSE(listed.allowsFetchFrom("xmedia.kevra.test"));
    EXPECT_FALSE(listed.allowsFetchFrom("127.0.0.1"));
}

} // namespace
