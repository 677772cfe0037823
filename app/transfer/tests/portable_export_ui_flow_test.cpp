/*
 * Drives the portable export's user interface on a test window with a scripted sheet, panel and
 * alert, so no package is ever written. The flow tests play the exporter's part by hand: they
 * bring a flow to its exporting state, report an outcome and compare the recorded callbacks and
 * states. The controller tests put a fake command behind the controller, whose runs end when the
 * test completes or fails them. There the checks read plain text lines, one for each command input
 * and each delegate event. Order matters throughout: the panel's answer is queued before the
 * platform sheet is confirmed, because confirming the sheet is what brings the panel up.
 */
#include <app/transfer/portable_export_ui_flow_controller.h>

#include <app/transfer/kvb_exporter.h>
#include <app/transfer/transfer_alerts.h>

#include "ui_flow_fixture.h"

#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/sheets.h>

#include <platform/reactive/subject.h>
#include <platform/ui/file_panels.h>
#include <platform/ui/testing.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;
namespace rx = platform::reactive;
using State = QVPortableExportUIFlow::State;

namespace {

// Keeps the save panel up until the test answers it.
class HoldingPresenter final : public ui::PanelPresenter {
public:
    // A modal run has no moment at which a test could step in, so it is answered with a cancel at
    // once.
    long runModal(ui::SavePanel&) override { return ui::ModalResponse::Cancel; }
    // Only stores its arguments. The flow stays in its destination step until the test calls
    // `completion` itself, which leaves time to look at the panel and the state in between.
    void beginSheet(const std::shared_ptr<ui::SavePanel>& shown, const std::shared_ptr<ui::Window>&, std::function<void(long)> done) override
    {
        panel = shown;
        completion = std::move(done);
    }
    std::shared_ptr<ui::SavePanel> panel;
    std::function<void(long)> completion;
};

// Flows and their controller on the test window, with a settings file of the test's own.
class PortableExportTest : public UIFlowTest {
protected:
    // The settings file lies in this test's own temporary folder, so choices remembered by one
    // test can't reach another.
    void SetUp() override
    {
        UIFlowTest::SetUp();
        defaults = platform::foundation::UserDefaults::create(temp.path() / "defaults.json");
    }
    // Builds a kevra whose storage ID follows from its local ID: "A" is stored as "SA". Passing
    // nullopt leaves the title key out of the dictionary altogether, which is not the same as an
    // empty title.
    static std::shared_ptr<QVKevra> kevra(const std::string& localID, std::optional<std::string> title = "Talk")
    {
        platform::foundation::PropertyDictionary fields { { "localID", localID }, { "storageID", "S" + localID }, { "currentVersion", 1 },
            { "ownerUserID", 7 }, { "xmlSchemaVersion", "0" } };
        if (title)
            fields["title"] = *title;
        auto made = QVKevra::create();
        made->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
        return made;
    }
    // Answers the platform sheet that is up: ticks exactly the boxes of `choice`, then exports
    // (or cancels for 0), and lets the flow take the answer.
    void choosePlatforms(const std::shared_ptr<QVPortableExportUIFlow>& flow, unsigned choice)
    {
        // The local pointer keeps the sheet's controller, and so the outlets used below, alive
        // through the click, after which the flow drops its own reference.
        auto sheet = flow->platformSelectorWindowController();
        ASSERT_TRUE(sheet);
        auto& o = sheet->outlets();
        if (choice == 0) {
            uit::click(*o.cancelButton);
        } else {
            // Both boxes are set on every call, whatever they showed before. With the Windows bit
            // alone, the Windows box is ticked and the Mac box is cleared.
            setQv_checked(*o.exportToWindowsButton, choice & QVPlatformSelectorResultWindows);
            setQv_checked(*o.exportToMacButton, choice & QVPlatformSelectorResultMac);
            uit::click(*o.saveButton);
        }
        ::testing::support::drainMain();
    }

