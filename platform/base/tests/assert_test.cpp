/*
 * Checks the message of a failed assertion and the exception type that carries it. The first test
 * catches the text twice, through a log sink and from the exception, and both must agree.
 */
#include <platform/base/assert.h>
#include <platform/base/log_sink.h>

#include <gtest/gtest.h>

#include <string>

namespace {
int failingLookup()
{
    // The null pointer makes the condition false, so the macro throws and the return is not
    // reached.
    void* collaborator = nullptr;
    KEVRA_ASSERT(collaborator != nullptr, "no registration for QVHost");
    return 1;
}
} // namespace

TEST(Assert, LogsTheExactTextAndThrowsAssert)
{
    std::string logged;
    platform::base::setLogSink([&](platform::base::LogLevel, std::string_view text) { logged = text; });
    try {
        failingLookup();
        FAIL() << "no exception";
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_STREQ(failure.what(), "Assert");
        EXPECT_EQ(failure.loggedMessage(), logged);
    }
    platform::base::setLogSink(nullptr);
    // The expected text stops at the colon, so the line number can change freely.
    const std::string expected = "Assertion failure: collaborator != nullptr in failingLookup on line " __FILE__ ":";
    EXPECT_EQ(logged.substr(0, expected.size()), expected);
    EXPECT_TRUE(logged.ends_with(". no registration for QVHost")) << logged;
}

TEST(Assert, FormatsFunctionFileAndLine)
{
    EXPECT_EQ(platform::base::assertionMessage("x > 0", "run", "a/b.cpp", 42, "bad x"),
        "Assertion failure: x > 0 in run on line a/b.cpp:42. bad x");
}

TEST(Assert, PassingConditionDoesNothing)
{
    EXPECT_NO_THROW(KEVRA_ASSERT(1 + 1 == 2, "arithmetic"));
}
