/*
 * Checks how the language is chosen, how texts, dates and relative times are written, and how
 * versions are tracked between starts. A fixture lays out a small bundle and a defaults file in a
 * temporary folder, and each test builds its objects over that pair, so a second object over the
 * same defaults plays the part of the next program start. The relative time tests add a virtual
 * clock, which has to be set before a text is asked for. Formats, and the zone that days are
 * written in, are shared between formatters, so the order in which formatters are made matters.
 */
#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/version_tracker.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/files.h>
#include <platform/foundation/locale.h>
#include <platform/foundation/user_defaults.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;

namespace {

// A bundle with English, German and Portuguese texts.
class BundleFixture {
public:
    // The de and pt folders stay empty: their presence alone makes these languages available,
    // while the texts exist in English only. The tree is complete on disk before the Bundle is
    // created over it.
    explicit BundleFixture(const std::string& info = R"({"CFBundleIdentifier":"com.kevra.desktop","CFBundleShortVersionString":"6.1"})")
    {
        for (const char* language : { "en", "de", "pt" })
            EXPECT_TRUE(pf::createDirectory(dir / "bundle" / (std::string(language) + ".lproj")));
        EXPECT_TRUE(pf::writeFile(dir / "bundle" / "Info.json", info));
        EXPECT_TRUE(pf::writeFile(dir / "bundle" / "en.lproj" / "Localizable.json", R"({"only.default":"from default","both":"default text"})"));
        EXPECT_TRUE(pf::writeFile(dir / "bundle" / "en.lproj" / "Localizable-QD6.json", R"({"both":"QD6 text","only.qd6":"from QD6"})"));
        bundle = pf::Bundle::create(dir / "bundle", { "en" });
        defaults = pf::UserDefaults::create(dir / "defaults.json");
    }
    // Declared first and so destroyed last: the bundle and the defaults are released before their
    // folder goes.
    testing::support::TempDir dir;
    std::shared_ptr<pf::Bundle> bundle;
    std::shared_ptr<pf::UserDefaults> defaults;
};

TEST(Localizer, TheUsersChoiceWinsWhenTheBundleHasIt)
{
    BundleFixture f;
    f.defaults->setBoolForKey(true, "QVIsOverridingLanguage");
    // No xx.lproj exists, so the first entry is passed over, and pt-BR is matched to pt by its
    // language part. The system list would give de, so a result of pt can come only from the
    // stored choice.
    f.defaults->setObjectForKey(pf::PropertyArray { "xx", "pt-BR" }, "AppleLanguages");
    QVLocalizer localizer(f.defaults, f.bundle, { "de-DE" });
    EXPECT_EQ(localizer.languageCode(), "pt");
    // With a choice in force the locale is the chosen language itself; without one it is the
    // system's identifier, as the next test shows.
    EXPECT_EQ(localizer.locale(), "pt");
    EXPECT_TRUE(localizer.isOverridingSystemDefault());
}

TEST(Localizer, OtherwiseTheFirstAvailableSystemLanguageOrEnglish)
{
    BundleFixture f;
    f.defaults->setBoolForKey(true, "QVIsOverridingLanguage");
    // The single stored choice has no folder in the bundle, so the system list decides: fr-CA has
    // no match either, and en-US gives en.
    f.defaults->setObjectForKey(pf::PropertyArray { "xx" }, "AppleLanguages");
    QVLocalizer english(f.defaults, f.bundle, { "fr-CA", "en-US" });
    EXPECT_EQ(english.languageCode(), "en");
    EXPECT_EQ(english.locale(), pf::currentLocaleIdentifier());
    EXPECT_FALSE(english.isOverridingSystemDefault());
    EXPECT_FALSE(f.defaults->objectForKey("AppleLanguages")) << "an unusable choice is forgotten";
    EXPECT_FALSE(f.defaults->objectForKey("QVIsOverridingLanguage"));

    // The constructor above has removed the stored choice, so only the system lists count here.
    // de-AT falls to de, and ja, which matches nothing, ends at English.
    EXPECT_EQ(QVLocalizer(f.defaults, f.bundle, { "de-AT", "en" }).languageCode(), "de");
    EXPECT_EQ(QVLocalizer(f.defaults, f.bundle, { "ja" }).languageCode(), "en");
}

TEST(Localizer, ADeferredChoiceAppliesFromTheNextStart)
{
    BundleFixture f;
    QVLocalizer localizer(f.defaults, f.bundle, { "en" });
    localizer.setLanguageDeferred(std::string("de"));
    // The running localizer keeps the language it was constructed with; the call changes the
    // defaults only.
    EXPECT_EQ(localizer.languageCode(), "en");
    // A second object over the same file sees what reached the disk, not what the first one holds
    // in memory.
    auto reread = pf::UserDefaults::create(f.dir / "defaults.json");
    EXPECT_TRUE(reread->boolForKey("QVIsOverridingLanguage")) << "written at once";
    EXPECT_EQ(QVLocalizer(reread, f.bundle, { "en" }).languageCode(), "de");
    // Passing no language withdraws the choice, so later starts go by the system list again.
    localizer.setLanguageDeferred(std::nullopt);
    EXPECT_FALSE(f.defaults->objectForKey("AppleLanguages"));
}

TEST(Localizer, PluralRulesOfTheLanguage)
{
    BundleFixture f;
    QVLocalizer english(f.defaults, f.bundle, { "en" });
    // English has a singular for exactly 1; zero takes the same form as 2.
    EXPECT_EQ(english.pluralRuleForCardinal(1), QVPluralRule::One);
    EXPECT_EQ(english.pluralRuleForCardinal(2), QVPluralRule::Other);
    EXPECT_EQ(english.pluralRuleForCardinal(0), QVPluralRule::Other);
}

TEST(Localizer, TheQD6TableWinsOverTheDefaultOne)
{
    BundleFixture f;
    // A key is sought in the QD6 table, then in the default one; failing both, the caller's
    // fallback is returned, and without a fallback the key itself. The key "both" is in both
    // tables, which shows the order.
    EXPECT_EQ(qv_localizedStringForKey(*f.bundle, "only.default"), "from default");
    EXPECT_EQ(qv_localizedStringForKey(*f.bundle, "both"), "QD6 text");
    EXPECT_EQ(qv_localizedStringForKey(*f.bundle, "only.qd6"), "from QD6");
    EXPECT_EQ(qv_localizedStringForKey(*f.bundle, "missing", "fallback"), "fallback");
    EXPECT_EQ(qv_localizedStringForKey(*f.bundle, "missing"), "missing");
}

TEST(Localizer, ServerDatesAreBerlinDays)
{
    auto formatter = qv_dateFormatterWithKevraServersTimeZone();
    // Midnight UTC of 1 March 2018 is 1519862400; Berlin is one hour ahead in winter, so its
    // midnight is 3600 s less. Writing the date back must use the same zone, or the text would be
    // 2018-02-28.
    auto date = formatter.date("2018-03-01");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->timeIntervalSince1970(), 1519858800.0) << "midnight in Berlin is 23:00 UTC the day before";
    EXPECT_EQ(formatter.string(*date), "2018-03-01");
}

