/*
 * Exercises the service through which the editor's page talks to the desktop: save reports, editor
 * events, coediting notices, links for the browser, file panels and the clipboard stage. Requests
 * go in by path or straight to a handler, and results show in four places: the answer, the events
 * the window received, the shared set of coediting sessions and the files on disk. Questions to
 * the user travel as events with a completion handler, which the tests call in the user's place. A
 * local server plays the health check and the media host.
 */
#include "support/services_fixture.h"

#include <app/editor/services/coedit_session_manager.h>
#include <app/editor/services/rest_interop_service.h>

#include <app/foundation/environment/path_locator.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/connection_manager.h>
#include <platform/foundation/bundle.h>
#include <app/library/media_storage_utils.h>
#include <app/shell/url_opener.h>
#include <platform/ui/alert.h>
#include <platform/ui/file_panels.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/workspace.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/support/ended_process.h>
#include <testing/support/file_size_limit.h>

#include <json/reader.h>

#include <fstream>
#include <sys/stat.h>

#include <unistd.h>

namespace {

using namespace services_test;
using platform::ui::Workspace;

// Comparing parsed values leaves the order of members and the spacing free. Text that can't be
// parsed fails the test but doesn't end it.
Json::Value parseJSON(const std::string& text)
{
    Json::Value json;
    EXPECT_TRUE(Json::Reader().parse(text, json)) << text;
    return json;
}

// Joins the local server with a library on disk. The connection, locator, storage, asset service
// and session set belong to the fixture and are shared by the services made from it, so a test can
// set up several windows of one running application.
class InteropServiceTest : public ServiceStackTest, protected LibraryFixture {
protected:
    void SetUp() override
    {
        startService({ testing::service::assetRoutes(), testing::service::healthCheckRoutes(health) });
        // Media of "localhost" live in the bucket "media" of the storage host, here the double.
        QVMediaAddressSettings addresses;
        addresses.storageHost = "127.0.0.1";
        addresses.staticMediaDomain = "localhost";
        addresses.bucket3 = "media";
        addresses.mediaDeliveryHost = "delivery.invalid";
        assets = QVAssetService::create(session, addresses);
        ASSERT_TRUE(pf::createDirectory(dir.path() / "bundle"));
        // The identifier becomes a folder name below the cache folder; the staging test expects
        // "com.kevra.desktop" in its path.
        ASSERT_TRUE(pf::writeFile(dir.path() / "bundle" / "Info.json", R"({"CFBundleIdentifier":"com.kevra.desktop"})"));
        // Copied into a string at once, since the setenv that follows may invalidate the pointer
        // getenv returned. The variable points into the test folder just while the locator is made
        // and then gets its old value back. If it was unset it ends up empty, which the XDG rules
        // treat alike.
        const std::string cacheHome = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
        ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
        locator = QVOSXPathLocator::create(pf::Bundle::create(dir.path() / "bundle"), false);
        ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        // Comes after the asset service and the locator, which makeInterop passes on as they are
        // at that moment.
        interop = makeInterop();

        // A recorder in place of xdg-open: one line per URL the desktop was handed.
        auto script = dir.path() / "opener";
        // The script appends, so several opened URLs add up to several lines in their order.
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir.path() / "opened").string() << "'\n";
        // Closing writes out the buffered text and gives up the write handle. Linux refuses to run
        // a file that is still open for writing.
        out.close();
        ::chmod(script.c_str(), 0755);
        Workspace::shared().setOpenerPath(script);
        // Without waiting, a test could read the record before the script has written its line.
        Workspace::shared().setWaitsForOpener(true);
        interop->setContextDelegate(window);
        // The kevra has a server id, "oid-K1", which the coediting notices need to name a session.
        window->openKevra = store("K1", std::nullopt, { .oid = "oid-K1" });
    }
    void TearDown() override
    {
        health->release();
        // The service goes before the connection it uses, and both go before the base class ends
        // the server.
        interop.reset();
        connection.reset();
        ServiceStackTest::TearDown();
        // The workspace is shared by the whole process, so the recorder must not stay behind for
        // later tests.
        Workspace::shared().setOpenerPath("xdg-open");
        Workspace::shared().setWaitsForOpener(false);
    }

    std::shared_ptr<QVRESTInteropService> makeInterop()
    {
        // Made on first use and then shared by later windows. A test that needs another connection
        // state replaces the member before it calls makeInterop again.
        if (!connection)
            connection = QVConnectionManager::create(httpManager, *pf::URL::parse(service->baseURL() + "/healthcheck/v1"), 1.0);
        auto made = QVRESTInteropService::initWithConnectionManager(connection, locator, storage, assets, sessions, std::make_shared<QVURLOpener>("https://kevra.example"));
        made->setContextDelegate(window);
        return made;
    }

