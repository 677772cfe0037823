/*
 * Checks that secrets are removed from plain text, errors and property values while the rest
 * survives. Text cases run through one parameterized body that compares the exact output, so a
 * leaked secret and lost harmless text both fail. A separate test covers errors and nested values,
 * where the key can decide as well as the text.
 */
#include <app/foundation/diagnostics/secret_redactor.h>

#include <gtest/gtest.h>

namespace {

struct RedactionCase {
    // Used as the test's name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* text;
    const char* expected;
};

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, RemovesTheSecretPartOnly)
{
    EXPECT_EQ(qv_redactSecrets(GetParam().text), GetParam().expected);
}

// In json_member the token contains an escaped quote; stopping there instead of at the closing
// quote would leave b in the output.
INSTANTIATE_TEST_SUITE_P(SecretRedactor, RedactionTest, ::testing::Values(
    RedactionCase { "authorization_header", "Authorization: Bearer abc.def\nAccept: */*", "Authorization: <redacted>\nAccept: */*" },
    RedactionCase { "bearer_in_text", "sent bearer abc123 to host", "sent bearer <redacted> to host" },
    RedactionCase { "cookie_header", "Cookie: csrftoken=a; kevra-auth=b", "Cookie: <redacted>" },
    RedactionCase { "csrf_header", "x-csrftoken: 0123456789abcdef", "x-csrftoken: <redacted>" },
    RedactionCase { "query_parameters", "https://h/p?auth_key=s3cret&id=7&token=t", "https://h/p?auth_key=<redacted>&id=7&token=<redacted>" },
    RedactionCase { "json_member", "{\"token\":\"a\\\"b\",\"id\":1}", "{\"token\":\"<redacted>\",\"id\":1}" },
    RedactionCase { "nothing_secret", "upload of kevra k1 failed (status 500)", "upload of kevra k1 failed (status 500)" }),
    [](auto& info) { return std::string(info.param.name); });

TEST(SecretRedactor, ErrorsAndValuesByKey)
{
    auto inner = std::make_shared<const Error>("Inner", -1, platform::base::ErrorUserInfo { { "Set-Cookie", std::string("sid=1") } });
    Error error("QVServiceErrorDomain", -3, { { "data", std::string("<html>body</html>") }, { "NSUnderlyingError", inner },
        { "url", std::string("https://h/?csrftoken=abc") }, { "response", std::any(42) } });
    auto clean = qv_redactedError(error);
    // Replaced whole because of its key, as the HTML itself contains no secret pattern.
    EXPECT_EQ(*clean.stringValue("data"), QVRedactedText);
    EXPECT_EQ(*clean.stringValue("url"), "https://h/?csrftoken=<redacted>");
    EXPECT_EQ(*clean.underlyingError()->stringValue("Set-Cookie"), QVRedactedText);
    // An int in std::any has no text to redact, so a placeholder replaces it.
    EXPECT_EQ(*clean.stringValue("response"), "<object>");
    EXPECT_EQ(clean.code(), -3);

    platform::foundation::PropertyValue facts(platform::foundation::PropertyDictionary {
        { "PASSWORD", "p" }, { "list", platform::foundation::PropertyArray { "Authorization: x" } }, { "n", 3 } });
    auto redacted = qv_redactedValue(facts);
    EXPECT_EQ(redacted.dictionary()->at("PASSWORD"), platform::foundation::PropertyValue(QVRedactedText));
    // The key "list" is harmless, so the array stays and its string is redacted as text.
    EXPECT_EQ(redacted.dictionary()->at("list").array()->at(0), platform::foundation::PropertyValue("Authorization: <redacted>"));
    EXPECT_EQ(redacted.dictionary()->at("n"), platform::foundation::PropertyValue(3));
}

} // namespace
