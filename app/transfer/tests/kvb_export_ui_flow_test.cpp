/*
 * Tests the states of a single export flow: idle, choosing a destination, exporting, failed, and
 * exporting once more while ignoring missing media. The test plays the exporter by calling
 * exportDidComplete and exportDidFail, and answers the panel and the alert as a user would.
 * Callbacks write into calls, most with the number of the state at that moment, so an entry such
 * as "started@2" pins both the order and the state change before it. A completion, a cancelled
 * panel or a declined retry brings the flow back to idle, ready for another start.
 */
#include <app/transfer/kvb_export_ui_flow.h>
#include <app/transfer/transfer_alerts.h>

#include "ui_flow_fixture.h"

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>

#include <platform/ui/button.h>
#include <platform/ui/image.h>
#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui = platform::ui;

namespace {

using State = QVKvbExportUIFlow::State;

class KvbExportUIFlowTest : public UIFlowTest {
protected:
    void SetUp() override
    {
        UIFlowTest::SetUp();
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(
            { { "localID", "L1" }, { "storageID", "S1" }, { "title", "Talk" }, { "currentVersion", 1 }, { "ownerUserID", 7 }, { "xmlSchemaVersion", "0" } }));
        flow = QVKvbExportUIFlow::create();
        // Each callback notes its name and the state the flow is in at that moment.
        auto note = [this](const std::string& name) {
            // The inner block copies the name, since the parameter is gone when the callback runs,
            // but reads the flow's state only when it is called.
            return [this, name] { calls.push_back(name + "@" + std::to_string(static_cast<int>(flow->state()))); };
        };
        flow->onDestinationSelected = note("selected");
        flow->onDestinationSelectionCancelled = note("selectionCancelled");
        flow->onExportStarted = note("started");
        // A failure notes its reason instead of the state, because the reason picks the alert.
        flow->onExportFailed = [this](unsigned reason) { calls.push_back("failed " + std::to_string(reason)); };
        // The flag is read inside the callback, so it must still be set when completion is told
        // and may be cleared only afterwards.
        flow->onExportCompleted = [this] { calls.push_back(std::string("completed") + (flow->ignoresMissingAssets() ? " ignoring" : "")); };
        flow->onRetryRequested = note("retry");
        flow->onRetryCancelled = note("retryCancelled");
    }
    // Starts the flow with the save panel answered, and waits for the answer.
    void chooseDestination(const std::filesystem::path& path)
    {
        // The answer is prepared before the start. The wait ends on any state other than choosing,
        // so the callers check which one was reached.
        ui::testing::answerNextPanel({ path });
        flow->startForWindow(window, *kevra);
        EXPECT_TRUE(::testing::support::runMainUntil([&] { return flow->state() != State::choosingDestination; }));
    }
    std::shared_ptr<QVKevra> kevra = QVKevra::create();
    std::shared_ptr<QVKvbExportUIFlow> flow;
    std::vector<std::string> calls;
};

TEST_F(KvbExportUIFlowTest, AChosenDestinationStartsTheExportAndACompletionResetsTheFlow)
{
    chooseDestination("/tmp/out/Talk.kvb");
    // The destination is told while the flow is still choosing (1), and the start only once it is
    // exporting (2).
    EXPECT_EQ(calls, (std::vector<std::string> { "selected@1", "started@2" }));
    EXPECT_EQ(flow->kvbURL(), std::filesystem::path("/tmp/out/Talk.kvb"));
    EXPECT_EQ(flow->window(), window);

    flow->startForWindow(window, *kevra);
    EXPECT_EQ(flow->state(), State::exporting) << "a second start while busy changes nothing";

    flow->exportDidComplete();
    EXPECT_EQ(calls.back(), "completed");
    EXPECT_EQ(flow->state(), State::idle);
    EXPECT_FALSE(flow->kevra());
    EXPECT_FALSE(flow->kvbURL());
    EXPECT_FALSE(flow->window());
}

TEST_F(KvbExportUIFlowTest, ACancelledPanelOnlyTellsItsCancellationAndLeavesNothingBehind)
{
    ui::testing::cancelNextPanel();
    flow->startForWindow(window, *kevra);
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return flow->state() == State::idle; }));
    // The cancellation is told before the flow returns to idle, hence the 1. Neither "selected"
    // nor "started" may appear beside it.
    EXPECT_EQ(calls, (std::vector<std::string> { "selectionCancelled@1" }));
    EXPECT_FALSE(flow->kevra());
    EXPECT_FALSE(flow->window());
}

