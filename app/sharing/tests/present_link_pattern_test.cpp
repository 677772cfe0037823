/*
 * Feeds pasted texts to a pattern built for one web host and compares the extracted id and key
 * with a table. A text either gives both parts or no match at all. The second test checks that the
 * host is compared character by character although it contains characters that are special in
 * regular expressions.
 */
#include <app/sharing/present_link_pattern.h>

#include <gtest/gtest.h>

namespace {

TEST(PresentLinkPatternTest, PastedTextsGiveTheKevraAndKeyOnlyForSafeLinksOfTheWebHost)
{
    struct Case {
        const char* text;
        std::optional<QVPresentLinkMatch> expected;
    };
    const QVPresentLinkMatch abcK { "abc", "K" };
    // The path may run on after "present", as in presentx/more, and auth_key may follow other
    // parameters. The key must not be empty and ends at "&", at a blank or with the text, so
    // "K&lang=en" gives K. A key such as "K%26x" or "K#frag" is refused as a whole, not shortened
    // to K.
    const Case cases[] = {
        { "https://kevra.com/abc/present?auth_key=K", abcK },
        { "https://kevra.com/abc/presentx/more?auth_key=K", abcK },
        { "https://kevra.com/abc/present/?auth_key=K", abcK },
        { "https://kevra.com/abc/present?auth_key=K&lang=en", abcK },
        { "https://kevra.com/abc/present?x=1&auth_key=K", abcK },
        { "Join me: https://kevra.com/abc/present?auth_key=K see you", abcK },
        { "https://kevra.com/a_b-9/present?auth_key=k.e~y-_1", QVPresentLinkMatch { "a_b-9", "k.e~y-_1" } },
        { "https://kevra.com/abc/view?auth_key=K", std::nullopt },
        { "https://kevra.com/abc/present?auth_key=", std::nullopt },
        { "https://kevra.com/abc/present?auth_key=&x=1", std::nullopt },
        { "https://kevra.com/abc/present", std::nullopt },
        { "https://KEVRA.COM/abc/present?auth_key=K", std::nullopt },
        { "https://kevraXcom/abc/present?auth_key=K", std::nullopt },
        // The safe form: https only, exactly the web host, and ids and keys of their alphabets.
        { "http://kevra.com/abc/present?auth_key=K", std::nullopt },
        { "kevra.com/abc/present?auth_key=K", std::nullopt },
        { "https://evil.net/?kevra.com/abc/present?auth_key=K", std::nullopt },
        { "https://evil.net@kevra.com/abc/present?auth_key=K", std::nullopt },
        { "https://kevra.com.evil.net/x/kevra.com/abc/present?auth_key=K", std::nullopt },
        { "https://kevra.com/a%2Fb/present?auth_key=K", std::nullopt },
        { "https://kevra.com/../present?auth_key=K", std::nullopt },
        { "https://kevra.com/abc/present?auth_key=K%26x", std::nullopt },
        { "https://kevra.com/abc/present?auth_key=K#frag", std::nullopt },
        { "", std::nullopt },
    };
    // One pattern object serves the whole table, so a match must not depend on the texts tried
    // before it.
    QVPresentLinkPattern pattern("kevra.com");
    for (const auto& c : cases)
        EXPECT_EQ(pattern.match(c.text), c.expected) << c.text;
}

TEST(PresentLinkPatternTest, TheHostIsTakenLiterally)
{
    // Read as a regular expression, "a+b.example" would accept "aab.example" and refuse its own
    // literal text. The two checks below catch both halves of that mistake.
    QVPresentLinkPattern pattern("a+b.example");
    EXPECT_EQ(pattern.match("https://a+b.example/abc/present?auth_key=K"), (QVPresentLinkMatch { "abc", "K" }));
    EXPECT_FALSE(pattern.match("https://aab.example/abc/present?auth_key=K"));
    EXPECT_FALSE(QVPresentLinkPattern("").match("https:///abc/present?auth_key=K"));
}

} // namespace
