#include "application_fixture.h"

#include <app/accounts/ui/login_router.h>
#include <app/application/app_delegate.h>
#include <app/application/app_router.h>
#include <app/application/service_keys.h>
#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/list/ui/kevra_card_cell.h>
#include <app/dashboard/list/ui/qd_list_view_controller.h>
#include <app/editor/host/document_controller.h>
#include <app/editor/host/kevra_document.h>
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/shell/main_menu.h>
#include <app/shell/user_defaults_manager.h>

#include <platform/dispatch/clock.h>
#include <platform/foundation/files.h>
#include <platform/ui/application.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/private_session_bus.h>
#include <testing/support/reference_picture.h>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ui = platform::ui;
using namespace application_test;

namespace {

// Counts the error records of the process's log: each of them would write a crash report.
class ErrorRecords final : public DebugLogger {
public:
    void didLogMessage(const Log::Message& message) override
    {
        if (message.level >= Log::Level::error) {
            std::lock_guard guard(m_lock);
            m_texts.push_back(message.text);
        }
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard guard(m_lock);
        return m_texts;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// An open kevra that may hold up a sign-out, as an editor document with unsaved changes does.
class HoldingDocument final : public ui::Document, public QVKevraDocument {
public:
    void canCloseDocumentWithDelegate(CloseVerdict verdict) override { verdict(*this, !holds); }
    void saveWithCompletionHandler(std::function<void()> completion) override { completion(); }
    void resumeShutdown() override {}
    void abortShutdown() override {}
    bool hasUnsavedChanges() const override { return holds; }
    bool isSafeToClose() const override { return !holds; }
    bool isSafeToSync() const override { return true; }
    unsigned shutdownAction() const override { return action; }
    void setShutdownAction(unsigned value) override { action = value; }
    std::shared_ptr<QVNetworkSession> networkSession() const override { return nullptr; }

    bool holds = true;
    unsigned action = QVShutdownActionNone;
};

// Every listed kevra is stored here and idle: the downloads of a first listing are over.
bool storedHere(const QVListViewModel::Items& items)
{
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const auto& item) {
        auto kevra = item->kevra().value();
        return kevra && kevra->localState() == QVKevraLocalStateStored && kevra->syncState() == QVKevraSyncStateIdle;
    });
}

// The application as `kevra` starts it, against the local service: the main menu makes the
// delegate, launching builds the service graph, and the router shows the first screen.
class LaunchedApplication : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home();
        ui::testing::resetUI();
        clock = platform::dispatch::VirtualClock::create();
        platform::dispatch::Clock::setCurrent(clock);
        serviceFolder = std::make_unique<testing::support::TempDir>();
        service = startLocalService(serviceFolder->path());
        KevraLog::shared().addLogger(errorRecords);
        auto application = ui::Application::shared();
        registerMainMenuInterface([application](const QVMainMenuOutlets& items) {
            delegate = std::make_shared<QVAppDelegate>();
            auto& o = delegate->outlets();
            o.window = items.window;
            o.checkForUpdateMenuItem = items.checkForUpdateMenuItem;
            o.createKevraMenuItem = items.createKevraMenuItem;
            o.importMenuItem = items.importMenuItem;
            o.clearTemplateCachePlaceholderMenuItem = items.clearTemplateCachePlaceholderMenuItem;
            o.clearTemplateCacheMenuItem = items.clearTemplateCacheMenuItem;
            o.signOutMenuItem = items.signOutMenuItem;
            o.syncKevrasMenuItem = items.syncKevrasMenuItem;
            o.kevraDashboardMenuItem = items.kevraDashboardMenuItem;
            o.yourAccountMenuItem = items.yourAccountMenuItem;
            o.searchMenuItem = items.searchMenuItem;
            outlets = items;
            application->setDelegate(delegate);
            return delegate;
        });
        built = ui::InterfaceBuilders::shared().build(kMainMenuInterfaceName, application);
        application->finishLaunching();
    }
    static void TearDownTestSuite()
    {
        testing::support::drainMain();
        DIContainer::setDependencies(nullptr);
        built = {};
        outlets = {};
        delegate.reset();
        ui::testing::resetUI();
        service.reset();
        serviceFolder.reset();
        platform::dispatch::Clock::setCurrent(nullptr);
    }

    static std::shared_ptr<AppRouter> router() { return DIContainer::resolveObjectForType<AppRouter>().as<AppRouter>(); }
    static bool showsLogin()
    {
        auto login = std::dynamic_pointer_cast<QDLoginRouter>(router()->loginRouter());
        return login && login->loginViewController()->isViewLoaded() && login->loginViewController()->view()->window() == outlets.window;
    }
    static bool showsHome()
    {
        auto split = std::dynamic_pointer_cast<SplitRouter>(router()->splitRouter());
        return split && split->homeView()->window() == outlets.window;
    }
    static std::vector<std::shared_ptr<ui::MenuItem>> availabilityItems()
    {
        return { outlets.createKevraMenuItem, outlets.importMenuItem, outlets.signOutMenuItem, outlets.syncKevrasMenuItem,
            outlets.kevraDashboardMenuItem, outlets.yourAccountMenuItem, outlets.searchMenuItem };
    }
    static void expectMenusEnabled(bool enabled)
    {
        for (const auto& item : availabilityItems())
            EXPECT_EQ(item->isEnabled(), enabled) << item->title();
    }
    static void signIn()
    {
        ASSERT_TRUE(settle(*clock, showsLogin));
        auto login = std::dynamic_pointer_cast<QDLoginRouter>(router()->loginRouter());
        auto& fields = login->loginViewController()->outlets();
        outlets.window->makeFirstResponder(fields.usernameField);
        ui::testing::typeText(kDemoUsername);
        ui::testing::pressKey("\t");
        ui::testing::typeText(kDemoPassword);
        ui::testing::pressKey("\r");
        ASSERT_TRUE(settle(*clock, showsHome)) << "the home screen after signing in";
        // The terms notice comes over a user's first home screen; the user closes it.
        const auto later = clock->now() + platform::dispatch::seconds(0.5);
        settle(*clock, [&] { return outlets.window->attachedSheet() || clock->now() >= later; });
        if (auto notice = outlets.window->attachedSheet()) {
            outlets.window->endSheet(notice, ui::ModalResponse::AlertSecondButton);
            ASSERT_TRUE(settle(*clock, [] { return !outlets.window->attachedSheet(); }));
        }
    }
    static void signOut()
    {
        // A change the service has taken may still count as waiting for a moment on a loaded
        // machine, and Sign Out then asks first (its own tests cover that): the sign-out here
        // starts once nothing waits.
        auto commands = DIContainer::resolveObjectForType<QVListCommandFactory>().as<QVListCommandFactory>();
        ASSERT_TRUE(commands);
        ASSERT_TRUE(settle(*clock, [&] { return commands->numberOfKevrasWaitingToBeSent() == 0; })) << "changes still wait to be sent";
        ASSERT_TRUE(ui::Application::shared()->sendAction(outlets.signOutMenuItem->action(), nullptr, outlets.signOutMenuItem));
        ASSERT_TRUE(settle(*clock, showsLogin)) << "the login screen after signing out";
    }

    static inline std::shared_ptr<ErrorRecords> errorRecords = std::make_shared<ErrorRecords>();
    static inline std::shared_ptr<platform::dispatch::VirtualClock> clock;
    static inline std::unique_ptr<testing::support::TempDir> serviceFolder;
    static inline std::unique_ptr<testing::service::KevraService> service;
    static inline std::shared_ptr<QVAppDelegate> delegate;
    static inline QVMainMenuOutlets outlets;
    static inline ui::BuildResult built;
};

