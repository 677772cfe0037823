/*
 * Checks which addresses a QVURLOpener hands to the system's opener program, by putting a shell
 * script in that program's place. The script appends its argument to a file, and opened() reads
 * the file back, so tests compare the text that left the process. The opener path and the wait
 * flag belong to the shared Workspace, so SetUp changes them and TearDown puts back "xdg-open"
 * without waiting. Pages, parameters and user settings are checked on the finished address.
 */
#include <app/shell/url_opener.h>

#include <platform/base/assert.h>
#include <platform/ui/workspace.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace pf = platform::foundation;
using platform::ui::Workspace;

namespace {

// A recorder in place of xdg-open: one line per URL it was given.
class URLOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto script = dir / "opener";
        std::ofstream out(script);
        // The address is passed to printf as an argument and not as the format, so an escape such
        // as "b%20c" is recorded unchanged.
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "opened").string() << "'\n";
        // The script has to be complete before it is run, and Linux refuses to execute a file that
        // is still open for writing.
        out.close();
        ::chmod(script.c_str(), 0755);
        Workspace::shared().setOpenerPath(script);
        // Without waiting, openURL could return before the script has written its line, and
        // opened().back() would then read an old line or an empty list.
        Workspace::shared().setWaitsForOpener(true);
    }
    void TearDown() override
    {
        Workspace::shared().setOpenerPath("xdg-open");
        Workspace::shared().setWaitsForOpener(false);
    }
    // Gives an empty list when the file does not exist, which is the case until the script has run
    // once.
    std::vector<std::string> opened() const
    {
        std::ifstream in(dir / "opened");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The parse result is dereferenced unchecked, so the text must be a valid URL.
    static pf::URL url(const char* text) { return *pf::URL::parse(text); }

    testing::support::TempDir dir;
    QVURLOpener opener { "http://127.0.0.1:8080" };
};

} // namespace

TEST_F(URLOpenerTest, PagesOpenWithTheTrackingParameterInTheirQuery)
{
    struct Case {
        const KevraWebPage& page;
        const char* opened;
    };
    // The support ticket address already has a query, so the tracking pair follows it with "&",
    // while the other two start their query with "?".
    for (const Case& c : std::vector<Case> {
             { kQVKevraWebPageKevraDesktopLearnCenter, "http://127.0.0.1:8080/support/?utm_source=kevra_desktop" },
             { kQVKevraWebPageKevraDesktopSupport,
                 "http://127.0.0.1:8080/support/ticket/?source=learnsupport_page&utm_source=kevra_desktop" },
             { kQVKevraWebPageEULA, "http://127.0.0.1:8080/desktop-eula/?utm_source=kevra_desktop" },
         }) {
        EXPECT_TRUE(opener.openKevraWebPage(c.page)) << c.page;
        // The file grows with each row, so only its last line belongs to this one.
        EXPECT_EQ(opened().back(), c.opened);
    }
    // Building an address adds no tracking pair; opening the page does.
    EXPECT_EQ(opener.urlForKevraWebPage(kQVKevraWebPageAccountSettings).absoluteString(), "http://127.0.0.1:8080/settings/");
    EXPECT_THROW(opener.urlForKevraWebPage(""), platform::base::AssertionFailure);
    EXPECT_THROW(opener.openKevraWebPage(""), platform::base::AssertionFailure);
}

TEST_F(URLOpenerTest, ParametersJoinTheQueryBeforeAnyFragment)
{
    const QVURLParameters pair { { "a", "b c" } };
    struct Case {
        const char* url;
        QVURLParameters parameters;
        const char* opened;
    };
    // An empty parameter list leaves the address as it was. A bare "?" gets no "&" after it, and a
    // space in a value becomes "%20".
    for (const Case& c : std::vector<Case> {
             { "https://kevra.test/p", {}, "https://kevra.test/p" },
             { "https://kevra.test/p?x=1#top", {}, "https://kevra.test/p?x=1#top" },
             { "https://kevra.test/p", pair, "https://kevra.test/p?a=b%20c" },
             { "https://kevra.test/p?x=1", pair, "https://kevra.test/p?x=1&a=b%20c" },
             { "https://kevra.test/p?", pair, "https://kevra.test/p?a=b%20c" },
             { "https://kevra.test/p#top", pair, "https://kevra.test/p?a=b%20c#top" },
             { "https://kevra.test/p?x=1#top", pair, "https://kevra.test/p?x=1&a=b%20c#top" },
         }) {
        EXPECT_TRUE(opener.openURL(url(c.url), c.parameters)) << c.url;
        EXPECT_EQ(opened().back(), c.opened);
    }
    EXPECT_TRUE(opener.openURL(url("http://kevra.test/plain")));
    EXPECT_EQ(opened().back(), "http://kevra.test/plain");
}

TEST_F(URLOpenerTest, OnlyWebAddressesAreOpened)
{
    // A refused address makes openURL return false and leaves the script unrun, even when tracking
    // parameters come with it.
    for (const char* text : { "mailto:a@b.c", "file:///etc/passwd", "kevra://login", "javascript:alert(1)", "ftp://kevra.test/" })
        EXPECT_FALSE(opener.openURL(url(text), opener.defaultTrackingParameters())) << text;
    EXPECT_TRUE(opened().empty());
}

TEST_F(URLOpenerTest, TrackingParameters)
{
    EXPECT_EQ(opener.defaultTrackingParameters(), (QVURLParameters { { "utm_source", "kevra_desktop" } }));
    // The ID is appended to "a370" as plain decimal without padding: 7 gives "a3707", and -12
    // below keeps its sign.
    EXPECT_EQ(opener.defaultTrackingParametersWithUserID(7),
        (QVURLParameters { { "utm_source", "kevra_desktop" }, { "utm_term", "a3707" } }));
    EXPECT_EQ(opener.trackingParameterWithUserID(-12), (QVURLParameters { { "utm_term", "a370-12" } }));
}

TEST_F(URLOpenerTest, BrioPagesAndTheSiteSetting)
{
    auto defaults = pf::UserDefaults::create(dir / "defaults.json");
    // With no segment stored the path falls back to "brio"; a stored "teams" replaces just that
    // part.
    EXPECT_EQ(QVKevraWebPageBrioMain(*defaults), "/dashboard/brio/");
    defaults->setObjectForKey("teams", kQVBrioDashboardSegmentKey);
    EXPECT_EQ(QVKevraWebPageBrioMain(*defaults), "/dashboard/teams/");
    EXPECT_EQ(QVKevraWebPageBrioViewKevraWithLinkID("abc"), "/view/abc");
    EXPECT_EQ(QVKevraWebPageBrioViewAnalyticsWithLinkID("abc"), "/analytics/details/abc");
    EXPECT_THROW(QVKevraWebPageBrioViewKevraWithLinkID(""), platform::base::AssertionFailure);

    // The stored value has a path of its own, which is absent from the result: the page's path
    // takes its place after the host and port.
    defaults->setObjectForKey("http://127.0.0.1:9/ignored", "kevraComHost");
    EXPECT_EQ(QVURLOpener(*defaults).urlForKevraWebPage(kQVKevraWebPageSignUp).absoluteString(), "http://127.0.0.1:9/pricing/");
    EXPECT_EQ(&QVURLOpener::sharedInstance(), &QVURLOpener::sharedInstance());
}
