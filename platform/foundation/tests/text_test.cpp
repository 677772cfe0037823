/*
 * Covers text handling on UTF-8 strings and the language helpers that go with it: validation and
 * repair, trimming, searching, normal forms, case mapping, splitting into characters, UTF-16
 * offsets, and language names and codes. Inputs are mostly written as escaped bytes, so the exact
 * encoding under test is visible. Tables drive the parts with many edge cases, and validation
 * results are checked against the error's code and byte offset too.
 */
#include <platform/foundation/errors.h>
#include <platform/foundation/locale.h>
#include <platform/foundation/text.h>

#include <gtest/gtest.h>

using namespace platform::foundation;

namespace {

// The bytes are a std::string so that a case can contain a zero byte, which a plain C string would
// end at.
struct UTF8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

class UTF8Test : public ::testing::TestWithParam<UTF8Case> {};

TEST_P(UTF8Test, ValidatesStrictly)
{
    EXPECT_EQ(isValidUTF8(GetParam().bytes), GetParam().valid);
    auto checked = validateUTF8(GetParam().bytes);
    // The yes-or-no check and the one that returns an error must agree on each input.
    EXPECT_EQ(bool(checked), GetParam().valid);
    if (!checked) {
        EXPECT_TRUE(checked.error().matches(kTextErrorDomain, kTextErrorInvalidUTF8));
    }
}

// C0 AF and E0 80 AF are longer encodings of the slash, which has to be one byte. ED A0 80 would
// be the surrogate U+D800, and F4 90 80 80 would be U+110000, one past the highest code point. E2
// 82 lacks the third byte of its sequence.
INSTANTIATE_TEST_SUITE_P(Text, UTF8Test, ::testing::Values(
    UTF8Case { "ascii", "abc", true },
    UTF8Case { "empty", "", true },
    UTF8Case { "two_three_four_bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true },
    UTF8Case { "embedded_nul", std::string("a\0b", 3), true },
    UTF8Case { "lone_continuation", "\x80", false },
    UTF8Case { "truncated", "\xe2\x82", false },
    UTF8Case { "overlong_slash", "\xc0\xaf", false },
    UTF8Case { "overlong_three", "\xe0\x80\xaf", false },
    UTF8Case { "surrogate", "\xed\xa0\x80", false },
    UTF8Case { "above_max", "\xf4\x90\x80\x80", false },
    UTF8Case { "latin1", "caf\xe9", false }),
    [](auto& info) { return std::string(info.param.name); });

// ASCII runs are checked a word at a time: a bad byte is reported at its own offset wherever
// it falls in or after such a run, and a valid sequence after the run still passes.
TEST(Text, ReportsTheOffsetOfTheFirstBadByteAfterAnyRunOfASCII)
{
    // With 24 letters and insertion points from 0 to 24, the bad bytes start at each position
    // within an eight-byte word, and also before and after the whole run.
    const std::string ascii(24, 'a');
    for (const std::string& bad : { std::string("\x80"), std::string("\xe2\x82"), std::string("\xc0\xaf") })
        for (std::size_t at = 0; at <= ascii.size(); ++at) {
            std::string bytes = ascii;
            bytes.insert(at, bad);
            auto checked = validateUTF8(bytes);
            ASSERT_FALSE(checked) << at;
            const auto* offset = checked.error().integerValue(kOffsetErrorKey);
            ASSERT_TRUE(offset) << at;
            // For a cut sequence such as E2 82 the offset is that of its first byte, not of the
            // place where the next byte is missing.
            EXPECT_EQ(*offset, static_cast<std::int64_t>(at)) << at;
        }
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        std::string bytes = ascii;
        bytes.insert(at, "\xf0\x9f\x98\x80");
        EXPECT_TRUE(isValidUTF8(bytes)) << at;
    }
}

TEST(Text, TrimsWhiteSpaceAndLineBreaks)
{
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \t\n a b \r\n"), "a b");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \n \n "), "");
    // C2 A0 is U+00A0 and E2 80 A8 is U+2028, so trimming has to work on whole characters and not
    // on single bytes.
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\xc2\xa0x\xe2\x80\xa8"), "x") << "no-break space and line separator";
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\xc3\xa9"), "\xc3\xa9");
    EXPECT_TRUE(isBlank("   "));
    EXPECT_FALSE(isBlank(" a "));
}

struct ContainsCase {
    const char* text;
    const char* needle;
    bool found;
};

class ContainsTest : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsTest, IgnoresCaseAndDiacritics)
{
    EXPECT_EQ(containsIgnoringCaseAndDiacritics(GetParam().text, GetParam().needle), GetParam().found);
}

