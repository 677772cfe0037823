/*
 * Tests the sheet that files a kevra into folders, from the ticks in its table to the requests
 * that reach the service desk. Each sheet test signs in if it needs folders, opens the sheet over
 * a parent window, changes ticks and confirms with a key, a click or the add command. It then
 * compares three records: the events the delegate heard, the member requests the desk received and
 * the code the sheet ended with. Folder work runs on a scheduler of its own, so tests wait for the
 * sheet to end and then for the folders before they read the records. The last test takes a single
 * table cell and drives it with a virtual clock.
 */
#include "support/shell_fixtures.h"

#include <app/dashboard/shell/add_to_folder_window_controller.h>
#include <app/foundation/ui/button_conveniences.h>

#include <app/foundation/values/json_writer.h>

#include <platform/dispatch/clock.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

namespace {

namespace ui = platform::ui;

// A folder without a name gives "?", so a comparison fails with a readable list instead of an
// access to an empty optional.
std::string nameOf(const QVFolder& folder) { return folder.remoteFolder()->name().value_or("?"); }

// What the event logger would hear, in order; the folder commands report from their scheduler.
class RecordingFolderEvents final : public QVAddToFolderWindowControllerEventDelegate {
public:
    void addToFolderWindowWillAddKevraToFolder(const void*, const QVKevra&, const QVFolder& f) override { add("willAdd " + nameOf(f)); }
    void addToFolderWindowWillRemoveKevraFromFolder(const void*, const QVKevra&, const QVFolder& f) override { add("willRemove " + nameOf(f)); }
    void addToFolderWindowDidStartAddingKevraToFolder(const void*, const QVKevra&, const QVFolder& f) override { add("startAdd " + nameOf(f)); }
    void addToFolderWindowDidFinishAddingKevraToFolder(const void*, const QVKevra&, const QVFolder& f) override { add("finishAdd " + nameOf(f)); }
    void addToFolderWindowDidFailToAddKevraToFolderError(const void*, const QVKevra&, const QVFolder& f, const Error&) override
    {
        add("failAdd " + nameOf(f));
    }
    void addToFolderWindowDidStartRemovingKevraFromFolder(const void*, const QVKevra&, const QVFolder& f) override
    {
        add("startRemove " + nameOf(f));
    }
    void addToFolderWindowDidFinishRemovingKevraFromFolder(const void*, const QVKevra&, const QVFolder& f) override
    {
        add("finishRemove " + nameOf(f));
    }
    void addToFolderWindowDidFailToRemoveKevraFromFolderError(const void*, const QVKevra&, const QVFolder& f, const Error&) override
    {
        add("failRemove " + nameOf(f));
    }
    // Hands over what was heard and leaves the list empty, so a second call returns only later
    // events.
    std::vector<std::string> take()
    {
        std::lock_guard guard(lock);
        return std::exchange(heard, {});
    }

private:
    void add(std::string event)
    {
        // The callbacks can come from the scheduler's thread while the test's thread calls take(),
        // so both sides use the same lock.
        std::lock_guard guard(lock);
        heard.push_back(std::move(event));
    }
    std::mutex lock;
    std::vector<std::string> heard;
};

class AddToFolderTest : public FolderStackTest {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        FolderStackTest::SetUp();
        // The tests rest on this layout: k1 is in Alpha and Beta but not in Gamma. Alpha also
        // holds k9, which must not affect what the sheet shows for k1.
        desk->put({ .uuid = "a", .name = "Alpha", .creator = 7, .kevras = { "k1", "k9" } });
        desk->put({ .uuid = "b", .name = "Beta", .creator = 7, .kevras = { "k1" } });
        desk->put({ .uuid = "g", .name = "Gamma", .creator = 7 });
        parent = ui::Window::create({ 0, 0, 600, 500 });
        parent->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        // Running folder operations are awaited first, because they may still report to objects
        // that are about to go. The sheet is released before the window it sits on.
        awaitFolders();
        sheet.reset();
        parent.reset();
        FolderStackTest::TearDown();
        ui::testing::resetUI();
    }
    // The sheet over the main window, as the list opens it, with the code it ended with.
    void open(const std::shared_ptr<const QVKevra>& kevra)
    {
        sheet = QVAddToFolderWindowController::create(kevra, folders, events);
        // The handler writes into the fixture, so endedWith stays empty for as long as the sheet
        // is open.
        parent->beginSheet(sheet->window(), [this](long code) { endedWith = code; });
        // Lets work already queued for the main thread run, so the table can be filled before a
        // test reads its rows.
        testing::support::drainMain();
    }
    // Keeps the requests that touch k1's membership, in the order they arrived. Other traffic,
    // such as loading the folder list, would otherwise have to be spelled out in each expectation.
    std::vector<std::string> memberRequests() const
    {
        std::vector<std::string> out;
        for (const auto& request : desk->requests())
            if (request.find("/kevras/k1/") != std::string::npos)
                out.push_back(request);
        return out;
    }
    QVFolder folder(const std::string& name) const
    {
        for (const auto& f : sheet->delegate()->items())
            if (nameOf(f) == name)
                return f;
        // ADD_FAILURE does not leave the function, so a value still has to be returned. The first
        // item serves for that, which needs a list that is not empty.
        ADD_FAILURE() << name;
        return sheet->delegate()->items().front();
    }
    std::shared_ptr<QVAddToFolderTableCellView> cellAt(long row) const
    {
        // The cast gives null for a missing view or one of another class, so a caller that is not
        // sure of the row should check the result.
        return std::dynamic_pointer_cast<QVAddToFolderTableCellView>(sheet->outlets().tableView.lock()->viewAtColumnRow(0, row, true));
    }
    // Runs the main loop while waiting, since the sheet's completion is delivered there; a plain
    // blocking wait would hold it up.
    bool endedSoon()
    {
        return testing::support::runMainUntil([&] { return endedWith.has_value(); });
    }

