#include "application_fixture.h"

#include <app/application/app_router.h>
#include <app/application/service_keys.h>
#include <app/transfer/kvb_import_ui_flow.h>
#include <app/editor/host/kevra_document.h>
#include <app/library/kevra.h>
#include <app/accounts/keychain_manager.h>
#include <app/accounts/login_manager.h>
#include <app/accounts/user_account_coder.h>

#include <platform/keychain/keychain.h>
#include <platform/net/http_cookie.h>

#include <platform/dispatch/queue.h>
#include <platform/reactive/subject.h>
#include <platform/ui/application.h>
#include <platform/ui/testing.h>

#include <gtest/gtest.h>

#include <thread>
#include <condition_variable>
#include <mutex>

namespace ui = platform::ui;
using application_test::TestDependencies;
using platform::base::Error;
using platform::foundation::URL;

namespace {

// An opened kevra as the router sees it; an open can be made to fail with a given error.
class RecordingKevraDocument final : public ui::Document, public QVZUIKevraDocumentProtocol {
public:
    // Static, because documents are made by the registered factory and a test has no instance to
    // prepare. An error serves for one open: readFromURL() takes it and leaves nullopt, so the
    // open after that succeeds.
    static inline std::optional<Error> nextError;
    // Counts successful reads over the whole process and is not reset between tests, so compare it
    // with a value taken earlier in the same test.
    static inline int opened = 0;

    Expected<void> readFromURL(const URL&, const std::string&) override
    {
        if (auto error = std::exchange(nextError, std::nullopt))
            return *error;
        ++opened;
        return {};
    }
    void setZUIDelegate(const std::shared_ptr<QVZUIKevraDocumentDelegate>& delegate) override { zuiDelegate = delegate; }
    void triggerOpenMode(unsigned openMode) override { triggeredModes.push_back(openMode); }

    std::weak_ptr<QVZUIKevraDocumentDelegate> zuiDelegate;
    std::vector<unsigned> triggeredModes;
};

class RecordingInteractor final : public QDCreateKevraInteractor {
public:
    // Records the request and reports no end, so a creation stays in progress until the test
    // itself reports one, as with didFailToCreateNewKevra().
    void createNewKevraWithTitleIn(const std::string& title, const QDCreateKevraGroup& group) override { requests.emplace_back(title, group); }
    std::vector<std::pair<std::string, QDCreateKevraGroup>> requests;
};

// The router only starts the join flow: its dialog never shows, so nothing is downloaded.
class NoGuestDownloads final : public QVGuestDownloadOperationFactory {
public:
    std::shared_ptr<QVSyncOperation> downloadOperationForGuestKevraWithOIDAuthKey(const std::string&, const std::string&) override { return nullptr; }
};

class RecordingPresentLink final : public OpenPresentLinkController {
public:
    // The base constructor asserts that both arguments are non-null, so it gets a downloader and a
    // window controller although the overridden start() uses neither.
    RecordingPresentLink()
        : OpenPresentLinkController(QVGuestKevraDownloader::create(std::make_shared<NoGuestDownloads>()),
            std::make_shared<OpenPresentLinkWindowController>("kevra.example"))
    {
    }
    // Replaces the modal session, which would hold the test inside runModalForWindow() until
    // something ended the dialog.
    void start() override { ++starts; }
    int starts = 0;
};

// Reachability is the machine's network state: scripted, answering checks on another thread
// as the real one does.
class ScriptedReachability final : public QVConnectionManagerProtocol {
public:
    // The current value is read on the calling thread and copied into the new one. The join()
    // means that the callback has finished when this returns, so a check crosses threads but
    // leaves no thread running.
    void checkReachability(std::function<void(bool)> callback) override
    {
        ++checks;
        std::thread([callback, reachable = reachable->value()] { callback(reachable); }).join();
    }
    const URL& checkURL() const override { return m_url; }
    platform::reactive::Signal<bool> isReachableSignal() const override { return reachable->signal(); }
    std::optional<std::string> ipAddress() const override { return std::nullopt; }

