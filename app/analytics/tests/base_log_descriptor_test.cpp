/*
 * Checks how QVBaseLogDescriptor hooks log entries and blocks onto the methods of a watched
 * object. A test registers a hook on a small hookable Target by selector name, calls the method,
 * and then reads either the target's order list or the lines the fixture's logger wrote. Entries
 * must be built when the method is called, not when the hook is registered, so one test changes
 * login and reachability between calls.
 */
#include "event_logger_fixture.h"

#include <app/analytics/base_log_descriptor.h>

#include <testing/foundation/idle_network_session.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace analytics_test;
using platform::base::HookArguments;
using platform::base::HookScope;
using Position = QVBaseLogDescriptor::HookPosition;

namespace {

// An object with two hookable methods; the body records what it saw of the hooks.
class Target final : public QVHookable {
public:
    // The names listed here must match those passed to hookPoint below and to the descriptor's log
    // calls.
    Target()
        : QVHookable("QVTarget", { "didOpenKevra:withCount:", "didFinish" })
    {
    }
    void didOpenKevra(const std::string& name, int count)
    {
        // The scope spans the body: before hooks run when it is made and after hooks when it is
        // destroyed, so it must stay the first statement. The empty any gives the hook a middle
        // argument without a value.
        HookScope scope(hookPoint("didOpenKevra:withCount:"), { std::any(name), std::any(), std::any(count) });
        order.push_back("body");
    }
    void didFinish()
    {
        HookScope scope(hookPoint("didFinish"));
        order.push_back("body");
    }
    std::vector<std::string> order;
};

class BaseLogDescriptorTest : public EventLoggerTest {
protected:
    std::shared_ptr<QVBaseLogDescriptor> make(bool isBrio = false)
    {
        return std::make_shared<QVBaseLogDescriptor>(QVBaseLogDescriptor::Collaborators {
            structured, std::make_shared<IdleNetworkSession>(), std::make_shared<FixedSystemInfo>(), login, connection, date, isBrio });
    }
    std::map<std::string, std::string> lastEntry()
    {
        auto entries = parsedLines();
        std::map<std::string, std::string> out;
        // With no line written yet the map is empty, so a lookup in it yields empty text.
        if (entries.empty())
            return out;
        for (const auto& key : entries.back().getMemberNames())
            out[key] = entries.back()[key].asString();
        return out;
    }
};

TEST_F(BaseLogDescriptorTest, HooksRunBeforeOrAfterTheBodyWithTheCallsArguments)
{
    auto descriptor = make();
    auto target = std::make_shared<Target>();
    std::vector<HookArguments> seen;
    descriptor->logBlockWithArgs("didOpenKevra:withCount:", target, Position::before, [&](const HookArguments& arguments) {
        target->order.push_back("before");
        seen.push_back(arguments);
    });
    descriptor->logBlock("didOpenKevra:withCount:", target, Position::after, [&] { target->order.push_back("after"); });
    target->didOpenKevra("Plan", 3);

    EXPECT_EQ(target->order, (std::vector<std::string> { "before", "body", "after" }));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 3u);
    EXPECT_EQ(std::any_cast<std::string>(seen[0][0]), "Plan");
    EXPECT_FALSE(seen[0][1].has_value()) << "the null marker";
    EXPECT_EQ(std::any_cast<int>(seen[0][2]), 3);
}

TEST_F(BaseLogDescriptorTest, AHookHearsOnlyItsOwnObjectAndNoTargetHooksNothing)
{
    auto descriptor = make();
    auto heard = std::make_shared<Target>();
    auto other = std::make_shared<Target>();
    descriptor->logBefore("didFinish", heard, { QVActionLogField::loadValue() });
    // If a null target were taken to mean any object, other->didFinish() would write a line and
    // the two calls on heard would write more than two.
    descriptor->logBefore("didFinish", nullptr, { QVActionLogField::loadValue() });
    other->didFinish();
    EXPECT_THAT(lines(), testing::IsEmpty());
    heard->didFinish();
    heard->didFinish();
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(BaseLogDescriptorTest, LoggedEntriesReadTheEnvironmentAtTheCall)
{
    auto descriptor = make();
    auto target = std::make_shared<Target>();
    descriptor->log("didFinish", target, { QVActionLogField::loadValue() }, Position::after);

    // No reachability value yet, no address, signed in as the fixture's user.
    target->didFinish();
    auto first = lastEntry();
    EXPECT_EQ(first["_action"], "load");
    EXPECT_EQ(first["network_status"], "online");
    EXPECT_EQ(first["IPaddress"], "none");
    EXPECT_EQ(first["user_id"], "4711");
    EXPECT_EQ(first["_category"], "desktop_client_structured");
    // These are _action plus eleven fields that the hook was not given.
    EXPECT_EQ(first.size(), 12u);

    // The hook is not registered again, so the new values below prove that the environment is read
    // at each call.
    connection->reachable->sendNext(false);
    signIn(99, 5);
    target->didFinish();
    auto second = lastEntry();
    EXPECT_EQ(second["network_status"], "offline");
    EXPECT_EQ(second["user_id"], "99");
    EXPECT_EQ(second["organization_id"], "5");

    // Publishing nullopt signs the user out; the field stays in the entry with the text none.
    login->publish(std::nullopt);
    target->didFinish();
    EXPECT_EQ(lastEntry()["user_id"], "none");
}

TEST_F(BaseLogDescriptorTest, TheBrioEditionsEntriesCarryItsCategory)
{
    auto descriptor = make(true);
    auto target = std::make_shared<Target>();
    descriptor->logBefore("didFinish", target, { QVActionLogField::loadValue() });
    target->didFinish();
    EXPECT_EQ(lastEntry()["_category"], "desktop_brio_structured");
}

TEST_F(BaseLogDescriptorTest, AnAreaActionHoldingTheDescriptorWeaklyDoesNothingOnceItIsGone)
{
    auto descriptor = make();
    auto target = std::make_shared<Target>();
    std::weak_ptr<QVBaseLogDescriptor> weak = descriptor;
    // The block captures a weak pointer; a shared one would keep the descriptor alive through its
    // own hook, and weak would not expire after the reset.
    descriptor->logBlock("didFinish", target, Position::after, [weak] {
        if (auto self = weak.lock())
            self->logger()->log(self->baseLogEntry().logEntryByAddingFields({ QVActionLogField::loadValue() }));
    });
    descriptor.reset();
    EXPECT_TRUE(weak.expired());
    target->didFinish();
    EXPECT_THAT(lines(), testing::IsEmpty());
}

} // namespace