// The accent may be part of the letter or a separate combining mark, and ß equals "SS", so one
// character can match two. An empty needle is found in any text, the empty one included. The
// literal is split after \x9f because the following "e" would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Text, ContainsTest, ::testing::Values(
    ContainsCase { "Le caf\xc3\xa9 noir", "CAFE", true },
    ContainsCase { "cafe\xcc\x81", "Caf\xc3\xa9", true },
    ContainsCase { "Stra\xc3\x9f" "e", "STRASSE", true },
    ContainsCase { "abc", "abd", false },
    ContainsCase { "", "", true },
    ContainsCase { "abc", "", true },
    ContainsCase { "", "a", false }));

TEST(Text, NormalisesAndComparesCanonically)
{
    // The same visible letter as one code point, U+00E9, and as "e" followed by U+0301. Their
    // bytes differ, so only a canonical comparison finds them equal.
    const std::string composed = "\xc3\xa9";
    const std::string decomposedForm = "e\xcc\x81";
    EXPECT_EQ(decomposed(composed), decomposedForm);
    EXPECT_EQ(precomposed(decomposedForm), composed);
    EXPECT_EQ(decomposed("plain"), "plain");
    EXPECT_TRUE(isCanonicallyEqual(composed, decomposedForm));
    EXPECT_FALSE(isCanonicallyEqual("e", composed));
    EXPECT_TRUE(isASCII("plain"));
    EXPECT_FALSE(isASCII(composed));
}

