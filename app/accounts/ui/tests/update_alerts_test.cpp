/*
 * Runs the two update dialogs with prepared answers and checks which request reaches their event
 * handler. An answer is queued first, then runModal() consumes it and the dialog turns the
 * button's position into a call on the handler. What the second button means depends on whether
 * the kevra has a local copy, so the same response is tested in both states. The remaining tests
 * cover the buttons' order, Escape, and a handler that is destroyed before the answer arrives.
 */
#include <app/accounts/ui/update_alerts.h>

#include <app/foundation/environment/localizer.h>

#include <platform/foundation/bundle.h>

#include <testing/support/main_queue_pump.h>

#include <platform/ui/button.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;

namespace {

// Serves both dialogs with one list of calls, so an expectation on that list also shows that
// nothing else was asked for.
class RecordingHandler final : public AppUpdateNeededDialogEventHandler, public AppUpdateNotAvailableDialogEventHandler {
public:
    void appUpdateNeededDialogWillCheckForUpdates(AppUpdateNeededDialogController&) override { hear("check"); }
    void appUpdateNeededDialogWillOpenKevraForViewing(AppUpdateNeededDialogController&, const std::shared_ptr<QVKevra>& kevra) override
    {
        hear("view");
        viewed = kevra;
    }
    void appUpdateNotAvailableDialogWillContactSupport(AppUpdateNotAvailableDialogController&) override { hear("support"); }
    // Writes to both lists: calls for ordinary checks, heard for the check made after the handler
    // itself is destroyed.
    void hear(std::string call)
    {
        calls.push_back(call);
        heard->push_back(std::move(call));
    }

