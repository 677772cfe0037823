/*
 * Runs a SplitRouter in a window and checks what it does to the window, toolbar, sidebar and
 * search as the home screen is presented, used and hidden. SetUp signs in, builds the sidebar and
 * dashboard, and hands them to the router with a factory for the toolbar. Presenting and hiding
 * are queued on the main queue, so most tests go through present() and hide(), which also let the
 * queue run. Calls that leave the router or toolbar end in recording doubles, whose contents the
 * tests compare.
 */
#include "support/shell_fixtures.h"
#include "support/sidebar_rows.h"
#include <app/controls/button.h>
#include <app/controls/search_field.h>
#include <app/dashboard/shell/dashboard_router.h>
#include <app/dashboard/shell/split_router.h>
#include <app/dashboard/shell/toolbar_router.h>
#include <app/foundation/ui/window_geometry.h>
#include <app/library/permission_manager.h>
#include <app/shell/features.h>
#include <app/shell/url_opener.h>
#include <app/shell/user_defaults_manager.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/application.h>
#include <platform/ui/event.h>
#include <platform/ui/pop_up_button.h>
#include <platform/ui/testing.h>
#include <platform/ui/toolbar.h>
#include <platform/ui/window.h>
#include <testing/foundation/switched_connection.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

namespace {

namespace ui = platform::ui;
using ItemPtr = QVSidebarItem::Ptr;

// One log for the event logger's and the application router's calls, to see their order.
struct CallLog {
    std::vector<std::string> calls;
};

class RecordingToolbarEvents final : public ToolbarEventDelegate {
public:
    explicit RecordingToolbarEvents(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    void toolbarDidClickCreateKevraButton() override { m_log->calls.push_back("logged create"); }
    void toolbarDidActivateSearchField() override { m_log->calls.push_back("logged search"); }

private:
    std::shared_ptr<CallLog> m_log;
};

class RecordingAppRouter final : public QVSplitRouterDelegate {
public:
    explicit RecordingAppRouter(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    void splitRouterDidClickCreateKevraButton(QVSplitRouterProtocol&) override { m_log->calls.push_back("create"); }
    void splitRouterWillOpenParameters(QVSplitRouterProtocol&, const std::shared_ptr<QVKevra>& kevra, const QVShowCanvasParams& parameters) override
    {
        // Opened kevras are kept apart from the log, because the test needs the kevra and its
        // parameters and not just the order of calls.
        opened.emplace_back(kevra, parameters);
    }
    std::vector<std::pair<std::shared_ptr<QVKevra>, QVShowCanvasParams>> opened;

private:
    std::shared_ptr<CallLog> m_log;
};

class ToolbarList final : public DashboardRouterList {
public:
    void setRouter(const std::shared_ptr<DashboardRouter>&) override {}
    std::shared_ptr<ui::TextField> currentFolderField() const override { return nullptr; }
    // Keeps the field it is handed, so a test can tell that the toolbar's own search field came
    // through the dashboard router.
    void setSearchField(const std::shared_ptr<QVSearchField>& field) override { searchField = field; }
    std::shared_ptr<QVSearchField> searchField;
};

// The home screen over the real sidebar, dashboard pane and toolbar, signed in against the
// service double's folders, with the window frame kept in real per-user settings.
class SplitRouterTest : public FolderStackTest {
protected:
    void SetUp() override
    {
        FolderStackTest::SetUp();
        ui::testing::resetUI();
        // The folder is stored and the connection reported reachable before signing in, so both
        // are in place when the sidebar is built on the signed-in state.
        desk->put({ .uuid = "u1", .name = "beta", .creator = 7, .kevras = { "k1" } });
        connection->reachable->sendNext(true);
        signIn();
        auto permissions = std::make_shared<QVQDPermissionManager>(login);
        auto features = QVFeatures::create(login, permissions, connection, folders, false);
        viewModel = QVSidebarViewModel::create({ folders, login, library, connection, permissions, commands, features }, [] { return 1u; });
        sidebar = QVSidebarViewController::create(viewModel, [] { return 1u; });
        search = QVSearchViewModel::create(login);
        // Plain views are enough for these two panes: the tests ask no more of them than whether
        // the list is hidden.
        for (auto* pane : { &ribbons, &listPane }) {
            *pane = std::make_shared<ui::ViewController>();
            (*pane)->setView(ui::View::create({ 0, 0, 100, 30 }));
        }
        detail = std::make_shared<DetailViewController>();
        auto dashboard = DashboardViewController::create(ribbons, listPane, detail, search);
        dashboardRouter = DashboardRouter::create(dashboard, list, std::make_shared<QD6DetailRouter>());
        // The settings file lies in the test's temporary directory, so a saved frame lasts from
        // one presentation to the next within a test.
        defaults = std::make_shared<QVUserDefaultsManager>(login, platform::foundation::UserDefaults::create(temp.path() / "defaults.json"));
        auto upgrade = std::make_shared<SystemUpgradeNeededDialogController>(std::make_shared<QVURLOpener>("http://127.0.0.1:8080"),
            std::make_shared<QVWorkspaceApplicationLauncher>());
        // The router supplies the context and the factory builds the toolbar router around it, so
        // toolbar and router work on one shared context. The factory captures the fixture, whose
        // toolbarEvents, login and commands it reads when it is called.
        router = SplitRouter::create({ library, defaults, dashboardRouter, sidebar, [this, upgrade](std::shared_ptr<ToolbarContextProtocol> context) {
                                          return ToolbarRouter::create(std::move(context), { upgrade, toolbarEvents, login, commands });
                                      } });
        router->setDelegate(appRouter);
        // The window starts with FullSizeContentView so that a test can see presenting take that
        // style away.
        window = ui::Window::create({ 0, 0, 800, 500 }, ui::WindowStyleMask::Titled | ui::WindowStyleMask::FullSizeContentView);
        window->setContentView(ui::View::create({ 0, 0, 800, 500 }));
        window->makeKeyAndOrderFront();
        router->setWindow(window);
        // Lets work queued during construction finish, so it cannot run in the middle of a test's
        // first step.
        testing::support::drainMain();
    }
    void TearDown() override
    {
        // The router is released first, then the window, the sidebar and its view model, before
        // the base fixture takes down what they were built on.
        router.reset();
        window.reset();
        sidebar.reset();
        viewModel.reset();
        ui::testing::resetUI();
        FolderStackTest::TearDown();
    }
    void present()
    {
        router->presentHomeScreen();
        advance(1);
        // Settles the layout after the queued presentation, so that views have their final frames
        // before a test clicks on them.
        window->layoutIfNeeded();
    }
    void hide()
    {
        router->hideHomeScreen();
        advance(1);
    }
    const std::shared_ptr<ToolbarViewController>& toolbarController() const { return router->toolbarRouter()->viewController(); }
    std::shared_ptr<QVSearchField> field() const { return toolbarController()->searchField(); }
    const ToolbarContextProtocol& toolbarContext() const { return *router->context().toolbarContext(); }
    ItemPtr folderRow(const std::string& name) const { return folderRowNamed(*viewModel, name); }
    void choose(const ItemPtr& item)
    {
        // Chooses through a real click and not through the view model, so the outline's own
        // selection takes part. The item must have a row in the outline, as the view found is used
        // without a check.
        ui::testing::click(*sidebar->outlineView()->viewAtColumnRow(0, sidebar->rowForItem(item), true));
        testing::support::drainMain();
    }
    // Expected titles are looked up in the bundle, so a change of wording does not break the
    // tests.
    static std::string localized(const std::string& key) { return platform::foundation::Bundle::main()->localizedString(key, ""); }
    long createItemCount() const
    {
        long count = 0;
        for (const auto& item : toolbarController()->toolbar()->items())
            count += item->itemIdentifier() == kQVToolbarCreateKevraButtonID;
        return count;
    }