    std::shared_ptr<RecordingFolderEvents> events = std::make_shared<RecordingFolderEvents>();
    std::shared_ptr<ui::Window> parent;
    std::shared_ptr<QVAddToFolderWindowController> sheet;
    std::optional<long> endedWith;
};

TEST_F(AddToFolderTest, TheTableTicksTheFoldersThatHoldTheKevra)
{
    signIn();
    open(shellKevra("l1", "k1", 3, 7));
    auto table = sheet->outlets().tableView.lock();
    ASSERT_EQ(table->numberOfRows(), 3);
    const struct {
        std::string title;
        bool ticked;
    } rows[] = { { "      Alpha", true }, { "      Beta", true }, { "      Gamma", false } };
    for (long row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        auto cell = cellAt(row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->checkbox()->title(), rows[row].title);
        EXPECT_EQ(qv_checked(*cell->checkbox()), rows[row].ticked);
        EXPECT_EQ(sheet->delegate()->tableViewHeightOfRow(*table, row), 22);
    }
    // Alpha and Beta: the set the sheet compares the ticks with when Add is pressed.
    EXPECT_EQ(sheet->originalFolderSet().size(), 2u);

    // Cancel and Add sit side by side at the right, each as wide as its title.
    auto add = sheet->outlets().addButton.lock(), cancel = sheet->outlets().cancelButton.lock();
    EXPECT_EQ(add->frame().maxX(), cancel->frame().minX());
    EXPECT_EQ(cancel->frame().maxX(), 320);
}

TEST_F(AddToFolderTest, AddFilesIntoNewFoldersFirstThenLeavesUntickedOnesAndCloses)
{
    signIn();
    open(shellKevra("l1", "k1", 3, 7));
    // The removal is asked for before the addition, yet the expected lists have Gamma first. The
    // order therefore comes from the kind of change and not from the order of the edits. Beta
    // stays ticked and causes no request.
    sheet->removeFromFolder(folder("Alpha"));
    sheet->addToFolder(folder("Gamma"));
    sheet->window()->makeKeyAndOrderFront();
    ui::testing::pressKey("\r");
    ASSERT_TRUE(endedSoon());
    awaitFolders();
    EXPECT_EQ(endedWith, 0);
    EXPECT_EQ(events->take(), (std::vector<std::string> { "willAdd Gamma", "willRemove Alpha", "startAdd Gamma", "finishAdd Gamma",
                                  "startRemove Alpha", "finishRemove Alpha" }))
        << "every folder is announced at the press, before the first operation";
    EXPECT_EQ(memberRequests(), (std::vector<std::string> { "POST /api/v1/group/g/kevras/k1/", "DELETE /api/v1/group/a/kevras/k1/" }));
}

