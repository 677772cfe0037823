/*
 * Drives the save workflow and the two kinds of progress sheet on a virtual clock. The window
 * fixture rebuilds the UI state around each test, and the workflow fixture adds a delegate that
 * writes down what it is told. A test starts an attempt, then reports a result, presses a button
 * or moves the clock, and compares the recorded strings in order. Because each string carries the
 * state number, the tests pin down both which events occur and whether the state changes before or
 * after the delegate hears of them.
 */
#include <app/editor/host/progress_sheets.h>
#include <app/editor/host/save_workflow.h>

#include <app/foundation/ui/sheets.h>

#include <platform/ui/alert.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;
using State = QVSaveWorkflow::State;

namespace {

class SheetTest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the window is created and released while
        // the virtual clock is in place.
        VirtualClockTest::SetUp();
        uit::resetUI();
        QVRegisterProgressSheetInterfaces();
        window = ui::Window::create({ 0, 0, 800, 600 });
        window->makeKeyAndOrderFront(nullptr);
    }
    void TearDown() override
    {
        // The fixture's window reference goes before the UI reset, in the reverse order of SetUp.
        window.reset();
        uit::resetUI();
        VirtualClockTest::TearDown();
    }
    // Seconds are counted on the fixture's clock, so a test crosses the 15-second time-out without
    // sleeping.
    void wait(double seconds) { uit::advanceTime(clock(), seconds); }

    std::shared_ptr<ui::Window> window;
};

// Records each event with the state the workflow is in while it is told.
class RecordingDelegate final : public QVSaveWorkflowDelegate {
public:
    void saveWorkflowDidStartSaving(QVSaveWorkflow& w) override { note("start", w); }
    void saveWorkflowDidFail(QVSaveWorkflow& w) override { note("fail", w); }
    void saveWorkflowDidComplete(QVSaveWorkflow& w) override { note("complete", w); }
    void saveWorkflowDidResolveFailure(QVSaveWorkflow& w, std::uint64_t resolution) override { note("resolve " + std::to_string(resolution), w); }
    void saveWorkflowDidDiscardChangesAfterTimeout(QVSaveWorkflow& w) override { note("discard", w); }

    std::vector<std::string> events;

private:
    // The state is read inside the callback, not after it. In the expected strings 0 is idle, 1 is
    // saving and 2 is failed, so "fail@2" means the workflow had already become failed when it
    // told the delegate.
    void note(const std::string& event, QVSaveWorkflow& w) { events.push_back(event + "@" + std::to_string(static_cast<unsigned>(w.state()))); }
};

class SaveWorkflowTest : public SheetTest {
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        workflow->setDelegate(delegate);
    }
    // Needs a sheet to be up, since the sheet pointer is used unchecked; discardOffered tests for
    // one first.
    std::shared_ptr<ui::Button> sheetButton() { return workflow->sheet()->outlets().dismissButton.lock(); }
    // False both for a hidden button and for no sheet at all, so a test that cares about the
    // difference checks the sheet separately.
    bool discardOffered() { return workflow->sheet() && !sheetButton()->isHidden(); }

    // The fixture holds the delegate and declares it before the workflow, so it is destroyed after
    // the fixture's workflow reference.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<QVSaveWorkflow> workflow = QVSaveWorkflow::create();
};

using Events = std::vector<std::string>;

TEST_F(SaveWorkflowTest, ASuccessBeforeTheTimeOutNeverOffersTheDiscard)
{
    EXPECT_EQ(workflow->timeout(), 15.0);
    workflow->startForWindow(window);
    workflow->startForWindow(window); // ignored while saving
    ASSERT_TRUE(workflow->sheet());
    EXPECT_EQ(window->attachedSheet(), workflow->sheet()->window());
    EXPECT_TRUE(workflow->sheet()->outlets().progressIndicator.lock()->isAnimating());
    wait(14.9);
    EXPECT_FALSE(discardOffered());
    workflow->reportSaveResult(true);
    workflow->reportSaveResult(true); // a duplicate is ignored
    EXPECT_EQ(workflow->state(), State::idle);
    EXPECT_FALSE(window->attachedSheet());
    EXPECT_FALSE(workflow->sheet());
    // The clock now stands at 14.9 + 5 = 19.9 seconds, past the time-out, so a timer left over
    // from the finished attempt would show up in the events below.
    wait(5);
    EXPECT_EQ(delegate->events, (Events { "start@1", "complete@0" }));
}