    // Declared before the settings, so it is destroyed after this fixture has let go of them.
    testing::support::TempDir temp;
    std::shared_ptr<platform::foundation::UserDefaults> defaults;
};

// Records what a flow reports. `calls` holds every callback in order, while `states` gets an entry
// only from the callbacks made by `note`, so the two lists drift apart once a failure or the end
// is reported.
class PortableExportUIFlowTest : public PortableExportTest {
protected:
    void SetUp() override
    {
        PortableExportTest::SetUp();
        flow = QVPortableExportUIFlow::create(platform::foundation::Bundle::main(), defaults);
        // Reads the state while the callback is running, which shows whether the flow calls back
        // before or after it moves on. The name is kept as a bare pointer, which is fine for the
        // string literals passed here.
        auto note = [this](const char* name) {
            return [this, name] {
                calls.push_back(name);
                states.push_back(flow->state());
            };
        };
        flow->onPlatformsSelected = note("platforms");
        flow->onPlatformSelectionCancelled = note("platformsCancelled");
        flow->onDestinationSelected = note("destination");
        flow->onDestinationSelectionCancelled = note("destinationCancelled");
        flow->onExportStarted = note("started");
        flow->onExportSucceeded = note("succeeded");
        flow->onRetryRequested = note("retry");
        flow->onRetryCancelled = note("retryCancelled");
        flow->onContactSupportInvoked = note("support");
        flow->onExportFailed = [this](unsigned reason) { calls.push_back("failed " + std::to_string(reason)); };
        // Looks at the kevra from inside the callback, because by the time the test regains
        // control the flow has already forgotten it.
        flow->onExportProcessEnded = [this] {
            calls.push_back("ended");
            keptKevra = flow->kevra() != nullptr;
        };
    }
    // Started on `one`, the platforms chosen and the destination accepted: exporting.
    void exporting(unsigned choice = QVPlatformSelectorResultMac, const std::shared_ptr<QVKevra>& one = kevra("A"))
    {
        // The default kevra is built anew on each call, so repeated calls don't share one. The
        // flow has to be idle here, since a busy one ignores the start.
        flow->startForWindow(window, *one);
        // Queued ahead of the sheet's answer: the save panel appears as a result of confirming the
        // sheet.
        uit::answerNextPanel({ "/out/talk" });
        choosePlatforms(flow, choice);
        ::testing::support::drainMain();
        ASSERT_EQ(flow->state(), State::exporting);
        // Drops the three callbacks that led here, so a test sees only what follows the start of
        // the export, such as "failed 0" and "ended".
        calls.clear();
        states.clear();
    }