    std::vector<std::string> opened() const
    {
        // If nothing was opened the file doesn't exist; the stream then fails at once and the list
        // stays empty.
        std::ifstream in(dir.path() / "opened");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<std::shared_ptr<const QVRESTServiceEvent>> takeEvents()
    {
        // The window's events are guarded by its lock. Taking them also empties the list, so the
        // next check sees just what came later.
        std::lock_guard guard(window->lock);
        return std::exchange(window->events, {});
    }

    // Expects the empty answer of a notice.
    void expectEmptyAnswer(const CallOutcome& outcome, const std::string& what)
    {
        // A failed assertion leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(outcome.response) << what << ": " << (outcome.error ? outcome.error->description() : "no answer");
        EXPECT_EQ(*outcome.response, QVRESTResponse::emptyResponse()) << what;
    }

    // Comes before the other members and is therefore destroyed after them, so the folder outlasts
    // the objects that work in it.
    testing::support::TempDir dir;
    std::shared_ptr<QVAssetService> assets;
    std::shared_ptr<QVOSXPathLocator> locator;
    std::shared_ptr<testing::service::HealthCheck> health = std::make_shared<testing::service::HealthCheck>();
    std::shared_ptr<QVConnectionManager> connection;
    std::shared_ptr<QVCoeditSessionManager> sessions = std::make_shared<QVCoeditSessionManager>();
    std::shared_ptr<QVRESTInteropService> interop;
    std::shared_ptr<TestWindow> window = std::make_shared<TestWindow>();
};

TEST_F(InteropServiceTest, SaveReportsMarkTheDocumentDirtyOrClean)
{
    // `dirty` is the state the window must be told, which for a closing report is the opposite of
    // success.
    struct Case {
        const char* path;
        std::string body;
        bool dirty;
    };
    // The value is unescaped and then read leniently: "%20%20-007" is "  -007" and counts as yes,
    // because a 7 follows the blanks, the sign and the zeros. The closing result is strict: just
    // the exact word "completed" leaves the document clean, and another case or a trailing blank
    // marks it dirty, so a doubtful save is never taken for a finished one.
    const std::vector<Case> cases {
        { "kevra_save_needed/", "saveNeeded=true", true },
        { "kevra_save_needed/", "saveNeeded=yes", true },
        { "kevra_save_needed/", "saveNeeded=1", true },
        { "kevra_save_needed/", "saveNeeded=%20%20-007", true },
        { "kevra_save_needed/", "saveNeeded=false", false },
        { "kevra_save_needed/", "saveNeeded=no", false },
        { "kevra_save_needed/", "saveNeeded=0", false },
        { "kevra_save_needed/", "saveNeeded=", false },
        { "saving_kevra_before_closing/", "result=completed", false },
        { "saving_kevra_before_closing/", "result=Completed", true },
        { "saving_kevra_before_closing/", "result=", true },
        { "saving_kevra_before_closing/", "result=completed%20", true },
    };
    for (const auto& c : cases) {
        expectEmptyAnswer(call(*interop, QVRequestMethodPOST, c.path, c.body), c.body);
        auto events = takeEvents();
        // One report must give exactly one event, whether it says dirty or clean.
        ASSERT_EQ(events.size(), 1u) << c.body;
        auto dirty = dynamic_cast<const QVRESTInteropServiceEventSetIsDocumentDirty*>(events[0].get());
        ASSERT_TRUE(dirty) << events[0]->eventName();
        EXPECT_EQ(dirty->isDirty(), c.dirty) << c.path << " " << c.body;
    }
}

TEST_F(InteropServiceTest, MalformedSaveReportsAndEditorEventsFailWithoutAnEvent)
{
    struct Case {
        unsigned method;
        const char* path;
        std::optional<std::string> body;
        long innerCode;
    };
    // A wrong method gives -2 and an unusable body -5. The body with "\xff" has its length spelled
    // out, 11 characters of "saveNeeded=" and one byte that isn't valid UTF-8. For editor events
    // the JSON must be an object, its name a string and its args, if present, an object too.
    const std::vector<Case> cases {
        { QVRequestMethodPOST, "kevra_save_needed/", "other=1", -5 },
        { QVRequestMethodPOST, "kevra_save_needed/", std::nullopt, -5 },
        { QVRequestMethodPOST, "kevra_save_needed/", std::string("saveNeeded=\xff", 12), -5 },
        { QVRequestMethodGET, "kevra_save_needed/", "saveNeeded=1", -2 },
        { QVRequestMethodPOST, "saving_kevra_before_closing/", "results=completed", -5 },
        { QVRequestMethodPUT, "saving_kevra_before_closing/", "result=completed", -2 },
        { QVRequestMethodPOST, "js_event/", R"({"name":7})", -5 },
        { QVRequestMethodPOST, "js_event/", R"({"name":"didLoadViewer","args":[1]})", -5 },
        { QVRequestMethodPOST, "js_event/", R"(["didLoadViewer"])", -5 },
        { QVRequestMethodPOST, "js_event/", R"("didLoadViewer")", -5 },
        { QVRequestMethodPOST, "js_event/", "not json", -5 },
        { QVRequestMethodPOST, "js_event/", std::nullopt, -5 },
        { QVRequestMethodGET, "js_event/", R"({"name":"didLoadViewer"})", -2 },
        { QVRequestMethodGET, "collab_user_left/", "a=1", -2 },
        { QVRequestMethodPOST, "collab_user_left/", std::nullopt, -5 },
    };
    for (const auto& c : cases) {
        auto outcome = call(*interop, c.method, c.path, c.body);
        ASSERT_TRUE(outcome.error) << c.path << " " << c.body.value_or("(no body)");
        EXPECT_EQ(innermost(*outcome.error).code(), c.innerCode) << c.path << " " << c.body.value_or("(no body)");
        // A refused request must not leave the window with an event, or the document's state would
        // change on bad input.
        EXPECT_TRUE(takeEvents().empty()) << c.path;
    }
}

TEST_F(InteropServiceTest, EditorEventsReachTheWindowByName)
{
    // "args" is optional, so one event goes without it and one with it.
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "js_event/", R"({"name":"didLoadViewer"})"), "plain");
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "js_event/", R"({"name":"didFailToLoad","args":{"code":3,"why":"x"}})"), "args");
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 2u);
    auto plain = dynamic_cast<const QVRESTInteropServiceEventHandleJSEvent*>(events[0].get());
    auto withArgs = dynamic_cast<const QVRESTInteropServiceEventHandleJSEvent*>(events[1].get());
    ASSERT_TRUE(plain && withArgs);
    // The body's "name" becomes "eventName" and its "args" become "extra". Comparing the whole
    // dictionary shows that "extra" is left out, not empty, when there were no args.
    EXPECT_EQ(plain->jsEvent(), (pf::PropertyDictionary { { "eventName", pf::PropertyValue(std::string("didLoadViewer")) } }));
    auto extra = withArgs->jsEvent().at("extra").dictionary();
    ASSERT_TRUE(extra);
    EXPECT_EQ(*withArgs->jsEvent().at("eventName").string(), "didFailToLoad");
    EXPECT_EQ(*extra->at("why").string(), "x");
    // Numbers inside the args stay integers on their way to the window.
    EXPECT_EQ(*extra->at("code").integer(), 3);
}

