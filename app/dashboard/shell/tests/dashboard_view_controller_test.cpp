/*
 * Drives the dashboard's view controller inside a window and watches its view tree, its search
 * model and the files it passes on. The fixture builds the controller from two bare panes, a
 * detail controller and a search model, plus two callbacks that read and record fixture fields.
 * Tests change those fields, then present, search or drag, and compare the outcome. Drag tests
 * take two routes: through the window, or straight into the root view's drag methods when one
 * stage is to be judged alone.
 */
#include <app/dashboard/shell/dashboard_view_controller.h>
#include <app/dashboard/shell/detail_view_controller.h>

#include <platform/ui/pasteboard.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace ui = platform::ui;
namespace fs = std::filesystem;

class DashboardViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        dir = temporary.path();
        for (auto* pane : { &ribbons, &list }) {
            *pane = std::make_shared<ui::ViewController>();
            (*pane)->setView(ui::View::create({ 0, 0, 100, 30 }));
        }
        detail = std::make_shared<DetailViewController>();
        search = QVSearchViewModel::create(std::make_shared<TestLoginManager>());
        // Both callbacks capture the fixture and read its fields when called, so a test can assign
        // kind or acceptsOpen after creation and the next drag sees the new value.
        controller = DashboardViewController::create(ribbons, list, detail, search, [this] { return kind; },
            [this](const std::vector<std::string>& paths) {
                opened.push_back(paths);
                return acceptsOpen;
            });
        window = ui::Window::create({ 0, 0, 750, 640 });
        window->setContentView(controller->view());
        window->makeKeyAndOrderFront();
        // Work queued on the main queue during set-up runs here, so that it cannot land in the
        // middle of a test.
        testing::support::drainMain();
    }
    void TearDown() override
    {
        // The window goes first, while the controller whose view it shows is still alive; the UI
        // state is reset once both references are dropped.
        window.reset();
        controller.reset();
        ui::testing::resetUI();
    }
    std::string file(const std::string& name)
    {
        auto path = (dir / name).string();
        std::ofstream(path) << "x";
        return path;
    }
    // Takes the window's own drop route at a point inside the 750 by 640 content, and returns
    // whether the drop was accepted.
    bool drop(const std::vector<std::string>& paths, unsigned mask = ui::DragOperation::Every)
    {
        return window->dropFiles(paths, { 300, 300 }, mask);
    }
    // Asks only for the answer to a drag entering the view. Nothing is dropped, so the opened list
    // stays as it was.
    unsigned offered(const std::vector<std::string>& paths, unsigned mask = ui::DragOperation::Every)
    {
        auto pasteboard = ui::Pasteboard::create("drag");
        pasteboard->setFilePaths(paths);
        ui::DraggingInfo info(pasteboard, { 300, 300 }, mask, window);
        return root().draggingEntered(info);
    }
    // The cast is to a reference, so a root view of another type throws std::bad_cast at once
    // instead of yielding a null pointer.
    QVDashboardView& root() { return dynamic_cast<QVDashboardView&>(*controller->view()); }

    testing::support::TempDir temporary;
    fs::path dir;
    // With 1 a fitting drag is accepted and with 2 the same drag is refused; the controller asks
    // for it through the callback.
    unsigned kind = 1;
    bool acceptsOpen = true;
    // One entry per call of the open callback, holding all the paths of that drop together.
    std::vector<std::vector<std::string>> opened;
    std::shared_ptr<ui::ViewController> ribbons, list;
    std::shared_ptr<DetailViewController> detail;
    std::shared_ptr<QVSearchViewModel> search;
    std::shared_ptr<DashboardViewController> controller;
    std::shared_ptr<ui::Window> window;
};