TEST_F(LaunchedApplication, SignsInToTheHomeScreenAndSignsOutToTheLoginScreen)
{
    ASSERT_TRUE(settle(*clock, [] { return delegate->isWindowInitialized().value(); }));
    EXPECT_TRUE(settle(*clock, showsLogin));
    EXPECT_FALSE(showsHome());
    EXPECT_TRUE(errorRecords->texts().empty()) << "a clean start logs no error: " << errorRecords->texts().front();
    EXPECT_EQ(outlets.window->identifier(), "mainWindow");
    EXPECT_EQ(outlets.window->frameAutosaveName(), delegate->mainWindowName());
    expectMenusEnabled(false);

    signIn();
    EXPECT_FALSE(showsLogin());
    settle(*clock, [] { return outlets.signOutMenuItem->isEnabled(); });
    expectMenusEnabled(true);

    signOut();
    EXPECT_FALSE(showsHome());
    EXPECT_FALSE(delegate->loginManager()->isAuthenticated().value());
    settle(*clock, [] { return !outlets.signOutMenuItem->isEnabled(); });
    expectMenusEnabled(false);
}

TEST_F(LaunchedApplication, TheHomeScreenShowsTheSidebarAndToolbarInTheMainWindow)
{
    signIn();
    auto split = std::dynamic_pointer_cast<SplitRouter>(router()->splitRouter());
    ASSERT_TRUE(split);
    ASSERT_TRUE(settle(*clock, [&] { return outlets.window->toolbar() == split->toolbarRouter()->viewController()->toolbar(); }));
    // The demo account's three kevras counted in the sidebar.
    auto sidebar = split->sidebarViewController()->sidebarViewModel();
    ASSERT_TRUE(settle(*clock, [&] { return sidebar->syncedKevrasItem()->badgeNumber().value() == std::optional<long>(3); }));
    auto list = DIContainer::resolveObjectForType<QVQDListViewController>().as<QVQDListViewController>();
    ASSERT_TRUE(list);
    auto grid = list->collectionView();
    // The cards on screen show their downloaded kevras with their previews, drawn and not about
    // to change: the list published after the downloads, no card image on its way.
    auto cardsShowTheirKevras = [&] {
        const auto shown = grid->indexesForVisibleItems();
        if (shown.empty() || !storedHere(list->listViewModel()->listItems().value()))
            return false;
        return std::all_of(shown.begin(), shown.end(), [&](std::int64_t index) {
            auto cell = std::dynamic_pointer_cast<QVQDListItemCell>(grid->itemAtIndex(static_cast<std::uint64_t>(index)));
            return cell && cell->model() && cell->model()->image().value() && !cell->needsDisplay()
                && cell->cardLayer()->contents() != QVKevraCardRenderer::defaultCardImage()
                && cell->kevraCardRendererService()->queue()->operationCount() == 0;
        });
    };
    // The window is displayed on every turn, as the platform's run loop displays it: that is
    // what asks the cards for their images. Virtual time for the window to reach its dashboard
    // size, and as long as the downloads take.
    const auto later = clock->now() + platform::dispatch::seconds(10);
    EXPECT_TRUE(settle(*clock, [&] {
        outlets.window->displayIfNeeded();
        return clock->now() >= later && cardsShowTheirKevras();
    })) << "the cards show their kevras, not the loading placeholder";
    // An image rendered last may still be on its way to its card.
    testing::support::drainMain();
    EXPECT_EQ(split->sidebarViewController()->view()->window(), outlets.window);
    // Newest first, each with how long ago it changed.
    std::vector<std::string> cards;
    for (const auto& item : list->listViewModel()->listItems().value())
        cards.push_back(item->title().value() + ": " + item->subtitle().value());
    EXPECT_EQ(cards, (std::vector<std::string> { "Welcome to Kevra: MODIFIED 5 MINUTES AGO", "Quarterly review: MODIFIED 3 HOURS AGO",
                         "Field trip: MODIFIED 20 HOURS AGO" }));
    EXPECT_EQ(list->view()->window(), outlets.window);
    EXPECT_TRUE(list->eventHandler());
    EXPECT_TRUE(list->presenter());
    EXPECT_EQ(list->outlets().searchField.lock(), split->toolbarRouter()->viewController()->searchField());
    ::testing::support::expectLooksAsDrawnBefore(*outlets.window, std::filesystem::path(KEVRA_TEST_DATA_DIR) / "home_screen.png");
    signOut();
    EXPECT_EQ(outlets.window->toolbar(), nullptr);
}