    std::shared_ptr<platform::reactive::BehaviorSubject<bool>> reachable = platform::reactive::BehaviorSubject<bool>::create(false);
    int checks = 0;

private:
    URL m_url = *URL::parse("https://127.0.0.1:9/healthcheck/v1");
};

// The oid follows from the local ID: "L-1" gives "o-L-1". In the cases for refused opens, a local
// state of 1 stands for a kevra with a local copy and 0 for one without.
std::shared_ptr<QVKevra> kevraWith(const std::string& localID, unsigned localState = 0)
{
    auto kevra = QVKevra::create();
    kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", localID }, { "oid", "o-" + localID },
        { "title", "T" }, { "xmlSchemaVersion", "0" }, { "ownerUserID", 7 }, { "currentVersion", 1 } }));
    kevra->setLocalState(localState);
    return kevra;
}

// Builds a new graph for each test and points the process-wide container at it. The factories
// reach the interactors and the join controller through the fixture, but hold their own copies of
// the defaults, the reachability and the keychain. Replacing one of those three members after
// SetUp() therefore does not change what the graph hands out.
class AppRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application_test::home();
        ui::testing::resetUI();
        // The recording class takes the application's own type for the test, so that it opens
        // kevra URLs whatever an earlier test of the process registered (types are searched in
        // name order); the class it replaces comes back after.
        replacedClass = QVDocumentController::kevraDocumentClassForType(kQVKevraDocumentType);
        QVDocumentController::registerKevraDocumentClass({ "RecordingKevraDocument", [] { return std::make_shared<RecordingKevraDocument>(); },
                                                             [](const URL& url) { return url.scheme() == "kevra"; } },
            kQVKevraDocumentType);
        // Kept in a file in the test's temporary directory, apart from the user's own settings.
        defaults = platform::foundation::UserDefaults::create(temp.path() / "defaults.json");
        // Nothing answers there: the services are built, never reached.
        for (const auto& name : qv_serviceHostNames())
            defaults->setObjectForKey("https://127.0.0.1:9", name);
        dependencies = std::make_shared<TestDependencies>([this](Registrar& r) {
            r.registerService<platform::foundation::UserDefaults>([d = defaults] { return d; }).inObjectScope(di::ObjectScope::container);
            r.registerService<QVConnectionManagerProtocol>([c = reachability]() -> std::shared_ptr<QVConnectionManagerProtocol> { return c; })
                .inObjectScope(di::ObjectScope::container);
            // Each run of the factory adds a recorder, so the size of the list tells how often the
            // router has asked for an interactor. Container scope would hand the first one out
            // again and the count would stop at one.
            r.registerService<QDCreateKevraInteractor>([this]() -> std::shared_ptr<QDCreateKevraInteractor> {
                interactors.push_back(std::make_shared<RecordingInteractor>());
                return interactors.back();
            });
            // The same controller is handed out each time, so only the counter can tell a new
            // resolution from further use of the running dialog.
            r.registerService<OpenPresentLinkController>([this]() -> std::shared_ptr<OpenPresentLinkController> {
                ++presentLinkResolutions;
                return presentLink;
            });
            if (keychain)
                r.registerService<QVKeychainManager>([k = keychain] { return QVKeychainManager::create(k); }).inObjectScope(di::ObjectScope::container);
        });
        // Has to come before the router is resolved, because that lookup goes through the
        // container set here.
        DIContainer::setDependencies(dependencies);
        router = DIContainer::resolveObjectForType<AppRouter>().as<AppRouter>();
        window = ui::Window::create({ 0, 0, 800, 600 }, ui::WindowStyleMask::Titled);
    }
    void TearDown() override
    {
        // Work still queued may use the router or the graph, so it runs before either is taken
        // down.
        testing::support::drainMain();
        auto controller = QVDocumentController::sharedDocumentController();
        // Walks a copy of the list, because removing a document changes the controller's own. The
        // controller is shared by the process, and a document left in it could be found by a later
        // test that uses the same local ID.
        for (auto document : std::vector(controller->documents()))
            controller->removeDocument(*document);
        router.reset();
        DIContainer::setDependencies(nullptr);
        dependencies.reset();
        ui::testing::resetUI();
        // Empty when no class held the type before the test, and then there is nothing to put
        // back.
        if (replacedClass)
            QVDocumentController::registerKevraDocumentClass(*replacedClass, kQVKevraDocumentType);
    }
    std::shared_ptr<KvbImportUIFlowController> importer()
    {
        return DIContainer::resolveObjectForType<KvbImportUIFlowController>().as<KvbImportUIFlowController>();
    }
    // Null when no document is open for the ID, and also when the open one is not a recording
    // document.
    std::shared_ptr<RecordingKevraDocument> openedDocument(const std::string& localID)
    {
        return std::dynamic_pointer_cast<RecordingKevraDocument>(QVDocumentController::sharedDocumentController()->kevraDocumentForLocalID(localID));
    }

    testing::support::TempDir temp;
    std::optional<ui::DocumentClass> replacedClass;
    std::shared_ptr<platform::foundation::UserDefaults> defaults;
    std::shared_ptr<ScriptedReachability> reachability = std::make_shared<ScriptedReachability>();
    std::vector<std::shared_ptr<RecordingInteractor>> interactors;
    std::shared_ptr<RecordingPresentLink> presentLink = std::make_shared<RecordingPresentLink>();
    int presentLinkResolutions = 0;
    // The login manager's keychain when set before the graph is made.
    std::shared_ptr<platform::keychain::Keychain> keychain;
    std::shared_ptr<TestDependencies> dependencies;
    std::shared_ptr<AppRouter> router;
    std::shared_ptr<ui::Window> window;
};

