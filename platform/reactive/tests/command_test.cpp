/*
 * Checks a command's contract: when it accepts an execution, what its signals publish and how they
 * end. Most tests drive a command whose work is a subject they hold, so they decide when each
 * execution sends a value, fails or completes. Recorders turn a signal's events into text, with
 * "|" for completion and "E" plus the code for an error.
 */
#include "recorder.h"

#include <platform/reactive/command.h>

#include <gtest/gtest.h>

using namespace platform::reactive;
using reactive_test::record;
using reactive_test::Recorder;

namespace {

// Compares the whole text, so a value sent before the error makes it false too.
bool isNotEnabled(const std::string& events)
{
    return events == "E" + std::to_string(kCommandErrorNotEnabled);
}

// A command whose executions wait for the test to finish them.
struct PendingCommand {
    std::vector<std::shared_ptr<Subject<int>>> runs;
    std::vector<int> inputs;
    // The lambda captures this, so a PendingCommand must stay where it was made. The command is
    // declared last and thus destroyed first, while the vectors its work writes to still exist.
    std::shared_ptr<Command<int, int>> command = Command<int, int>::create([this](const int& input) {
        inputs.push_back(input);
        runs.push_back(Subject<int>::create());
        return runs.back()->signal();
    });
};

} // namespace

TEST(Command, ExecutesWithItsInputAndReplaysTheExecution)
{
    PendingCommand p;
    auto execution = p.command->execute(5);
    EXPECT_EQ(p.inputs, (std::vector<int> { 5 })) << "the work starts without a subscriber";
    p.runs[0]->sendNext(50);
    p.runs[0]->sendCompleted();
    // Nothing subscribed until after completion, so both the value and the end must come from a
    // replay.
    EXPECT_EQ(record(execution), "50 |") << "a late subscriber sees the whole execution";
}

TEST(Command, RefusesASecondExecutionWhileOneRuns)
{
    PendingCommand p;
    p.command->execute(1);
    EXPECT_TRUE(p.command->isExecuting());
    EXPECT_FALSE(p.command->isEnabled());
    auto refused = p.command->execute(2);
    EXPECT_TRUE(isNotEnabled(record(refused)));
    EXPECT_EQ(p.inputs, (std::vector<int> { 1 })) << "a refused execution runs nothing";
    auto error = refused.first();
    ASSERT_FALSE(error);
    EXPECT_TRUE(error.error().matches(kCommandErrorDomain, kCommandErrorNotEnabled));

    p.runs[0]->sendCompleted();
    EXPECT_FALSE(p.command->isExecuting());
    p.command->execute(3);
    // The refused input 2 is missing, and 3 is accepted because completing the first run freed the
    // command.
    EXPECT_EQ(p.inputs, (std::vector<int> { 1, 3 }));
}

TEST(Command, ConcurrentCommandsRunSeveralExecutions)
{
    PendingCommand p;
    p.command->setAllowsConcurrentExecution(true);
    p.command->execute(1);
    p.command->execute(2);
    EXPECT_EQ(p.inputs, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(p.command->isEnabled());
    // Completing one of two runs must not clear the executing state; it ends with the last one.
    p.runs[0]->sendCompleted();
    EXPECT_TRUE(p.command->isExecuting()) << "one execution still runs";
    p.runs[1]->sendCompleted();
    EXPECT_FALSE(p.command->isExecuting());
}

TEST(Command, EnabledFollowsItsSignalAndWhetherItRuns)
{
    Recorder<bool> enabled; // outlives the command, which ends its signals as it goes
    auto reachable = Subject<bool>::create();
    int runs = 0;
    auto pending = Subject<int>::create();
    auto command = Command<Unit, int>::create(reachable->signal(), [&](const Unit&) {
        ++runs;
        return pending->signal();
    });
    enabled.subscribe(command->enabled());
    EXPECT_TRUE(isNotEnabled(record(command->execute()))) << "disabled before its signal said otherwise";
    reachable->sendNext(true);
    command->execute();
    pending->sendCompleted();
    reachable->sendNext(false);
    EXPECT_TRUE(isNotEnabled(record(command->execute())));
    EXPECT_EQ(runs, 1);
    // Starts disabled, then yes on true, no while the execution runs, yes when it completes, and
    // no on false.
    EXPECT_EQ(enabled.events(), "no yes no yes no");
}

TEST(Command, PublishesExecutingValuesAndErrors)
{
    Recorder<bool> executing;
    Recorder<int> values;
    Recorder<int> executions;
    std::vector<long> errorCodes;
    PendingCommand p;
    executing.subscribe(p.command->executing());
    values.subscribe(p.command->values());
    p.command->errors().subscribe([&](const Error& e) { errorCodes.push_back(e.code()); });
    // One recorder subscribes to each execution in turn, so its text joins the events of both
    // accepted runs.
    p.command->executionSignals().subscribe([&](const Signal<int>& execution) { executions.subscribe(execution); });

    p.command->execute(1);
    p.command->execute(2); // refused: no error published for it
    p.runs[0]->sendNext(10);
    p.runs[0]->sendError(Error("D", -8));
    p.command->execute(3);
    // Index 1 belongs to the third call: the refused second one never reached the work and added
    // no subject.
    p.runs[1]->sendNext(30);
    p.runs[1]->sendCompleted();

    EXPECT_EQ(executing.events(), "no yes no yes no");
    EXPECT_EQ(values.events(), "10 30");
    EXPECT_EQ(errorCodes, (std::vector<long> { -8 }));
    // The first run failed with -8, yet its execution signal shows a plain end after 10; the error
    // appears only in errorCodes.
    EXPECT_EQ(executions.events(), "10 | 30 |") << "execution signals carry no errors";
}

TEST(Command, ItsEndHandlerMayExecuteAgain)
{
    PendingCommand p;
    // The handler runs during completion, so the command must already count as idle by then, or
    // input 2 would be refused.
    p.command->execute(1).subscribeCompleted([&] { p.command->execute(2); });
    // The handler appends to runs during this call. The vector may reallocate, but the subject
    // stays put because the vector holds it by shared_ptr.
    p.runs[0]->sendCompleted();
    EXPECT_EQ(p.inputs, (std::vector<int> { 1, 2 }));
}

TEST(Command, ItsSignalsEndWithIt)
{
    auto command = Command<Unit, int>::create([](const Unit&) { return Signal<int>::just(1); });
    Recorder<bool> executing;
    executing.subscribe(command->executing());
    // Drops the test's only reference; the recorder must then see completion after the initial
    // "no".
    command.reset();
    EXPECT_EQ(executing.events(), "no |");
}