TEST_F(LaunchedApplication, ADocumentHoldsUpTheSignOutUntilItLetsItGoOnOrAbandonsIt)
{
    signIn();
    auto documents = QVDocumentController::sharedDocumentController();
    auto document = std::make_shared<HoldingDocument>();
    document->setFileURL(QVDocumentController::urlForOpeningKevraWithLocalID("L-held", QVShowCanvasParams::paramsForOpeningKevraInMode(1)));
    documents->addDocument(document);

    ASSERT_TRUE(ui::Application::shared()->sendAction(outlets.signOutMenuItem->action(), nullptr, outlets.signOutMenuItem));
    testing::support::drainMain();
    EXPECT_EQ(document->action, QVShutdownActionLogout);
    EXPECT_TRUE(delegate->loginManager()->isAuthenticated().value()) << "the sign-out waits for the document";
    EXPECT_TRUE(showsHome());

    delegate->abortLogout();
    EXPECT_EQ(document->action, QVShutdownActionNone) << "abandoned: the mark is gone";

    ASSERT_TRUE(ui::Application::shared()->sendAction(outlets.signOutMenuItem->action(), nullptr, outlets.signOutMenuItem));
    settle(*clock, [&] { return document->action == QVShutdownActionLogout; });
    document->holds = false;
    delegate->continueLogout();
    EXPECT_TRUE(delegate->loginManager()->isAuthenticated().value()) << "not within the document's call";
    ASSERT_TRUE(settle(*clock, showsLogin));
    EXPECT_FALSE(delegate->loginManager()->isAuthenticated().value());
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(documents->documents().empty());
}