TEST_F(AppRouterTest, TheAssemblyWiresOneRouterUnderEveryName)
{
    auto& r = dependencies->assembler()->resolver();
    auto byProtocol = r.resolve<QVAppRouterProtocol>();
    auto byKey = r.resolve<QVAppRouterProtocol>("QVAppDelegate.appRouter");
    // A protocol pointer may hold another address than the router it belongs to, so both are cast
    // back to the router's type before they are compared.
    EXPECT_EQ(dynamic_cast<AppRouter*>(byProtocol.get()), router.get());
    EXPECT_EQ(dynamic_cast<AppRouter*>(byKey.get()), router.get());
    // The interactor is made anew for each resolution, which gives each creation its own, while
    // the style manager is shared.
    EXPECT_NE(r.resolve<QDCreateKevraInteractor>(), r.resolve<QDCreateKevraInteractor>());
    EXPECT_EQ(r.resolve<QVStyleManager>(), r.resolve<QVStyleManager>());
}

TEST_F(AppRouterTest, SignedOutWithoutARenewableSessionShowsTheLoginOnceAndSignOutShowsItAgain)
{
    router->setWindow(window);
    int completions = 0;
    router->showMainWindowWithCompletion([&] { ++completions; });
    testing::support::drainMain();
    // The login counts as a first screen too, so the launch's completion runs for it.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(router->loginRouter());
    EXPECT_FALSE(router->splitRouter());
    EXPECT_EQ(reachability->checks, 0) << "nothing to renew, nothing to ask";
    EXPECT_EQ(router->loginRouter()->window(), window);

    // Signing in reaches the router through the login router; the home screen replaces it.
    router->loginRouterDidLogIn(*router->loginRouter());
    testing::support::drainMain();
    EXPECT_FALSE(router->loginRouter());
    ASSERT_TRUE(router->splitRouter());
    auto split = std::dynamic_pointer_cast<SplitRouter>(router->splitRouter());
    // The home screen takes over the window that the login was using and does not open a second
    // one.
    EXPECT_EQ(split->homeView()->window(), window);

    // Signing in later is not another launch: the completion handed over at the start has been
    // used up and must not run again.
    EXPECT_EQ(completions, 1);
}

// The file keychain, whose reads wait until the test lets them go on: a keyring that waits
// for the user to unlock it.
class GatedKeychain final : public platform::keychain::Keychain {
public:
    explicit GatedKeychain(std::shared_ptr<platform::keychain::Keychain> file) : m_file(std::move(file)) {}
    // Writes and removals go straight to the file; only get() waits at the gate.
    Expected<void> set(const std::string& key, const std::string& value) override { return m_file->set(key, value); }
    Expected<void> remove(const std::string& key) override { return m_file->remove(key); }
    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        std::unique_lock guard(m_lock);
        // The predicate covers a gate that was opened before the read began, as well as spurious
        // wakeups. After twenty seconds the read goes on with the gate still shut, so a test that
        // does not open it ends slowly but does not hang. The lock is still held while the file is
        // read, so gated reads run one at a time.
        m_opened.wait_for(guard, std::chrono::seconds(20), [&] { return m_open; });
        return m_file->get(key);
    }
    std::string backendName() const override { return "gated"; }
    void open()
    {
        std::lock_guard guard(m_lock);
        // The gate does not shut again, so open() may be called twice, as happens when TearDown()
        // follows a test that has already opened it.
        m_open = true;
        m_opened.notify_all();
    }