// Runs the formatter against a clock that moves only when told to, so ages can be exact to the
// second. SetUp installs the formats before a test makes its first formatter.
class RelativeTimeTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        // A static call: the table serves all formatters, not one object. The two-entry lists hold
        // the singular first and then the plural, picked by the localizer's plural rule, so 1
        // gives "1 hour ago" and 23 gives "23 hours ago".
        QVRelativeTimeFormatter::setLocalizedFormats({
            { "justNow", std::string("just now") },
            { "minutesAgo", std::vector<std::string> { "%d minute ago", "%d minutes ago" } },
            { "hoursAgo", std::vector<std::string> { "%d hour ago", "%d hours ago" } },
            { "yesterday", std::string("yesterday") },
            { "onThisYearDate", std::string("on %@") },
            { "onPastYearDate", std::string("in %@") },
        });
        localizer = std::make_shared<QVLocalizer>(fixture.defaults, fixture.bundle, std::vector<std::string> { "en" });
    }
    // Moves the clock to a UTC wall time.
    void setNow(int year, int month, int day, int hour, int minute)
    {
        // The clock is moved by a difference, so a test may call this repeatedly: from 15 June
        // 12:00 to 1 July 10:00 it advances 15 days and 22 hours.
        auto when = *pf::dateFromComponents({ year, month, day, hour, minute, 0, 0 }, "UTC");
        advanceSeconds(when.timeIntervalSince(pf::Date::now()));
    }
    // The age is counted back from the virtual now; a negative one gives a date in the future.
    std::optional<std::string> ago(double seconds) const
    {
        return QVRelativeTimeFormatter(localizer, "UTC").stringFromDate(pf::Date::now().addingTimeInterval(-seconds));
    }
    BundleFixture fixture;
    std::shared_ptr<QVLocalizer> localizer;
};