TEST_F(LaunchedApplication, TheMenusStayOffUntilTheLastOfTwoSheetsEnds)
{
    signIn();
    settle(*clock, [] { return outlets.signOutMenuItem->isEnabled(); });
    auto sheet = [] { return ui::Window::create({ 0, 0, 200, 100 }, ui::WindowStyleMask::Titled); };
    auto first = sheet();
    auto second = sheet();
    auto other = ui::Window::create({ 0, 0, 400, 300 }, ui::WindowStyleMask::Titled);
    other->makeKeyAndOrderFront();
    outlets.window->beginSheet(first);
    other->beginSheet(second);
    testing::support::drainMain();
    expectMenusEnabled(false);
    outlets.window->endSheet(first);
    testing::support::drainMain();
    expectMenusEnabled(false);
    other->endSheet(second);
    testing::support::drainMain();
    expectMenusEnabled(true);
    other->close();
    signOut();
}

TEST_F(LaunchedApplication, TheUpdateItemTakesTheStatesTitleAndTheOriginalBackAtIdle)
{
    auto updates = DIContainer::resolveObjectForType<QVUpdateManager>().as<QVUpdateManager>();
    ASSERT_TRUE(updates);
    const auto original = outlets.checkForUpdateMenuItem->title();
    updates->setState(QVUpdateManagerStateDownloading);
    testing::support::drainMain();
    EXPECT_EQ(outlets.checkForUpdateMenuItem->title(), "Downloading Update…");
    // The availability follows once the service's reachability is known.
    EXPECT_TRUE(settle(*clock, [] { return !outlets.checkForUpdateMenuItem->isEnabled(); })) << "busy";
    updates->setState(QVUpdateManagerStateReadyToInstallOnQuit);
    testing::support::drainMain();
    EXPECT_EQ(outlets.checkForUpdateMenuItem->title(), "Restart to Install Update");
    EXPECT_TRUE(outlets.checkForUpdateMenuItem->isEnabled()) << "ready to install, reachable or not";
    updates->setState(QVUpdateManagerStateIdle);
    testing::support::drainMain();
    EXPECT_EQ(outlets.checkForUpdateMenuItem->title(), original);
}