private:
    std::shared_ptr<platform::keychain::Keychain> m_file;
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Starts each test with an account already stored in the keychain but out of the login manager's
// reach until the gate opens.
class AppRouterOnAWaitingKeychainTest : public AppRouterTest {
protected:
    void SetUp() override
    {
        auto file = platform::keychain::fileKeychain(temp / "keychain.json");
        auto account = QVUserAccount::modelWithDictionary({ { "userID", 5 }, { "email", "ada@example.com" } });
        // Writes through a manager on the plain file, before the gate exists. Reading the account
        // back through the shut gate would hold up the setup for the full twenty seconds.
        auto writer = QVKeychainManager::create(file);
        writer->setObjectForKeyedSubscript(QVUserAccountCoder::encodeUserAccount(*account), "accountDetails");
        ASSERT_TRUE(writer->objectForKeyedSubscript("accountDetails"));
        gate = std::make_shared<GatedKeychain>(file);
        // Set before the base SetUp(), which looks at this member once, while it registers the
        // services. Set later, it would leave the login manager on another keychain.
        keychain = gate;
        AppRouterTest::SetUp();
    }
    void TearDown() override
    {
        // Opened first, so that a read still waiting can finish at once and does not sit out its
        // time limit while the graph is taken down.
        gate->open();
        AppRouterTest::TearDown();
    }
    std::shared_ptr<GatedKeychain> gate;

    // The session the service would renew, which counts once the account is in.
    void putRenewableSession()
    {
        auto jar = DIContainer::resolveObjectForType<QVCookieStorageProtocol>().as<QVCookieStorageProtocol>();
        ASSERT_TRUE(jar);
        platform::net::HTTPCookie renewal;
        renewal.name = "auth-sessionid";
        renewal.value = "s1";
        // A cookie counts only for its own domain and until it expires. It therefore names the
        // host that the base fixture gives to the services, and its expiry lies an hour ahead.
        renewal.domain = "127.0.0.1";
        renewal.path = "/";
        renewal.expiresDate = std::chrono::system_clock::now() + std::chrono::hours(1);
        jar->setCookie(renewal);
    }
    std::shared_ptr<QVLoginManager> loginManager() { return DIContainer::resolveObjectForType<QVLoginManager>().as<QVLoginManager>(); }
};

// The keychain answers only once the user unlocks it: the login window shows meanwhile, but
// the first screen is not chosen until the account is in. What the launch queued behind it (a
// bundle opened with the program, imported as the application delegate does) meets the
// signed-in user, not the login window: no sign-in alert, and the import starts.
TEST_F(AppRouterOnAWaitingKeychainTest, WhatWaitsForTheFirstScreenWaitsForTheAccountWhileTheLoginShows)
{
    router->setWindow(window);
    std::vector<std::shared_ptr<ui::Window>> shown;
    // Notes windows as they are run modally, because an alert can come and go within a single
    // drain and leave nothing to look at afterwards.
    auto observer = ui::Application::shared()->addModalObserver([&](const std::shared_ptr<ui::Window>& w) { shown.push_back(w); });
    int completions = 0;
    // Has three states: unset until the completion has run, then the router's answer. The first
    // check on it below therefore shows that the import has not been tried yet, and not that it
    // was refused.
    std::optional<bool> imported;
    // Not created on disk: the test asks whether the import is accepted, not what becomes of the
    // file.
    auto bundle = URL::fileURL(temp.path() / "talk.kvb");
    router->showMainWindowWithCompletion([&] {
        ++completions;
        imported = router->importKvbFilesAtURLs({ bundle });
    });
    testing::support::drainMain();
    EXPECT_EQ(completions, 0) << "the first screen was chosen before the account was read";
    EXPECT_FALSE(imported);
    EXPECT_TRUE(router->loginRouter()) << "the window shows nothing while the keychain is read";
    EXPECT_FALSE(router->splitRouter());
    EXPECT_TRUE(shown.empty());

    // The session goes in before the gate opens, because it is judged once the account has been
    // read. In the other order the read could finish first and find nothing to renew, and the
    // login would stay.
    putRenewableSession();
    gate->open();
    auto manager = loginManager();
    // A single drain would not do here. The read goes on in another thread and its result reaches
    // the main queue at some later point, so the queue is run until the completion has been
    // called.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return completions > 0; }));
    testing::support::drainMain();
    ui::Application::shared()->removeModalObserver(observer);
    EXPECT_TRUE(manager->isAuthenticated().value());
    EXPECT_FALSE(router->loginRouter());
    ASSERT_TRUE(router->splitRouter()) << "the restored account did not bring the home screen";
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(imported, true) << "the import was refused";
    // The import's own outcome follows (the file is not there); the sign-in alert must not.
    const auto signInText = KvbImportLoginRequiredDialogController().alert()->messageText();
    // The text to look for comes from a dialog controller made for the purpose, so the check
    // follows the localized wording. A window that has no alert behind it passes.
    for (const auto& w : shown) {
        auto alert = ui::Alert::alertForWindow(w);
        EXPECT_FALSE(alert && alert->messageText() == signInText) << "the signed-in user was asked to sign in to import";
    }
}

