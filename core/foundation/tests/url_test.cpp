/*
 * Checks percent encoding and decoding, the building of parameter strings, and Join. Encoder and
 * decoder are first tested apart on literal pairs, then together on every byte value. One pair
 * type serves both directions: the encoder reads the plain side, the decoder the encoded side.
 */
#include <kevra/foundation/url.h>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace kevra;

struct CodingCase {
    std::string plain;
    std::string encoded;
};

TEST(URL, PercentEncodeKeepsOnlyUnreservedCharacters)
{
    // Escapes use lower-case hex, and text outside ASCII is encoded byte by byte. The explicit
    // length 2 keeps the leading NUL in the string.
    const CodingCase cases[] = {
        { "a b&c=d", "a%20b%26c%3dd" },
        { "-._~", "-._~" },
        { "", "" },
        { "/", "%2f" },
        { "\xC3\xA9", "%c3%a9" },
        { std::string("\0\xFF", 2), "%00%ff" },
        { "AZaz09+", "AZaz09%2b" },
    };
    for (auto& c : cases)
        EXPECT_EQ(url::PercentEncode(c.plain), c.encoded) << c.plain;
}

TEST(URL, PercentDecodeLeavesIncompleteEscapesAlone)
{
    // These pairs need not hold in the encoding direction. In "%4%41" the first percent sign has
    // no two hex digits after it and is copied; decoding resumes at the very next character, so
    // the later %41 still becomes 'A'. A plus sign stays a plus sign, not a space.
    const CodingCase cases[] = {
        { "AJ", "%41%4a" },
        { "%4", "%4" },
        { "%zz", "%zz" },
        { "%4A", "%4%41" },
        { "%%41", "%%41" },
        { "a+b", "a+b" },
        { "%", "%" },
        { "\xC3\xA9", "%C3%a9" },
        { "%\xC3\xA9", "%\xC3\xA9" },
        { "x%4\xC3", "x%4\xC3" },
    };
    for (auto& c : cases)
        EXPECT_EQ(url::PercentDecode(c.encoded), c.plain) << c.encoded;
}

TEST(URL, EncodingThenDecodingGivesEveryByteBack)
{
    std::string all;
    // The counter is an int because a char could not reach 256 and end the loop.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(url::PercentDecode(url::PercentEncode(all)), all);
}

TEST(URL, ParamStringsJoinPairsWithAmpersands)
{
    EXPECT_EQ(url::PercentEncodedParamString({}), "");
    EXPECT_EQ(url::PercentEncodedParamString({ { "a b", "c&d" } }), "a%20b=c%26d");
    EXPECT_EQ(url::ParamString({ { "a b", "c&d" } }), "a b=c&d");
    std::string two = url::ParamString({ { "x", "1" }, { "y", "2" } });
    // Either order of the pairs is accepted, so callers should not rely on one.
    EXPECT_TRUE(two == "x=1&y=2" || two == "y=2&x=1") << two;
}

TEST(URL, JoinPutsTheSeparatorOnlyBetween)
{
    std::vector<std::string> parts { "a", "b", "c" };
    EXPECT_EQ(Join(parts.begin(), parts.end(), ", "), "a, b, c");
    EXPECT_EQ(Join(parts.begin(), parts.begin(), ", "), "");
    std::ostringstream out;
    Join(out, parts.begin() + 1, parts.end(), "/") << "!";
    EXPECT_EQ(out.str(), "b/c!");
}