TEST_F(InteropServiceTest, DialogAndConflictNoticesPostTheirEventsWithAnyMethod)
{
    // Both share paths lead to the same dialog event, and these notices carry their whole meaning
    // in the path: no body is sent.
    const std::vector<std::pair<const char*, std::string>> cases {
        { "simple_share/", "showShareDialog" },
        { "simple_share/collab/", "showShareDialog" },
        { "present/", "showPresentLinkDialog" },
        { "save_a_copy/", "resolveConflictBySavingACopy" },
        { "discard_my_changes/", "resolveConflictByDiscardingChanges" },
        { "keep_my_version/", "resolveConflictByKeepingLocalVersion" },
        { "collab_save_needed/", "setIsDocumentDirty" },
    };
    for (const auto& [path, eventName] : cases) {
        for (unsigned method : { QVRequestMethodGET, QVRequestMethodPOST }) {
            expectEmptyAnswer(call(*interop, method, path), path);
            auto events = takeEvents();
            // Taken after each request, so a notice that posted twice or not at all is caught at
            // its own path.
            ASSERT_EQ(events.size(), 1u) << path;
            EXPECT_EQ(events[0]->eventName(), eventName);
            EXPECT_EQ(events[0]->categoryName(), "RESTInteropServiceEvent");
        }
    }
    auto collab = call(*interop, QVRequestMethodPUT, "collab_save_needed/");
    expectEmptyAnswer(collab, "collab save");
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    // A save wanted by the shared session needs no value to say so: the event always means dirty.
    EXPECT_TRUE(dynamic_cast<const QVRESTInteropServiceEventSetIsDocumentDirty&>(*events[0]).isDirty());
    // These three notices are accepted but change nothing the window needs to know, so no event
    // may follow.
    expectEmptyAnswer(call(*interop, QVRequestMethodGET, "editor_loading_completed/"), "loading completed");
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "collab_connection_online/"), "online");
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "collab_connection_offline/"), "offline");
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(InteropServiceTest, AfterTheDocumentClosedDialogsStillAnswerAndNoticesEndSilently)
{
    // The handlers outlive the service when the page's last requests race the window's close.
    auto share = interop->shareHandler();
    // The handlers are fetched while the service still exists and called after it is gone.
    auto saveNeeded = interop->saveNeededHandler();
    auto keep = interop->keepMyVersionHandler();
    auto entered = interop->collabNewUserEnteredHandler();
    auto openURL = interop->openURLHandler();
    interop.reset();

    // Calls a handler directly, without routing, and notes the response, the error and the
    // completion. It returns right after subscribing, so what the checks below find must have
    // arrived during that call.
    auto run = [](const QVRESTRequestHandler& handler, std::optional<std::string> body) {
        std::vector<QVRequestBodyPart> parts;
        if (body)
            parts.emplace_back(1u, *body);
        CallOutcome outcome;
        bool completed = false;
        handler(QVRESTRequest(QVRequestMethodPOST, {}, {}, {}, parts))
            .subscribe([&](const QVRESTResponse& r) { outcome.response = r; }, [&](const Error& e) { outcome.error = e; },
                [&] { completed = true; });
        return std::make_pair(outcome, completed);
    };
    // Three endings are told apart: dialogs and save reports still give the empty answer, conflict
    // and coediting notices complete without a value, and opening a URL fails.
    auto [shared, shareDone] = run(share, std::nullopt);
    expectEmptyAnswer(shared, "share");
    auto [saved, saveDone] = run(saveNeeded, "saveNeeded=1");
    expectEmptyAnswer(saved, "save needed");
    for (const auto* handler : { &keep, &entered }) {
        auto [outcome, done] = run(*handler, std::nullopt);
        EXPECT_FALSE(outcome.response);
        EXPECT_FALSE(outcome.error);
        // Completion without a value still ends the request; neither the response nor the error
        // may be set.
        EXPECT_TRUE(done);
    }
    auto [opening, openDone] = run(openURL, "url=https%3A%2F%2Fkevra.example%2Fhelp");
    // The URL itself would be accepted, as the next test shows with the same address, so the error
    // comes from the service being gone.
    EXPECT_TRUE(opening.error);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(opened().empty());
    // The window still has a kevra with an id, yet a late "user entered" must not register a
    // session for it.
    EXPECT_FALSE(sessions->containsID(std::string("oid-K1")));
}

TEST_F(InteropServiceTest, OpensOnlyWebPagesInTheSystemBrowser)
{
    for (const auto* url : { "https%3A%2F%2Fkevra.example%2Fhelp%3Fa%3D1", "http%3A%2F%2Fkevra.example%2F" })
        expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "open_url_in_browser/", std::string("url=") + url), url);
    // The opener gets the URL unescaped once, with its query intact, and both web schemes are let
    // through.
    EXPECT_EQ(opened(), (std::vector<std::string> { "https://kevra.example/help?a=1", "http://kevra.example/" }));

    // Refused are other schemes, a relative path, an empty value, a body with the wrong key and no
    // body. Mail, file and script URLs must not reach the desktop, which would start whatever
    // program handles them.
    const std::vector<std::optional<std::string>> refused {
        "url=mailto%3Aa%40b.example",
        "url=file%3A%2F%2F%2Fetc%2Fpasswd",
        "url=javascript%3Aalert(1)",
        "url=%2Frelative%2Fpath",
        "url=",
        "link=https%3A%2F%2Fkevra.example%2F",
        std::nullopt,
    };
    for (const auto& body : refused) {
        auto outcome = call(*interop, QVRequestMethodPOST, "open_url_in_browser/", body);
        EXPECT_TRUE(outcome.error) << body.value_or("(no body)");
    }
    auto got = call(*interop, QVRequestMethodGET, "open_url_in_browser/", "url=https%3A%2F%2Fkevra.example%2F");
    ASSERT_TRUE(got.error);
    EXPECT_EQ(innermost(*got.error).code(), -2);
    // Still the two pages from the start: none of the refused requests got as far as the opener.
    EXPECT_EQ(opened().size(), 2u);
}

