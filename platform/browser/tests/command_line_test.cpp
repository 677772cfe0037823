/*
 * Checks how a command line is parsed, edited and written back, and how the browser's own command
 * line is derived from the application's. The CefCommandLine tests fix the rules for switch names,
 * values and order. The ChromiumCommandLine tests build on them: they fill a processed command
 * line, pass it to chromiumCommandLine with a program, a profile folder and a root flag, and
 * inspect the switches that come out. They pin which switches are passed on, which are merged into
 * the browser's own, and which are dropped or overridden.
 */
#include <platform/browser/cef_command_line.h>

#include "chromium_process.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Flattens the command line to plain strings, so that tests can compare the order and exact
// spelling of what would be passed to a process.
std::vector<std::string> argvOf(const CefCommandLine& commandLine)
{
    std::vector<CefString> argv;
    commandLine.GetArgv(argv);
    return { argv.begin(), argv.end() };
}

TEST(CefCommandLine, SplitsSwitchesFromArgumentsUntilDoubleDash)
{
    // Switch names are matched without regard to case, so "--Lang" is found as "lang". A single
    // dash does not make a switch: "-x" is an argument. The "--" itself disappears, and what
    // follows it stays literal, dashes included.
    const char* argv[] = { "/usr/bin/kevra", "--Lang=fr", "--verbose", "document.kvr", "-x", "--", "--literal", "--é=ü" };
    auto commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromArgv(8, argv);
    EXPECT_EQ(commandLine->GetProgram(), "/usr/bin/kevra");
    EXPECT_EQ(commandLine->GetSwitchValue("lang"), "fr");
    EXPECT_TRUE(commandLine->HasSwitch("--verbose"));
    EXPECT_EQ(commandLine->GetSwitchValue("verbose"), "");
    std::vector<CefString> arguments;
    commandLine->GetArguments(arguments);
    EXPECT_EQ(arguments, (std::vector<CefString> { "document.kvr", "-x", "--literal", "--é=ü" }));
}

TEST(CefCommandLine, KeepsNonASCIIBytesExactly)
{
    const char* argv[] = { "kevra", "--title=Präsentation \xE2\x9C\x93" };
    auto commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromArgv(2, argv);
    // The value is compared as UTF-8 bytes, with both a two-byte letter and a three-byte symbol,
    // so a conversion that loses or replaces either one shows up.
    EXPECT_EQ(commandLine->GetSwitchValue("title").utf8(), "Präsentation \xE2\x9C\x93");
}

TEST(CefCommandLine, AppendingASwitchAgainReplacesItsValueInPlace)
{
    auto commandLine = CefCommandLine::CreateCommandLine();
    commandLine->SetProgram("kevra");
    commandLine->AppendSwitchWithValue("--ppapi-flash-path", "/old");
    commandLine->AppendSwitch("no-first-run");
    // The name is given without dashes this time and still meets the switch added as
    // "--ppapi-flash-path". The new value takes the old one's position, ahead of "no-first-run",
    // and its space stays inside a single argv element without quotes.
    commandLine->AppendSwitchWithValue("ppapi-flash-path", "/new path");
    commandLine->AppendArgument("about:blank");
    EXPECT_EQ(argvOf(*commandLine),
        (std::vector<std::string> { "kevra", "--ppapi-flash-path=/new path", "--no-first-run", "about:blank" }));
    commandLine->RemoveSwitch("--PPAPI-flash-path");
    EXPECT_FALSE(commandLine->HasSwitch("ppapi-flash-path"));
}

TEST(ChromiumCommandLine, StartsOnThePipeWithAPrivateProfile)
{
    auto processed = CefCommandLine::CreateCommandLine();
    // The last argument says whether the process runs as root; false here, so the sandbox must
    // remain.
    auto commandLine = platform::browser::chromiumCommandLine("/usr/bin/chromium", *processed, "/cache/kevra/browser-1", false);
    EXPECT_EQ(commandLine->GetProgram(), "/usr/bin/chromium");
    EXPECT_TRUE(commandLine->HasSwitch("remote-debugging-pipe"));
    EXPECT_EQ(commandLine->GetSwitchValue("headless"), "new");
    EXPECT_EQ(commandLine->GetSwitchValue("user-data-dir"), "/cache/kevra/browser-1");
    for (auto* name : { "no-first-run", "no-default-browser-check", "disable-background-networking", "disable-component-update",
             "disable-sync", "disable-extensions", "disable-domain-reliability", "no-pings", "metrics-recording-only",
             "disable-component-extensions-with-background-pages" })
        EXPECT_TRUE(commandLine->HasSwitch(name)) << name;
    EXPECT_FALSE(commandLine->HasSwitch("no-sandbox")) << "the sandbox stays on for ordinary users";
}