    std::shared_ptr<PublishedLibrary> library = std::make_shared<PublishedLibrary>();
    std::shared_ptr<SwitchedConnection> connection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<ListCommands> commands = std::make_shared<ListCommands>();
    // Must stay above toolbarEvents and appRouter: members are initialised in the order they are
    // declared, and both doubles take this log.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<RecordingToolbarEvents> toolbarEvents = std::make_shared<RecordingToolbarEvents>(log);
    std::shared_ptr<RecordingAppRouter> appRouter = std::make_shared<RecordingAppRouter>(log);
    std::shared_ptr<ToolbarList> list = std::make_shared<ToolbarList>();
    std::shared_ptr<QVSidebarViewModel> viewModel;
    std::shared_ptr<QVSidebarViewController> sidebar;
    std::shared_ptr<QVSearchViewModel> search;
    std::shared_ptr<ui::ViewController> ribbons, listPane;
    std::shared_ptr<DetailViewController> detail;
    std::shared_ptr<DashboardRouter> dashboardRouter;
    std::shared_ptr<QVUserDefaultsManager> defaults;
    std::shared_ptr<SplitRouter> router;
    std::shared_ptr<ui::Window> window;
};

TEST_F(SplitRouterTest, PresentingPutsTheSplitViewAndToolbarIntoTheWindowOnALaterTurn)
{
    router->presentHomeScreen();
    EXPECT_EQ(router->homeView()->window(), nullptr) << "queued, not run at once";
    // Set between the request and its run: the queued presentation has to clear this term, which
    // the check for an empty one below confirms.
    search->setSearchTerm(std::string("left over"));
    advance(1);

    EXPECT_EQ(router->homeView()->window(), window);
    EXPECT_EQ(sidebar->view()->window(), window);
    EXPECT_TRUE(window->isResizable());
    EXPECT_TRUE(window->collectionBehavior() & ui::WindowCollectionBehavior::FullScreenNone);
    EXPECT_FALSE(window->styleMask() & ui::WindowStyleMask::FullSizeContentView);
    EXPECT_EQ(window->titleVisibility(), ui::WindowTitleVisibility::Visible);
    ASSERT_EQ(window->toolbar(), toolbarController()->toolbar());
    EXPECT_TRUE(window->toolbar()->isVisible());
    EXPECT_EQ(toolbarController()->accountMenuButton()->title(), "a@b.c");
    EXPECT_EQ(dashboardRouter->searchField(), field());
    EXPECT_EQ(list->searchField, field()) << "the list's search follows the toolbar's field";
    EXPECT_EQ(search->searchTerm().value(), std::optional<std::string>(""));

    // With no saved frame the window takes the dashboard's minimum, as a window fitted to it does.
    auto fitted = ui::Window::create({ 0, 0, 800, 500 }, window->styleMask());
    fitted->makeKeyAndOrderFront();
    // The expected frame comes from the same fitting helper on a second window with the same
    // style, so origin and size can be compared without fixed numbers. The 1100 bound below still
    // catches a helper that fits both windows too small.
    qv_resizeToFitDashboard(*fitted);
    advance(1);
    EXPECT_EQ(window->frame(), fitted->frame());
    EXPECT_GE(window->frame().width(), 1100);

    // Hiding takes both out; the next presentation brings back the same toolbar with the
    // account signed in at that moment.
    hide();
    EXPECT_EQ(router->homeView()->superview(), nullptr);
    EXPECT_EQ(window->toolbar(), nullptr);
    auto toolbar = toolbarController()->toolbar();
    EXPECT_FALSE(toolbar->isVisible());
    // The account changes while the toolbar is out of the window, so the empty title after the
    // next presentation shows that it is read anew and not kept from the first.
    login->publish(std::nullopt);
    testing::support::drainMain();
    present();
    EXPECT_EQ(window->toolbar(), toolbar);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbarController()->accountMenuButton()->title(), "");
    hide();
}

TEST_F(SplitRouterTest, PresentAndHideAskedFromAnotherThreadRunOnTheMainQueueInOrder)
{
    // The join guarantees that both requests have been made before the next check, while the main
    // queue, which this thread runs, has not had a turn yet.
    std::thread([this] {
        router->presentHomeScreen();
        router->presentHomeScreen();
    }).join();
    EXPECT_EQ(router->homeView()->window(), nullptr) << "not before the main queue runs";
    advance(1);
    EXPECT_EQ(router->homeView()->superview(), window->contentView());
    EXPECT_EQ(window->contentView()->subviews().size(), 1u) << "presented twice, shown once";
    // Both requests wait for the same advance. Were the hide to overtake the present, the home
    // view would be left in the window.
    router->presentHomeScreen();
    router->hideHomeScreen();
    advance(1);
    EXPECT_EQ(router->homeView()->window(), nullptr) << "the hide ran after the present";
    EXPECT_FALSE(router->isCreatingAsLocalOnly());
    EXPECT_FALSE(router->selectedFolderUUID());
}

TEST_F(SplitRouterTest, ASavedFrameIsRestoredBelowTheToolbarOnlyWhenItHoldsTheMinimum)
{
    const auto minimum = qv_minimumDashboardSize();
    // The third case saves a height one below the minimum, so the minimum has to be large enough
    // for that to be a sensible frame.
    ASSERT_GT(minimum.height, 100);
    struct Case {
        ui::Rect saved;
        bool restored; // false: fitted to the minimum
    };
    // The second and third cases fall short in one dimension only, 1099 in width or one point in
    // height, so each limit is tested alone. The empty rectangle acts like no saved frame at all.
    const Case cases[] = {
        { { 100, 100, 1200, 700 }, true },
        { { 100, 100, 1099, 700 }, false },
        { { 100, 100, 1200, minimum.height - 1 }, false },
        { {}, false },
    };
    // Made without FullSizeContentView, because presenting removes that style and the fitted
    // frames must be comparable.
    auto fitted = ui::Window::create({ 0, 0, 800, 500 }, ui::WindowStyleMask::Titled);
    fitted->makeKeyAndOrderFront();
    qv_resizeToFitDashboard(*fitted);
    for (const Case& c : cases) {
        SCOPED_TRACE(ui::stringFromRect(c.saved));
        // Starts each case from a frame that is neither the saved nor the fitted one, so a
        // presentation that left the window alone would fail. It comes before the saved frame is
        // set, and the home screen is hidden at this point.
        window->setFrame({ 10, 10, 800, 500 }, false);
        defaults->setDashboardWindowFrame(c.saved);
        present();
        // Attaching the toolbar does not grow the window here: the router makes up for it.
        EXPECT_EQ(window->frame(), c.restored ? c.saved : fitted->frame());
        // Holds whether the frame was restored or fitted: the user cannot drag the window narrower
        // than the dashboard in either case.
        EXPECT_EQ(window->minSize().width, minimum.width);
        hide();
    }
}

// A saved frame that does not fit the screen's work area (a maximised window's, one from a
// larger screen) is restored within it.
TEST_F(SplitRouterTest, ARestoredFrameFitsTheScreensWorkArea)
{
    auto screen = window->screen();
    ASSERT_TRUE(screen);
    const ui::Rect area = screen->visibleFrame();
    // Without a panel the work area would equal the screen, and the whole-screen case would pass
    // with no fitting done.
    ASSERT_LT(area.height(), screen->frame().height()) << "the work area leaves out a panel";
    struct Case {
        const char* what;
        ui::Rect saved;
        ui::Rect expected;
    };
    // The size is kept where it fits and only the origin moves; y grows upwards. Off the top, the
    // frame starts 600 below the area's upper edge but is 700 high, so it comes down by 100. Off
    // the right, 1200 of width starting 1000 before the edge moves left by 200. A frame larger
    // than the area in both directions is cut to the area itself.
    const Case cases[] = {
        { "inside", { 100, 100, 1200, 700 }, { 100, 100, 1200, 700 } },
        { "the whole screen", screen->frame(), area },
        { "off the top", { 100, area.maxY() - 600, 1200, 700 }, { 100, area.maxY() - 700, 1200, 700 } },
        { "off the bottom and the right", { area.maxX() - 1000, -50, 1200, 700 }, { area.maxX() - 1200, area.minY(), 1200, 700 } },
        { "from a larger screen", { 0, 0, 2400, 1400 }, area },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->setFrame({ 10, 10, 800, 500 }, false);
        defaults->setDashboardWindowFrame(c.saved);
        present();
        EXPECT_EQ(window->frame(), c.expected);
        hide();
    }
}

TEST_F(SplitRouterTest, TheSavedFrameSurvivesPresentingTheHomeScreenAgain)
{
    const ui::Rect saved { 100, 100, 1200, 700 };
    defaults->setDashboardWindowFrame(saved);
    // Three rounds, because an error such as the toolbar's height being added on each presentation
    // would grow with every one.
    for (int time = 1; time <= 3; ++time) {
        SCOPED_TRACE(time);
        present();
        EXPECT_EQ(window->frame(), saved);
        // The stored value is checked as well: frame changes are saved while the home screen
        // shows, so adjustments made during presenting could otherwise overwrite it.
        EXPECT_EQ(defaults->dashboardWindowFrame(), saved);
        hide();
    }
}

TEST_F(SplitRouterTest, MovesAndResizesAreSavedOnlyWhileTheHomeScreenShows)
{
    present();
    window->setFrameOrigin({ 40, 60 });
    // Only the origin was given, so the size expected here is whatever presenting fitted; the next
    // step sets all four numbers.
    EXPECT_EQ(defaults->dashboardWindowFrame(), window->frame());
    window->setFrame({ 30, 20, 1300, 800 }, false);
    EXPECT_EQ(defaults->dashboardWindowFrame(), (ui::Rect { 30, 20, 1300, 800 }));
    const auto settings = defaults->userSettings();
    ASSERT_TRUE(settings.contains(kQVDashboardWindowFrame));
    ASSERT_TRUE(settings.at(kQVDashboardWindowFrame).string());
    // The exact text matters, since this string is what a later start has to read back as a frame.
    EXPECT_EQ(*settings.at(kQVDashboardWindowFrame).string(), "{{30, 20}, {1300, 800}}");

    hide();
    // A move and a resize are tried separately, as either could reach the settings by itself; the
    // frame saved before hiding must outlast both.
    window->setFrameOrigin({ 70, 80 });
    window->setFrame({ 0, 0, 900, 600 }, false);
    EXPECT_EQ(defaults->dashboardWindowFrame(), (ui::Rect { 30, 20, 1300, 800 })) << "the login screen's moves are not kept";
}

TEST_F(SplitRouterTest, TheChosenLocationDecidesWhereNewKevrasGoAndTheCreateButtonsTitle)
{
    present();
    const auto local = localized("listView.newKevraButton.title[local]");
    const auto synced = localized("listView.newKevraButton.title[synced]");
    // If both keys gave the same text, the title checks below would pass whichever title was
    // shown.
    ASSERT_NE(local, synced);
    EXPECT_EQ(toolbarController()->createKevraButton()->title(), synced);
    auto createButton = toolbarController()->toolbar()->items()[2];

    struct Case {
        ItemPtr item;
        bool localOnly;
        std::optional<std::string> folderUUID;
    };
    // A folder and the synced location both create synced kevras and differ only in the folder's
    // UUID, which must be gone again after leaving "beta". The list ends on the local location
    // because the last step of the test hides and presents from there.
    const Case cases[] = {
        { viewModel->localKevrasItem(), true, std::nullopt },
        { folderRow("beta"), false, "u1" },
        { viewModel->syncedKevrasItem(), false, std::nullopt },
        { viewModel->localKevrasItem(), true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->title());
        choose(c.item);
        EXPECT_EQ(router->isCreatingAsLocalOnly(), c.localOnly);
        EXPECT_EQ(router->selectedFolderUUID(), c.folderUUID);
        EXPECT_EQ(toolbarContext().isLocalViewActive(), c.localOnly);
        EXPECT_EQ(toolbarController()->createKevraButton()->title(), c.localOnly ? local : synced) << "without showing the toolbar again";
        // The item is replaced on a change of context, so a replacement that forgot to remove the
        // old one would count 2.
        EXPECT_EQ(createItemCount(), 1);
    }
    // Each change of the context gave the create button a new item, around the same button.
    auto item = toolbarController()->toolbar()->items()[2];
    // createButton still holds the first item, so its address cannot be reused and different
    // pointers do mean different items.
    EXPECT_NE(item, createButton);
    EXPECT_EQ(item->itemIdentifier(), kQVToolbarCreateKevraButtonID);
    EXPECT_EQ(item->view(), createButton->view());

    // Hidden and shown again while local: the local title straight away.
    hide();
    present();
    EXPECT_EQ(toolbarController()->createKevraButton()->title(), local);
}

TEST_F(SplitRouterTest, TheSearchFieldWritesTheWholeTermAndTheClearButtonEmptiesIt)
{
    present();
    std::vector<std::string> terms;
    std::string last;
    // The observer may hear of changes other than the term, so it records a value only when it
    // differs from the last one. An empty term therefore appears in the list only after a
    // non-empty one.
    auto token = router->context().toolbarContext()->observe([&](ToolbarContextProtocol& context) {
        if (context.searchTerm() != last)
            terms.push_back(last = context.searchTerm());
    });
    // Typed keys go to the first responder, so the field needs the focus before any text is sent.
    ASSERT_TRUE(window->makeFirstResponder(field()));
    ui::testing::typeText("a");
    ui::testing::typeText("b");
    testing::support::drainMain();
    EXPECT_EQ(terms, (std::vector<std::string> { "a", "ab" }));
    EXPECT_TRUE(toolbarContext().isSearchActive());
    EXPECT_EQ(log->calls, (std::vector<std::string> { "logged search" })) << "once, as the search starts";

    ui::testing::pressKey(ui::KeyCharacters::Backspace);
    ui::testing::pressKey(ui::KeyCharacters::Backspace);
    testing::support::drainMain();
    EXPECT_EQ(terms, (std::vector<std::string> { "a", "ab", "a", "" }));
    // An empty term and an active search can exist together; code that wants to know whether there
    // is something to search for has to look at the term.
    EXPECT_TRUE(toolbarContext().isSearchActive()) << "nothing sets it back";

    ui::testing::typeText("xy");
    testing::support::drainMain();
    field()->cancelSearch();
    testing::support::drainMain();
    EXPECT_EQ(toolbarContext().searchTerm(), "");
    EXPECT_EQ(field()->stringValue(), "") << "the field still clears itself";
    EXPECT_TRUE(toolbarContext().isSearchActive());
}

TEST_F(SplitRouterTest, ACreateClickIsLoggedThenPassedToTheApplicationRouter)
{
    present();
    ui::testing::click(*toolbarController()->createKevraButton());
    testing::support::drainMain();
    EXPECT_EQ(log->calls, (std::vector<std::string> { "logged create", "create" }));

    // Without the application router the click is still logged.
    router->setDelegate(nullptr);
    log->calls.clear();
    // Calls the handler directly and checks without draining, so the logging has to happen within
    // the call and not on a later turn.
    toolbarController()->createKevraButtonClicked();
    EXPECT_EQ(log->calls, (std::vector<std::string> { "logged create" }));
}

// A search covers the whole library: while one is in force the sidebar draws no location as
// chosen, and a location the user chooses ends the search and shows as chosen.
TEST_F(SplitRouterTest, WhileASearchIsInForceTheSidebarShowsNoLocationChosen)
{
    present();
    choose(folderRow("beta"));
    // The row may stay selected while a search is on, with only its highlight turned off, so both
    // are checked. A row without a row view counts as not chosen.
    auto drawnChosen = [&](const ItemPtr& item) {
        auto row = sidebar->outlineView()->rowViewAtRow(sidebar->rowForItem(item));
        return row && row->isSelected() && row->selectionHighlightStyle() != ui::TableViewSelectionHighlightStyle::None;
    };
    ASSERT_TRUE(drawnChosen(folderRow("beta")));
    struct Step {
        const char* what;
        std::function<void()> act;
        ItemPtr chosen; // the location drawn as chosen afterwards, if any
    };
    // The steps build on each other. Clearing the search brings "beta" back with no new click, so
    // the choice was kept underneath; the last step starts from a search in force and must end it.
    // The expected items are looked up when this list is built and later compared by pointer.
    const Step steps[] = {
        { "a search", [&] { search->setSearchTerm("Title"); }, nullptr },
        { "the search typed further", [&] { search->setSearchTerm("Title 2"); }, nullptr },
        { "the search cleared", [&] { search->setSearchTerm(""); }, folderRow("beta") },
        { "another search", [&] { search->setSearchTerm("Plan"); }, nullptr },
        { "a location chosen during it", [&] { choose(viewModel->syncedKevrasItem()); }, viewModel->syncedKevrasItem() },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        testing::support::drainMain();
        EXPECT_EQ(drawnChosen(folderRow("beta")), step.chosen == folderRow("beta"));
        EXPECT_EQ(drawnChosen(viewModel->syncedKevrasItem()), step.chosen == viewModel->syncedKevrasItem());
    }
    // A missing term and an empty one both count as no search.
    EXPECT_EQ(search->searchTerm().value().value_or(""), "") << "choosing a location ends the search";
}

// However fast the clicks come, each click asks for one kevra: a double or triple click is one.
TEST_F(SplitRouterTest, EachClickOnCreateAsksForOneKevraHoweverFastTheClicksCome)
{
    present();
    struct Case {
        const char* name;
        int clicks;
        double apart; // seconds between the clicks
        long creates;
    };
    // Runs on through the cases. The first click of each comes 10 seconds after the last one
    // before it, so the cases cannot merge: the presses fall at 1010 twice, then at 1020, 1020.1
    // and 1020.2, then at 1030.2 and 1031.2.
    double time = 1000;
    for (const auto& c : { Case { "a double click", 2, 0.0, 1 }, Case { "a triple click", 3, 0.1, 1 },
             Case { "two clicks a second apart", 2, 1.0, 2 } }) {
        SCOPED_TRACE(c.name);
        log->calls.clear();
        // Presses carry their own times, as the window system stamps them; the window counts
        // the run of clicks from those.
        auto button = toolbarController()->createKevraButton();
        const ui::Point at = button->convertPointToView({ button->bounds().size.width / 2, button->bounds().size.height / 2 }, nullptr);
        ui::testing::moveMouse(window, at);
        for (int i = 0; i < c.clicks; ++i) {
            time += i > 0 ? c.apart : 10;
            for (auto type : { ui::EventType::LeftMouseDown, ui::EventType::LeftMouseUp })
                ui::Application::shared()->sendEvent(ui::Event::mouseEvent(type, at, 0, time, window, 1));
        }
        testing::support::drainMain();
        // Only the application router's calls are counted; the log also receives "logged create"
        // entries from the toolbar.
        EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "create"), c.creates);
    }
}

