/*
 * Tests the Base64 coder, MD5, the random source and the two kinds of unique text. Base64 is
 * checked with fixed cases and by inserting foreign characters into encoded text at each offset.
 * MD5 is compared with known digests, and random draws are checked by counting how often values
 * turn up. The unique names are matched against a pattern and collected in sets, where a repeat
 * would show as a smaller size. The last test forks, so it relies on a pipe and on the child
 * leaving without running the rest of the test program.
 */
#include <platform/foundation/base64.h>
#include <platform/foundation/crypto.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/regex.h>
#include <platform/foundation/uuid.h>

#include <gtest/gtest.h>

#include <set>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform::foundation;

namespace {

struct Base64Case {
    const char* name;
    const char* text;
    const char* decoded; // nullptr: invalid
};

class Base64DecodeTest : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64DecodeTest, SkipsCharactersOutsideTheAlphabet)
{
    auto decoded = base64Decode(GetParam().text);
    // An invalid text must fail with the decoder's own error. A text of nothing but junk is no
    // failure: it decodes to zero bytes.
    if (!GetParam().decoded) {
        ASSERT_FALSE(decoded);
        EXPECT_TRUE(decoded.error().matches(kBase64ErrorDomain, kBase64ErrorInvalid));
        return;
    }
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), GetParam().decoded);
}

// In the last case aGVsbG8g makes two whole groups of four, leaving a lone A. One character
// carries only 6 bits, too few for a byte, so the text is invalid. Missing padding, by contrast,
// is accepted.
INSTANTIATE_TEST_SUITE_P(Base64, Base64DecodeTest, ::testing::Values(
    Base64Case { "padded", "aGVsbG8=", "hello" },
    Base64Case { "unpadded", "aGVsbG8", "hello" },
    Base64Case { "line_breaks", "aGVs\r\nbG8=\n", "hello" },
    Base64Case { "blanks_and_junk", " a G V s * b G 8 ", "hello" },
    Base64Case { "empty", "", "" },
    Base64Case { "only_junk", "!!==", "" },
    Base64Case { "one_stray_character", "aGVsbG8gA", nullptr }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Base64, EncodesWithoutLineBreaks)
{
    EXPECT_EQ(base64Encode(std::string_view("")), "");
    EXPECT_EQ(base64Encode(std::string_view("f")), "Zg==");
    EXPECT_EQ(base64Encode(std::string_view("fo")), "Zm8=");
    EXPECT_EQ(base64Encode(std::string_view("foo")), "Zm9v");
    // These 24 bits split into the values 62, 63, 62, 63, so both characters beyond letters and
    // digits are covered.
    EXPECT_EQ(base64Encode(Data { 0xfb, 0xff, 0xbf }), "+/+/");
    // 1000 bytes are 333 groups of three and one byte over, giving 1336 characters, far past the
    // length at which MIME encoders wrap a line.
    Data big(1000, 0xab);
    auto text = base64Encode(big);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(*base64Decode(text), big);
}

// Whole groups decode four characters at a time; a character outside the alphabet anywhere,
// inside a group or between groups, is skipped as it is by the character-wise path.
TEST(Base64, SkipsAForeignCharacterAtAnyOffset)
{
    std::string bytes;
    for (int i = 0; i < 20; ++i)
        bytes += static_cast<char>(i * 37 + 5);
    // Lengths 0 to 20 cover all three remainders modulo 3, so texts with no, one and two padding
    // characters are all spoilt.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const auto original = bytes.substr(0, length);
        const auto text = base64Encode(std::string_view(original));
        for (std::size_t at = 0; at <= text.size(); ++at)
            for (const char* foreign : { "\n", "%", "==" }) {
                // The foreign text goes in before each character and also at the very end. With
                // "==" in the middle, decoding must carry on past the padding instead of stopping
                // there.
                auto spoilt = text;
                spoilt.insert(at, foreign);
                auto decoded = base64Decode(spoilt);
                ASSERT_TRUE(decoded) << length << " " << at;
                EXPECT_EQ(std::string(decoded->begin(), decoded->end()), original) << length << " " << at << " " << foreign;
            }
    }
}

