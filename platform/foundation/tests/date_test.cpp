/*
 * Tests dates, their formatting and parsing, calendar components by time zone, and plural
 * categories. Instants are given as seconds since 1970, and the expected texts or fields are
 * fixed, with many cases placed on the hours where Berlin changes its clocks. Formatters are
 * created from a pattern or a template with a locale and zone, and creation itself can fail, so
 * tests check the result before using it. One group runs on a virtual clock, which makes the
 * current time predictable.
 */
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/locale.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace platform::foundation;

namespace {

TEST(Date, TheReferenceDateIsTheStartOf2001)
{
    // From 1970 to 2001 there are 31 years with 8 leap days, which is 11323 days of 86400 seconds,
    // or 978307200.
    EXPECT_EQ(Date::referenceDate().timeIntervalSince1970(), 978307200.0);
    auto berlin = DateFormatter::create("yyyy-MM-dd HH:mm:ss", "en", "UTC");
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->string(Date::referenceDate()), "2001-01-01 00:00:00");
    EXPECT_EQ(Date::fromTimeIntervalSince1970(0).timeIntervalSinceReferenceDate(), -978307200.0);
}

class DateNowTest : public testing::support::VirtualClockTest {};

TEST_F(DateNowTest, FollowsTheCurrentClock)
{
    auto before = Date::now();
    // Only the virtual clock moves, so the difference is exactly 90 seconds however long the test
    // takes. The date read earlier is a fixed instant and does not move along.
    advanceSeconds(90);
    EXPECT_DOUBLE_EQ(Date::now().timeIntervalSince(before), 90.0);
    EXPECT_EQ(before.timeIntervalSince1970(), 1767225600.0);
}

struct FormatCase {
    const char* name;
    const char* pattern;
    const char* zone;
    double since1970;
    const char* text;
};

class DateFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Each case runs both ways: the instant must give the text, and the text must give back the same
// instant. That rules out cases whose text is ambiguous and would be read as another instant.
TEST_P(DateFormatTest, WritesAndReadsBack)
{
    auto& c = GetParam();
    auto formatter = DateFormatter::create(c.pattern, "en", c.zone);
    ASSERT_TRUE(formatter) << formatter.error().description();
    EXPECT_EQ(formatter->string(Date::fromTimeIntervalSince1970(c.since1970)), c.text);
    auto read = formatter->date(c.text);
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_DOUBLE_EQ(read->timeIntervalSince1970(), c.since1970);
}

// The two spring cases are one second apart, yet the wall clock jumps from 01:59:59 to 03:00:00.
// The autumn case uses the second 02:59:59, since the first would not read back as itself.
// Fractions such as .25 and .5 are exact in binary, so rounding cannot hide a lost millisecond.
INSTANTIATE_TEST_SUITE_P(Date, DateFormatTest, ::testing::Values(
    // 2018-03-01 is midnight in Berlin, an hour before midnight UTC.
    FormatCase { "server_day", "yyyy-MM-dd", "Europe/Berlin", 1519858800, "2018-03-01" },
    // Berlin moved from +01:00 to +02:00 at 2021-03-28 01:00 UTC.
    FormatCase { "before_spring_change", "yyyy-MM-dd'T'HH:mm:ss", "Europe/Berlin", 1616893199, "2021-03-28T01:59:59" },
    FormatCase { "after_spring_change", "yyyy-MM-dd'T'HH:mm:ss", "Europe/Berlin", 1616893200, "2021-03-28T03:00:00" },
    // And back at 2021-10-31 01:00 UTC: the hour from 02:00 comes twice.
    FormatCase { "autumn_change_milliseconds", "yyyy-MM-dd'T'HH:mm:ss.SSS", "Europe/Berlin", 1635645599.25, "2021-10-31T02:59:59.250" },
    FormatCase { "with_zone_offset", "yyyy-MM-dd HH:mm:ss.SSS ZZZ", "Europe/Berlin", 1625140800.5, "2021-07-01 14:00:00.500 +0200" },
    FormatCase { "winter_offset", "yyyy-MM-dd'T'HH:mm:ss.SSSZ", "Europe/Berlin", 1609459200, "2021-01-01T01:00:00.000+0100" },
    FormatCase { "utc", "yyyy-MM-dd HH-mm-ss", "UTC", 1709647629, "2024-03-05 14-07-09" }),
    [](auto& info) { return std::string(info.param.name); });

TEST(DateFormatter, AWallTimeThatComesTwiceReadsAsTheLater)
{
    auto formatter = DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss", "en", "Europe/Berlin");
    ASSERT_TRUE(formatter);
    // This instant is 3600 seconds before the one expected below. Both are written as 02:59:59,
    // once in summer time and once in winter time, so the earlier one does not survive being
    // written and read back.
    EXPECT_EQ(formatter->string(Date::fromTimeIntervalSince1970(1635641999)), "2021-10-31T02:59:59");
    auto read = formatter->date("2021-10-31T02:59:59");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->timeIntervalSince1970(), 1635645599.0);
}