TEST_F(SplitRouterTest, TheUpgradeNoticeShowsItsDialogOnlyOnTheToolbarsOwnWindow)
{
    present();
    auto toolbar = router->toolbarRouter();
    // The prepared answer serves as the probe: a dialog uses it up, so one still pending means
    // that none was shown.
    ui::testing::answerNextAlert(1000);
    toolbarController()->upgradeNoticeButtonClicked();
    testing::support::drainMain();
    EXPECT_EQ(ui::testing::pendingAnswers(), 1u) << "no window given, no dialog";

    // The toolbar router has a window setting of its own, which presenting the home screen did not
    // fill, as the first click showed.
    toolbar->setWindow(window);
    toolbarController()->upgradeNoticeButtonClicked();
    testing::support::drainMain();
    EXPECT_EQ(ui::testing::pendingAnswers(), 0u) << "shown on the window and dismissed";
}

TEST_F(SplitRouterTest, AToolbarWithoutTheCreateItemStillRedraws)
{
    present();
    auto toolbar = toolbarController()->toolbar();
    // Index 2 is the create item, which the next line confirms. The change of location must then
    // neither fail nor put the item back, yet the button, still held by the controller, takes the
    // new title.
    toolbar->removeItemAtIndex(2);
    ASSERT_EQ(createItemCount(), 0);
    choose(viewModel->localKevrasItem());
    EXPECT_EQ(createItemCount(), 0);
    EXPECT_EQ(toolbarController()->createKevraButton()->title(), localized("listView.newKevraButton.title[local]"));
}