TEST_F(InteropServiceTest, CoeditingNoticesKeepTheSessionSet)
{
    // Switching to several users registers the open kevra by its server id.
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "collab_multi_user_mode_activated/"), "activated");
    EXPECT_TRUE(sessions->containsID(std::string("oid-K1")));
    expectEmptyAnswer(call(*interop, QVRequestMethodGET, "collab_new_user_entered/"), "entered");
    // Entering twice adds no second entry to be removed: a single "last user left" clears the id
    // further down.
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "collab_new_user_entered/"), "entered again");
    // The empty body is accepted, whereas the same notice without a body fails with -5 in the
    // table of malformed requests.
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "collab_user_left/", ""), "one left");
    EXPECT_TRUE(sessions->containsID(std::string("oid-K1"))) << "others may still be there";
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "collab_last_user_left/"), "last left");
    EXPECT_FALSE(sessions->containsID(std::string("oid-K1")));
    // These notices act on the session set alone and post nothing to the window.
    EXPECT_TRUE(takeEvents().empty());

    // A kevra never synced has no server id: the set stays as it was.
    window->openKevra = makeKevra("K2");
    // The notice is still answered, so the page doesn't take a local kevra for a failure.
    expectEmptyAnswer(call(*interop, QVRequestMethodPOST, "collab_new_user_entered/"), "unsynced");
    // An absent id must not be entered as an empty one, which unsynced kevras would then share.
    EXPECT_FALSE(sessions->containsID(std::string("")));
}

TEST_F(InteropServiceTest, AnAssetAddedInTheSharedSessionIsFetchedSecurelyAndStoredUnderItsPostedURL)
{
    // The double speaks https only: the http form the editor posts is fetched over https.
    const auto posted = "http" + service->baseURL().substr(5) + "/media/origin/shared.png";
    // The body is the bare URL, without a key and without escapes.
    auto request = QVRESTRequest(QVRequestMethodPOST, {}, {}, {}, { QVRequestBodyPart(1u, posted) });
    auto outcome = receive(interop->collabAssetAddedHandler()(request));
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values.size(), 1u);
    EXPECT_EQ(outcome.values[0], QVRESTResponse::emptyResponse());
    // Stored with the open kevra "K1" and looked up by the http URL the editor knows, although the
    // download used https. Filed under the fetched URL, the picture wouldn't be found when the
    // document asks for it.
    auto media = storage->mediaStorageUtilsWithStorageID("K1");
    auto stored = media->mediaContentsForURL(*pf::URL::parse(posted));
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(stored->begin(), stored->end()), "origin:shared.png");
}

TEST_F(InteropServiceTest, AnAssetNoticeWithoutAFetchableServiceURLStoresNothing)
{
    struct Case {
        std::optional<std::string> body;
        bool fails;
    };
    // The base starts with "https", so substr(5) leaves "://" and the rest; "ftp" in front then
    // gives the same address with another scheme.
    const auto base = service->baseURL();
    // The first four bodies hold no absolute URL and are answered as if nothing had been asked.
    // The others do hold one but can't be fetched: the server answers 404, the host isn't one of
    // the service's own, or the scheme is wrong. Those are errors.
    const std::vector<Case> cases {
        { std::nullopt, false },
        { "", false },
        { std::string("\xff\xfe", 2), false },
        { "/media/origin/relative.png", false },
        { base + "/media/origin/gone.png?fail_origin=404", true },
        { "https://elsewhere.example/media/origin/x.png", true },
        { "https://[::1]/media/origin/x.png", true },
        { "ftp" + base.substr(5) + "/media/origin/x.png", true },
    };
    for (const auto& c : cases) {
        std::vector<QVRequestBodyPart> parts;
        if (c.body)
            parts.emplace_back(1u, *c.body);
        auto outcome = receive(interop->collabAssetAddedHandler()(QVRESTRequest(QVRequestMethodPOST, {}, {}, {}, parts)));
        EXPECT_EQ(outcome.error.has_value(), c.fails) << c.body.value_or("(no body)");
        if (!c.fails) {
            ASSERT_EQ(outcome.values.size(), 1u) << c.body.value_or("(no body)");
            EXPECT_EQ(outcome.values[0], QVRESTResponse::emptyResponse());
        }
    }
    auto folder = storage->mediaStorageUtilsWithStorageID("K1");
    // The failed download must not leave an error page or an empty file stored under the asset's
    // URL.
    EXPECT_FALSE(folder->mediaContentsForURL(*pf::URL::parse(base + "/media/origin/gone.png?fail_origin=404")));
    EXPECT_FALSE(folder->mediaContentsForURL(*pf::URL::parse("https://elsewhere.example/media/origin/x.png")));
}

// An insertion question the way the window meets it: the answer, or the alert it shows first.
struct Insertion {
    // Shared with the subscriber, which may write the answer long after this struct was returned
    // by value.
    std::shared_ptr<std::optional<QVRESTResponse>> answer = std::make_shared<std::optional<QVRESTResponse>>();
    platform::reactive::Disposable subscription;
};

