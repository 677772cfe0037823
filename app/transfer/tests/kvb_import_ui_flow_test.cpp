#include <app/transfer/kvb_import_operation.h>
#include <app/transfer/kvb_import_ui_flow.h>
#include <app/transfer/transfer_alerts.h>

#include "ui_flow_fixture.h"

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>

#include <platform/ui/button.h>
#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

namespace ui = platform::ui;

namespace {

using State = KvbImportUIFlow::State;

Error importError(long code, std::shared_ptr<QVKevra> conflicting = nullptr)
{
    platform::base::ErrorUserInfo info;
    if (conflicting)
        info[kQVKvbImportOperationErrorKeyConflictingKevra] = std::any(std::shared_ptr<const QVKevra>(conflicting));
    return Error(kQVKvbImportOperationErrorDomain, code, info);
}

class KvbImportUIFlowTest : public UIFlowTest {
protected:
    void SetUp() override
    {
        UIFlowTest::SetUp();
        existing->setDescriptor(*QVKevraDescriptor::modelWithDictionary(
            { { "localID", "OLD" }, { "storageID", "S" }, { "currentVersion", 1 }, { "ownerUserID", 7 }, { "xmlSchemaVersion", "0" } }));
        flow = KvbImportUIFlow::create();
        auto note = [this](const std::string& name) {
            return [this, name] {
                calls.push_back(name + "@" + std::to_string(static_cast<int>(flow->state)) + (flow->importsAsNew ? " new" : "")
                    + (flow->ignoresMissingAssets ? " ignoring" : ""));
            };
        };
        flow->onSourceSelected = note("selected");
        flow->onImportStarted = note("started");
        flow->onImportFailed = [this](const Error& error) { calls.push_back("failed " + std::to_string(error.code())); };
        flow->onImportCompleted = note("completed");
        flow->onConflictDetected = [this](const std::shared_ptr<QVKevra>& k) { calls.push_back("conflict " + *k->descriptor()->localID()); };
        flow->onConflictResolvedByImportingAsNew = note("asNew");
        flow->onConflictResolvedByOpeningExisting = [this](const std::shared_ptr<QVKevra>& k) { calls.push_back("open " + *k->descriptor()->localID()); };
        flow->onRetryWithIgnoringErrorsRequested = note("ignoring");
        flow->onImportCancelled = note("cancelled");
    }
    // The owner's start with a file.
    void startWithFile()
    {
        flow->window = window;
        flow->kvbURL = "/in/talk.kvb";
        flow->state = State::importing;
    }
    std::shared_ptr<QVKevra> existing = QVKevra::create();
    std::shared_ptr<KvbImportUIFlow> flow;
    std::vector<std::string> calls;
};

TEST_F(KvbImportUIFlowTest, ThePanelImportsOnlyTheFirstChosenFileAndACancelLeavesNothing)
{
    flow->window = window;
    flow->state = State::choosingSource;
    ui::testing::answerNextPanel({ "/in/first.kvb", "/in/second.kvb" });
    flow->showSourceSelectionDialog();
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return flow->state == State::importing; }));
    EXPECT_EQ(flow->kvbURL, std::filesystem::path("/in/first.kvb"));
    EXPECT_EQ(calls, (std::vector<std::string> { "selected@1", "started@2" }));

    auto other = KvbImportUIFlow::create();
    EXPECT_FALSE(*other == *flow) << "every flow has its own identity";
    bool cancelled = false;
    other->onImportCancelled = [&] { cancelled = true; };
    other->window = window;
    other->state = State::choosingSource;
    ui::testing::cancelNextPanel();
    other->showSourceSelectionDialog();
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return cancelled; }));
    EXPECT_EQ(other->state, State::idle);
    EXPECT_FALSE(other->window);
    EXPECT_FALSE(other->kvbURL);
}