TEST_F(SplitRouterTest, SigningOutFromTheAccountMenuRunsTheListsSignOut)
{
    present();
    int runs = 0;
    auto runsToken = commands->logoutCommand()->executionSignals().subscribe([&](const auto&) { ++runs; });
    // The choice has to be prepared before the click, because the click is what opens the menu.
    ui::testing::chooseNextMenuItem(localized("listView.accountMenu.item[signOut].title"));
    ui::testing::click(*toolbarController()->accountMenuButton());
    testing::support::drainMain();
    EXPECT_EQ(runs, 1);
    // The handler writes to a local variable while the command belongs to the fixture and lives
    // longer, so the subscription must end here.
    runsToken.dispose();
}

TEST_F(SplitRouterTest, OpenRequestsAndDetailRequestsReachTheirTargets)
{
    present();
    auto kevra = shellKevra("a", "oid-a");
    dashboardRouter->didSelectOpenForKevraInMode(kevra, 1);
    ASSERT_EQ(appRouter->opened.size(), 1u);
    EXPECT_EQ(appRouter->opened[0].first, kevra);
    EXPECT_EQ(appRouter->opened[0].second, QVShowCanvasParams(1, false, std::nullopt));

    // An id the library does not know changes nothing; a known one shows its detail.
    library->publish({ kevra });
    router->presentDetailWithKevraOID("oid-unknown");
    testing::support::drainMain();
    EXPECT_EQ(detail->view()->superview(), nullptr);
    router->presentDetailWithKevraOID("oid-a");
    testing::support::drainMain();
    EXPECT_NE(detail->view()->superview(), nullptr);
    // Showing a detail leaves the chosen location as it was.
    EXPECT_EQ(viewModel->selectedItem().value(), viewModel->syncedKevrasItem());

    // Hiding brings the list back and takes the detail away.
    hide();
    EXPECT_FALSE(listPane->view()->isHidden());
}

} // namespace

// The list shows the chosen location's kevras from the first: the sidebar's location at its
// start reaches the list's filter although the sidebar was made before the router that hears it.
TEST_F(SplitRouterTest, TheListIsFilteredByTheStartingLocationFromTheFirst)
{
    present();
    // No location is chosen here, so the filter can only come from the sidebar's starting state.
    // The checks follow its way from the sidebar's view model to the search's input and on to the
    // filter in force, so the first failure shows where it was lost.
    ASSERT_EQ(viewModel->filter().value(), viewModel->syncedKevrasItem()->filter());
    EXPECT_EQ(search->inputFilter().value(), viewModel->syncedKevrasItem()->filter());
    EXPECT_EQ(search->filter().value(), viewModel->syncedKevrasItem()->filter());
}