TEST_F(LaunchedApplication, FilesOpenedAfterTheFirstScreenGetOneAnswer)
{
    ASSERT_TRUE(settle(*clock, [] { return delegate->isWindowInitialized().value(); }));
    auto before = delegate->openFilesReplies().size();
    // Signed out: the import refuses with its sign-in sheet, answered here.
    ui::testing::answerNextAlert(ui::ModalResponse::AlertFirstButton);
    ui::Application::shared()->openFiles({ (home().path() / "talk.kvb").string() });
    testing::support::drainMain();
    ASSERT_EQ(delegate->openFilesReplies().size(), before + 1);
    EXPECT_FALSE(delegate->openFilesReplies().back());
}

namespace {

// Counts the writes of one file: each is a new file renamed into its place, which the folder
// reports as it happens.
class FileWrites final {
public:
    explicit FileWrites(const std::filesystem::path& file) : m_name(file.filename().string())
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileWrites()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;
    bool watching() const { return m_fd >= 0; }
    // The writes since the last call.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const auto got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return count;
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && m_name == event->name)
                    ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    std::string m_name;
    int m_fd = -1;
};

// Moves virtual time on in steps of a frame, running what comes due.
void advanceFrames(platform::dispatch::VirtualClock& clock, double seconds)
{
    for (double t = 0; t < seconds; t += 1.0 / 60) {
        auto target = clock.now() + platform::dispatch::seconds(1.0 / 60);
        while (clock.fireNext(target))
            testing::support::drainMain();
        clock.advanceTo(target);
        testing::support::drainMain();
    }
}

} // namespace

// The main window's frame, kept under its autosave name and as the home screen's frame, goes to
// the settings file once it rests after a drag and an animated resize, not with each step; an
// unchanged frame writes nothing. The next start reads both back from the file.
TEST_F(LaunchedApplication, TheMainWindowsFrameIsWrittenOnceWhenItRests)
{
    signIn();
    auto window = outlets.window;
    ASSERT_TRUE(settle(*clock, [&] { return window->toolbar() != nullptr; }));
    // The home screen's entrance comes to rest first.
    advanceFrames(*clock, 2);
    const auto file = platform::foundation::UserDefaults::standard()->filePath();
    FileWrites writes(file);
    ASSERT_TRUE(writes.watching());

    const auto start = window->frame();
    const double top = start.maxY() - ui::Window::TitleBarHeight;
    for (int i = 1; i <= 30; ++i) {
        window->backendDidMove({ start.minX() + i * 4, top - i * 2 });
        advanceFrames(*clock, 1.0 / 60);
    }
    const ui::Rect grown { start.minX() + 120, start.minY() - 100, start.width() + 80, start.height() + 40 };
    window->setFrame(grown, true, true);
    advanceFrames(*clock, window->animationResizeTime(grown));
    ASSERT_EQ(window->frame(), grown);
    EXPECT_EQ(writes.take(), 0) << "nothing is written while the window moves";

    advanceFrames(*clock, ui::Window::FrameRestSeconds + 0.2);
    EXPECT_EQ(writes.take(), 1) << "one write once the frame rests";
    auto stored = platform::foundation::UserDefaults::create(file);
    EXPECT_EQ(stored->stringForKey("NSWindow Frame " + delegate->mainWindowName()), window->stringWithSavedFrame());
    const auto userID = std::to_string(delegate->loginManager()->userAccount().value()->userID());
    auto settings = stored->dictionaryForKey(userID);
    ASSERT_TRUE(settings && settings->contains(kQVDashboardWindowFrame));
    EXPECT_EQ(*settings->at(kQVDashboardWindowFrame).string(), ui::stringFromRect(grown));

    window->setFrame(grown, true);
    window->backendDidMove({ grown.minX(), grown.maxY() - ui::Window::TitleBarHeight });
    advanceFrames(*clock, ui::Window::FrameRestSeconds * 3);
    EXPECT_EQ(writes.take(), 0) << "an unchanged frame writes nothing";
    signOut();
}