TEST_F(RelativeTimeTest, EveryMomentOfTheDaySharingADatesTextReadsAsThatDate)
{
    setNow(2026, 6, 15, 12, 0);
    // The moment is given in UTC but its day is the zone's: 23:30 UTC on 1 January is already 2
    // January in Berlin. São Paulo skipped midnight on 4 November 2018, so that day begins at
    // 01:00 local time, which is 03:00 UTC. Lord Howe moves its clocks by half an hour, making 5
    // October 2025 a day of 23.5 hours.
    struct Case {
        const char* zone;
        pf::DateComponents utc;
    };
    // Days whose length or midnight a zone's change moves, and plain ones.
    const Case cases[] {
        { "UTC", { 2026, 6, 10, 9, 30, 0, 0 } },
        { "UTC", { 2025, 12, 31, 23, 59, 59, 0 } },
        { "Europe/Berlin", { 2026, 3, 29, 1, 30, 0, 0 } },
        { "Europe/Berlin", { 2025, 10, 26, 0, 30, 0, 0 } },
        { "Europe/Berlin", { 2026, 1, 1, 23, 30, 0, 0 } },
        { "America/Sao_Paulo", { 2018, 11, 4, 3, 30, 0, 0 } },
        { "America/Sao_Paulo", { 2019, 2, 16, 23, 30, 0, 0 } },
        { "Australia/Lord_Howe", { 2025, 10, 5, 12, 0, 0, 0 } },
        { "Pacific/Kiritimati", { 2026, 5, 1, 9, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that the shared formatters write this case's zone while it
        // is checked.
        QVRelativeTimeFormatter formatter(localizer, c.zone);
        auto date = *pf::dateFromComponents(c.utc, "UTC");
        auto text = formatter.stringFromDate(date);
        ASSERT_TRUE(text) << c.zone;
        auto span = formatter.daySharingTextWith(date);
        ASSERT_TRUE(span) << c.zone;
        auto [start, end] = *span;
        // The span is half open: the start belongs to the day, the end is the first moment of the
        // next. No day here is longer than 25 hours, the length when clocks go back by one hour.
        EXPECT_LE(start, date) << c.zone;
        EXPECT_LT(date, end) << c.zone;
        EXPECT_LE(end.timeIntervalSince(start), 25 * 3600) << c.zone;
        for (auto moment = start; moment < end; moment = moment.addingTimeInterval(600))
            EXPECT_EQ(formatter.stringFromDate(moment), text) << c.zone << " at " << moment.timeIntervalSince(start) << " s into the day";
        // The ten-minute steps can stop well short of the end, so the last millisecond is tried by
        // itself. Together with the two checks after it, this pins both borders exactly.
        EXPECT_EQ(formatter.stringFromDate(end.addingTimeInterval(-0.001)), text) << c.zone;
        EXPECT_NE(formatter.stringFromDate(end), text) << c.zone << ": the next day";
        EXPECT_NE(formatter.stringFromDate(start.addingTimeInterval(-0.001)), text) << c.zone << ": the day before";
    }
    QVRelativeTimeFormatter utc(localizer, "UTC");
    // Now is noon on 15 June. The 12th ended 60 hours ago and has a span; the 13th and 14th ended
    // 36 and 12 hours ago and have none, since their moments did not keep one text from the day's
    // end on.
    EXPECT_TRUE(utc.daySharingTextWith(*pf::dateFromComponents({ 2026, 6, 12, 12, 0, 0, 0 }, "UTC"))) << "a day that ended two days ago";
    for (auto young : { pf::DateComponents { 2026, 6, 13, 0, 0, 0, 0 }, pf::DateComponents { 2026, 6, 14, 23, 0, 0, 0 } })
        EXPECT_FALSE(utc.daySharingTextWith(*pf::dateFromComponents(young, "UTC"))) << "a day that reads as yesterday or in hours for a while";
    // Making this formatter is the step under test: it turns the shared formatters to Berlin, and
    // the older UTC one then answers with no span rather than a wrong one. It must come after the
    // UTC checks above.
    QVRelativeTimeFormatter berlin(localizer, "Europe/Berlin");
    EXPECT_FALSE(utc.daySharingTextWith(*pf::dateFromComponents({ 2026, 6, 1, 12, 0, 0, 0 }, "UTC")))
        << "the shared formatters write another zone's days";
}

TEST_F(RelativeTimeTest, MinutesAndHours)
{
    setNow(2026, 6, 15, 12, 0);
    EXPECT_EQ(ago(0), "just now");
    // Two full minutes still count as now. Past that the age is divided and cut, not rounded: 121
    // s gives 2 minutes, 3599 s gives 59, and 86399 s gives 23 hours.
    EXPECT_EQ(ago(120), "just now");
    EXPECT_EQ(ago(121), "2 minutes ago");
    EXPECT_EQ(ago(3599), "59 minutes ago");
    EXPECT_EQ(ago(3600), "1 hour ago");
    EXPECT_EQ(ago(86399), "23 hours ago");
    EXPECT_EQ(ago(-1), std::nullopt) << "a date in the future";
    EXPECT_EQ(QVRelativeTimeFormatter(localizer, "UTC").stringFromDate(std::nullopt), std::nullopt);
}

TEST_F(RelativeTimeTest, YesterdayIsThePreviousCalendarDayAlsoAcrossMonths)
{
    setNow(2026, 6, 15, 12, 0);
    EXPECT_EQ(ago(25 * 3600), "yesterday");
    setNow(2026, 7, 1, 10, 0);
    EXPECT_EQ(ago(25 * 3600), "yesterday") << "30 June is the day before 1 July";
    // 25 hours before 10:00 on 1 January is 09:00 on 31 December: the year differs, but the
    // calendar day before still wins over the past-years form.
    setNow(2027, 1, 1, 10, 0);
    EXPECT_EQ(ago(25 * 3600), "yesterday") << "and across years";
    // 25 hours before 00:30 on 2 January is 23:30 on 31 December, two calendar days back, so the
    // same age as above now gives a date.
    setNow(2027, 1, 2, 0, 30);
    EXPECT_EQ(ago(25 * 3600).value_or("").rfind("in ", 0), 0u) << "two days back, in the year before: the past-years form";
}

TEST_F(RelativeTimeTest, TwoCalendarDaysApartGiveTheDate)
{
    setNow(2026, 3, 10, 0, 30);
    auto text = ago(25 * 3600); // 23:30 on the 8th
    ASSERT_TRUE(text);
    // A search backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(text->rfind("on ", 0), 0u) << *text;
    EXPECT_NE(text->find("8"), std::string::npos) << *text;
}

TEST(RelativeTime, FormatsMustBeComplete)
{
    // An incomplete table is refused when it is set, not when a missing text is first needed.
    EXPECT_THROW(QVRelativeTimeFormatter::setLocalizedFormats({ { "justNow", std::string("now") } }), platform::base::AssertionFailure);
    EXPECT_THROW(QVRelativeTimeFormatter::setLocalizedFormats({ { "justNow", std::string("a") }, { "yesterday", std::string("b") },
                     { "minutesAgo", std::vector<std::string> { "one" } } }),
        platform::base::AssertionFailure);
    // Numbers are passed as 64-bit integers; the positional form %1$d takes the first argument,
    // and %% gives one percent sign without using an argument.
    EXPECT_EQ(qv_formatString("%1$d of %%", std::int64_t(3)), "3 of %");
    EXPECT_EQ(qv_formatString("seen %@", std::string("Mar 8")), "seen Mar 8");
}

TEST(VersionTracker, FirstStartSameVersionAndUpgrades)
{
    // All trackers in this test share these defaults, so each construction acts as one more start
    // of the program.
    BundleFixture v60(R"({"CFBundleIdentifier":"k","CFBundleShortVersionString":"6.0"})");
    QVVersionTracker first(v60.defaults, v60.bundle);
    EXPECT_TRUE(first.isFirstTimeLaunch());
    EXPECT_FALSE(first.hasJustUpgraded());
    EXPECT_FALSE(first.hasUpgraded());
    EXPECT_FALSE(first.previousVersion());
    // The constructor records the running version at once; with no earlier version there is
    // nothing to put into the history.
    EXPECT_EQ(*v60.defaults->stringForKey("QVCurrentVersion"), "6.0");
    EXPECT_FALSE(v60.defaults->objectForKey("QVPreviousVersions"));

    QVVersionTracker again(v60.defaults, v60.bundle);
    EXPECT_FALSE(again.isFirstTimeLaunch() || again.hasJustUpgraded() || again.hasUpgraded());
    // The session id belongs to the tracker object, so it differs even when the version does not.
    EXPECT_NE(again.appSessionID(), first.appSessionID());
    EXPECT_EQ(again.appSessionID().size(), 36u);

    // Each version gets its own folder, while the defaults stay those of the first start.
    auto bundleOf = [&](const char* version) {
        auto folder = v60.dir / version;
        EXPECT_TRUE(pf::createDirectory(folder));
        EXPECT_TRUE(pf::writeFile(folder / "Info.json", std::string(R"({"CFBundleShortVersionString":")") + version + "\"}"));
        return pf::Bundle::create(folder);
    };
    // The temporary is made for what its constructor writes: 6.0 moves to the history and 6.1
    // becomes current. The next tracker does the same with 6.1, so the history runs from oldest to
    // newest and leaves out the running version.
    QVVersionTracker(v60.defaults, bundleOf("6.1"));
    QVVersionTracker v62(v60.defaults, bundleOf("6.2"));
    EXPECT_EQ(v62.versionHistory(), (std::vector<std::string> { "6.0", "6.1" }));
    EXPECT_EQ(v62.previousVersion(), "6.1");
    EXPECT_TRUE(v62.hasJustUpgraded());
    EXPECT_TRUE(v62.hasUpgraded());
    EXPECT_EQ(v62.currentVersion(), "6.2");

    // Versions are compared for being different, not for order, so going from 6.2 to 5.9 also
    // counts as an upgrade.
    QVVersionTracker downgrade(v60.defaults, bundleOf("5.9"));
    EXPECT_TRUE(downgrade.hasJustUpgraded()) << "any change counts";
    EXPECT_EQ(downgrade.previousVersion(), "6.2");
}

TEST(VersionTracker, BundleFacts)
{
    BundleFixture production(R"({"CFBundleShortVersionString":"1.0","QVProductionBuild":true})");
    EXPECT_TRUE(qv_isProductionBuild(*production.bundle));
    // A bundle that does not carry the flag counts as not being a production build.
    BundleFixture internal(R"({"CFBundleShortVersionString":"1.0"})");
    EXPECT_FALSE(qv_isProductionBuild(*internal.bundle));
    BundleFixture none(R"({})");
    // Asking for the version tolerates its absence, but a tracker cannot work without one and
    // refuses to be constructed.
    EXPECT_FALSE(qv_currentAppVersion(*none.bundle));
    EXPECT_THROW(QVVersionTracker(none.defaults, none.bundle), platform::base::AssertionFailure);
}

} // namespace