TEST_F(InteropServiceTest, FilesTheEditorInsertsItselfAreAllowedAtOnce)
{
    // An extension in capitals counts, and the dot in "folder.v2" isn't taken for the file's own
    // extension. "README" has no extension, and the empty entry stands for a request with no
    // fileName at all.
    for (const auto* query : { "photo.JPG", "folder.v2/clip.mp4", "README", "" }) {
        QVRESTStringDictionary parameters { { "urlScheme", "https://" } };
        if (*query)
            parameters.emplace("fileName", query);
        // Nothing runs the main queue here, so the answer has to arrive during the subscription
        // itself.
        std::optional<QVRESTResponse> answer;
        QVRESTService::restServiceHandleRequest(*interop, QVRequestMethodGET, "insertion_allowed/", parameters, {}, {})
            .subscribe([&](const QVRESTResponse& r) { answer = r; });
        ASSERT_TRUE(answer) << query << ": answered without waiting for the connection";
        EXPECT_EQ(answer->data(), R"({"allowed":true})") << query;
    }
    // No dialog may have been shown for these files.
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(InteropServiceTest, OtherFilesNeedTheConnectionAndTheUsersConsentOncePerWindow)
{
    // Inside this function `window` is the service being asked, not the fixture's window that
    // receives the events.
    auto ask = [this](const std::shared_ptr<QVRESTInteropService>& window) {
        Insertion insertion;
        insertion.subscription = QVRESTService::restServiceHandleRequest(*window, QVRequestMethodGET, "insertion_allowed/",
            { { "urlScheme", "https://" }, { "fileName", "slides.pdf" } }, {}, {})
                                     .subscribe([answer = insertion.answer](const QVRESTResponse& r) { *answer = r; });
        return insertion;
    };
    // Runs the main queue until the question is answered or a dialog is shown.
    auto settle = [this](const Insertion& insertion) {
        EXPECT_TRUE(testing::support::runMainUntil([&] {
            // The condition looks at the window's events, so it takes their lock on each pass.
            std::lock_guard guard(window->lock);
            return insertion.answer->has_value() || !window->events.empty();
        }));
    };
    // Also takes the event away, so the following question starts with an empty list. Another kind
    // of event gives null.
    auto alertOf = [this]() -> std::shared_ptr<const QVRESTDialogEventShowAlert> {
        auto events = takeEvents();
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? nullptr : std::dynamic_pointer_cast<const QVRESTDialogEventShowAlert>(events[0]);
    };

    // "slides.pdf" isn't a kind the editor inserts itself, so the question waits for the
    // connection check and then for the user.
    auto first = ask(interop);
    settle(first);
    auto dialog = alertOf();
    ASSERT_TRUE(dialog && dialog->completionHandler());
    EXPECT_EQ(dialog->alert()->buttons().size(), 2u);
    (*dialog->completionHandler())(1001);
    // The handler has just received 1001, which refuses; the next round answers 1000, which
    // allows.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return first.answer->has_value(); }));
    EXPECT_EQ(parseJSON((*first.answer)->data()), parseJSON(R"({"allowed":false,"errorMessage":"Access denied by user"})"));

    // A refusal isn't remembered, so the same service shows the alert again.
    auto second = ask(interop);
    settle(second);
    dialog = alertOf();
    ASSERT_TRUE(dialog && dialog->completionHandler()) << "a refusal is asked again";
    (*dialog->completionHandler())(1000);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return second.answer->has_value(); }));
    EXPECT_EQ((*second.answer)->data(), R"({"allowed":true})");

    // The consent given before now answers for the user. Waiting for the answer alone is enough,
    // as no alert may appear.
    auto third = ask(interop);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return third.answer->has_value(); }));
    EXPECT_EQ((*third.answer)->data(), R"({"allowed":true})");
    EXPECT_TRUE(takeEvents().empty()) << "allowed once for the window";
    // A new service on the same connection starts without consent: the permission belongs to one
    // window.
    auto nextWindow = makeInterop();
    auto fresh = ask(nextWindow);
    settle(fresh);
    EXPECT_FALSE(fresh.answer->has_value()) << "every window asks anew";
    // Drops the unanswered alert, or the offline part below would count it as its own.
    takeEvents();

    // Offline: the go-online alert and a refusal at once, whatever the window allowed.
    health->setStatus(503);
    // Made after the server began to answer 503, and put in the member that makeInterop passes on;
    // the earlier manager had found the server online.
    connection = QVConnectionManager::create(httpManager, *pf::URL::parse(service->baseURL() + "/healthcheck/v1"), 1.0);
    auto offlineWindow = makeInterop();
    // Consent is set directly to show that it doesn't outweigh a lost connection.
    offlineWindow->setAlreadyAllowedForThisSession(true);
    auto offline = ask(offlineWindow);
    ASSERT_TRUE(testing::support::runMainUntil([&] { return offline.answer->has_value(); }));
    EXPECT_EQ(parseJSON((*offline.answer)->data()), parseJSON(R"({"allowed":false,"errorMessage":"No connection"})"));
    auto goOnline = alertOf();
    ASSERT_TRUE(goOnline);
    // The refusal has gone out by itself, so nothing waits for this alert: it has one button and
    // no handler.
    EXPECT_FALSE(goOnline->completionHandler());
    EXPECT_EQ(goOnline->alert()->buttons().size(), 1u);
}

// Starts a request that shows a panel, answers the panel as the user would, and waits for
// the answer; `choose` sets the panel's choice and gives its response.
Insertion answerPanel(QVRESTService& service, const std::string& path, std::optional<std::string> body,
    std::function<long(platform::ui::SavePanel&)> choose, std::shared_ptr<TestWindow> window)
{
    Insertion request;
    std::vector<QVRequestBodyPart> parts;
    if (body)
        parts.emplace_back(1u, *body);
    request.subscription = QVRESTService::restServiceHandleRequest(service, QVRequestMethodPOST, path, { { "urlScheme", "https://" } }, {}, parts)
                               .subscribe([answer = request.answer](const QVRESTResponse& r) { *answer = r; });
    // Either outcome ends the wait, because some requests are answered without a panel.
    EXPECT_TRUE(testing::support::runMainUntil([&] {
        std::lock_guard guard(window->lock);
        return request.answer->has_value() || !window->events.empty();
    }));
    std::shared_ptr<const QVRESTServiceEvent> event;
    {
        // The lock is held just to take the event out and is free again before the completion
        // handler runs, which may lead to further events.
        std::lock_guard guard(window->lock);
        if (!window->events.empty())
            event = std::exchange(window->events, {}).front();
    }
    // If no panel was shown, `choose` isn't called and the answer stands as it came.
    if (auto shown = std::dynamic_pointer_cast<const QVRESTDialogEventShowFilePanel>(event)) {
        auto response = choose(*shown->panel());
        (*shown->completionHandler())(response);
        EXPECT_TRUE(testing::support::runMainUntil([&] { return request.answer->has_value(); }));
    }
    return request;
}

// Builds the body of a save request: name and filter, each behind a two-byte length with the high
// byte first, then the content to the end. For "Talk.svg" and "*.svg;*.png" the lengths are 00 08
// and 00 0B, and the content starts at offset 2 + 8 + 2 + 11 = 23. A name or filter may have at
// most 65535 bytes.
std::string saveBody(const std::string& name, const std::string& filter, const std::string& content)
{
    std::string body;
    body += static_cast<char>(name.size() >> 8);
    body += static_cast<char>(name.size() & 0xff);
    body += name;
    body += static_cast<char>(filter.size() >> 8);
    body += static_cast<char>(filter.size() & 0xff);
    return body + filter + content;
}

