#include "support/services_fixture.h"

#include <app/editor/services/coedit_session_manager.h>
#include <app/editor/services/rest_interop_service.h>

#include <app/shell/url_opener.h>
#include <platform/ui/workspace.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using namespace services_test;
using platform::ui::Workspace;

class InteropServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A recorder in place of xdg-open: one line per URL the desktop was handed.
        auto script = dir.path() / "opener";
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir.path() / "opened").string() << "'\n";
        out.close();
        ::chmod(script.c_str(), 0755);
        Workspace::shared().setOpenerPath(script);
        Workspace::shared().setWaitsForOpener(true);
        service->setContextDelegate(window);
        window->openKevra = makeKevra("K1", { .oid = "oid-K1" });
    }
    void TearDown() override
    {
        Workspace::shared().setOpenerPath("xdg-open");
        Workspace::shared().setWaitsForOpener(false);
    }

    std::vector<std::string> opened() const
    {
        std::ifstream in(dir.path() / "opened");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<std::shared_ptr<const QVRESTServiceEvent>> takeEvents()
    {
        std::lock_guard guard(window->lock);
        return std::exchange(window->events, {});
    }

    // Expects the empty answer of a notice.
    void expectEmptyAnswer(const CallOutcome& outcome, const std::string& what)
    {
        ASSERT_TRUE(outcome.response) << what << ": " << (outcome.error ? outcome.error->description() : "no answer");
        EXPECT_EQ(*outcome.response, QVRESTResponse::emptyResponse()) << what;
    }

    testing::support::TempDir dir;
    std::shared_ptr<QVCoeditSessionManager> sessions = std::make_shared<QVCoeditSessionManager>();
    std::shared_ptr<QVRESTInteropService> service
        = QVRESTInteropService::initWithCoeditSessionManager(sessions, std::make_shared<QVURLOpener>("https://kevra.example"));
    std::shared_ptr<TestWindow> window = std::make_shared<TestWindow>();
};

TEST_F(InteropServiceTest, SaveReportsMarkTheDocumentDirtyOrClean)
{
    struct Case {
        const char* path;
        std::string body;
        bool dirty;
    };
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
        expectEmptyAnswer(call(*service, QVRequestMethodPOST, c.path, c.body), c.body);
        auto events = takeEvents();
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
        auto outcome = call(*service, c.method, c.path, c.body);
        ASSERT_TRUE(outcome.error) << c.path << " " << c.body.value_or("(no body)");
        EXPECT_EQ(innermost(*outcome.error).code(), c.innerCode) << c.path << " " << c.body.value_or("(no body)");
        EXPECT_TRUE(takeEvents().empty()) << c.path;
    }
}

TEST_F(InteropServiceTest, EditorEventsReachTheWindowByName)
{
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "js_event/", R"({"name":"didLoadViewer"})"), "plain");
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "js_event/", R"({"name":"didFailToLoad","args":{"code":3,"why":"x"}})"), "args");
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 2u);
    auto plain = dynamic_cast<const QVRESTInteropServiceEventHandleJSEvent*>(events[0].get());
    auto withArgs = dynamic_cast<const QVRESTInteropServiceEventHandleJSEvent*>(events[1].get());
    ASSERT_TRUE(plain && withArgs);
    EXPECT_EQ(plain->jsEvent(), (pf::PropertyDictionary { { "eventName", pf::PropertyValue(std::string("didLoadViewer")) } }));
    auto extra = withArgs->jsEvent().at("extra").dictionary();
    ASSERT_TRUE(extra);
    EXPECT_EQ(*withArgs->jsEvent().at("eventName").string(), "didFailToLoad");
    EXPECT_EQ(*extra->at("why").string(), "x");
    EXPECT_EQ(*extra->at("code").integer(), 3);
}