TEST(DateFormatter, ReadingIsStrict)
{
    auto seconds = DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss", "en", "Europe/Berlin");
    auto milliseconds = DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss.SSS", "en", "Europe/Berlin");
    ASSERT_TRUE(seconds && milliseconds);
    // The whole text must match the pattern: extra milliseconds, a missing time, an empty text,
    // month 13 and a single trailing blank are each refused.
    for (const char* text : { "2021-03-28T01:59:59.123", "2021-03-28", "", "2021-13-01T00:00:00", "garbage", "2021-03-28T01:59:59 " }) {
        auto read = seconds->date(text);
        ASSERT_FALSE(read) << text;
        EXPECT_TRUE(read.error().matches(kDateErrorDomain, kDateErrorUnparsable));
    }
    EXPECT_TRUE(milliseconds->date("2021-03-28T01:59:59.123")) << "the fallback pattern reads what the first refused";
}

TEST(DateFormatter, ANumberTooLongForTheEngineIsRefusedNotMisread)
{
    auto milliseconds = DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss.SSS", "en", "UTC");
    ASSERT_TRUE(milliseconds);
    // Forty zeros have the value 0 but are refused all the same, so a long run of digits is not
    // excused by being harmless in value.
    const std::string zeros(40, '0');
    struct Case {
        std::string text;
        std::optional<double> read;
    };
    // Digits after the third are cut off, not rounded or counted as more milliseconds: .1234567890
    // reads as .123, and .000000000123 as .000. Fifteen digits of 2 are already too many. An entry
    // without a number must be refused with the unparsable error.
    for (const Case& c : {
             Case { "2025-10-26T02:30:00." + std::string(40, '2'), std::nullopt },
             Case { "2025-10-26T02:30:00." + zeros, std::nullopt },
             Case { "2025-10-26T02:30:00." + std::string(15, '2'), std::nullopt },
             Case { "2025-10-26T02:30:00.1234567890", 1761445800.123 },
             Case { "2025-10-26T02:30:00.000000000123", 1761445800.0 },
             Case { "2025-10-26T02:30:00.123456789", 1761445800.123 },
             Case { "2025-10-26T02:30:00.5", 1761445800.5 },
         }) {
        auto read = milliseconds->date(c.text);
        if (!c.read) {
            ASSERT_FALSE(read) << c.text;
            EXPECT_TRUE(read.error().matches(kDateErrorDomain, kDateErrorUnparsable));
            continue;
        }
        ASSERT_TRUE(read) << c.text;
        // A value like .123 has no exact binary form, so the comparison allows the few units of
        // rounding that EXPECT_DOUBLE_EQ grants.
        EXPECT_DOUBLE_EQ(read->timeIntervalSince1970(), *c.read) << c.text;
    }
}

TEST(DateFormatter, RefusesUnknownZonesAndBadPatterns)
{
    auto zone = DateFormatter::create("yyyy", "en", "Mars/Olympus");
    ASSERT_FALSE(zone);
    EXPECT_TRUE(zone.error().matches(kDateErrorDomain, kDateErrorInvalidFormatter));
    // The quote is never closed, so the pattern is malformed. It fails on creation with the same
    // code as the unknown zone, before any date is formatted.
    auto pattern = DateFormatter::create("yyyy-'MM", "en", "UTC");
    ASSERT_FALSE(pattern);
    EXPECT_TRUE(pattern.error().matches(kDateErrorDomain, kDateErrorInvalidFormatter));
    EXPECT_FALSE(dateComponents(Date(), "Mars/Olympus"));
}

TEST(DateFormatter, TemplatesFollowTheLocale)
{
    auto date = Date::fromTimeIntervalSince1970(1709647629); // 5 March 2024
    // A template names the fields wanted, while the locale decides their order and punctuation:
    // MMMd gives "Mar 5" in English but the day first, with a dot, in German.
    struct { const char* skeleton; const char* locale; const char* text; } cases[] = {
        { "MMMd", "en", "Mar 5" },
        { "yMMMd", "en", "Mar 5, 2024" },
        { "MMMd", "de", "5. M\xc3\xa4rz" },
        { "yMMMd", "fr", "5 mars 2024" },
    };
    for (auto& c : cases) {
        auto formatter = DateFormatter::fromTemplate(c.skeleton, c.locale, "UTC");
        ASSERT_TRUE(formatter) << c.skeleton;
        EXPECT_EQ(formatter->string(date), c.text) << c.skeleton << " in " << c.locale;
    }
}

TEST(DateFormatter, CopiesAreIndependent)
{
    auto formatter = DateFormatter::create("HH:mm", "en", "Asia/Tokyo");
    ASSERT_TRUE(formatter);
    DateFormatter copy = *formatter;
    // Midnight UTC is 09:00 in Tokyo, so the copy has taken over the zone as well as the pattern.
    EXPECT_EQ(copy.string(Date::referenceDate()), "09:00");
    EXPECT_EQ(copy.timeZone(), "Asia/Tokyo");
}

