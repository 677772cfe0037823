/*
 * Checks the Error value type and the Expected wrapper that holds either a result or an Error.
 * Errors nest through the underlying-error key, and the description prints the whole chain.
 */
#include <platform/base/expected.h>

#include <gtest/gtest.h>

using platform::base::kLocalizedDescriptionKey;
using platform::base::kUnderlyingErrorKey;

TEST(Error, DescriptionNamesDomainCodeAndUserInfo)
{
    auto inner = std::make_shared<const Error>("QVInnerErrorDomain", -2);
    Error error("QVHTTPErrorDomain", -1, { { kLocalizedDescriptionKey, std::string("No connection") },
                                             { "statusCode", std::int64_t(503) },
                                             { kUnderlyingErrorKey, inner } });
    // User info prints in key order, not insertion order: statusCode is given second but comes
    // last, as capital N sorts before s. The inner error has no description of its own, so its
    // text is built from domain and code.
    EXPECT_EQ(error.description(),
        "Error Domain=QVHTTPErrorDomain Code=-1 \"No connection\" UserInfo={NSLocalizedDescription=No connection, "
        "NSUnderlyingError=Error Domain=QVInnerErrorDomain Code=-2 \"The operation couldn't be completed. "
        "(QVInnerErrorDomain error -2.)\" UserInfo={}, statusCode=503}");
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_TRUE(error.underlyingError()->matches("QVInnerErrorDomain", -2));
    ASSERT_NE(error.integerValue("statusCode"), nullptr);
    EXPECT_EQ(*error.integerValue("statusCode"), 503);
    // The typed getters return null when the entry holds another type; here it is an integer.
    EXPECT_EQ(error.stringValue("statusCode"), nullptr);
}

TEST(Error, WithValueLeavesTheOriginalAlone)
{
    Error error("D", -3);
    auto richer = error.withValue("input", std::string("x"));
    EXPECT_EQ(error.value("input"), nullptr);
    ASSERT_NE(richer.stringValue("input"), nullptr);
    // Equality leaves user info out: richer has an input entry, error has none.
    EXPECT_EQ(richer, error);
}

static Expected<int> parsePositive(int v)
{
    if (v <= 0)
        return Error("ParseErrorDomain", -1);
    return v;
}

TEST(Expected, CarriesValueOrError)
{
    auto good = parsePositive(4);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 4);
    auto bad = parsePositive(-4);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().matches("ParseErrorDomain", -1));
    EXPECT_EQ(bad.valueOr(7), 7);

    // A default-constructed Expected<void> means success.
    Expected<void> ok;
    Expected<void> failed = Error("D", -9);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), -9);

    Expected<std::string> text = "abc";
    EXPECT_EQ(*text, "abc");
}