TEST_F(InteropServiceTest, DialogAndConflictNoticesPostTheirEventsWithAnyMethod)
{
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
            expectEmptyAnswer(call(*service, method, path), path);
            auto events = takeEvents();
            ASSERT_EQ(events.size(), 1u) << path;
            EXPECT_EQ(events[0]->eventName(), eventName);
            EXPECT_EQ(events[0]->categoryName(), "RESTInteropServiceEvent");
        }
    }
    auto collab = call(*service, QVRequestMethodPUT, "collab_save_needed/");
    expectEmptyAnswer(collab, "collab save");
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(dynamic_cast<const QVRESTInteropServiceEventSetIsDocumentDirty&>(*events[0]).isDirty());
    expectEmptyAnswer(call(*service, QVRequestMethodGET, "editor_loading_completed/"), "loading completed");
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "collab_connection_online/"), "online");
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "collab_connection_offline/"), "offline");
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(InteropServiceTest, AfterTheDocumentClosedDialogsStillAnswerAndNoticesEndSilently)
{
    // The handlers outlive the service when the page's last requests race the window's close.
    auto share = service->shareHandler();
    auto saveNeeded = service->saveNeededHandler();
    auto keep = service->keepMyVersionHandler();
    auto entered = service->collabNewUserEnteredHandler();
    auto openURL = service->openURLHandler();
    service.reset();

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
    auto [shared, shareDone] = run(share, std::nullopt);
    expectEmptyAnswer(shared, "share");
    auto [saved, saveDone] = run(saveNeeded, "saveNeeded=1");
    expectEmptyAnswer(saved, "save needed");
    for (const auto* handler : { &keep, &entered }) {
        auto [outcome, done] = run(*handler, std::nullopt);
        EXPECT_FALSE(outcome.response);
        EXPECT_FALSE(outcome.error);
        EXPECT_TRUE(done);
    }
    auto [opening, openDone] = run(openURL, "url=https%3A%2F%2Fkevra.example%2Fhelp");
    EXPECT_TRUE(opening.error);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(opened().empty());
    EXPECT_FALSE(sessions->containsID(std::string("oid-K1")));
}

TEST_F(InteropServiceTest, OpensOnlyWebPagesInTheSystemBrowser)
{
    for (const auto* url : { "https%3A%2F%2Fkevra.example%2Fhelp%3Fa%3D1", "http%3A%2F%2Fkevra.example%2F" })
        expectEmptyAnswer(call(*service, QVRequestMethodPOST, "open_url_in_browser/", std::string("url=") + url), url);
    EXPECT_EQ(opened(), (std::vector<std::string> { "https://kevra.example/help?a=1", "http://kevra.example/" }));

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
        auto outcome = call(*service, QVRequestMethodPOST, "open_url_in_browser/", body);
        EXPECT_TRUE(outcome.error) << body.value_or("(no body)");
    }
    auto got = call(*service, QVRequestMethodGET, "open_url_in_browser/", "url=https%3A%2F%2Fkevra.example%2F");
    ASSERT_TRUE(got.error);
    EXPECT_EQ(innermost(*got.error).code(), -2);
    EXPECT_EQ(opened().size(), 2u);
}

TEST_F(InteropServiceTest, CoeditingNoticesKeepTheSessionSet)
{
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "collab_multi_user_mode_activated/"), "activated");
    EXPECT_TRUE(sessions->containsID(std::string("oid-K1")));
    expectEmptyAnswer(call(*service, QVRequestMethodGET, "collab_new_user_entered/"), "entered");
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "collab_new_user_entered/"), "entered again");
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "collab_user_left/", ""), "one left");
    EXPECT_TRUE(sessions->containsID(std::string("oid-K1"))) << "others may still be there";
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "collab_last_user_left/"), "last left");
    EXPECT_FALSE(sessions->containsID(std::string("oid-K1")));
    EXPECT_TRUE(takeEvents().empty());

    // A kevra never synced has no server id: the set stays as it was.
    window->openKevra = makeKevra("K2");
    expectEmptyAnswer(call(*service, QVRequestMethodPOST, "collab_new_user_entered/"), "unsynced");
    EXPECT_FALSE(sessions->containsID(std::string("")));
}

} // namespace
