/*
 * Checks that Exception carries a name, a reason and typed user info, and that a handler for it
 * does not catch a failed KEVRA_ASSERT.
 */
#include <platform/base/assert.h>
#include <platform/base/exception.h>

#include <gtest/gtest.h>

using platform::base::Exception;

TEST(Exception, CarriesNameReasonAndUserInfoAndIsNoAssertion)
{
    try {
        throw Exception("investigate", "", { { "message", std::string("disk full") } });
    } catch (const std::exception& caught) {
        const auto* exception = dynamic_cast<const Exception*>(&caught);
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->name(), "investigate");
        // The reason is empty here, so what() falls back to the name; with a reason, it returns
        // that instead.
        EXPECT_STREQ(exception->what(), "investigate");
        EXPECT_EQ(std::get<std::string>(exception->userInfo().at("message")), "disk full");
    }
    EXPECT_STREQ(Exception("Name", "Because").what(), "Because");

    // A failed precondition must never be mistaken for a recoverable exception.
    try {
        KEVRA_ASSERT(false, "never");
    } catch (const Exception&) {
        FAIL() << "an assertion failure was caught as an Exception";
    } catch (const platform::base::AssertionFailure&) {
    }
}