TEST_F(LaunchedApplication, TheDockMenuHoldsACopyOfTheCreateItem)
{
    auto menu = delegate->applicationDockMenu(*ui::Application::shared());
    auto features = DIContainer::resolveObjectForType<QVFeatures>().as<QVFeatures>();
    ASSERT_TRUE(features);
    if (features->canCreateKevra() != FeatureStatus::available) {
        EXPECT_EQ(menu, nullptr);
        return;
    }
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "Dock Menu");
    ASSERT_EQ(menu->numberOfItems(), 1);
    EXPECT_NE(menu->itemAtIndex(0), outlets.createKevraMenuItem);
    EXPECT_EQ(menu->itemAtIndex(0)->action(), outlets.createKevraMenuItem->action());
}

// The list's open requests, where the dashboard router would hear them.
class RecordingListRouter final : public QVListViewControllerEventHandler {
public:
    void didSelectOpenForKevraInMode(const std::shared_ptr<const QVKevra>& kevra, unsigned mode) override { opened.emplace_back(kevra, mode); }
    void didSelectViewAnalyticsForKevra(const std::shared_ptr<const QVKevra>&) override { }
    std::vector<std::pair<std::shared_ptr<const QVKevra>, unsigned>> opened;
};

TEST_F(LaunchedApplication, TheHomeScreensListShowsTheServicesKevrasOpensOneForEditingAndRenamesOne)
{
    signIn();
    auto list = DIContainer::resolveObjectForType<QVQDListViewController>().as<QVQDListViewController>();
    ASSERT_TRUE(list);
    auto router = std::make_shared<RecordingListRouter>();
    auto previousRouter = list->eventHandler();
    list->setEventHandler(router);
    // Shown where the home screen shows it, else in a window of the test's own.
    std::shared_ptr<ui::Window> ownWindow;
    if (!list->view()->window()) {
        ownWindow = ui::Window::create({ 0, 0, 1000, 700 });
        ownWindow->setContentView(list->view());
        ownWindow->makeKeyAndOrderFront();
    }
    auto window = list->view()->window();
    ASSERT_TRUE(window);

    std::set<std::string> served;
    for (const auto& kevra : service->presentations->kevras())
        served.insert(kevra.oid);
    ASSERT_FALSE(served.empty());
    auto listed = [&] {
        std::set<std::string> oids;
        for (const auto& item : list->listViewModel()->listItems().value())
            if (auto kevra = item->kevra().value(); kevra && kevra->descriptor()->oid())
                oids.insert(*kevra->descriptor()->oid());
        return oids;
    };
    ASSERT_TRUE(settle(*clock, [&] { return listed() == served; })) << "the list shows the account's kevras";

    auto grid = list->collectionView();
    grid->layoutSubtreeIfNeeded();
    auto cell = std::dynamic_pointer_cast<QVQDListItemCell>(list->gridViewItemAtIndex(*grid, 0));
    ASSERT_TRUE(cell && cell->thumbnailOverlay() && cell->thumbnailOverlay()->editButton());
    auto kevra = cell->model()->kevra().value();
    ASSERT_TRUE(kevra);
    cell->thumbnailOverlay()->editButton()->performClick();
    testing::support::drainMain();
    ASSERT_EQ(router->opened.size(), 1u);
    EXPECT_TRUE(router->opened.front().first->isSameKevra(kevra));
    EXPECT_EQ(router->opened.front().second, 1u) << "the edit button opens for editing";

    // An inline rename typed into the on-screen card's title field, once the listed kevra is
    // downloaded (only a kevra stored here offers its title for editing).
    auto shownCard = [&] { return std::dynamic_pointer_cast<QVQDListItemCell>(grid->itemAtIndex(0)); };
    // Downloads set the cards' kevras in place first; the list published after them is the
    // one that stays.
    bool publishedStored = false;
    auto publications = list->listViewModel()->listItems().signal().subscribe([&](const QVListViewModel::Items& items) {
        publishedStored = storedHere(items);
    });
    ASSERT_TRUE(settle(*clock, [&] { return publishedStored && shownCard(); })) << "the listed kevras are stored locally";
    publications.dispose();
    // The pointer rests on the first card; a reload meanwhile drops the hover, and the rename
    // right may come later, so it hovers again until the card offers its title.
    std::shared_ptr<QVQDListItemCell> card;
    ASSERT_TRUE(settle(*clock, [&] {
        card = shownCard();
        if (!card)
            return false;
        // A rebuild listing the same kevras keeps the cells, so the hovered item may be the
        // newer item of the card's kevra.
        auto hovered = list->listViewModel()->hoveredItem();
        auto hoversCard = [&] {
            auto kevra = hovered ? hovered->kevra().value() : nullptr;
            return kevra && card->model() && card->model()->kevra().value() && kevra->isSameKevra(card->model()->kevra().value());
        };
        if (list->titleField()->superview() != card || !hoversCard()) {
            grid->willHoverItemWithIndex(0);
            card->setIsHovered(false);
            card->setIsHovered(true);
            testing::support::drainMain();
            hovered = list->listViewModel()->hoveredItem();
        }
        return list->titleField()->superview() == card && hoversCard();
    })) << "the hovered card offers its title for renaming; " << [&] {
        auto item = card ? card->model() : nullptr;
        auto k = item ? item->kevra().value() : nullptr;
        if (!k)
            return std::string("no card or kevra");
        return "rename right " + std::to_string(int(item->hasRenameRights().value())) + ", menu " + std::to_string(item->isContextMenuEnabled().value())
            + ", local " + std::to_string(k->localState()) + ", sync " + std::to_string(k->syncState()) + ", hovered " + std::to_string(card->isHovered());
    }();
    ASSERT_EQ(card->window(), window);
    const auto oid = *card->model()->kevra().value()->descriptor()->oid();
    auto menu = list->qdKevraMenu()->menu();
    menu->delegate()->menuWillOpen(*menu);
    menu->performActionForItemAtIndex(menu->indexOfItemWithTag(QVKevraMenuOptionRename));
    menu->delegate()->menuDidClose(*menu);
    testing::support::drainMain();
    ASSERT_TRUE(list->editKevraMetaViewModel()->editedItem()) << "the rename began";
    auto field = list->titleField();
    ASSERT_TRUE(field->currentEditor());
    EXPECT_EQ(window->firstResponder(), field->currentEditor());
    ui::testing::typeText("Renamed on the dashboard");
    ui::testing::pressKey("\r");
    testing::support::drainMain();
    EXPECT_FALSE(list->editKevraMetaViewModel()->editedItem());
    EXPECT_TRUE(settle(*clock, [&] {
        auto stored = service->presentations->kevra(oid);
        return stored && stored->title == "Renamed on the dashboard";
    })) << "the new title reaches the service";

    list->setEventHandler(previousRouter);
    if (ownWindow) {
        ownWindow->setContentView(ui::View::create());
        ownWindow->close();
    }
    signOut();
}