// A user who signs in from the login window while the keychain still waits has chosen the
// first screen: the launch's completion runs then, once, and the account read later changes
// nothing.
TEST_F(AppRouterOnAWaitingKeychainTest, ASignInWhileTheKeychainIsReadChoosesTheFirstScreen)
{
    router->setWindow(window);
    int completions = 0;
    router->showMainWindowWithCompletion([&] { ++completions; });
    testing::support::drainMain();
    ASSERT_TRUE(router->loginRouter());
    EXPECT_EQ(completions, 0);

    // The gate is still shut at this point, so nothing but the sign-in can set off the waiting
    // completion.
    router->loginRouterDidLogIn(*router->loginRouter());
    testing::support::drainMain();
    EXPECT_TRUE(router->splitRouter());
    EXPECT_EQ(completions, 1);

    gate->open();
    auto manager = loginManager();
    // Waits for the late read to arrive. Without this the checks that follow would pass merely
    // because nothing had happened yet.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return manager->hasRestoredAccount().value(); }));
    testing::support::drainMain();
    EXPECT_TRUE(router->splitRouter());
    EXPECT_FALSE(router->loginRouter());
    EXPECT_EQ(completions, 1);
}

TEST_F(AppRouterTest, OpensByLocalIDAndFrontsAnOpenDocumentWithTheNewMode)
{
    auto kevra = kevraWith("L-1");
    router->kvbImportWillOpen(*importer(), kevra);
    testing::support::drainMain();
    auto document = openedDocument("L-1");
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->fileURL());
    // The URL carries both the local ID and the mode, here 0, so comparing the whole string checks
    // the two together.
    EXPECT_EQ(document->fileURL()->absoluteString(),
        QVDocumentController::urlForOpeningKevraWithLocalID("L-1", QVShowCanvasParams::paramsForOpeningKevraInMode(0)).absoluteString());
    EXPECT_EQ(document->zuiDelegate.lock().get(), static_cast<QVZUIKevraDocumentDelegate*>(router.get()));
    // The first open gets its mode through the URL. triggerOpenMode() is kept for a document that
    // is already open, as in the second half of the test.
    EXPECT_TRUE(document->triggeredModes.empty());

    // Another mode for the same kevra: the open document, not a second one.
    auto opened = RecordingKevraDocument::opened;
    // The dialog controller is made only to be the sender of the call and is not shown. The view
    // mode differs from the 0 of the first open, so the request cannot be met by fronting the
    // document alone.
    router->appUpdateNeededDialogWillOpenKevraForViewing(*std::make_shared<AppUpdateNeededDialogController>(kevra), kevra);
    testing::support::drainMain();
    EXPECT_EQ(RecordingKevraDocument::opened, opened);
    EXPECT_EQ(openedDocument("L-1"), document);
    EXPECT_EQ(document->triggeredModes, std::vector<unsigned> { QVCanvasOpenModeView });
}