TEST(DateComponents, AcrossTheBerlinDaylightChange)
{
    auto before = dateComponents(Date::fromTimeIntervalSince1970(1616893199), "Europe/Berlin");
    auto after = dateComponents(Date::fromTimeIntervalSince1970(1616893200), "Europe/Berlin");
    ASSERT_TRUE(before && after);
    // The hour from 02:00 does not exist on this day: one second after 01:59:59 the fields read
    // 3:00:00.
    EXPECT_EQ(*before, (DateComponents { 2021, 3, 28, 1, 59, 59, 0 }));
    EXPECT_EQ(*after, (DateComponents { 2021, 3, 28, 3, 0, 0, 0 }));
    auto midnight = dateFromComponents({ 2018, 3, 1, 0, 0, 0, 0 }, "Europe/Berlin");
    ASSERT_TRUE(midnight);
    EXPECT_EQ(midnight->timeIntervalSince1970(), 1519858800.0);
    EXPECT_FALSE(currentTimeZone().empty());
}

// One thread asking for one instant in zone after zone, and back, gets each zone's own reading
// (the thread keeps its calendar between calls); an unknown zone in between changes nothing.
TEST(DateComponents, ZoneAfterZoneOnOneThread)
{
    const auto instant = Date::fromTimeIntervalSince1970(1616893200); // 2021-03-28 01:00 UTC
    // Berlin stands first and last, so returning to a zone is checked as well as leaving it. In
    // Los Angeles the same instant still falls on the day before, which would expose a date kept
    // from another zone.
    struct {
        const char* zone;
        DateComponents expected;
    } cases[] = {
        { "Europe/Berlin", { 2021, 3, 28, 3, 0, 0, 0 } },
        { "Asia/Tokyo", { 2021, 3, 28, 10, 0, 0, 0 } },
        { "America/Los_Angeles", { 2021, 3, 27, 18, 0, 0, 0 } },
        { "UTC", { 2021, 3, 28, 1, 0, 0, 0 } },
        { "Europe/Berlin", { 2021, 3, 28, 3, 0, 0, 0 } },
    };
    // The second round starts with the zone the first one ended on, so the same zone also comes
    // twice in a row, with just the failed call in between.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            auto components = dateComponents(instant, c.zone);
            ASSERT_TRUE(components) << c.zone;
            EXPECT_EQ(*components, c.expected) << c.zone;
            EXPECT_FALSE(dateComponents(instant, "Mars/Olympus"));
        }
    // 40 days, one minute and one second after 10:00:00 on 28 March is 10:01:01 on 7 May in Tokyo.
    // A new instant must therefore replace the old one even when the zone was used before.
    auto later = dateComponents(Date::fromTimeIntervalSince1970(1616893200 + 86400 * 40 + 61), "Asia/Tokyo");
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, (DateComponents { 2021, 5, 7, 10, 1, 1, 0 }));
}

struct PluralCase {
    const char* language;
    // The expected categories for the counts 0, 1, 2 and 5, in this order.
    PluralCategory zero, one, two, five;
};

class PluralTest : public ::testing::TestWithParam<PluralCase> {};

TEST_P(PluralTest, FollowsCLDR)
{
    auto& c = GetParam();
    EXPECT_EQ(pluralCategory(0, c.language), c.zero);
    EXPECT_EQ(pluralCategory(1, c.language), c.one);
    EXPECT_EQ(pluralCategory(2, c.language), c.two);
    EXPECT_EQ(pluralCategory(5, c.language), c.five);
}

using P = PluralCategory;
// Russian puts 0 and 5 in the same category, Arabic tells all four counts apart, and Japanese
// makes no distinction. An unknown language answers Other for each count. Test names may hold only
// letters, digits and underscores, so the hyphen in "xx-unknown" is replaced.
INSTANTIATE_TEST_SUITE_P(Plural, PluralTest, ::testing::Values(
    PluralCase { "en", P::Other, P::One, P::Other, P::Other },
    PluralCase { "ru", P::Many, P::One, P::Few, P::Many },
    PluralCase { "ar", P::Zero, P::One, P::Two, P::Few },
    PluralCase { "ja", P::Other, P::Other, P::Other, P::Other },
    PluralCase { "xx-unknown", P::Other, P::Other, P::Other, P::Other }),
    [](auto& info) { std::string n = info.param.language; for (auto& ch : n) if (ch == '-') ch = '_'; return n; });

TEST(Plural, LargeAndNegativeCounts)
{
    // Russian goes by the last digits: 21 ends in 1 and counts as One, but 111 ends in 11 and
    // falls under Many.
    EXPECT_EQ(pluralCategory(21, "ru"), PluralCategory::One);
    EXPECT_EQ(pluralCategory(111, "ru"), PluralCategory::Many);
    // The sign is ignored, so -1 is treated like 1.
    EXPECT_EQ(pluralCategory(-1, "en"), PluralCategory::One);
    EXPECT_EQ(pluralCategory(INT64_MAX, "en"), PluralCategory::Other);
}

} // namespace