TEST_F(LaunchedApplication, AKevraOfTheListOpensInItsEditorDocument)
{
    signIn();
    auto list = DIContainer::resolveObjectForType<QVQDListViewController>().as<QVQDListViewController>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(settle(*clock, [&] { return storedHere(list->listViewModel()->listItems().value()); })) << "the kevras are stored here";
    auto kevra = list->listViewModel()->listItems().value().front()->kevra().value();
    ASSERT_TRUE(kevra && kevra->descriptor()->localID());
    const auto localID = *kevra->descriptor()->localID();

    // What a card's double-click asks of the application: the graph's own document class opens it.
    auto split = router()->splitRouter();
    ASSERT_TRUE(split);
    router()->splitRouterWillOpenParameters(*split, kevra->copy(), QVShowCanvasParams::paramsForOpeningKevraInMode(QVCanvasOpenModeEdit));
    auto documents = QVDocumentController::sharedDocumentController();
    std::shared_ptr<QVZUIKevraDocument> document;
    ASSERT_TRUE(settle(*clock, [&] {
        document = std::dynamic_pointer_cast<QVZUIKevraDocument>(documents->kevraDocumentForLocalID(localID));
        return document && document->kevraWindowController();
    })) << "no kevra document opened for " << localID;
    EXPECT_EQ(document->openMode(), QVCanvasOpenModeEdit);
    EXPECT_EQ(document->delegate().get(), static_cast<QVZUIKevraDocumentDelegate*>(router().get()));
    EXPECT_TRUE(document->kevra()->isSameKevra(kevra));
    auto editorWindow = document->kevraWindowController()->window();
    ASSERT_TRUE(editorWindow);
    EXPECT_TRUE(settle(*clock, [&] { return editorWindow->isVisible(); })) << "the editor window is shown";

    // The document goes without its window's close handshake, so the next sign-out finds none.
    documents->removeDocument(*document);
    editorWindow->orderOut();
    document.reset();
    signOut();
}

} // namespace