TEST_F(InteropServiceTest, TheEditorsBytesAreSavedWhereTheUserChooses)
{
    const auto target = dir.path() / "export.svg";
    std::vector<std::string> types;
    std::string presetName;
    // The content ends in a control byte, so the file must hold the bytes as sent and not a
    // cleaned-up text.
    auto request = answerPanel(*interop, "file_browse_and_save/", saveBody("Talk.svg", "*.svg;*.png", "<svg/>\x01"),
        [&](platform::ui::SavePanel& panel) {
            types = panel.allowedFileTypes();
            presetName = panel.nameFieldStringValue();
            panel.setChosenURLs({ target });
            return 1L;
        }, window);
    ASSERT_TRUE(request.answer->has_value());
    EXPECT_EQ(parseJSON((*request.answer)->data()), parseJSON(R"({"action":"save","success":true})"));
    // The panel wants bare extensions, so "*.svg;*.png" is split at the semicolon and loses its
    // "*." parts.
    EXPECT_EQ(types, (std::vector<std::string> { "svg", "png" }));
    EXPECT_EQ(presetName, "Talk.svg");
    EXPECT_EQ(*pf::readTextFile(target), "<svg/>\x01");

    struct Case {
        std::string body;
        std::filesystem::path chosen;
        long response;
        std::string answer;
    };
    // Response 1 accepts the panel and 0 cancels it. A folder that doesn't exist gives an answer
    // with success false, not a failed request. The name "\xff" isn't valid UTF-8 and ends as a
    // cancel, even though `choose` would have accepted.
    const std::vector<Case> cases {
        { saveBody("", "", "ABC"), dir.path() / "plain", 1, R"({"action":"save","success":true})" },
        { saveBody("empty", "", ""), dir.path() / "empty", 1, R"({"action":"save","success":true})" },
        { saveBody("a", "", "x"), dir.path() / "missing" / "folder" / "a", 1, R"({"action":"save","success":false})" },
        { saveBody("a", "", "x"), dir.path() / "cancelled", 0, R"({"action":"cancel"})" },
        { saveBody("\xff", "", "x"), dir.path() / "never", 1, R"({"action":"cancel"})" },
    };
    for (const auto& c : cases) {
        auto answered = answerPanel(*interop, "file_browse_and_save/", c.body, [&](platform::ui::SavePanel& panel) {
            panel.setChosenURLs({ c.chosen });
            return c.response;
        }, window);
        ASSERT_TRUE(answered.answer->has_value()) << c.chosen;
        EXPECT_EQ(parseJSON((*answered.answer)->data()), parseJSON(c.answer)) << c.chosen;
    }
    EXPECT_EQ(*pf::readTextFile(dir.path() / "plain"), "ABC") << "the content starts after the fourth byte";
    // Empty content is valid and makes an empty file.
    EXPECT_EQ(*pf::readTextFile(dir.path() / "empty"), "");
    EXPECT_FALSE(pf::fileExists(dir.path() / "cancelled"));

    std::string tenLong = saveBody("0123456789", "", "");
    // Three ways to cut a body short: 3 bytes end inside the second length; 10 bytes leave 8 of
    // the 10 that the name claims; 7 bytes leave one of the filter's 5. A reader that trusted the
    // lengths would run past the end.
    for (const auto& body : { std::string("\x00\x00\x00", 3), tenLong.substr(0, 10), saveBody("ab", "*.png", "").substr(0, 7) }) {
        auto outcome = call(*interop, QVRequestMethodPOST, "file_browse_and_save/", body);
        EXPECT_TRUE(outcome.error) << body.size() << " bytes";
    }
    EXPECT_TRUE(call(*interop, QVRequestMethodPOST, "file_browse_and_save/").error);
    EXPECT_TRUE(takeEvents().empty()) << "no panel for a broken body";
}

TEST_F(InteropServiceTest, SavingOverAFileKeepsItWholeAndItsPermissionsWhenTheWriteFails)
{
    // A folder of its own, so that counting its entries below shows whether a temporary file was
    // left.
    const auto folder = dir.path() / "saved";
    std::filesystem::create_directories(folder);
    const auto target = folder / "talk.svg";
    ASSERT_TRUE(pf::writeFile(target, std::string_view("<old/>")));
    // These permissions are set on purpose, so a file created anew with default rights would be
    // noticed.
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    auto save = [&](const std::filesystem::path& chosen, const std::string& content) {
        auto request = answerPanel(*interop, "file_browse_and_save/", saveBody("talk.svg", "", content), [&](platform::ui::SavePanel& panel) {
            panel.setChosenURLs({ chosen });
            return 1L;
        }, window);
        EXPECT_TRUE(request.answer->has_value());
        return request.answer->has_value() ? parseJSON((*request.answer)->data()) : Json::Value();
    };
    {
        // The limit holds while `full` lives. The inner block ends it before the saves further
        // down, which have to succeed.
        testing::support::FileSizeLimit full(4);
        ASSERT_TRUE(full.active());
        EXPECT_EQ(save(target, "<svg>longer than the room left</svg>"), parseJSON(R"({"action":"save","success":false})"));
    }
    // The old text is whole, not cut off or mixed with the new one, so the target can't have been
    // overwritten in place.
    EXPECT_EQ(*pf::readTextFile(target), "<old/>");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file stays behind";

    EXPECT_EQ(save(target, "<new/>"), parseJSON(R"({"action":"save","success":true})"));
    EXPECT_EQ(*pf::readTextFile(target), "<new/>");
    // A successful save has to carry the permissions over as well, not just leave them alone on
    // failure.
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));

    // Chosen through a link, the file it points to is replaced and the link stays.
    const auto link = folder / "link.svg";
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(save(link, "<linked/>"), parseJSON(R"({"action":"save","success":true})"));
    // Replacing the chosen path itself would have turned the link into a plain file and left its
    // target with the old text.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(*pf::readTextFile(target), "<linked/>");
}