    std::vector<std::string> calls;
    // Outlives the handler, so a test can tell that a gone handler heard nothing.
    std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<QVKevra> viewed;
};

// The handler belongs to the fixture, which is its only lasting owner; the test of a gone handler
// depends on that.
class UpdateAlertsTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        ui::testing::resetUI();
    }
    void TearDown() override
    {
        ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
    // Builds the dialog for a kevra in the given local state, 0 for no copy and 1 for a copy, with
    // the recording handler attached.
    std::shared_ptr<AppUpdateNeededDialogController> neededFor(unsigned localState)
    {
        auto kevra = QVKevra::create();
        kevra->setLocalState(localState);
        auto dialog = std::make_shared<AppUpdateNeededDialogController>(kevra);
        dialog->setEventHandler(handler);
        return dialog;
    }
    // Lists the button titles in the alert's order, the order in which first, second and third
    // response are counted.
    static std::vector<std::string> titles(const ui::Alert& alert)
    {
        std::vector<std::string> result;
        for (const auto& button : alert.buttons())
            result.push_back(button->title());
        return result;
    }

    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

// An answer and the calls it should cause; an empty list means that the button only closes the
// dialog.
struct NeededCase {
    const char* name;
    unsigned localState;
    long response;
    std::vector<std::string> calls;
};

class UpdateNeededTest : public UpdateAlertsTest, public ::testing::WithParamInterface<NeededCase> {};

TEST_P(UpdateNeededTest, EachButtonAsksForItsStep)
{
    const auto& c = GetParam();
    auto dialog = neededFor(c.localState);
    // Has to be queued before runModal(), which needs the answer while it runs.
    ui::testing::answerNextAlert(c.response);
    dialog->runModal();
    EXPECT_EQ(handler->calls, c.calls);
    if (!c.calls.empty() && c.calls.front() == "view") {
        // Compares pointers, so the handler must receive the very kevra the dialog was made for
        // and not an equal one.
        EXPECT_EQ(handler->viewed, dialog->kevra());
    }
}

// The second button is the one whose meaning shifts: without a copy it cancels, with a copy it
// opens the kevra for viewing and cancel moves to third place.
INSTANTIATE_TEST_SUITE_P(UpdateAlerts, UpdateNeededTest,
    ::testing::Values(NeededCase { "no_copy_check", 0, ui::ModalResponse::AlertFirstButton, { "check" } },
        NeededCase { "no_copy_second_is_cancel", 0, ui::ModalResponse::AlertSecondButton, {} },
        NeededCase { "copy_check", 1, ui::ModalResponse::AlertFirstButton, { "check" } },
        NeededCase { "copy_view", 1, ui::ModalResponse::AlertSecondButton, { "view" } },
        NeededCase { "copy_cancel", 1, ui::ModalResponse::AlertThirdButton, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateAlertsTest, TheViewingButtonNeedsALocalCopy)
{
    auto without = neededFor(0);
    auto with = neededFor(1);
    EXPECT_EQ(without->alert()->buttons().size(), 2u);
    EXPECT_EQ(with->alert()->buttons().size(), 3u);
    EXPECT_EQ(without->alert()->alertStyle(), ui::AlertStyle::Informational);
    // Escape answers with the last button.
    EXPECT_EQ(without->alert()->buttons().back()->keyEquivalent(), "\033");
    EXPECT_EQ(with->alert()->buttons().back()->keyEquivalent(), "\033");
    // Index 1 is the button that exists only with a copy, placed between checking for updates and
    // cancelling.
    EXPECT_EQ(titles(*with->alert())[1], qv_localizedStringForKey(*platform::foundation::Bundle::main(),
                                             "listView.updateNeededDialog[checkNeeded].openForViewingButton.title", ""));
}

TEST_F(UpdateAlertsTest, EscapeChoosesTheLastButtonAndNothingHappens)
{
    for (unsigned localState : { 0u, 1u }) {
        auto dialog = neededFor(localState);
        // Chosen by title rather than position, since the last button is second in one state and
        // third in the other.
        ui::testing::answerNextAlertWithButton(titles(*dialog->alert()).back());
        dialog->runModal();
    }
    AppUpdateNotAvailableDialogController notAvailable;
    EXPECT_EQ(notAvailable.alert()->buttons().back()->keyEquivalent(), "\033");
    EXPECT_TRUE(handler->calls.empty());
}

// Runs the same dialog twice. The list is checked after the second button and must still be empty,
// so the single "support" at the end can only come from the first button.
TEST_F(UpdateAlertsTest, NoUpdateOffersSupport)
{
    auto dialog = std::make_shared<AppUpdateNotAvailableDialogController>();
    dialog->setEventHandler(handler);
    EXPECT_EQ(dialog->alert()->alertStyle(), ui::AlertStyle::Warning);
    ASSERT_EQ(dialog->alert()->buttons().size(), 2u);
    ui::testing::answerNextAlert(ui::ModalResponse::AlertSecondButton);
    dialog->runModal();
    EXPECT_TRUE(handler->calls.empty());
    ui::testing::answerNextAlert(ui::ModalResponse::AlertFirstButton);
    dialog->runModal();
    EXPECT_EQ(handler->calls, std::vector<std::string> { "support" });
}

// Calls the answer handler directly, without a modal run, so that the event handler can be
// destroyed between two answers.
TEST_F(UpdateAlertsTest, AGoneHandlerHearsNothing)
{
    auto dialog = neededFor(1);
    auto handle = dialog->makeHandler();
    handle(ui::ModalResponse::AlertFirstButton);
    // Copies the shared pointer to the list, not the list, so later calls would still be seen once
    // the handler is gone.
    auto heard = handler->heard;
    ASSERT_EQ(heard->size(), 1u) << "a handler that is there hears the answer";
    std::weak_ptr<RecordingHandler> gone = handler;
    handler.reset();
    // Resetting the fixture's pointer destroys the handler only if neither the dialog nor the
    // answer callback owns it. Without this check the last expectation could not tell a gone
    // handler from a silent one.
    ASSERT_TRUE(gone.expired()) << "the dialog must not keep its handler";
    handle(ui::ModalResponse::AlertFirstButton);
    EXPECT_EQ(heard->size(), 1u);
}

} // namespace