TEST_F(KvbExportUIFlowTest, OutcomesArrivingWhileIdleOrChoosingAreIgnored)
{
    // Without a running export there is nothing for an outcome to end. If one were accepted, a
    // callback or an alert would follow, and both are ruled out at the end of the test.
    flow->exportDidFail(3);
    flow->exportDidComplete();
    EXPECT_EQ(flow->state(), State::idle);
    flow->startForWindow(window, *kevra); // the panel waits for an answer
    EXPECT_EQ(flow->state(), State::choosingDestination);
    flow->exportDidFail(3);
    flow->exportDidComplete();
    EXPECT_EQ(flow->state(), State::choosingDestination);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(qv_activeAlert());
}

TEST_F(KvbExportUIFlowTest, AKevraWithoutTitleGetsThePanelWithAnEmptyName)
{
    // The same fields as in SetUp, except for the title.
    kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L1" }, { "storageID", "S1" }, { "currentVersion", 1 }, { "ownerUserID", 7 }, { "xmlSchemaVersion", "0" } }));
    // No answer is prepared, so the panel stays open and can be inspected.
    flow->startForWindow(window, *kevra);
    auto panel = qv_activePanel<ui::SavePanel>();
    ASSERT_TRUE(panel) << "the flow does not hang in choosingDestination";
    EXPECT_EQ(panel->nameFieldStringValue(), "");
}

TEST_F(KvbExportUIFlowTest, EachReasonShowsItsAlertAndOnlyMissingMediaOffersToExportAnyway)
{
    // Reasons 0 and 4 share the alert for an unknown error; the other three have one each.
    const struct {
        unsigned reason;
        QVTransferAlert alert;
    } cases[] = {
        { 0, QVTransferAlert::KvbExportUnknownError },
        { 1, QVTransferAlert::KvbExportNotEnoughDiskSpace },
        { 2, QVTransferAlert::KvbExportPermissionDenied },
        { 3, QVTransferAlert::KvbExportMissingAssets },
        { 4, QVTransferAlert::KvbExportUnknownError },
    };
    for (const auto& c : cases) {
        calls.clear();
        // A new start is ignored unless the flow is idle, so each round depends on the one before
        // having ended there.
        chooseDestination("/tmp/out/Talk.kvb");
        flow->exportDidFail(c.reason);
        EXPECT_EQ(flow->state(), State::exportFailed);
        EXPECT_EQ(calls.back(), "failed " + std::to_string(c.reason));
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        // The expected texts come from the same table as the alert, so wording can change without
        // touching this test. The check for emptiness is still needed, because two empty texts
        // would compare equal.
        const auto& row = QVTransferAlertRowFor(c.alert);
        EXPECT_EQ(alert->messageText(), text(row.messageKey)) << c.reason;
        EXPECT_FALSE(alert->messageText().empty()) << "the strings hold " << row.messageKey;
        EXPECT_EQ(alert->informativeText(), text(row.informativeKey));
        EXPECT_EQ(alert->alertStyle(), ui::AlertStyle::Informational);
        EXPECT_TRUE(alert->icon()) << "the image " << row.iconName << " is among the resources";
        ASSERT_EQ(alert->buttons().size(), row.buttonKeys.size());
        // Responses count up from AlertFirstButton in button order: with two buttons the last is
        // AlertFirstButton + 1, with one it is AlertFirstButton itself. The key equivalent is the
        // escape character.
        EXPECT_EQ(alert->buttons().back()->keyEquivalent(), "\033");
        // Escape answers the last button: no retry.
        answer(ui::ModalResponse::AlertFirstButton + static_cast<long>(row.buttonKeys.size()) - 1);
        EXPECT_EQ(calls.back(), "retryCancelled@3");
        EXPECT_EQ(flow->state(), State::idle);
    }
}

TEST_F(KvbExportUIFlowTest, ExportingAnywayKeepsTheDestinationAndAFailedRetryShowsTheAlertAgain)
{
    chooseDestination("/tmp/out/Talk.kvb");
    flow->exportDidFail(3);
    shownAlert();
    answer(ui::ModalResponse::AlertFirstButton);
    // The state is already 4 when the retry is requested, so a listener that starts the second
    // export at once finds the flow ready to take its outcome.
    EXPECT_EQ(calls.back(), "retry@4");
    EXPECT_EQ(flow->state(), State::exportingWithIgnoringErrors);
    EXPECT_TRUE(flow->ignoresMissingAssets());
    EXPECT_EQ(flow->kvbURL(), std::filesystem::path("/tmp/out/Talk.kvb"));

    // Ignoring missing media does not silence a failure: the same reason brings the alert back and
    // can be answered with another retry.
    flow->exportDidFail(3);
    EXPECT_EQ(calls.back(), "failed 3");
    shownAlert();
    answer(ui::ModalResponse::AlertFirstButton);
    flow->exportDidComplete();
    EXPECT_EQ(calls.back(), "completed ignoring");
    EXPECT_EQ(flow->state(), State::idle);
    // The flag falls with the reset, so the next export starts out strict again.
    EXPECT_FALSE(flow->ignoresMissingAssets());
}

} // namespace