namespace {

// The application started on a session bus where a keyring owns the Secret Service's name and
// never answers, as a hung keyring daemon does.
class LaunchedOnAKeyringThatNeverAnswers : public LaunchedApplication {
protected:
    static void SetUpTestSuite()
    {
        busFolder = std::make_unique<testing::support::TempDir>();
        bus = std::make_unique<testing::support::PrivateSessionBus>(busFolder->path());
        if (!bus->running())
            return;
        if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            addressBefore = before;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        keyring = std::make_unique<testing::support::BusNameOwner>(bus->address(), "org.freedesktop.secrets", true);
        const auto start = std::chrono::steady_clock::now();
        LaunchedApplication::SetUpTestSuite();
        launchTook = std::chrono::steady_clock::now() - start;
    }
    static void TearDownTestSuite()
    {
        if (bus->running())
            LaunchedApplication::TearDownTestSuite();
        keyring.reset();
        // The test program's own address again (one that leads nowhere), never none: without
        // an address, what a later test starts would start a bus of its own.
        if (bus->running())
            ::setenv("DBUS_SESSION_BUS_ADDRESS", addressBefore.c_str(), 1);
        bus.reset();
        busFolder.reset();
    }

    static inline std::unique_ptr<testing::support::TempDir> busFolder;
    static inline std::unique_ptr<testing::support::PrivateSessionBus> bus;
    static inline std::unique_ptr<testing::support::BusNameOwner> keyring;
    static inline std::string addressBefore;
    static inline std::chrono::steady_clock::duration launchTook {};
};

// What the keychain files under the user's application support folder hold.
std::string keychainFiles()
{
    std::string text;
    std::error_code error;
    const auto support = platform::foundation::userDirectory(platform::foundation::UserDirectory::ApplicationSupport);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(support, error))
        if (entry.path().string().ends_with(".keychain.json")) {
            std::ifstream file(entry.path());
            text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    return text;
}

TEST_F(LaunchedOnAKeyringThatNeverAnswers, TheLoginWindowComesAndTheAccountIsKeptInTheFile)
{
    if (!bus->running())
        GTEST_SKIP() << "dbus-daemon is not available";
    ASSERT_TRUE(keyring->owned());
    // The keychain asks the bus once, for 2 s at most; each read waiting out the bus's timeout
    // would take 25 s. The margin is for a loaded machine.
    EXPECT_GE(launchTook, std::chrono::seconds(2)) << "the launch did not wait for the bus's answer";
    EXPECT_LT(launchTook, std::chrono::seconds(2 + 8)) << "the launch waited for the keyring";
    ASSERT_TRUE(settle(*clock, [] { return delegate->isWindowInitialized().value(); }));
    EXPECT_TRUE(settle(*clock, showsLogin));
    signIn();
    EXPECT_TRUE(settle(*clock, [] { return keychainFiles().find("accountDetails") != std::string::npos; }))
        << "the signed-in account is not in the keychain's file";
    EXPECT_EQ(keychainFiles().find(kDemoPassword), std::string::npos) << "the password was kept";
}

} // namespace
