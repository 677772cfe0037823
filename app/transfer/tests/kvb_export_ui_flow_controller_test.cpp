/*
 * Drives the export controller through whole flows, with a fake command in place of the real
 * export, and records what it reports to its delegate. start() answers the save panel and waits
 * until the controller has run the command; the test then ends that run by hand through its
 * subject. Since effects may arrive later, the tests pump the main queue until a condition holds,
 * often until no flow is active. Events are kept as lines of text, so one comparison covers their
 * order and their content.
 */
#include <app/transfer/kvb_export_ui_flow_controller.h>

#include <app/transfer/kvb_exporter.h>

#include "ui_flow_fixture.h"

#include <app/foundation/ui/sheets.h>

#include <platform/foundation/errors.h>
#include <platform/reactive/subject.h>
#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace ui = platform::ui;
namespace rx = platform::reactive;

namespace {

// The dashboard list's command: each execution waits for the test to end it.
class FakeListCommands final : public QVKvbExportCommandFactoryProtocol {
public:
    FakeListCommands()
    {
        // The block captures this, so the fake has to outlive its executions; the fixture holds it
        // for the length of a test.
        command = QVKvbExportCommand::create([this](const QVKvbExportCommandInput& input) {
            // An execution leaves a line such as "A /out/a.kvb forced" and, at the same index in
            // runs, the subject with which the test ends it.
            inputs.push_back(*input.kevra->descriptor()->localID() + " " + input.destination.string() + (input.ignoringMissingResources ? " forced" : ""));
            auto subject = rx::Subject<float>::create();
            runs.push_back(subject);
            return subject->signal();
        });
        // Two kevras export side by side in the first test; without this the command would turn
        // the second one away while the first still runs.
        command->setAllowsConcurrentExecution(true);
    }
    std::shared_ptr<QVKvbExportCommand> exportKvbCommand() override { return command; }

    std::shared_ptr<QVKvbExportCommand> command;
    std::vector<std::string> inputs;
    std::vector<std::shared_ptr<rx::Subject<float>>> runs;
};

// Writes one line per delegate call, in call order. The sender is ignored because a test has a
// single controller.
class CapturingEvents final : public QVKvbExportUIFlowControllerEventDelegate {
public:
    void kvbExportUIFlowDidSelectDestination(const void*, const std::filesystem::path& destination, const QVKevra& kevra) override
    {
        lines.push_back("destination " + id(kevra) + " " + destination.string());
    }
    void kvbExportUIFlowDidStart(const void*, const QVKevra& kevra, bool forced) override { lines.push_back("started " + id(kevra) + flag(forced)); }
    void kvbExportUIFlowDidFinish(const void*, const QVKevra& kevra, bool forced) override { lines.push_back("finished " + id(kevra) + flag(forced)); }
    void kvbExportUIFlowDidFail(const void*, const QVKevra& kevra, bool forced, const Error& error) override
    {
        // The suffix appears when the error carries any user info, so an expected line without it
        // also proves that no details went along.
        lines.push_back("failed " + id(kevra) + flag(forced) + " " + error.domain() + " " + std::to_string(error.code())
            + (error.userInfo().empty() ? "" : " with user info"));
    }
    void kvbExportUIFlowDidSelectForceSave(const void*, const QVKevra& kevra) override { lines.push_back("forceSave " + id(kevra)); }