    std::shared_ptr<QVPortableExportUIFlow> flow;
    std::vector<std::string> calls;
    std::vector<State> states;
    bool keptKevra = false;
};

// The sheet's result is a set of bits, while the export takes an ordered list. With both bits set
// the list is Mac, then Windows, and the flow must hold the same order after a real pass through
// the sheet.
TEST_F(PortableExportUIFlowTest, TheSheetResultGivesThePlatformsMacFirst)
{
    EXPECT_EQ(QVPortableExportUIFlow::platformsForResult(QVPlatformSelectorResultWindows), (std::vector { QVPortableKevraPlatformWindows }));
    EXPECT_EQ(QVPortableExportUIFlow::platformsForResult(QVPlatformSelectorResultMac), (std::vector { QVPortableKevraPlatformMac }));
    EXPECT_EQ(QVPortableExportUIFlow::platformsForResult(QVPlatformSelectorResultBoth),
        (std::vector { QVPortableKevraPlatformMac, QVPortableKevraPlatformWindows }));

    exporting(QVPlatformSelectorResultBoth);
    EXPECT_EQ(flow->platforms(), (std::vector { QVPortableKevraPlatformMac, QVPortableKevraPlatformWindows }));
    // The accepted path is kept just as the panel gave it, with no extension added.
    EXPECT_EQ(flow->portableURL(), std::optional<std::filesystem::path>("/out/talk"));
}

// Follows one flow from start to success. The recorded states show that "platforms" and
// "destination" are told while their own step is still current, whereas "started" is told after
// the change to exporting.
TEST_F(PortableExportUIFlowTest, AcceptingThePanelSelectsTheDestinationBeforeTheExportStartsInTheExportingState)
{
    flow->startForWindow(window, *kevra("A"));
    EXPECT_EQ(flow->state(), State::selectingPlatforms);
    auto sheet = flow->platformSelectorWindowController();
    // The second start must leave no trace: the sheet stays the same object, and further down the
    // flow still holds kevra "A".
    flow->startForWindow(window, *kevra("B"));
    EXPECT_EQ(flow->platformSelectorWindowController(), sheet) << "a busy flow ignores a start";

    uit::answerNextPanel({ "/out/talk" });
    choosePlatforms(flow, QVPlatformSelectorResultWindows);
    EXPECT_FALSE(flow->platformSelectorWindowController()) << "dropped once its sheet ended";
    EXPECT_EQ(calls, (std::vector<std::string> { "platforms", "destination", "started" }));
    EXPECT_EQ(states, (std::vector { State::selectingPlatforms, State::choosingDestination, State::exporting }));
    EXPECT_EQ(*flow->kevra()->descriptor()->localID(), "A");

    flow->exportDidSucceed();
    EXPECT_EQ(calls, (std::vector<std::string> { "platforms", "destination", "started", "succeeded", "ended" }));
    EXPECT_TRUE(keptKevra) << "the end is told before the kevra is forgotten";
    EXPECT_EQ(flow->state(), State::idle);
    EXPECT_FALSE(flow->kevra());
}

// Cancels at each of the two steps where the user can back out. Both times "ended" must come
// exactly once, after the callback that names the cancelled step.
TEST_F(PortableExportUIFlowTest, CancellingTheSheetOrThePanelEndsTheFlowOnce)
{
    flow->startForWindow(window, *kevra("A"));
    choosePlatforms(flow, 0);
    EXPECT_EQ(calls, (std::vector<std::string> { "platformsCancelled", "ended" }));
    EXPECT_FALSE(qv_activePanel<ui::SavePanel>()) << "no save panel after a cancelled sheet";
    EXPECT_EQ(flow->state(), State::idle);

    calls.clear();
    // Replaces the presenter so that the panel stays open, which lets the suggested name and the
    // state be checked before the cancel.
    auto presenter = std::make_shared<HoldingPresenter>();
    ui::PanelPresenter::setCurrent(presenter);
    // The same flow object is started again, so ending must have left it ready for another run.
    flow->startForWindow(window, *kevra("A", std::nullopt));
    choosePlatforms(flow, QVPlatformSelectorResultMac);
    ASSERT_TRUE(presenter->panel);
    EXPECT_EQ(presenter->panel->nameFieldStringValue(), "") << "a kevra without a title";
    EXPECT_EQ(flow->state(), State::choosingDestination);
    presenter->completion(ui::ModalResponse::Cancel);
    EXPECT_EQ(calls, (std::vector<std::string> { "platforms", "destinationCancelled", "ended" }));
    EXPECT_EQ(flow->state(), State::idle);
}

// Walks each failure reason through its alert and the buttons that answer it. Reason 9 has no
// alert of its own and must come out like reason 4, with the unsupported XML alert.
TEST_F(PortableExportUIFlowTest, EachFailureShowsItsAlertAndItsAnswersEndTheFlowAsTheyShould)
{
    struct Case {
        unsigned reason;
        QVTransferAlert alert;
        long response;
        // The whole expected record since the export began, so it opens with the failure itself
        // and not with the answer.
        std::vector<std::string> calls;
        State after;
    };
    const Case cases[] = {
        { 0, QVTransferAlert::PortableExportUnknownError, ui::ModalResponse::AlertFirstButton, { "failed 0", "ended" }, State::idle },
        { 1, QVTransferAlert::PortableExportNotEnoughDiskSpace, ui::ModalResponse::AlertFirstButton, { "failed 1", "ended" }, State::idle },
        { 2, QVTransferAlert::PortableExportPermissionDenied, ui::ModalResponse::AlertFirstButton, { "failed 2", "ended" }, State::idle },
        { 3, QVTransferAlert::PortableExportMissingAssets, ui::ModalResponse::AlertFirstButton, { "failed 3", "retry" }, State::exportingWithIgnoringErrors },
        { 3, QVTransferAlert::PortableExportMissingAssets, ui::ModalResponse::AlertSecondButton, { "failed 3", "retryCancelled", "ended" }, State::idle },
        { 4, QVTransferAlert::PortableExportUnsupportedXML, ui::ModalResponse::AlertFirstButton, { "failed 4", "ended" }, State::idle },
        { 4, QVTransferAlert::PortableExportUnsupportedXML, ui::ModalResponse::AlertSecondButton, { "failed 4", "support", "ended" }, State::idle },
        { 9, QVTransferAlert::PortableExportUnsupportedXML, ui::ModalResponse::AlertSecondButton, { "failed 9", "support", "ended" }, State::idle },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("reason " + std::to_string(c.reason) + " answered " + std::to_string(c.response));
        // All rows share one flow, so each row has to leave it idle or the next start would be
        // ignored.
        exporting();
        flow->exportDidFail(c.reason);
        EXPECT_EQ(flow->state(), State::exportFailed);
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->messageText(), text(QVTransferAlertRowFor(c.alert).messageKey));
        // Both outcomes arrive while the alert is waiting. Were either accepted, `calls` would
        // grow beyond the single "failed" entry, or the flow would end under an open alert.
        flow->exportDidFail(c.reason);
        flow->exportDidSucceed();
        EXPECT_EQ(calls.size(), 1u) << "an outcome while the alert is up is ignored";
        answer(c.response);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(flow->state(), c.after);
        // True only for the row that exports anyway. The next row starts the same flow again and
        // expects false, so the choice to ignore missing assets must not carry over into a later
        // export.
        EXPECT_EQ(flow->ignoresMissingAssets(), c.after == State::exportingWithIgnoringErrors);
        // After a retry the flow is exporting again and not yet ended. Reporting success brings it
        // back to idle for the next row and shows that the forced export ends like an ordinary
        // one.
        if (c.after != State::idle) {
            flow->exportDidSucceed();
            EXPECT_EQ(calls.back(), "ended");
        }
    }
}