// A failure stops the run and keeps the sheet, naming the folder, for another try that
// does only what is still to do.
TEST_F(AddToFolderTest, AFailedAdditionStopsTheRunAndKeepsTheSheetNamingTheFolder)
{
    signIn();
    open(shellKevra("l1", "k1", 3, 7));
    sheet->removeFromFolder(folder("Alpha"));
    sheet->addToFolder(folder("Gamma"));
    // Set only after the sheet is open, so the folder list still loads normally and the error
    // meets the first member request.
    desk->setAnswer(testing::service::CannedAnswer { .status = 500, .body = "{}" });
    // The flag is shared with the callback, so it stays valid even if an early ASSERT leaves the
    // test before the error arrives.
    auto failed = std::make_shared<bool>(false);
    sheet->addCommand()->execute({}).subscribe(nullptr, [failed](const Error&) { *failed = true; });
    EXPECT_TRUE(sheet->outlets().box.lock()->isHidden()) << "the pie turns instead of the table";
    EXPECT_FALSE(sheet->progressPie()->isHidden());
    auto label = sheet->outlets().failureLabel.lock();
    // The command's error and the label may arrive in either order, so the wait covers both.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return *failed && !label->isHidden(); }));
    // A removal wrongly started after the failure would need time to show. Waiting for the folders
    // and the main queue gives it that chance, so the missing request below means something.
    awaitFolders();
    testing::support::drainMain();
    EXPECT_EQ(events->take(), (std::vector<std::string> { "willAdd Gamma", "willRemove Alpha", "startAdd Gamma", "failAdd Gamma" }));
    EXPECT_EQ(memberRequests(), std::vector<std::string> { "POST /api/v1/group/g/kevras/k1/" }) << "the removal never starts";
    EXPECT_FALSE(endedWith) << "the sheet stays open";
    EXPECT_EQ(label->stringValue(), "\u201cGamma\u201d could not be changed. Try again.");
    EXPECT_FALSE(sheet->outlets().box.lock()->isHidden());
    EXPECT_TRUE(sheet->progressPie()->isHidden());
    EXPECT_TRUE(sheet->outlets().cancelButton.lock()->isEnabled());

    // Ends the canned answer, so the second press meets the desk's normal behaviour.
    desk->setAnswer(std::nullopt);
    sheet->window()->makeKeyAndOrderFront();
    ui::testing::pressKey("\r");
    ASSERT_TRUE(endedSoon());
    awaitFolders();
    EXPECT_TRUE(label->isHidden());
    // The desk's list still holds the failed attempt, so it has three entries: the failed POST,
    // its repeat and the DELETE that the first run did not reach.
    EXPECT_EQ(memberRequests(), (std::vector<std::string> { "POST /api/v1/group/g/kevras/k1/", "POST /api/v1/group/g/kevras/k1/",
                                    "DELETE /api/v1/group/a/kevras/k1/" }));
}

// A box ticked or unticked just before Add counts, settled or not.
TEST_F(AddToFolderTest, AddTakesATickThatHasNotSettledYet)
{
    signIn();
    open(shellKevra("l1", "k1", 3, 7));
    // These go through the boxes and not through addToFolder, so the sheet's delegate has not been
    // told when Return follows at once. Row 0, Alpha, keeps its tick and must cause no request.
    setQv_checked(*cellAt(2)->checkbox(), true);  // Gamma
    setQv_checked(*cellAt(1)->checkbox(), false); // Beta
    sheet->window()->makeKeyAndOrderFront();
    ui::testing::pressKey("\r");
    ASSERT_TRUE(endedSoon());
    awaitFolders();
    EXPECT_EQ(memberRequests(), (std::vector<std::string> { "POST /api/v1/group/g/kevras/k1/", "DELETE /api/v1/group/b/kevras/k1/" }));
}

// The user's own click on a folder's box ticks it, and Add files the kevra there.
TEST_F(AddToFolderTest, AClickOnAFoldersBoxTicksItAndAddFilesTheKevra)
{
    signIn();
    open(shellKevra("l1", "k1", 3, 7));
    sheet->window()->makeKeyAndOrderFront();
    auto gamma = cellAt(2)->checkbox();
    // The point lies within the checkbox, whose frame the cell test below gives as 282 by 25: near
    // its left end and about halfway down.
    ui::testing::click(*gamma, ui::Point { 8, 12 });
    EXPECT_TRUE(qv_checked(*gamma));
    ui::testing::click(*sheet->outlets().addButton.lock());
    ASSERT_TRUE(endedSoon());
    awaitFolders();
    EXPECT_EQ(memberRequests(), std::vector<std::string> { "POST /api/v1/group/g/kevras/k1/" });
}