// Splits at each separator and keeps empty items: "a,b" gives "a" and "b", and an empty text gives
// one empty item. The separator must not be empty, or start would never advance.
std::vector<std::string> splitSwitchList(const std::string& text, const std::string& separator)
{
    std::vector<std::string> items;
    for (std::size_t start = 0;;) {
        auto end = text.find(separator, start);
        // The last item has no separator after it, so it runs to the end of the text; end - start
        // would be meaningless with npos.
        items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return items;
        start = end + separator.size();
    }
}

TEST(ChromiumCommandLine, TurnsOffTheServicesThatFetchByThemselvesInOneFeatureList)
{
    // The browser keeps only the last --disable-features: the application's own list joins ours.
    const char* argv[] = { "kevra", "--disable-features=SomethingOfOurs,Another", "--host-resolver-rules=MAP * 10.0.0.1" };
    auto processed = CefCommandLine::CreateCommandLine();
    processed->InitFromArgv(3, argv);
    auto commandLine = platform::browser::chromiumCommandLine("chromium", *processed, "/profile", false);
    auto switches = argvOf(*commandLine);
    // Looking a switch up by name cannot show duplicates, so the written argv is counted instead.
    EXPECT_EQ(std::count_if(switches.begin(), switches.end(), [](const std::string& s) { return s.starts_with("--disable-features="); }), 1);
    auto features = splitSwitchList(commandLine->GetSwitchValue("disable-features").utf8(), ",");
    for (auto* name : { "OptimizationHints", "OptimizationHintsFetching", "OptimizationTargetPrediction", "NetworkTimeServiceQuerying",
             "AutofillServerCommunication", "MediaRouter", "Translate", "SomethingOfOurs", "Another" })
        EXPECT_NE(std::find(features.begin(), features.end(), name), features.end()) << name;

    // The browser's own service hosts resolve to nothing; the page's (the service's, the
    // video site's) are left alone, and no switch of the application's widens the rules.
    auto rules = splitSwitchList(commandLine->GetSwitchValue("host-resolver-rules").utf8(), ", ");
    for (auto* host : { "*.googleapis.com", "*.google.com", "google.com", "*.gstatic.com", "*.gvt1.com" })
        EXPECT_NE(std::find(rules.begin(), rules.end(), "MAP " + std::string(host) + " ~NOTFOUND"), rules.end()) << host;
    for (const auto& rule : rules) {
        EXPECT_TRUE(rule.starts_with("MAP ") && rule.ends_with(" ~NOTFOUND")) << rule;
        for (auto* kept : { "*", "youtube.com", "ytimg.com", "kevra.com", "127.0.0.1", "localhost" })
            EXPECT_NE(rule, "MAP " + std::string(kept) + " ~NOTFOUND") << "the page's host " << kept << " must resolve";
    }
}

TEST(ChromiumCommandLine, DropsTheSandboxOnlyForRoot)
{
    auto processed = CefCommandLine::CreateCommandLine();
    EXPECT_TRUE(platform::browser::chromiumCommandLine("chromium", *processed, "/p", true)->HasSwitch("no-sandbox"));
    const char* argv[] = { "kevra", "--no-sandbox" };
    // Now the application's own line carries the switch and the root flag is false: only the flag
    // decides, whatever was typed.
    processed->InitFromArgv(2, argv);
    EXPECT_FALSE(platform::browser::chromiumCommandLine("chromium", *processed, "/p", false)->HasSwitch("no-sandbox"))
        << "a user's switch cannot turn the sandbox off";
}

TEST(ChromiumCommandLine, PassesTheApplicationsSwitchesButNotThoseThatTakeTheBrowserAway)
{
    // Three groups are mixed here: "lang" passes through, the debugging, web security and plugin
    // switches vanish, and "user-data-dir" and "headless" keep the values chosen for the browser.
    // The count given to InitFromArgv, 9, must match this list.
    const char* argv[] = { "kevra", "--lang=de", "--remote-debugging-port=9222", "--user-data-dir=/tmp/other",
        "--remote-debugging-address=0.0.0.0", "--disable-web-security", "--ppapi-flash-path=/bundle", "--headless=old",
        "open-me.kvr" };
    auto processed = CefCommandLine::CreateCommandLine();
    processed->InitFromArgv(9, argv);
    auto commandLine = platform::browser::chromiumCommandLine("chromium", *processed, "/profile", false);
    EXPECT_EQ(commandLine->GetSwitchValue("lang"), "de");
    EXPECT_FALSE(commandLine->HasSwitch("remote-debugging-port"));
    EXPECT_FALSE(commandLine->HasSwitch("remote-debugging-address"));
    EXPECT_FALSE(commandLine->HasSwitch("disable-web-security"));
    EXPECT_FALSE(commandLine->HasSwitch("ppapi-flash-path"));
    EXPECT_EQ(commandLine->GetSwitchValue("user-data-dir"), "/profile");
    EXPECT_EQ(commandLine->GetSwitchValue("headless"), "new");
    std::vector<CefString> arguments;
    commandLine->GetArguments(arguments);
    EXPECT_EQ(arguments, (std::vector<CefString> { "about:blank" })) << "documents to open are the application's, not pages";
}

} // namespace