    static std::string id(const QVKevra& kevra) { return *kevra.descriptor()->localID(); }
    static std::string flag(bool forced) { return forced ? " forced" : ""; }
    std::vector<std::string> lines;
};

class KvbExportUIFlowControllerTest : public UIFlowTest {
protected:
    void SetUp() override
    {
        UIFlowTest::SetUp();
        controller = QVKvbExportUIFlowController::create(commands);
        controller->setEventDelegate(events);
    }
    std::shared_ptr<QVKevra> kevra(const std::string& localID)
    {
        auto made = QVKevra::create();
        // The storage id is the local id with an S in front, SA for A, so kevras with different
        // local ids share neither.
        made->setDescriptor(*QVKevraDescriptor::modelWithDictionary(
            { { "localID", localID }, { "storageID", "S" + localID }, { "title", "Talk" }, { "currentVersion", 1 }, { "ownerUserID", 7 }, { "xmlSchemaVersion", "0" } }));
        return made;
    }
    void start(const QVKevra& one, const std::string& destination)
    {
        // The answer has to be in place before the flow opens its panel.
        ui::testing::answerNextPanel({ destination });
        // Counting before the start makes the wait end on this flow's own run, even when earlier
        // runs are in the list.
        auto runs = commands->runs.size();
        controller->startForWindow(window, one);
        EXPECT_TRUE(::testing::support::runMainUntil([&] { return commands->runs.size() > runs; }));
    }
    std::shared_ptr<FakeListCommands> commands = std::make_shared<FakeListCommands>();
    std::shared_ptr<CapturingEvents> events = std::make_shared<CapturingEvents>();
    std::shared_ptr<QVKvbExportUIFlowController> controller;
};

TEST_F(KvbExportUIFlowControllerTest, OneFlowPerKevraAndEachKevraItsOwn)
{
    auto a = kevra("A");
    start(*a, "/out/a.kvb");
    // A's first flow is still open, so this start must be dropped. Otherwise a second destination
    // or start would show in the event lines, or a second run in inputs.
    controller->startForWindow(window, *a);
    ::testing::support::drainMain();
    EXPECT_EQ(commands->inputs, (std::vector<std::string> { "A /out/a.kvb" }));
    EXPECT_EQ(events->lines, (std::vector<std::string> { "destination A /out/a.kvb", "started A" })) << "a second start shows and logs nothing";

    auto b = kevra("B");
    start(*b, "/out/b.kvb");
    EXPECT_EQ(controller->activeFlowCount(), 2u);
    // The runs are in start order, A first, so ending them in that order makes B's line the last.
    commands->runs[0]->sendCompleted();
    commands->runs[1]->sendCompleted();
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return controller->activeFlowCount() == 0; }));
    EXPECT_EQ(events->lines.back(), "finished B");
}

TEST_F(KvbExportUIFlowControllerTest, AForcedRetryLogsForceSaveThenAForcedFinishWithoutASecondStart)
{
    auto a = kevra("A");
    start(*a, "/out/a.kvb");
    commands->runs[0]->sendError(Error(kQVKevraExporterErrorDomain, QVKevraExporterErrorMissingAssets));
    shownAlert();
    answer(ui::ModalResponse::AlertFirstButton); // export anyway
    // No second panel is answered in this test: the retry goes straight to the command and uses
    // the destination chosen before, as the forced input line shows.
    ASSERT_EQ(commands->runs.size(), 2u);
    commands->runs[1]->sendCompleted();
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return controller->activeFlowCount() == 0; }));
    EXPECT_EQ(commands->inputs, (std::vector<std::string> { "A /out/a.kvb", "A /out/a.kvb forced" }));
    // The failure line holds the controller's own domain and the reason 3, not the exporter's
    // domain and code that the run sent.
    EXPECT_EQ(events->lines, (std::vector<std::string> { "destination A /out/a.kvb", "started A",
                                  "failed A QVKvbExportUIFlowControllerErrorDomain 3", "forceSave A", "finished A forced" }));
}

TEST_F(KvbExportUIFlowControllerTest, AnAnsweredFailureEndsTheFlowSoTheKevraCanBeExportedAgain)
{
    auto a = kevra("A");
    start(*a, "/out/a.kvb");
    // A full disk, as the copier reports it, reaches analytics as reason 1 and nothing else.
    commands->runs[0]->sendError(Error(kQVKevraExporterErrorDomain, QVKevraExporterErrorMedia,
        { { platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(Error("Copier", 1, { { platform::foundation::kErrnoErrorKey, std::int64_t(ENOSPC) } })) } }));
    shownAlert();
    answer(ui::ModalResponse::AlertFirstButton);
    // The errno sits in the user info of the underlying error and decides the reason. The line has
    // no suffix, so the nested errors stay behind.
    EXPECT_EQ(events->lines.back(), "failed A QVKvbExportUIFlowControllerErrorDomain 1");
    // With the flow gone, the same kevra may start again; while it was active, a start would have
    // been ignored.
    EXPECT_EQ(controller->activeFlowCount(), 0u);

    start(*a, "/out/again.kvb");
    EXPECT_EQ(events->lines.back(), "started A");
}

TEST_F(KvbExportUIFlowControllerTest, ACancelledPanelForgetsTheFlowAndWithoutDelegateTheExportRunsAllTheSame)
{
    ui::testing::cancelNextPanel();
    controller->startForWindow(window, *kevra("A"));
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return controller->activeFlowCount() == 0; }));
    // A cancelled panel is reported to nobody, not even as a destination.
    EXPECT_TRUE(events->lines.empty());

    // Dropping the fixture's reference is how this test takes the delegate away.
    events.reset();
    // The kevra is a temporary that the caller gives up when this line ends, yet the run is
    // completed after it, so the flow has to manage without the caller's reference.
    start(*kevra("A"), "/out/a.kvb");
    commands->runs[0]->sendCompleted();
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return controller->activeFlowCount() == 0; }));
}

} // namespace