TEST_F(SaveWorkflowTest, AfterTheTimeOutASuccessStillCompletes)
{
    workflow->startForWindow(window);
    // The test keeps its own reference because the workflow lets go of the sheet on completion,
    // and the sheet's window is still examined after that.
    auto sheet = workflow->sheet();
    // Measured before the wait, as the same window grows once the discard button appears.
    auto compact = sheet->window()->frame().size.height;
    // Exactly 15.0 seconds is enough for the offer, while 14.9 in the test above is not.
    wait(15.0);
    ASSERT_TRUE(discardOffered());
    EXPECT_EQ(sheetButton()->title(), "Discard changes");
    EXPECT_GT(sheet->window()->frame().size.height, compact);
    EXPECT_EQ(workflow->state(), State::saving);
    workflow->reportSaveResult(true);
    EXPECT_FALSE(window->attachedSheet());
    EXPECT_FALSE(sheet->window()->isVisible());
    EXPECT_EQ(delegate->events, (Events { "start@1", "complete@0" }));
}

TEST_F(SaveWorkflowTest, DiscardingOnTheTimeOutSheetEndsTheAttempt)
{
    workflow->startForWindow(window);
    wait(15.0);
    ASSERT_TRUE(discardOffered());
    sheetButton()->performClick();
    EXPECT_EQ(workflow->state(), State::idle);
    EXPECT_FALSE(window->attachedSheet());
    workflow->reportSaveResult(false); // the editor's late answer
    // The discard is told at state 1, before the workflow turns idle, whereas a completion is told
    // at state 0. The late failure adds no event and raises no second outcome, because no attempt
    // is running any more.
    EXPECT_EQ(delegate->events, (Events { "start@1", "discard@1" }));

    workflow->startForWindow(window);
    EXPECT_EQ(delegate->events.back(), "start@1") << "a later forced save starts";
    EXPECT_TRUE(window->attachedSheet());
}