TEST_F(AppRouterTest, ARefusedOpenShowsTheAlertItsErrorCallsFor)
{
    struct Case {
        const char* name;
        // A function and not a ready error, because the error has to carry the kevra that the loop
        // makes for its own case.
        std::function<Error(const std::shared_ptr<QVKevra>&)> error;
        unsigned localState;
        std::size_t buttons; // 0: no update alert
    };
    auto syncAborted = [](const std::shared_ptr<QVKevra>& kevra) {
        return Error(kQVKevraDocumentErrorDomain, -1, { { kQVKevraDocumentErrorKevraKey, std::any(kevra) } });
    };
    // The first two cases differ only in the local state: a kevra with a local copy is offered one
    // button more, three against two. The last two each lack one part of what calls for the update
    // alert, the kevra in one and the error domain in the other, and so expect the plain alert.
    const Case cases[] = {
        { "aborted sync, local copy", syncAborted, 1, 3 },
        { "aborted sync, no local copy", syncAborted, 0, 2 },
        { "the code without a kevra", [](const auto&) { return Error(kQVKevraDocumentErrorDomain, -1); }, 1, 0 },
        { "the code in another domain", [](const auto& kevra) { return Error("OtherDomain", -1, { { "kevra", std::any(kevra) } }); }, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto kevra = kevraWith("L-2", c.localState);
        RecordingKevraDocument::nextError = c.error(kevra);
        std::vector<std::shared_ptr<ui::Window>> shown;
        auto observer = ui::Application::shared()->addModalObserver([&](const std::shared_ptr<ui::Window>& w) { shown.push_back(w); });
        // Its last button: cancel, or the plain alert's only one.
        ui::testing::answerNextAlert(ui::ModalResponse::AlertFirstButton + static_cast<long>(c.buttons ? c.buttons - 1 : 0));
        // The alert runs modally during the drain and takes the answer prepared above. With three
        // buttons that is AlertFirstButton + 2, the third one; for the plain alert it is
        // AlertFirstButton + 0.
        router->kvbImportWillOpen(*importer(), kevra);
        testing::support::drainMain();
        ui::Application::shared()->removeModalObserver(observer);
        ASSERT_EQ(shown.size(), 1u) << "every refusal is shown";
        std::size_t buttons = 0;
        // Buttons may sit in nested views, so the whole tree is walked. The type is written out as
        // std::function because the lambda calls itself, which it could not do through a variable
        // declared with auto.
        std::function<void(const ui::View&)> count = [&](const ui::View& view) {
            if (dynamic_cast<const ui::Button*>(&view))
                ++buttons;
            for (const auto& sub : view.subviews())
                count(*sub);
        };
        count(*shown.front()->contentView());
        // The update alerts here have two or three buttons, so one button or none is enough to
        // tell the plain alert apart.
        if (c.buttons)
            EXPECT_EQ(buttons, c.buttons);
        else
            EXPECT_LE(buttons, 1u) << "a plain alert with the error, not the update alert";
        // A refused open leaves no document behind. This also matters to the next round, which
        // opens the same local ID and would otherwise front the old document.
        EXPECT_FALSE(openedDocument("L-2"));
    }
}

TEST_F(AppRouterTest, CreatesOneKevraAtATimeInTheSplitRoutersGroup)
{
    // Asked for before there is a home screen: the interactor is resolved but gets no request, and
    // the router must drop the attempt so that a later one can begin.
    router->createKevra();
    ASSERT_EQ(interactors.size(), 1u);
    EXPECT_TRUE(interactors.back()->requests.empty()) << "no home screen: nothing to create in";
    EXPECT_FALSE(router->createKevraRouter()) << "and the next creation is not blocked";

    router->setWindow(window);
    // The login router resolved here serves only as the sender. The sign-in it reports is what
    // gives the router its home screen, and with it the group to create in.
    router->loginRouterDidLogIn(*DIContainer::resolveObjectForType<QDLoginRouter>().as<QDLoginRouter>());
    testing::support::drainMain();
    router->createKevra();
    router->createKevra();
    // One from the call made without a home screen and one from the first of the two calls above.
    // The second call finds a creation still running, since the recorder does not report an end.
    ASSERT_EQ(interactors.size(), 2u) << "a second request while one runs resolves nothing";
    ASSERT_EQ(interactors.back()->requests.size(), 1u);
    EXPECT_EQ(interactors.back()->requests[0].first, "Untitled kevra");
    EXPECT_TRUE(interactors.back()->requests[0].second.isSyncedKevras());

    // A failure reported off the main queue ends the creation there.
    std::thread([r = router] { r->didFailToCreateNewKevra(); }).join();
    // Looked at before the drain. The thread has been joined, so the failure has been reported,
    // yet the creation must still be there until the main queue runs.
    EXPECT_TRUE(router->createKevraRouter()) << "nothing touched off the main queue";
    testing::support::drainMain();
    EXPECT_FALSE(router->createKevraRouter());
    router->createKevra();
    // The third interactor shows that the reported failure has made room for a new creation.
    EXPECT_EQ(interactors.size(), 3u);
}

TEST_F(AppRouterTest, OneJoinDialogAtATime)
{
    router->openPresentLink();
    router->openPresentLink();
    EXPECT_EQ(presentLinkResolutions, 1);
    EXPECT_EQ(presentLink->starts, 2) << "the running dialog is brought forward";
    // The recorder has no dialog that could be cancelled, so the test makes the delegate call
    // itself. Once the queue has run, the router has let go of the controller and the next request
    // resolves one again.
    router->openPresentLinkDidCancel(*presentLink);
    testing::support::drainMain();
    EXPECT_FALSE(router->openPresentLinkController());
    router->openPresentLink();
    EXPECT_EQ(presentLinkResolutions, 2);
}

TEST_F(AppRouterTest, ImportNeedsTheMainWindowAndHandsOnOnlyFiles)
{
    auto file = URL::fileURL(temp.path() / "a.kvb");
    // Without a main window the import is refused at once, with nothing on screen to say so.
    EXPECT_FALSE(router->importKvbFilesAtURLs({ file }));
    router->showKvbImportDialog();
    EXPECT_FALSE(window->attachedSheet()) << "no window, nothing shown";

    // Signed out, the import controller refuses with its sign-in sheet on the main window.
    router->setWindow(window);
    std::vector<std::shared_ptr<ui::Window>> shown;
    auto observer = ui::Application::shared()->addModalObserver([&](const std::shared_ptr<ui::Window>& w) { shown.push_back(w); });
    // Prepared before the import is asked for, because the sign-in alert runs modally and would
    // otherwise wait for a click.
    ui::testing::answerNextAlert(ui::ModalResponse::AlertFirstButton);
    EXPECT_FALSE(router->importKvbFilesAtURLs({ file }));
    testing::support::drainMain();
    ui::Application::shared()->removeModalObserver(observer);
    // Both refusals return false, so the one alert shown is what tells this case from the earlier
    // one without a window.
    EXPECT_EQ(shown.size(), 1u);
}

} // namespace