TEST(Text, CaseMappingIgnoresLocaleRules)
{
    // The small "i" becomes a plain "I", as outside Turkish, and ß grows into two letters, so the
    // result may have more characters than the input.
    EXPECT_EQ(uppercased("istanbul stra\xc3\x9f" "e"), "ISTANBUL STRASSE");
    EXPECT_EQ(lowercased("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
}

TEST(Text, LowerCasesByALocale)
{
    EXPECT_EQ(lowercased("TITLE", "tr"), "tıtle");
    EXPECT_EQ(lowercased("TITLE", "en_US"), "title");
    EXPECT_EQ(lowercased("ÉCOLE", "fr"), "école");
    EXPECT_EQ(uppercased("title", "tr"), "TİTLE");
    EXPECT_EQ(uppercased("title", "en_US"), "TITLE");
    EXPECT_EQ(uppercased("straße vor 5 min", "de"), "STRASSE VOR 5 MIN");
}

TEST(Text, FirstUserPerceivedCharacter)
{
    // The expected part can span several code points: a letter with its accent, two emoji joined
    // by U+200D, two regional indicators, or a carriage return with its line feed. Empty text
    // gives an empty result.
    struct Case {
        const char* text;
        const char* first;
    } cases[] = {
        { "", "" },
        { "abc", "a" },
        { "e\u0301clair", "e\u0301" },                                   // base letter and combining accent
        { "\U0001F469\u200D\U0001F4BB dev", "\U0001F469\u200D\U0001F4BB" }, // an emoji sequence, whole
        { "\U0001F1E9\U0001F1EA!", "\U0001F1E9\U0001F1EA" },            // a flag: two regional indicators
        { "\r\nx", "\r\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstGraphemeCluster(c.text), c.first) << c.text;
}

TEST(Text, UnicodeScalarsCountBadSequencesAsReplacement)
{
    EXPECT_EQ(unicodeScalars(""), U"");
    EXPECT_EQ(unicodeScalars("e\u0301"), (std::u32string { U'e', U'\u0301' }));
    EXPECT_EQ(unicodeScalars("\U0001F600"), (std::u32string { U'\U0001F600' })) << "one scalar outside the basic plane";
    EXPECT_EQ(unicodeScalars("a\xFF" "b"), (std::u32string { U'a', U'\uFFFD', U'b' }));
    // ED cannot be followed by A0, so the sequence breaks after its first byte and each of the
    // three bytes counts as one replacement.
    EXPECT_EQ(unicodeScalars("\xED\xA0\x80"), (std::u32string(3, U'\uFFFD'))) << "an encoded surrogate is ill-formed";
}

// The Unicode Standard's own examples of U+FFFD for ill-formed sequences, as a browser decodes
// them; bytes that are UTF-8 already need none.
TEST(Text, ReplacesEachIllFormedSequenceAsABrowserDecodesIt)
{
    const std::string r = "\xEF\xBF\xBD";
    // No value means that nothing had to be replaced. One U+FFFD stands for the longest start of a
    // sequence that could still have become valid: E1 80, E2, F0 91 92 and F1 BF give four before
    // the "A". Bytes that cannot begin or continue a sequence give one each, hence eight for the
    // non-shortest forms.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        { "valid", "plain \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", std::nullopt },
        { "empty", "", std::nullopt },
        { "a lone byte", "Raw \xFF title", "Raw " + r + " title" },
        { "cut at the end", "cut \xC3", "cut " + r },
        { "non-shortest forms", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", r + r + r + r + r + r + r + r + "A" },
        { "encoded surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", r + r + r + r + r + r + r + r + "A" },
        { "beyond U+10FFFF and stray continuations", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", r + r + r + r + r + "A" + r + r + "B" },
        { "truncated sequences, one U+FFFD each", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", r + r + r + r + "A" },
        { "Latin-1", "caf\xE9 cr\xE8me", "caf" + r + " cr" + r + "me" },
    };
    for (const auto& c : cases) {
        auto text = replacingInvalidUTF8(c.bytes);
        EXPECT_EQ(text, c.text) << c.name;
        // Without a replacement text the input itself has to be valid, so the check holds for both
        // outcomes.
        EXPECT_TRUE(isValidUTF8(text.value_or(c.bytes))) << c.name;
    }
}

TEST(Text, CountsAndConvertsUTF16Offsets)
{
    // The characters start at bytes 0, 1, 3 and 7 and at UTF-16 units 0, 1, 2 and 4. Unit 4
    // therefore maps to byte 7. Unit 5 is the end of the text and still valid, while 6 lies beyond
    // it.
    const std::string text = "a\xc3\xa9\xf0\x9f\x98\x80z"; // a é 😀 z
    EXPECT_EQ(utf16Length(text), 5u);
    EXPECT_EQ(byteOffsetOfUTF16Offset(text, 0), 0u);
    EXPECT_EQ(byteOffsetOfUTF16Offset(text, 2), 3u);
    EXPECT_EQ(byteOffsetOfUTF16Offset(text, 4), 7u);
    EXPECT_EQ(byteOffsetOfUTF16Offset(text, 5), 8u);
    EXPECT_FALSE(byteOffsetOfUTF16Offset(text, 3)) << "inside the surrogate pair";
    EXPECT_FALSE(byteOffsetOfUTF16Offset(text, 6));
    EXPECT_EQ(utf16OffsetOfByteOffset(text, 7), 4u);
    EXPECT_EQ(fromUTF16(toUTF16(text)), text);
    EXPECT_EQ(toUTF16(text).size(), 5u);
}

TEST(Locale, DisplayNamesOfALanguage)
{
    // The first argument is the language to name, the second the language the name is written in.
    EXPECT_EQ(languageDisplayName("de", "de"), "Deutsch");
    EXPECT_EQ(languageDisplayName("de", "en"), "German");
    EXPECT_EQ(languageDisplayName("fr", "fr"), "fran\xc3\xa7" "ais");
    EXPECT_EQ(languageDisplayName("ja", "en"), "Japanese");
}

// The three strings between name and expected stand in for environment settings, so the cases do
// not depend on the environment of the test run.
struct LanguagesCase {
    const char* name;
    const char* language;
    const char* lcAll;
    const char* lang;
    std::vector<std::string> expected;
};

class PreferredLanguagesTest : public ::testing::TestWithParam<LanguagesCase> {};

TEST_P(PreferredLanguagesTest, ComeFromTheEnvironment)
{
    auto& c = GetParam();
    EXPECT_EQ(preferredLanguagesFrom(c.language, c.lcAll, "", c.lang), c.expected);
}

// The language list comes first and the locale's own language after it. lcAll takes precedence
// over lang, and the locale "C" gives "en" whatever the list says. The encoding and the "@euro"
// modifier are dropped, and the underscore becomes a hyphen.
INSTANTIATE_TEST_SUITE_P(Locale, PreferredLanguagesTest, ::testing::Values(
    LanguagesCase { "lang_only", "", "", "pt_BR.UTF-8", { "pt-BR" } },
    LanguagesCase { "language_list_first", "fr_CA:en_US", "", "de_DE.UTF-8", { "fr-CA", "en-US", "de-DE" } },
    LanguagesCase { "lc_all_wins", "", "es_ES.UTF-8@euro", "de_DE.UTF-8", { "es-ES" } },
    LanguagesCase { "c_locale_ignores_language", "fr", "C", "", { "en" } },
    LanguagesCase { "nothing", "", "", "", { "en" } }),
    [](auto& info) { return std::string(info.param.name); });

// Both the hyphen and the underscore separate, and the first one counts: "zh_Hans_CN" loses its
// script as well as its region. A code without a separator stays as it is.
TEST(Locale, LanguageCodeIsThePartBeforeTheRegion)
{
    EXPECT_EQ(languageCodeOf("pt-BR"), "pt");
    EXPECT_EQ(languageCodeOf("zh_Hans_CN"), "zh");
    EXPECT_EQ(languageCodeOf("en"), "en");
}

} // namespace