TEST_F(AddToFolderTest, AnUnchangedSheetOrOneWithoutItsListClosesWithoutAnyOperation)
{
    // The signed-out round has to come first, since a sign-in lasts for the rest of the test.
    for (bool signedIn : { false, true }) {
        SCOPED_TRACE(signedIn);
        endedWith.reset();
        if (signedIn)
            signIn();
        open(shellKevra("l1", "k1", 3, 7));
        // Signed out, the set is empty because there is no list; signed in, it holds Alpha and
        // Beta. Neither round changes a tick, so both must end the same way.
        EXPECT_EQ(sheet->originalFolderSet().empty(), !signedIn);
        sheet->window()->makeKeyAndOrderFront();
        ui::testing::pressKey("\r");
        ASSERT_TRUE(endedSoon());
        EXPECT_EQ(endedWith, 0);
        EXPECT_TRUE(events->take().empty());
        EXPECT_TRUE(memberRequests().empty());
    }

    // Escape is Cancel: the sheet ends at once.
    endedWith.reset();
    open(shellKevra("l1", "k1", 3, 7));
    sheet->window()->makeKeyAndOrderFront();
    ui::testing::pressKey("\033");
    // Checked without waiting, unlike the presses of Return above, because Cancel must have ended
    // the sheet by the time pressKey returns.
    EXPECT_EQ(endedWith, 0);
}

// Ticks reach the sheet only once they stood still.
class RecordingTicks final : public QVAddToFolderProtocol {
public:
    void addToFolder(const QVFolder& f) override { heard.push_back("add " + nameOf(f)); }
    void removeFromFolder(const QVFolder& f) override { heard.push_back("remove " + nameOf(f)); }
    std::vector<std::string> heard;
};

TEST(AddToFolderCellTest, ReportsATickOnlyAfterItSettlesAndNotARepeat)
{
    ui::testing::resetUI();
    auto clock = platform::dispatch::VirtualClock::create();
    // The virtual clock is installed before the cell exists, so the cell's waiting is measured by
    // it and the test takes no real time.
    platform::dispatch::Clock::setCurrent(clock);
    auto advance = [&](double seconds) { ui::testing::advanceTime(*clock, seconds); };
    auto ticks = std::make_shared<RecordingTicks>();
    auto folder = QVFolder::folderWithRemoteFolder(
        *QVRemoteFolder::modelFromJSONDictionary(*qv_JSONObjectWithData(R"({"uuid":"a","name":"Alpha","creator":7,"created":1700000000,"deleted":false})")), {});
    auto cell = QVAddToFolderTableCellView::cell();
    cell->setDelegate(ticks);
    EXPECT_EQ(cell->checkbox()->frame(), (ui::Rect { 0, 0, 282, 25 }));
    EXPECT_TRUE(cell->checkbox()->refusesFirstResponder());

    cell->updateWithFolderAndOID(folder, "k1");
    EXPECT_FALSE(qv_checked(*cell->checkbox()));
    advance(0.6);
    // The folder holds no kevras here, so the box starts unticked, and this first settled value is
    // reported as a removal although nobody clicked.
    EXPECT_EQ(ticks->heard, std::vector<std::string> { "remove Alpha" }) << "the configured tick, once settled";

    struct Step {
        bool tick;
        double wait;
        std::vector<std::string> heard;
    };
    // The steps build on one another, starting from a reported "remove". A tick taken back after
    // 0.3 s settles on the value already reported, so nothing is heard. At 0.59 s a new tick is
    // still silent; the next step lets it settle and hears one "add". Setting the same value once
    // more adds nothing.
    const Step steps[] = {
        { true, 0.3, {} },
        { false, 0.6, {} },
        { true, 0.59, {} },
        { true, 0.6, { "add Alpha" } },
        { true, 0.6, {} },
    };
    for (const Step& step : steps) {
        // Each step is judged on what it caused itself, so earlier reports are cleared first.
        ticks->heard.clear();
        setQv_checked(*cell->checkbox(), step.tick);
        advance(step.wait);
        EXPECT_EQ(ticks->heard, step.heard);
    }
    // The cell goes before its clock is taken away, so nothing it still has waiting is left behind
    // for the next test.
    cell.reset();
    platform::dispatch::Clock::setCurrent(nullptr);
    ui::testing::resetUI();
}

} // namespace