TEST_F(DashboardViewControllerTest, TheRibbonsLieOverTheListAndTheDetailViewTakesItsPlace)
{
    auto& subviews = controller->view()->subviews();
    ASSERT_EQ(subviews.size(), 2u);
    EXPECT_EQ(subviews[0], list->view());
    EXPECT_EQ(subviews[1], ribbons->view()) << "above the list";
    EXPECT_EQ(list->parentViewController(), controller);
    EXPECT_EQ(detail->parentViewController(), controller);
    // Only the ribbons' view is placed in the tree; their controller does not become a child,
    // unlike the list's and the detail's.
    EXPECT_EQ(ribbons->parentViewController(), nullptr);
    EXPECT_EQ(root().registeredDraggedTypes(), std::vector<std::string> { ui::PasteboardType::Filenames });

    controller->dismissDetailView();
    EXPECT_FALSE(list->view()->isHidden()) << "nothing to dismiss";

    controller->presentDetailView();
    ASSERT_EQ(controller->view()->subviews().size(), 3u);
    EXPECT_EQ(controller->view()->subviews()[1], detail->view()) << "between the list and the ribbons";
    EXPECT_EQ(detail->view()->frame(), controller->view()->bounds());
    // The list is hidden but stays among the subviews, which is why the count above is three and
    // dismissing only has to unhide it.
    EXPECT_TRUE(list->view()->isHidden());
    EXPECT_EQ(window->collectionBehavior(), ui::WindowCollectionBehavior::MoveToActiveSpace);

    controller->dismissDetailView();
    EXPECT_FALSE(list->view()->isHidden());
    EXPECT_EQ(detail->view()->superview(), nullptr);
}

TEST_F(DashboardViewControllerTest, AChosenFilterEndsTheSearchAndATermBringsTheListBack)
{
    auto filter = QVKevraFilter::filterWithKindBlock(3, [](const auto&) { return true; });
    search->setSearchTerm(std::string("plan"));
    // The flag decides what happens to the term: true leaves "plan" alone, while false replaces it
    // with an empty string, not with nullopt.
    controller->searchFilterDidChangeProgrammatically(filter, true);
    EXPECT_EQ(search->inputFilter().value(), filter);
    EXPECT_EQ(search->searchTerm().value(), std::optional<std::string>("plan")) << "a filter set by code keeps the term";

    controller->searchFilterDidChangeProgrammatically(filter, false);
    EXPECT_EQ(search->searchTerm().value(), std::optional<std::string>("")) << "the user's choice clears it";

    controller->presentDetailView();
    search->setSearchTerm(std::string("  "));
    // Nothing is expected to happen here, so the queue must be drained first; otherwise a late
    // dismissal would go unnoticed.
    testing::support::drainMain();
    EXPECT_NE(detail->view()->superview(), nullptr) << "a blank term is no search";
    search->setSearchTerm(std::string("plan"));
    testing::support::drainMain();
    EXPECT_EQ(detail->view()->superview(), nullptr);
    EXPECT_FALSE(list->view()->isHidden());
    search->setSearchTerm(std::string());
    testing::support::drainMain();
    EXPECT_EQ(detail->view()->superview(), nullptr) << "clearing the term does not bring the detail back";
}

TEST_F(DashboardViewControllerTest, OnlyKvbFilesAreOfferedAsACopy)
{
    // Where the file system ignores case, the first and last name are one file. The case still
    // works, since it is the spelling of the path that is judged.
    const auto kvb = file("talk.kvb"), other = file("notes.txt"), upper = file("TALK.KVB");
    // Each row changes one thing about an acceptable drag. One unfit path spoils the whole set, so
    // { kvb, other } gives None, and a mask of Move and Link gives None because Copy is not among
    // the operations the source allows.
    const struct {
        const char* what;
        std::vector<std::string> paths;
        unsigned mask;
        unsigned kind;
        unsigned expected;
    } cases[] = {
        { "one kvb file", { kvb }, ui::DragOperation::Every, 1, ui::DragOperation::Copy },
        { "copy alone", { kvb }, ui::DragOperation::Copy, 1, ui::DragOperation::Copy },
        { "a kvb file with a text file", { kvb, other }, ui::DragOperation::Every, 1, ui::DragOperation::None },
        { "capital letters", { upper }, ui::DragOperation::Every, 1, ui::DragOperation::None },
        { "a folder", { dir.string() }, ui::DragOperation::Every, 1, ui::DragOperation::None },
        { "a source that only moves", { kvb }, ui::DragOperation::Move | ui::DragOperation::Link, 1, ui::DragOperation::None },
        { "the Brio edition", { kvb }, ui::DragOperation::Every, 2, ui::DragOperation::None },
    };
    for (const auto& c : cases) {
        kind = c.kind;
        EXPECT_EQ(offered(c.paths, c.mask), c.expected) << c.what;
    }
}