TEST_F(InteropServiceTest, OnlyFilesPickedInThisWindowAreServedBack)
{
    // The files differ in length, 2 and 4 bytes, so the sizes in the answer tell them apart.
    ASSERT_TRUE(pf::writeFile(dir.path() / "one.png", std::string_view("11")));
    ASSERT_TRUE(pf::writeFile(dir.path() / "two.jpg", std::string_view("2222")));
    ASSERT_TRUE(pf::writeFile(dir.path() / "secret.txt", std::string_view("no")));

    bool multiple = false;
    std::vector<std::string> types;
    auto browsed = answerPanel(*interop, "file_browse/", "multiple=1&filters=*.png;*.jpg", [&](platform::ui::SavePanel& panel) {
        // The cast to a reference throws if the service shows a plain save panel here.
        auto& open = dynamic_cast<platform::ui::OpenPanel&>(panel);
        multiple = open.allowsMultipleSelection();
        types = open.allowedFileTypes();
        // Chosen in this order, which the answer must keep: "two.jpg" is the first file below.
        open.setChosenURLs({ dir.path() / "two.jpg", dir.path() / "one.png" });
        return 1L;
    }, window);
    ASSERT_TRUE(browsed.answer->has_value());
    EXPECT_TRUE(multiple);
    EXPECT_EQ(types, (std::vector<std::string> { "png", "jpg" }));
    auto answer = parseJSON((*browsed.answer)->data());
    EXPECT_EQ(answer["action"].asString(), "open");
    EXPECT_EQ(answer["status_code"].asInt(), 200);
    ASSERT_EQ(answer["files"].size(), 2u);
    EXPECT_EQ(answer["files"][0]["path"].asString(), (dir.path() / "two.jpg").string());
    EXPECT_EQ(answer["files"][0]["size"].asInt(), 4);
    EXPECT_EQ(answer["files"][1]["size"].asInt(), 2);

    auto load = [&](const std::string& path) {
        return receive(QVRESTService::restServiceHandleRequest(*interop, QVRequestMethodGET, "file_load/", { { "path", path } }, {}, {}));
    };
    // Loading works after the browse above, which is what entitles this window to the file.
    auto loaded = load((dir.path() / "one.png").string());
    ASSERT_EQ(loaded.values.size(), 1u);
    EXPECT_EQ(loaded.values[0], QVRESTResponse("11", std::nullopt, 200));
    EXPECT_EQ(load((dir.path() / "." / "two.jpg").string()).values.size(), 1u) << "the same file by another spelling";
    // "secret.txt" lies beside the picked files but was never picked, and "one.png/.." names the
    // folder through a picked file. Neither the neighbourhood nor a matching beginning of the path
    // is enough.
    for (const auto& refused : { (dir.path() / "secret.txt").string(), std::string("/etc/passwd"), (dir.path() / "one.png" / "..").string() })
        EXPECT_TRUE(load(refused).error) << refused;
    // The picks belong to the service that showed the panel; another one made from the same parts
    // doesn't know them.
    auto otherWindow = makeInterop();
    EXPECT_TRUE(receive(QVRESTService::restServiceHandleRequest(*otherWindow, QVRequestMethodGET, "file_load/",
                            { { "path", (dir.path() / "one.png").string() } }, {}, {}))
                    .error)
        << "picked in another window";

    // Just "1" asks for several files. `multiple` is still true from the first panel, so false
    // proves that the new panel set it.
    for (const auto* multipleValue : { "2", "true" }) {
        auto single = answerPanel(*interop, "file_browse/", std::string("multiple=") + multipleValue, [&](platform::ui::SavePanel& panel) {
            multiple = dynamic_cast<platform::ui::OpenPanel&>(panel).allowsMultipleSelection();
            return 0L;
        }, window);
        EXPECT_FALSE(multiple) << multipleValue;
        ASSERT_TRUE(single.answer->has_value());
        // A cancelled browse carries a status code, which the cancelled save above doesn't.
        EXPECT_EQ(parseJSON((*single.answer)->data()), parseJSON(R"({"action":"cancel","status_code":200})"));
    }
}

// Works on names alone: the folder needn't exist, and nothing is written.
TEST(InteropStagedFiles, AMediaURLIsStagedUnderOneEscapedNameThatStaysInTheFolder)
{
    const std::filesystem::path folder = "/stage/window-1";
    auto staged = QVRESTInteropService::stagedFileURLForMediaURL(*pf::URL::parse("scheme://host/media/a.png"), folder);
    ASSERT_TRUE(staged);
    // Colons and slashes are escaped, so the whole URL becomes a single file name and can't lead
    // into another folder.
    EXPECT_EQ(*staged, folder / "scheme%3A%2F%2Fhost%2Fmedia%2Fa.png");
    // "media%2Fa.png" and "media/a.png" share one name, so a medium staged under one spelling is
    // found under the other.
    EXPECT_EQ(QVRESTInteropService::stagedFileURLForMediaURL(*pf::URL::parse("https://h/media%2Fa.png"), folder),
        QVRESTInteropService::stagedFileURLForMediaURL(*pf::URL::parse("https://h/media/a.png"), folder));
    for (const auto* text : { ".", ".." }) {
        // As file names these would mean the stage folder itself or its parent. They are checked
        // only if the parser accepts them as URLs.
        if (auto url = pf::URL::parse(text)) {
            EXPECT_FALSE(QVRESTInteropService::stagedFileURLForMediaURL(*url, folder)) << text;
        }
    }
}