TEST(MD5, MatchesKnownDigests)
{
    EXPECT_EQ(hexString(md5(std::string_view(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hexString(md5(std::string_view("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hexString(md5(Data { 'a', 'b', 'c' })), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5(std::string_view("abc")).size(), 16u);
}

TEST(Random, DrawsBelowTheBoundWithoutBias)
{
    // No number lies below zero, so a bound of 0 is answered with 0 instead of a failure.
    EXPECT_EQ(randomUniform(0), 0u);
    EXPECT_EQ(randomUniform(1), 0u);
    std::vector<int> counts(62, 0);
    // 24800 draws over 62 values give about 400 each with a standard deviation near 20, so the
    // limit of 250 below is far enough away not to fail by chance.
    const int draws = 62 * 400;
    for (int i = 0; i < draws; ++i) {
        auto r = randomUniform(62);
        ASSERT_LT(r, 62u);
        ++counts[r];
    }
    for (int c : counts)
        EXPECT_GT(c, 250) << "every value turns up about 400 times";
    // A bound just above 2^31 is where a plain modulo would favour the low half twice over.
    const std::uint32_t bound = 0x80000001u;
    int low = 0;
    for (int i = 0; i < 2000; ++i)
        low += randomUniform(bound) < bound / 2 ? 1 : 0;
    EXPECT_GT(low, 850);
    EXPECT_LT(low, 1150);
    EXPECT_EQ(randomBytes(33).size(), 33u);
    EXPECT_NE(randomBytes(16), randomBytes(16));
}

TEST(UUID, IsUpperCaseVersion4Text)
{
    // The fixed 4 is the version digit, and the group after it starts with 8, 9, A or B because
    // its top two bits hold the variant.
    auto pattern = Regex::compile("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    ASSERT_TRUE(pattern);
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto uuid = uuidString();
        EXPECT_EQ(uuid.size(), 36u);
        EXPECT_TRUE(pattern->matchesEntirely(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
    auto a = processUniqueString();
    auto b = processUniqueString();
    EXPECT_NE(a, b);
    // The UUID takes 36 characters and a hyphen follows, so the process number starts at offset
    // 37.
    EXPECT_EQ(a.substr(37, std::to_string(::getpid()).size()), std::to_string(::getpid()));
    // Many in a row, as a start names a library's kevras: each a UUID of its own, the process
    // and the count.
    auto unique = Regex::compile("^([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})-" + std::to_string(::getpid()) + "-[0-9A-F]{16}$");
    ASSERT_TRUE(unique);
    std::set<std::string> uuids;
    for (int i = 0; i < 1000; ++i) {
        auto name = processUniqueString();
        EXPECT_TRUE(unique->matchesEntirely(name)) << name;
        uuids.insert(name.substr(0, 36));
    }
    EXPECT_EQ(uuids.size(), 1000u);
}

// A process's names, drawn many at a time: each is a version-4 UUID of its own, also past a draw's
// end, and a forked child names differently from its parent after the fork.
TEST(UUID, ProcessUniqueStringsStayUniqueAcrossDrawsAndForks)
{
    auto pattern = Regex::compile("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}-[0-9]+-[0-9A-F]{16}$");
    ASSERT_TRUE(pattern);
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        auto name = processUniqueString();
        EXPECT_TRUE(pattern->matchesEntirely(name)) << name;
        seen.insert(name.substr(0, 36));
    }
    EXPECT_EQ(seen.size(), 300u);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child starts with a copy of the parent's memory, including any names drawn ahead but
        // not yet handed out. It leaves through _exit so that neither the test framework's
        // teardown nor inherited output buffers run a second time.
        auto name = processUniqueString();
        auto written = ::write(pipeEnds[1], name.data(), 36);
        ::_exit(written == 36 ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    // The parent draws its next name after the fork too. Had both kept using the same inherited
    // supply, the two names would be equal.
    auto parent = processUniqueString().substr(0, 36);
    char buffer[36];
    std::size_t got = 0;
    // A pipe read may return fewer bytes than asked for. The parent has closed its own write end,
    // so a child that dies early ends this loop with a read of 0 instead of blocking it.
    while (got < sizeof buffer) {
        auto n = ::read(pipeEnds[0], buffer + got, sizeof buffer - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, sizeof buffer);
    EXPECT_NE(std::string(buffer, sizeof buffer), parent);
    EXPECT_FALSE(seen.count(std::string(buffer, sizeof buffer)));
}

} // namespace
