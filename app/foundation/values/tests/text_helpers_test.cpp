/*
 * Pins down the edge cases of the text helpers: trimming, e-mail masking, loose searching, strict
 * UTF-8 decoding and removal of characters by set. Non-ASCII input is spelled as bytes, so that
 * work on whole characters can be told from work on single bytes.
 */
#include <app/foundation/values/text_helpers.h>

#include <gtest/gtest.h>

namespace {

TEST(TextHelpers, TrimsAndMasks)
{
    EXPECT_EQ(qv_trim(" \n\t \r\n"), "");
    EXPECT_EQ(qv_trim("  a b\n"), "a b");
    EXPECT_EQ(qv_stringByMaskingEmail("alice@mail.com"), "a****@****.***");
    EXPECT_EQ(qv_stringByMaskingEmail("a"), "a");
    EXPECT_EQ(qv_stringByMaskingEmail(""), "");
    EXPECT_EQ(qv_stringByMaskingEmail("\xc3\xa9t\xc3\xa9@x.y"), "\xc3\xa9**@*.*") << "whole characters, first kept";
}

TEST(TextHelpers, ContainsIgnoresCaseAndDiacritics)
{
    EXPECT_TRUE(qv_contains("Le caf\xc3\xa9", "CAFE"));
    EXPECT_TRUE(qv_contains("", ""));
    // An absent search text counts as contained, just as an empty one does.
    EXPECT_TRUE(qv_contains("abc", std::nullopt));
    EXPECT_FALSE(qv_contains("abc", "abd"));
}

TEST(TextHelpers, DecodesOnlyValidUTF8)
{
    EXPECT_EQ(qv_stringWithUTF8Data({ 0xc3, 0xa9 }), "\xc3\xa9");
    // 0xc3 opens a two-byte sequence that never ends, and 0xe9 a three-byte one.
    EXPECT_FALSE(qv_stringWithUTF8Data({ 0xc3 }));
    EXPECT_FALSE(qv_stringWithUTF8Data({ 0xe9 }));
}

TEST(TextHelpers, RemovesCharactersOfASet)
{
    auto digits = QVCharacterSet::decimalDigits();
    EXPECT_EQ(qv_stringByRemovingCharactersInSet("a1b2c3\xd9\xa3", &digits), "abc") << "Arabic-Indic digit too";
    EXPECT_EQ(qv_stringByRemovingCharactersInSet("abc", &digits), "abc");
    EXPECT_EQ(qv_stringByRemovingCharactersInSet("a1", nullptr), "a1");
    auto notXML = QVCharacterSet::qv_xmlCharacterSet().inverted();
    // The literal has nine bytes, so length 10 takes in its terminating NUL, which must be removed
    // too. It is split after \x0b because the following "b" would otherwise be read as another hex
    // digit.
    EXPECT_EQ(qv_stringByRemovingCharactersInSet(std::string("a\x01\x0b" "b\tc\xef\xbf\xbe", 10), &notXML), "ab\tc");
}

TEST(TextHelpers, XMLCharacterSetBounds)
{
    auto xml = QVCharacterSet::qv_xmlCharacterSet();
    for (char32_t in : { U'\t', U'\n', U'\r', U' ', char32_t(0xd7ff), char32_t(0xe000), char32_t(0xfffd), char32_t(0x10000), char32_t(0x10ffff) })
        EXPECT_TRUE(xml.contains(in)) << std::hex << unsigned(in);
    for (char32_t out : { char32_t(0), char32_t(0x0b), char32_t(0x1f), char32_t(0xd800), char32_t(0xdfff), char32_t(0xfffe), char32_t(0xffff) })
        EXPECT_FALSE(xml.contains(out)) << std::hex << unsigned(out);
}

} // namespace