TEST_F(SaveWorkflowTest, TheFailureAlertResolvesWhileTheStateIsStillFailed)
{
    // The response is 1000 plus the button's index. For example, 1001 presses button 1 and the
    // delegate hears "resolve 1".
    struct Case {
        long response;
        State after;
        Events events;
    };
    // Only the first choice goes on saving: its resolution is told at state 2 and then a second
    // "start@1" follows. The other two end idle with no further event.
    const Case cases[] = {
        { 1000, State::saving, { "start@1", "fail@2", "resolve 0@2", "start@1" } },
        { 1001, State::idle, { "start@1", "fail@2", "resolve 1@2" } },
        { 1002, State::idle, { "start@1", "fail@2", "resolve 2@2" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        delegate->events.clear();
        // Each case gets its own window and workflow, so no sheet or alert carries over; the
        // delegate is shared, which is why its events are cleared first.
        window = ui::Window::create({ 0, 0, 800, 600 });
        window->makeKeyAndOrderFront(nullptr);
        workflow = QVSaveWorkflow::create();
        workflow->setDelegate(delegate);
        workflow->startForWindow(window);
        workflow->reportSaveResult(false);
        EXPECT_FALSE(workflow->sheet()) << "the sheet is gone before the alert";
        auto alert = qv_activeAlert();
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->buttons().size(), 3u);
        EXPECT_EQ(alert->messageText(), "Your changes could not be saved");
        alert->buttons()[c.response - 1000]->performClick();
        // Zero seconds let work that is already due run without using up any of the time-out
        // measured below.
        wait(0);
        EXPECT_EQ(workflow->state(), c.after);
        EXPECT_EQ(delegate->events, c.events);
        if (c.after == State::saving) {
            // A retry starts a new sheet with a full time-out.
            wait(14.9);
            EXPECT_FALSE(discardOffered());
            // 14.9 + 0.2 = 15.1 seconds since the retry, just past the time-out.
            wait(0.2);
            EXPECT_TRUE(discardOffered());
            // Ends the retried attempt before the next case replaces the window. The completion it
            // records is cleared at the top of the loop.
            workflow->reportSaveResult(true);
        }
    }
}

TEST_F(SaveWorkflowTest, NothingIsTakenWhileTheFailureAlertIsUp)
{
    workflow->startForWindow(window);
    workflow->reportSaveResult(false);
    ASSERT_EQ(workflow->state(), State::failed);
    // Both calls are ignored in the failed state: a new start does not replace the alert, and a
    // late success does not turn the failure into a completion.
    workflow->startForWindow(window);
    workflow->reportSaveResult(true);
    EXPECT_EQ(delegate->events, (Events { "start@1", "fail@2" }));
    EXPECT_EQ(QVSaveWorkflow::failureResolutionFromRawValue(2), QVSaveWorkflow::FailureResolution::discardChanges);
    // The raw values follow the three buttons, 0 to 2, so 3 is the first one out of range and
    // yields an empty result.
    EXPECT_FALSE(QVSaveWorkflow::failureResolutionFromRawValue(3));
}

TEST_F(SheetTest, TheExpandableSheetShowsItsButtonOnlyWithATitle)
{
    int pressedFirst = 0;
    int pressedSecond = 0;
    auto sheet = std::make_shared<ExpandableModalProgressSheetController>(ExpandableModalProgressSheetData { "T", "M", std::nullopt, [&] { ++pressedFirst; } });
    auto sheetWindow = sheet->window();
    auto& o = sheet->outlets();
    auto button = o.dismissButton.lock();
    struct Expect {
        bool shown;
        double toButton;
        double toBottom;
        double height;
    };
    // The two constraints trade priorities. Without a title, the bar's distance to the bottom wins
    // with 750 over 250 and the sheet is compact; with one, the distance to the button wins and
    // the sheet is expanded.
    auto check = [&](const Expect& e) {
        EXPECT_EQ(!button->isHidden(), e.shown);
        EXPECT_EQ(o.progressIndicatorToDismissButtonConstraint->priority(), e.toButton);
        EXPECT_EQ(o.progressIndicatorToBottomConstraint->priority(), e.toBottom);
        EXPECT_EQ(sheetWindow->contentView()->frame().size.height, e.height);
    };
    EXPECT_EQ(o.titleLabel.lock()->stringValue(), "T");
    check({ false, 250, 750, ExpandableModalProgressSheetController::kCompactHeight });
    sheet->setData(ExpandableModalProgressSheetData { "T2", "M2", std::string("Discard"), [&] { ++pressedSecond; } });
    check({ true, 750, 250, ExpandableModalProgressSheetController::kExpandedHeight });
    EXPECT_EQ(button->title(), "Discard");
    EXPECT_EQ(o.messageLabel.lock()->stringValue(), "M2");
    button->performClick();
    EXPECT_EQ(pressedFirst, 0);
    EXPECT_EQ(pressedSecond, 1) << "the action present at the press runs";
    sheet->setData(ExpandableModalProgressSheetData { "T", "M", std::nullopt, nullptr });
    check({ false, 250, 750, ExpandableModalProgressSheetController::kCompactHeight });
    button->performClick(); // no action: nothing
}

TEST_F(SheetTest, TheModalProgressSheetLaysOutItsCancelButtonUnderTheBar)
{
    struct Case {
        std::optional<std::string> cancel;
        double height;
        double labelY, barY, messageY;
    };
    // The button adds 152 - 100 = 52 to the height, and since y grows upward each view rises by
    // the same 52: 60 to 112, 22 to 74, -4 to 48. Distances from the top edge therefore stay the
    // same.
    for (const auto& c : { Case { std::nullopt, 100, 60, 22, -4 }, Case { std::string("Cancel"), 152, 112, 74, 48 } }) {
        auto sheet = QVModalProgressSheet::create("Working", false, c.cancel);
        EXPECT_EQ(sheet->contentView()->frame().size.height, c.height);
        EXPECT_EQ(sheet->progressLabel()->frame().minY(), c.labelY);
        EXPECT_EQ(sheet->progressIndicator()->frame().minY(), c.barY);
        EXPECT_EQ(sheet->progressMessageLabel()->frame().minY(), c.messageY);
        EXPECT_EQ(sheet->progressLabel()->stringValue(), "Working");
        EXPECT_EQ(sheet->progressIndicator()->maxValue(), 1);
        EXPECT_EQ(bool(sheet->cancelButton()), bool(c.cancel));
    }

    auto sheet = QVModalProgressSheet::create("Working", true, std::string("Stop"));
    int cancelled = 0;
    sheet->setOnSheetCancelled([&] { ++cancelled; });
    auto button = sheet->cancelButton();
    auto bar = sheet->progressIndicator()->frame();
    // Rounding applies to the button's left edge, not its right one. With a bar ending at 380 and
    // a width of 70.5, the left edge is floor(309.5) = 309 and the right edge 379.5. The width is
    // returned so that two titles can be compared.
    auto alignedUnderBar = [&] {
        auto frame = button->frame();
        EXPECT_EQ(frame.maxX(), std::floor(bar.maxX() - frame.size.width) + frame.size.width);
        EXPECT_EQ(frame.minY(), std::floor(bar.minY() - sheet->padding() - frame.size.height));
        return frame.size.width;
    };
    auto narrow = alignedUnderBar();
    // A longer title has to widen the button to the left, still measured against the bar frame
    // taken before the change.
    sheet->setCancelButtonTitle("Stop the long operation now");
    EXPECT_GT(alignedUnderBar(), narrow);

    sheet->setProgress(0.25);
    EXPECT_EQ(sheet->progress(), 0.25);
    sheet->setIsIndeterminate(false);
    EXPECT_FALSE(sheet->isIndeterminate());

    // The sheet is attached and made key before the key press, so that Escape is delivered to it.
    window->beginSheet(sheet);
    sheet->makeKeyAndOrderFront(nullptr);
    uit::pressKey("\033");
    EXPECT_EQ(cancelled, 1) << "Escape presses the cancel button";
}

} // namespace