// Stage folders last as long as their run: those of runs that are gone go when a window's
// service is first made, this run's when the application quits.
TEST_F(InteropServiceTest, StageFoldersOfEndedRunsGoAtStartAndThisRunsAtQuit)
{
    // The id of a process that has ended marks the folder that may be cleared away.
    pid_t child = testing::support::endedProcessID();
    ASSERT_GT(child, 0);
    ::setenv("XDG_CACHE_HOME", (dir.path() / "later").c_str(), 1);
    // A new locator gives a new stage root, which the service made in SetUp hasn't touched.
    locator = QVOSXPathLocator::create(pf::Bundle::create(dir.path() / "bundle"), false);
    auto root = *locator->flashClipboardStageFolderURL().filePath();
    // A stage folder's name holds the process id and then a number: "window-1-1" belongs to
    // process 1, which runs as long as the system does.
    auto gone = root / ("window-" + std::to_string(child) + "-1");
    auto live = root / "window-1-1";
    for (const auto& folder : { gone, live }) {
        ASSERT_TRUE(pf::createDirectory(folder));
        ASSERT_TRUE(pf::writeFile(folder / "staged.png", "PNG"));
    }

    // Making the service is what clears the root, so the checks follow directly. The name hides
    // the fixture's window.
    auto window = makeInterop();
    EXPECT_FALSE(pf::fileExists(gone));
    EXPECT_TRUE(pf::fileExists(live / "staged.png")) << "a running process's stage stays";
    // Staging an empty list still creates the folder. Its existence is checked first, since its
    // absence after quitting would otherwise prove nothing.
    ASSERT_TRUE(call(*window, QVRequestMethodPOST, "clipboard_stage/", "[]").response);
    ASSERT_TRUE(pf::fileExists(window->stageFolder()));

    // Posted by hand in place of a real quit; the service has to be listening for it.
    platform::ui::postNotification(platform::ui::Notification { platform::ui::notifications::ApplicationWillTerminate, nullptr, {} });
    EXPECT_FALSE(pf::fileExists(window->stageFolder()));
    // Quitting removes this run's folders and leaves those of another running process.
    EXPECT_TRUE(pf::fileExists(live / "staged.png"));
}

TEST_F(InteropServiceTest, StagedMediaAreFoundByReferenceAndEachWindowEmptiesOnlyItsOwn)
{
    auto media = storage->mediaStorageUtilsWithStorageID("K1");
    const auto a = *pf::URL::parse("https://media.kevra.invalid/media/a.png");
    const auto b = *pf::URL::parse("https://media.kevra.invalid/media/b.png");
    // Three bytes and one byte, so the sizes reported later show which picture was found.
    ASSERT_TRUE(media->persistMediaContentsForURL(pf::Data { 'a', 'a', 'a' }, a));
    ASSERT_TRUE(media->persistMediaContentsForURL(pf::Data { 'b' }, b));

    auto staged = call(*interop, QVRequestMethodPOST, "clipboard_stage/", R"(["https://media.kevra.invalid/media/a.png","https://media.kevra.invalid/media/b.png"])");
    ASSERT_TRUE(staged.response) << staged.error->description();
    EXPECT_EQ(staged.response->data(), "{}");
    // Asked in the opposite order to the staging: the entries must follow the request, not the
    // folder.
    auto refs = call(*interop, QVRequestMethodPOST, "clipboard_refs/", R"(["https://media.kevra.invalid/media/b.png","https://media.kevra.invalid/media/a.png"])");
    ASSERT_TRUE(refs.response) << refs.error->description();
    auto entries = parseJSON(refs.response->data());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["path"].asString(), interop->stagedFileURLForMediaURL(b)->string());
    EXPECT_EQ(entries[0]["size"].asInt(), 1);
    EXPECT_EQ(entries[1]["size"].asInt(), 3);
    // The stage lies in the cache folder set up for the test, under the bundle identifier, and not
    // in the user's own cache.
    EXPECT_TRUE(interop->stageFolder().string().starts_with((dir.path() / "cache" / "com.kevra.desktop" / "clipboard_stage").string()));

    // Another window stages into its own folder: the first window's media stay, and still
    // paste into the second.
    auto other = makeInterop();
    ASSERT_NE(other->stageFolder(), interop->stageFolder());
    // Staging replaces what the folder held, and an empty list just empties it. The first window's
    // picture must survive this.
    ASSERT_TRUE(call(*other, QVRequestMethodPOST, "clipboard_stage/", "[]").response);
    EXPECT_TRUE(pf::fileExists(*interop->stagedFileURLForMediaURL(a)));
    // Looking up a reference isn't limited to the asking window's folder, or copying between
    // windows would fail.
    auto pasted = call(*other, QVRequestMethodPOST, "clipboard_refs/", R"(["https://media.kevra.invalid/media/a.png"])");
    ASSERT_TRUE(pasted.response);
    // Three bytes: this is "a.png" from the first window's stage.
    EXPECT_EQ(parseJSON(pasted.response->data())[0]["size"].asInt(), 3);

    // Media not stored fail the request after the folder was emptied.
    auto missing = call(*interop, QVRequestMethodPOST, "clipboard_stage/", R"(["https://media.kevra.invalid/media/b.png","https://media.kevra.invalid/media/none.png"])");
    EXPECT_TRUE(missing.error);
    // The earlier copy of "a.png" went when the folder was emptied, while "b.png", listed before
    // the failing entry, was already staged anew. A failed request isn't rolled back.
    EXPECT_FALSE(pf::fileExists(*interop->stagedFileURLForMediaURL(a)));
    EXPECT_TRUE(pf::fileExists(*interop->stagedFileURLForMediaURL(b)));
    // A reference to a medium that isn't staged fails the request instead of being left out of the
    // list.
    EXPECT_TRUE(call(*interop, QVRequestMethodPOST, "clipboard_refs/", R"(["https://media.kevra.invalid/media/none.png"])").error);
    auto none = call(*interop, QVRequestMethodPOST, "clipboard_refs/", "[]");
    ASSERT_TRUE(none.response);
    // Asking for nothing is valid and gives an empty list.
    EXPECT_EQ(none.response->data(), "[]");

    // An object, a number in the list, a text that isn't a URL and broken JSON: both paths take a
    // JSON list of absolute URLs and nothing else.
    for (const auto* body : { R"({"a":1})", "[1]", R"(["not a url"])", "nope" }) {
        EXPECT_TRUE(call(*interop, QVRequestMethodPOST, "clipboard_stage/", std::string(body)).error) << body;
        EXPECT_TRUE(call(*interop, QVRequestMethodPOST, "clipboard_refs/", std::string(body)).error) << body;
    }
    auto got = call(*interop, QVRequestMethodGET, "clipboard_refs/", "[]");
    ASSERT_TRUE(got.error);
    // The body "[]" was accepted by POST just before, so -2 is about the method.
    EXPECT_EQ(innermost(*got.error).code(), -2);
}

} // namespace