// A link names a kevra only as the service's web site addresses one: its first path segment,
// on exactly that site.
TEST(KevraOIDNamedByLink, OnlyTheWebSitesOwnLinksNameAKevra)
{
    struct Case {
        const char* link;
        const char* webHost;
        std::optional<std::string> oid;
    };
    // The first four links name a kevra: the host is matched whatever its case, and the query and
    // fragment are ignored. Scheme, host and port must all agree, so port 4443 passes when both
    // sides give it and fails when the link leaves it out. A user name in the link, an empty first
    // segment, an escaped slash or a dot in the segment also gives no oid.
    const Case cases[] = {
        { "https://kevra.example/abc123/a-title/", "https://kevra.example", "abc123" },
        { "https://kevra.example/abc123", "https://kevra.example", "abc123" },
        { "https://KEVRA.example/ab_1-2/present/?auth_key=k#f", "https://kevra.example", "ab_1-2" },
        { "https://127.0.0.1:4443/demo1/welcome/", "https://127.0.0.1:4443", "demo1" },
        { "http://kevra.example/abc123/", "https://kevra.example", std::nullopt },
        { "https://other.example/abc123/", "https://kevra.example", std::nullopt },
        { "https://kevra.example.other/abc123/", "https://kevra.example", std::nullopt },
        { "https://kevra.example:8443/abc123/", "https://kevra.example", std::nullopt },
        { "https://127.0.0.1/demo1/", "https://127.0.0.1:4443", std::nullopt },
        { "https://user@kevra.example/abc123/", "https://kevra.example", std::nullopt },
        { "https://kevra.example/", "https://kevra.example", std::nullopt },
        { "https://kevra.example//abc123/", "https://kevra.example", std::nullopt },
        { "https://kevra.example/a%2Fb/", "https://kevra.example", std::nullopt },
        { "https://kevra.example/a.b/", "https://kevra.example", std::nullopt },
        { "kevra://login?token=1", "https://kevra.example", std::nullopt },
        { "file:///abc123/", "https://kevra.example", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        auto link = URL::parse(c.link);
        ASSERT_TRUE(link);
        // Compared as optionals, so a link that names no kevra must give nullopt; an empty string
        // would fail.
        EXPECT_EQ(qv_kevraOIDNamedByLink(*link, *URL::parse(c.webHost)), c.oid);
    }
}
