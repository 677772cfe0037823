/*
 * Checks that each validator accepts or refuses a value with the right error code, and that the
 * error carries the refused value where it should. A table runs the validators through one shared
 * function type, each case once with an error out-parameter and once without. Separate tests cover
 * the nested parser error, XML entities and the functions that fill in the error.
 */
#include <app/foundation/values/validator.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Check = bool (*)(QVValidator::Value, Error*);

// The last two fields are read only for refused values, so passing cases fill them with 0 and
// false.
struct ValidatorCase {
    const char* name;
    Check check;
    std::optional<std::string> value;
    bool passes;
    long code;          // when refused
    bool carriesValue;  // "value" in the user info
};

class ValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(ValidatorTest, AcceptsOrRefusesWithTheRightCode)
{
    const auto& c = GetParam();
    Error error;
    QVValidator::Value value = c.value ? QVValidator::Value(*c.value) : std::nullopt;
    EXPECT_EQ(c.check(value, &error), c.passes);
    // The verdict must not depend on whether the caller asked for an error.
    EXPECT_EQ(c.check(value, nullptr), c.passes) << "no error out-parameter";
    if (c.passes) {
        // A passing check must leave the caller's error empty.
        EXPECT_TRUE(error.isEmpty());
        return;
    }
    EXPECT_TRUE(error.matches(QVValidatorErrorDomain, c.code)) << error.description();
    if (c.carriesValue)
        EXPECT_EQ(*error.stringValue(QVValidatorValueErrorKey), *c.value);
    else
        EXPECT_TRUE(error.userInfo().empty());
}

// Code -1 means that the value is absent, -2 that it is present but unacceptable. A lone blank is
// a valid password, but blanks alone are no username. A refused value is carried as given, so "
// \n" comes back untrimmed. For e-mail a blank value is carried, but a malformed address is not.
INSTANTIATE_TEST_SUITE_P(Validator, ValidatorTest, ::testing::Values(
    ValidatorCase { "oid_twelve", QVValidator::validateOID, "a1-_zz09bcd_", true, 0, false },
    ValidatorCase { "oid_eleven", QVValidator::validateOID, "a1-_zz09bcd", false, -2, true },
    ValidatorCase { "oid_capitals", QVValidator::validateOID, "ABCDEFGHIJKL", false, -2, true },
    ValidatorCase { "oid_missing", QVValidator::validateOID, std::nullopt, false, -1, false },
    ValidatorCase { "password_space", QVValidator::validatePassword, " ", true, 0, false },
    ValidatorCase { "password_empty", QVValidator::validatePassword, "", false, -2, true },
    ValidatorCase { "username_blank", QVValidator::validateUsername, "   ", false, -2, true },
    ValidatorCase { "username", QVValidator::validateUsername, "ada", true, 0, false },
    ValidatorCase { "title_newlines", QVValidator::validateKevraTitle, "\n\t", false, -2, true },
    ValidatorCase { "schema_missing", QVValidator::validateXMLSchemaVersion, std::nullopt, false, -1, false },
    ValidatorCase { "not_empty_keeps_given_text", QVValidator::validateNotEmptyString, " \n", false, -2, true },
    ValidatorCase { "email_capitals", QVValidator::validateEmail, "JOHN.DOE+X@EXAMPLE.CO", true, 0, false },
    ValidatorCase { "email_short_label", QVValidator::validateEmail, "john@example.c", false, -2, false },
    ValidatorCase { "email_space", QVValidator::validateEmail, "jo hn@example.com", false, -2, false },
    ValidatorCase { "email_blank", QVValidator::validateEmail, " ", false, -2, true },
    ValidatorCase { "email_trailing_text", QVValidator::validateEmail, "a@b.cc x", false, -2, false },
    ValidatorCase { "xml", QVValidator::validateKevraXML, "<kevra><a b=\"1\"/></kevra>", true, 0, false },
    ValidatorCase { "xml_empty", QVValidator::validateKevraXML, "", false, -2, true }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Validator, BrokenXMLCarriesTheParsersError)
{
    Error error;
    // The unclosed "a" element makes the parser fail; its own error is nested inside the
    // validator's, next to the refused text.
    EXPECT_FALSE(QVValidator::validateKevraXML(std::string_view("<kevra><a></kevra>"), &error));
    EXPECT_TRUE(error.matches(QVValidatorErrorDomain, -2));
    EXPECT_EQ(*error.stringValue(QVValidatorValueErrorKey), "<kevra><a></kevra>");
    auto parserError = error.errorValue(QVValidatorParserErrorKey);
    ASSERT_TRUE(parserError);
    EXPECT_EQ(parserError->domain(), QVXMLParserErrorDomain);
}

TEST(Validator, XMLEntitiesAreNeverExpanded)
{
    // Nine levels of ten-fold entities would expand to 10^9 characters, and an external
    // entity would read a local file: the check returns at once either way, since the
    // parser neither loads DTDs nor expands declared entities.
    std::string laughs = "<!DOCTYPE k [<!ENTITY e0 \"laugh\">";
    // e1 names e0 ten times and e2 names e1 ten times, so e2 already stands for a hundred laughs
    // while the document grows by only one short declaration per level.
    for (int level = 1; level < 10; ++level) {
        laughs += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&e" + std::to_string(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><k>&e9;</k>";
    std::string external = "<?xml version=\"1.0\"?><!DOCTYPE k [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><k>&x;</k>";
    // The verdict is ignored because either answer will do; what counts is that the call returns.
    for (const auto& document : { laughs, external })
        (void)QVValidator::validateKevraXML(std::string_view(document));
    // The predefined "&amp;" and numeric character references need no declaration and must still
    // be accepted.
    EXPECT_TRUE(QVValidator::validateKevraXML(std::string_view("<k>&amp;&#x41;</k>")));
}

TEST(Validator, SetsErrorsOnlyWhereAskedTo)
{
    // A null out-parameter has to be tolerated; the test merely has to get past this call.
    QVSetValidatorError(nullptr, -1);
    Error error;
    QVSetValidatorErrorWithUserInfo(&error, -2, { { "value", std::string("v") } });
    EXPECT_TRUE(error.matches(QVValidatorErrorDomain, -2));
    EXPECT_EQ(*error.stringValue("value"), "v");
}

} // namespace