// Escape must pick the answer that starts nothing further. For missing assets that is the second
// button, as the first exports anyway; for unsupported XML it is the first, as the second contacts
// support.
TEST_F(PortableExportUIFlowTest, EscapeAnswersTheSafeButtonOfEachPortableAlert)
{
    struct Case {
        QVTransferAlert alert;
        std::size_t escape;
    };
    const Case cases[] = {
        { QVTransferAlert::PortableExportUnknownError, 0 },
        { QVTransferAlert::PortableExportMissingAssets, 1 },
        { QVTransferAlert::PortableExportUnsupportedXML, 0 },
    };
    for (const auto& c : cases) {
        auto alert = QVMakeTransferAlert(c.alert, *platform::foundation::Bundle::main());
        const auto& buttons = alert->buttons();
        // Goes through every button, not just the expected one, so an Escape key on a second
        // button fails too. "\033" is octal for 27, the Escape character.
        for (std::size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(buttons[i]->keyEquivalent() == "\033", i == c.escape) << QVTransferAlertRowFor(c.alert).messageKey << " button " << i;
    }
}

// Outcomes count only while an export is running. On an idle flow they must cause no callback, no
// alert and no change of state.
TEST_F(PortableExportUIFlowTest, AnOutcomeWithoutARunningExportIsIgnored)
{
    flow->exportDidSucceed();
    flow->exportDidFail(1);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(qv_activeAlert());
    EXPECT_EQ(flow->state(), State::idle);
}

// --- the controller

class FakeListCommands final : public QVPortableExportCommandFactoryProtocol {
public:
    // Each execution adds one line to `inputs` and one subject to `runs`, so the same index in
    // both belongs to the same run. The run stays open until the test completes or fails that
    // subject.
    FakeListCommands()
    {
        command = QVPortableExportCommand::create([this](const QVPortableExportCommandInput& input) {
            // The line puts the platforms before the forced mark, unlike the input tuple. Kevra
            // "A" going to /out/talk for platforms 0 and 1 reads "A /out/talk 0 1", and a forced
            // run adds " forced".
            std::string line = *std::get<0>(input)->descriptor()->localID() + " " + std::get<1>(input).path();
            for (long platform : std::get<3>(input))
                line += " " + std::to_string(platform);
            inputs.push_back(line + (std::get<2>(input) ? " forced" : ""));
            auto subject = rx::Subject<double>::create();
            runs.push_back(subject);
            return subject->signal();
        });
        // One command serves all flows, and a test below has the exports of "A" and "B" open at
        // the same time.
        command->setAllowsConcurrentExecution(true);
    }
    std::shared_ptr<QVPortableExportCommand> exportPortableKevraCommand() override { return command; }

    std::shared_ptr<QVPortableExportCommand> command;
    std::vector<std::string> inputs;
    std::vector<std::shared_ptr<rx::Subject<double>>> runs;
};

// Keeps the requested pages in a mutable list, because the interface's method is const. It answers
// false, and the flow must end all the same.
class RecordingOpener final : public QVKevraWebPageOpening {
public:
    bool openKevraWebPage(const std::string& page) const override
    {
        pages.push_back(page);
        return false;
    }
    mutable std::vector<std::string> pages;
};

// Turns each event into one line, so a whole sequence can be compared at once, order included. The
// sender argument is left out of the lines.
class CapturingEvents final : public QVPortableExportUIFlowControllerEventDelegate {
public:
    void portableExportUIFlowDidSelectPlatforms(const void*, const std::vector<unsigned>& platforms, const QVKevra& kevra) override
    {
        lines.push_back("platforms " + id(kevra) + list(platforms));
    }
    void portableExportUIFlowDidSelectDestination(const void*, const std::filesystem::path& destination, const QVKevra& kevra) override
    {
        lines.push_back("destination " + id(kevra) + " " + destination.string());
    }
    void portableExportUIFlowDidStart(const void*, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced) override
    {
        lines.push_back("started " + id(kevra) + list(platforms) + flag(forced));
    }
    void portableExportUIFlowDidFinish(const void*, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced) override
    {
        lines.push_back("finished " + id(kevra) + list(platforms) + flag(forced));
    }
    void portableExportUIFlowDidFail(const void*, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced, const Error& error) override
    {
        // The suffix appears only if the error carries user info. Expected lines without it
        // therefore also check that nothing beyond domain and code is passed on.
        lines.push_back("failed " + id(kevra) + list(platforms) + flag(forced) + " " + error.domain() + " " + std::to_string(error.code())
            + (error.userInfo().empty() ? "" : " with user info"));
    }
    void portableExportUIFlowDidLoadDialog(const void*, const QVKevra& kevra) override { lines.push_back("dialog " + id(kevra)); }

    static std::string id(const QVKevra& kevra) { return *kevra.descriptor()->localID(); }
    static std::string flag(bool forced) { return forced ? " forced" : ""; }
    // Puts a space before each number, so the result can be appended directly: {0, 1} gives " 0 1"
    // and an empty list adds nothing.
    static std::string list(const std::vector<unsigned>& platforms)
    {
        std::string text;
        for (auto platform : platforms)
            text += " " + std::to_string(platform);
        return text;
    }
    std::vector<std::string> lines;
};

class PortableExportUIFlowControllerTest : public PortableExportTest {
protected:
    void SetUp() override
    {
        PortableExportTest::SetUp();
        // Uses the settings made by the base class, whose SetUp has to run first.
        controller = QVPortableExportUIFlowController::create(commands, opener, platform::foundation::Bundle::main(), defaults);
        controller->setEventDelegate(events);
    }
    // Starts `one` and answers its sheet and panel; the export command then runs.
    void start(const QVKevra& one, unsigned choice, const std::string& destination)
    {
        // Counted before the start, so the wait below is for a new run even when earlier ones
        // exist. With A's run already there the count is 1, and B's start waits for 2.
        auto runs = commands->runs.size();
        controller->startForWindow(window, one);
        auto flow = controller->activeFlow(*one.descriptor()->localID());
        ASSERT_TRUE(flow);
        uit::answerNextPanel({ destination });
        choosePlatforms(flow, choice);
        EXPECT_TRUE(::testing::support::runMainUntil([&] { return commands->runs.size() > runs; }));
    }
    // Pumps the main queue until the controller holds no flow, so callers needn't assume that a
    // flow is gone the moment its run completes.
    bool allEnded()
    {
        return ::testing::support::runMainUntil([&] { return controller->activeFlowCount() == 0; });
    }

    std::shared_ptr<FakeListCommands> commands = std::make_shared<FakeListCommands>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    // One test resets this pointer to take the delegate away, which relies on the controller not
    // keeping it alive.
    std::shared_ptr<CapturingEvents> events = std::make_shared<CapturingEvents>();
    std::shared_ptr<QVPortableExportUIFlowController> controller;
};

// A second start for a kevra that already has a flow must neither replace the flow nor report
// another dialog, while a different kevra gets its own flow alongside. In the lines below, 0 is
// Mac and 1 is Windows.
TEST_F(PortableExportUIFlowControllerTest, OneFlowAndOneDialogEventPerKevraAndBothPlatformsMacFirst)
{
    auto a = kevra("A");
    controller->startForWindow(window, *a);
    auto flow = controller->activeFlow("A");
    controller->startForWindow(window, *a);
    EXPECT_EQ(controller->activeFlow("A"), flow);
    EXPECT_EQ(events->lines, (std::vector<std::string> { "dialog A" }));
    uit::answerNextPanel({ "/out/talk" });
    choosePlatforms(flow, QVPlatformSelectorResultBoth);
    ASSERT_EQ(commands->runs.size(), 1u);

    start(*kevra("B"), QVPlatformSelectorResultWindows, "/out/b");
    EXPECT_EQ(controller->activeFlowCount(), 2u);
    // Run 0 belongs to A and run 1 to B. Completing them in that order fixes the order of the two
    // "finished" lines.
    commands->runs[0]->sendCompleted();
    commands->runs[1]->sendCompleted();
    EXPECT_TRUE(allEnded());
    EXPECT_EQ(commands->inputs, (std::vector<std::string> { "A /out/talk 0 1", "B /out/b 1" }));
    EXPECT_EQ(events->lines, (std::vector<std::string> { "dialog A", "platforms A 0 1", "destination A /out/talk", "started A 0 1", "dialog B",
                                  "platforms B 1", "destination B /out/b", "started B 1", "finished A 0 1", "finished B 1" }));
}

// Exporting anyway runs the command a second time with the same kevra, destination and platforms,
// now forced. The events show one start, a failure without the mark and a finish with it.
TEST_F(PortableExportUIFlowControllerTest, ARetryRerunsTheCommandForcedWithoutASecondStartedEvent)
{
    start(*kevra("A"), QVPlatformSelectorResultMac, "/out/talk");
    // The error goes in with the exporter's domain and must reach the delegate with the
    // controller's domain and reason 3.
    commands->runs[0]->sendError(Error(kQVKevraExporterErrorDomain, QVKevraExporterErrorMissingAssets));
    shownAlert();
    answer(ui::ModalResponse::AlertFirstButton); // export anyway
    ASSERT_EQ(commands->runs.size(), 2u);
    commands->runs[1]->sendCompleted();
    EXPECT_TRUE(allEnded());
    EXPECT_EQ(commands->inputs, (std::vector<std::string> { "A /out/talk 0", "A /out/talk 0 forced" }));
    EXPECT_EQ(events->lines, (std::vector<std::string> { "dialog A", "platforms A 0", "destination A /out/talk", "started A 0",
                                  "failed A 0 QVPortableExportUIFlowControllerErrorDomain 3", "finished A 0 forced" }));
}

TEST_F(PortableExportUIFlowControllerTest, AFailureIsReportedAsDomainAndReasonAndContactingSupportOpensThePage)
{
    start(*kevra("A"), QVPlatformSelectorResultMac, "/out/talk");
    commands->runs[0]->sendError(Error(kQVKevraExporterErrorDomain, QVKevraExporterErrorUnsupportedXML));
    auto alert = shownAlert();
    // Checked before the alert is answered, so the failure event can't depend on what the user
    // chooses.
    EXPECT_EQ(events->lines.back(), "failed A 0 QVPortableExportUIFlowControllerErrorDomain 4") << "before the alert";
    answer(ui::ModalResponse::AlertSecondButton);
    EXPECT_EQ(opener->pages, (std::vector<std::string> { "/support/" }));
    EXPECT_TRUE(allEnded());

    // Without a delegate the export still runs and the flow still ends.
    events.reset();
    // The failed flow for "A" has ended, so the same kevra can be started afresh. `back()` picks
    // the new run, as the failed one is still first in the list.
    start(*kevra("A"), QVPlatformSelectorResultMac, "/out/again");
    commands->runs.back()->sendCompleted();
    EXPECT_TRUE(allEnded());
}

// The two starts use separate kevra objects with the same local ID, and it is by that ID that the
// controller is asked for the flow.
TEST_F(PortableExportUIFlowControllerTest, ACancelledSheetForgetsTheFlowAndTheNextStartShowsItAgain)
{
    controller->startForWindow(window, *kevra("A"));
    choosePlatforms(controller->activeFlow("A"), 0);
    EXPECT_TRUE(allEnded());
    controller->startForWindow(window, *kevra("A"));
    ASSERT_TRUE(controller->activeFlow("A"));
    EXPECT_TRUE(controller->activeFlow("A")->platformSelectorWindowController());
    // The dialog is reported for each sheet shown, and the cancel adds no line of its own.
    EXPECT_EQ(events->lines, (std::vector<std::string> { "dialog A", "dialog A" }));
    EXPECT_TRUE(commands->inputs.empty());
    // Cancels the second sheet too, so that no flow is left waiting when the test ends.
    choosePlatforms(controller->activeFlow("A"), 0);
}

} // namespace