TEST_F(DashboardViewControllerTest, ADropHandsTheKvbPathsOnAndChecksThemAgain)
{
    const auto kvb = file("talk.kvb"), second = file("more.kvb");
    EXPECT_TRUE(drop({ kvb, second }));
    ASSERT_EQ(opened.size(), 1u);
    // Both files arrive in a single call and in the order they were dropped.
    EXPECT_EQ(opened[0], (std::vector<std::string> { kvb, second }));

    // Whatever the drag was offered as, the drop itself is judged.
    const auto text = file("notes.txt");
    // The directory's name ends in .kvb, so a check of the name alone would let it through;
    // refusing it takes a look at what is on disk.
    fs::create_directories(dir / "bundle.kvb");
    const struct {
        const char* what;
        std::vector<std::string> paths;
        unsigned kind;
    } refused[] = {
        { "a text file", { kvb, text }, 1 },
        { "a missing file", { (dir / "gone.kvb").string() }, 1 },
        { "a folder named like a kvb file", { (dir / "bundle.kvb").string() }, 1 },
        { "the Brio edition", { kvb }, 2 },
    };
    auto pasteboard = ui::Pasteboard::create("drag");
    for (const auto& c : refused) {
        kind = c.kind;
        pasteboard->setFilePaths(c.paths);
        // The drop is performed with no draggingEntered before it, so the refusal cannot rest on
        // an answer remembered from that stage.
        EXPECT_FALSE(root().performDragOperation(ui::DraggingInfo(pasteboard, { 300, 300 }, ui::DragOperation::Every, window))) << c.what;
    }
    EXPECT_EQ(opened.size(), 1u);

    // With the kind back at 1 and a good file, the callback's false is the only reason left for
    // refusal, which shows that its result is passed back to the drag source.
    kind = 1;
    acceptsOpen = false;
    EXPECT_FALSE(drop({ kvb })) << "nobody took the files";
    EXPECT_FALSE(root().performDragOperation(ui::DraggingInfo(ui::Pasteboard::create("empty"), { 300, 300 }, ui::DragOperation::Every, window)))
        << "no file names";
}

TEST_F(DashboardViewControllerTest, WithoutADelegateTheViewRefusesEverything)
{
    // Created outside the controller, the view has nobody to ask. The file itself would be
    // accepted, so the missing delegate alone explains both refusals.
    auto view = QVDashboardView::create();
    auto pasteboard = ui::Pasteboard::create("drag");
    pasteboard->setFilePaths({ file("talk.kvb") });
    ui::DraggingInfo info(pasteboard, {}, ui::DragOperation::Every, window);
    EXPECT_EQ(view->draggingEntered(info), ui::DragOperation::None);
    EXPECT_FALSE(view->performDragOperation(info));
}

TEST(DetailPlaceholders, TheDetailViewIsEmptyAndItsRouterKeepsOnlyItsDelegate)
{
    auto controller = std::make_shared<DetailViewController>();
    EXPECT_TRUE(controller->view()->subviews().empty());
    QD6DetailRouter router;
    auto delegate = std::make_shared<DetailRouterDelegate>();
    router.setDelegate(delegate);
    EXPECT_EQ(router.delegate(), delegate);
    // Neither call may leave a strong reference to the delegate behind, or the last check would
    // still find it.
    router.presentKevra(nullptr, "Back");
    router.removeViewIfNeeded();
    // This was the last strong reference, so the delegate is destroyed here and the router's weak
    // one yields null.
    delegate.reset();
    EXPECT_EQ(router.delegate(), nullptr) << "held weakly";
}

} // namespace
