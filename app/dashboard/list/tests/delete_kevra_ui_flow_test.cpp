/*
 * Runs the delete question as an alert on a test window and checks what the flow reports back. A
 * start shows the alert; a sheet code, a click or a key then leads to the confirmed or the
 * cancelled callback, which the fixture notes as text with the kevra's local ID. While the alert
 * is up the flow is active and ignores further starts, and once answered it lets go of its kevra
 * and window. UI state outlives a test, so the fixture resets it before and after.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/dialogs/delete_kevra_ui_flow.h>

#include <app/foundation/ui/sheets.h>

#include <platform/ui/alert.h>
#include <platform/ui/button.h>
#include <platform/ui/panel.h>
#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;

namespace {

class DeleteKevraUIFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        window = ui::Window::create({ 100, 100, 800, 600 });
        window->makeKeyAndOrderFront();
        // Set once for the whole test: the flow keeps its callbacks over several starts, and a
        // test that needs another one replaces it.
        flow.setOnDeleteConfirmed([this](const QVDeleteKevraUIFlow::KevraPtr& kevra) { answers.push_back("confirmed " + idOf(kevra)); });
        flow.setOnDeleteCancelled([this](const QVDeleteKevraUIFlow::KevraPtr& kevra) { answers.push_back("cancelled " + idOf(kevra)); });
    }
    void TearDown() override
    {
        // The alert slot lives for the process: leave it empty for the next test.
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
        ::testing::support::drainMain();
        ui::testing::resetUI();
    }
    // Tells a missing kevra ("none") from a kevra without a local ID ("?"), so a wrong callback
    // argument can be read from the failure text.
    static std::string idOf(const QVDeleteKevraUIFlow::KevraPtr& kevra) { return kevra ? kevra->descriptor()->localID().value_or("?") : "none"; }
    // Ends the sheet the way a button would, with 1000 for the first and 1001 for the second. Call
    // it only while a sheet is attached.
    void answer(long code) { window->endSheet(window->attachedSheet(), code); }

    std::shared_ptr<ui::Window> window;
    QVDeleteKevraUIFlow flow;
    std::vector<std::string> answers;
};

TEST_F(DeleteKevraUIFlowTest, TheAlertNamesTheKevraAndUsesItsImageOrTheCriticalStyle)
{
    auto image = ui::Image::create({ 64, 48 }, 1);
    flow.startForWindow(window, makeKevra({ .title = "Plan" }), image);
    auto alert = qv_activeAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), "Delete “Plan”?");
    EXPECT_FALSE(alert->informativeText().empty());
    ASSERT_EQ(alert->buttons().size(), 2u);
    EXPECT_EQ(alert->buttons()[0]->title(), "Delete");
    EXPECT_EQ(alert->buttons()[1]->title(), "Cancel");
    EXPECT_EQ(alert->buttons()[1]->keyEquivalent(), ui::KeyCharacters::Escape);
    // Compares pointers: the alert has to show the very image that was passed in.
    EXPECT_EQ(alert->icon(), image);
    EXPECT_NE(alert->alertStyle(), ui::AlertStyle::Critical);
    // The alert must be answered before the next start, which would otherwise be ignored.
    answer(1001);

    flow.startForWindow(window, makeKevra({ .title = std::nullopt }), nullptr);
    alert = qv_activeAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), "") << "a kevra without a title gets only the informative text";
    EXPECT_FALSE(alert->informativeText().empty());
    // With no image to show, the critical style takes its place; the case above had an image and
    // must not have that style.
    EXPECT_EQ(alert->alertStyle(), ui::AlertStyle::Critical);
    answer(1000);
}

// The question tells what goes: a synced kevra leaves the account too, one kept on this
// computer only was never in it.
TEST_F(DeleteKevraUIFlowTest, TheInformativeTextFitsWhereTheKevraIsKept)
{
    struct Case {
        const char* what;
        unsigned privacy;
        bool mentionsTheAccount;
    };
    for (const auto& c : { Case { "synced, private", QVKevraPrivacyPrivate, true }, Case { "synced, public", 0, true },
             Case { "kept on this computer only", QVKevraPrivacyLocal, false } }) {
        SCOPED_TRACE(c.what);
        flow.startForWindow(window, makeKevra({ .title = "Plan", .privacy = c.privacy }), nullptr);
        auto alert = qv_activeAlert();
        ASSERT_TRUE(alert);
        const auto& text = alert->informativeText();
        EXPECT_NE(text.find("this computer"), std::string::npos) << text;
        // Checked in both directions: the word has to appear for the two synced kevras and must be
        // absent for the local one.
        EXPECT_EQ(text.find("account") != std::string::npos, c.mentionsTheAccount) << text;
        answer(1001);
    }
}

TEST_F(DeleteKevraUIFlowTest, OnlyTheFirstButtonConfirms)
{
    struct Case {
        long code;
        const char* answer;
    };
    // Only 1000 confirms. The codes 1002 and -1 belong to neither of the two buttons and must
    // count as a cancel, so a sheet closed in some other way deletes nothing.
    for (const auto& c : { Case { 1000, "confirmed k1" }, Case { 1001, "cancelled k1" }, Case { 1002, "cancelled k1" }, Case { -1, "cancelled k1" } }) {
        answers.clear();
        flow.startForWindow(window, makeKevra({}), nullptr);
        EXPECT_TRUE(flow.isActive());
        answer(c.code);
        // There is no drain before this check: the callback has to have run by the time endSheet
        // returns.
        EXPECT_EQ(answers, std::vector<std::string> { c.answer }) << c.code;
        EXPECT_FALSE(flow.isActive());
        EXPECT_EQ(flow.kevra(), nullptr);
        EXPECT_EQ(flow.window(), nullptr);
    }
}

TEST_F(DeleteKevraUIFlowTest, ReturnConfirmsAndEscapeCancels)
{
    flow.startForWindow(window, makeKevra({}), nullptr);
    ui::testing::pressKey(ui::KeyCharacters::Escape);
    ::testing::support::drainMain();
    // The drain above lets the first alert go away, as a start during it would be ignored. The
    // different local ID shows which alert each key reached.
    flow.startForWindow(window, makeKevra({ .localID = "k2" }), nullptr);
    ui::testing::pressKey(ui::KeyCharacters::Return);
    ::testing::support::drainMain();
    EXPECT_EQ(answers, (std::vector<std::string> { "cancelled k1", "confirmed k2" }));
}

// Cancelled by its button or by Escape, the alert leaves the window: the next click reaches
// the window's content instead of a sheet that is no longer there.
TEST_F(DeleteKevraUIFlowTest, ACancelledAlertLeavesTheWindowFreeForTheNextClick)
{
    auto target = ui::Button::create({ 20, 20, 100, 30 });
    int clicks = 0;
    target->setOnAction([&](const auto&) { ++clicks; });
    window->contentView()->addSubview(target);
    for (bool byButton : { true, false }) {
        SCOPED_TRACE(byButton);
        answers.clear();
        flow.startForWindow(window, makeKevra({}), nullptr);
        auto alert = qv_activeAlert();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(window->attachedSheet());
        if (byButton) {
            // The second button is Cancel.
            ui::testing::click(*alert->buttons()[1]);
        } else {
            // Key presses go to the key window, so the alert's window is made key before Escape is
            // sent.
            alert->window()->makeKeyAndOrderFront();
            ui::testing::pressKey(ui::KeyCharacters::Escape);
        }
        ::testing::support::drainMain();
        EXPECT_EQ(answers, std::vector<std::string> { "cancelled k1" });
        EXPECT_EQ(window->attachedSheet(), nullptr);
        EXPECT_EQ(qv_activeAlert(), nullptr);
        // Counted relative to the round's start, since the counter runs on: from 0 to 1 in the
        // first round, from 1 to 2 in the second.
        int before = clicks;
        ui::testing::click(*target);
        EXPECT_EQ(clicks, before + 1) << "the click went to a sheet still attached";
    }
}

TEST_F(DeleteKevraUIFlowTest, AStartWhileShowingIsIgnoredAlsoFromInsideAnAnswer)
{
    int shown = 0;
    flow.setOnDialogShown([&] { ++shown; });
    flow.startForWindow(window, makeKevra({}), nullptr);
    auto first = qv_activeAlert();
    flow.startForWindow(window, makeKevra({ .localID = "k2" }), nullptr);
    // The same alert object is still up, so the start for k2 neither replaced it nor queued
    // another.
    EXPECT_EQ(qv_activeAlert(), first);
    EXPECT_EQ(shown, 1);

    // Replaces the fixture's callback with one that starts the flow again while the answer for k1
    // is still being delivered.
    flow.setOnDeleteConfirmed([&](const QVDeleteKevraUIFlow::KevraPtr& kevra) {
        answers.push_back("confirmed " + idOf(kevra));
        flow.startForWindow(window, makeKevra({ .localID = "k3" }), nullptr);
    });
    answer(1000);
    EXPECT_EQ(answers, std::vector<std::string> { "confirmed k1" });
    // The flow still counts as active inside its callback, so the start for k3 shows nothing. It
    // becomes inactive only afterwards, and k3 is not taken up later.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(flow.isActive());
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

} // namespace