// Each failure of the job, then the answer given to what it shows: the callbacks, in order.
TEST_F(KvbImportUIFlowTest, FailuresAndAnswersFollowTheTransitionTable)
{
    const long escape = -1; // answered with the last button
    const struct {
        const char* name;
        Error error;
        std::optional<QVTransferAlert> alert;
        long response;
        std::vector<std::string> calls;
        State state;
    } cases[] = {
        { "missing media, import anyway", importError(QVKvbImportOperationErrorMissingMedia), QVTransferAlert::KvbImportMissingMedia,
            ui::ModalResponse::AlertFirstButton, { "failed -8", "ignoring@6 ignoring" }, State::importingWithIgnoringErrors },
        { "missing media, cancel", importError(QVKvbImportOperationErrorMissingMedia), QVTransferAlert::KvbImportMissingMedia, escape,
            { "failed -8", "cancelled@5" }, State::idle },
        { "conflict, open the old one", importError(QVKvbImportOperationErrorConflict, existing), QVTransferAlert::KvbImportConflict,
            ui::ModalResponse::AlertFirstButton, { "failed -9", "conflict OLD", "open OLD" }, State::idle },
        { "conflict, import the new one", importError(QVKvbImportOperationErrorConflict, existing), QVTransferAlert::KvbImportConflict,
            ui::ModalResponse::AlertSecondButton, { "failed -9", "conflict OLD", "asNew@4 new" }, State::importingAsNew },
        { "conflict, dismissed", importError(QVKvbImportOperationErrorConflict, existing), QVTransferAlert::KvbImportConflict, escape,
            { "failed -9", "conflict OLD", "cancelled@3" }, State::idle },
        // Not a bundle: the user hears of it instead of nothing happening at all.
        { "another failure", importError(-1), QVTransferAlert::KvbImportFailed, ui::ModalResponse::AlertFirstButton,
            { "failed -1", "cancelled@0" }, State::idle },
    };
    for (const auto& c : cases) {
        calls.clear();
        flow->reset();
        startWithFile();
        flow->reportImportFailure(c.error);
        auto alert = shownAlert();
        ASSERT_TRUE(alert) << c.name;
        const auto& row = QVTransferAlertRowFor(*c.alert);
        EXPECT_EQ(alert->messageText(), text(row.messageKey)) << c.name;
        EXPECT_FALSE(alert->messageText().empty()) << row.messageKey;
        ASSERT_EQ(alert->buttons().size(), row.buttonKeys.size());
        EXPECT_EQ(alert->buttons().back()->keyEquivalent(), "\033");
        answer(c.response == escape ? ui::ModalResponse::AlertFirstButton + static_cast<long>(row.buttonKeys.size()) - 1 : c.response);
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(flow->state, c.state) << c.name;
    }
}

TEST_F(KvbImportUIFlowTest, ImportingAsNewThenAnywayRunsWithBothFlagsAndCompletesBeforeTheReset)
{
    startWithFile();
    flow->reportImportFailure(importError(QVKvbImportOperationErrorConflict, existing));
    shownAlert();
    answer(ui::ModalResponse::AlertSecondButton);
    flow->reportImportFailure(importError(QVKvbImportOperationErrorMissingMedia));
    shownAlert();
    answer(ui::ModalResponse::AlertFirstButton);
    EXPECT_TRUE(flow->importsAsNew && flow->ignoresMissingAssets);
    flow->reportImportCompletion();
    EXPECT_EQ(calls.back(), "completed@6 new ignoring");
    EXPECT_EQ(flow->state, State::idle);
    EXPECT_FALSE(flow->kvbURL);
}

TEST_F(KvbImportUIFlowTest, OutcomesOutsideAJobAreIgnored)
{
    flow->reportImportCompletion();
    flow->reportImportFailure(importError(QVKvbImportOperationErrorMissingMedia));
    startWithFile();
    flow->reportImportFailure(importError(QVKvbImportOperationErrorMissingMedia));
    shownAlert();
    calls.clear();
    flow->reportImportCompletion();
    flow->reportImportFailure(importError(QVKvbImportOperationErrorConflict, existing));
    EXPECT_TRUE(calls.empty()) << "an alert is showing";
    EXPECT_EQ(flow->state, State::importFailedWithMissingAssets);
}

TEST_F(KvbImportUIFlowTest, TheTwoRefusalsAreOneButtonAlertsThatDoNothing)
{
    KvbImportNotAvailableDialogController notAvailable;
    KvbImportLoginRequiredDialogController loginRequired;
    EXPECT_EQ(notAvailable.alert()->messageText(), text("kvbImportDisabledAlert.title"));
    EXPECT_EQ(loginRequired.alert()->messageText(), text("kvbImportFailedDialog[notLoggedIn].title"));
    for (const auto& alert : { notAvailable.alert(), loginRequired.alert() }) {
        EXPECT_EQ(alert->alertStyle(), ui::AlertStyle::Warning);
        ASSERT_EQ(alert->buttons().size(), 1u);
        EXPECT_EQ(alert->buttons()[0]->keyEquivalent(), "\033");
    }
    EXPECT_TRUE(notAvailable.alert()->icon());
    qv_showForWindow(loginRequired.alert(), window, loginRequired.handler());
    answer(ui::ModalResponse::AlertFirstButton);
    EXPECT_FALSE(qv_activeAlert());
}

} // namespace
