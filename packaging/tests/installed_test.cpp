// The installed Kevra as the desktop sees it: its files under the prefix, the desktop's own
// checks of them, and the file manager's view of a kvb bundle.
#include "installed_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace installed;

// A PNG's width and height from its header.
std::pair<unsigned, unsigned> pngSize(const fs::path& file)
{
    const std::string bytes = readAll(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return { 0, 0 };
    auto number = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(bytes[at])) << 24 | unsigned(static_cast<unsigned char>(bytes[at + 1])) << 16
            | unsigned(static_cast<unsigned char>(bytes[at + 2])) << 8 | unsigned(static_cast<unsigned char>(bytes[at + 3]));
    };
    return { number(16), number(20) };
}

// The value of `key` in the desktop entry's main group.
std::string entryValue(const std::string& entry, const std::string& key)
{
    std::smatch match;
    const std::regex line("(^|\n)" + key + "=([^\n]*)");
    return std::regex_search(entry, match, line) ? match[2].str() : std::string();
}

TEST(InstalledKevra, LaysOutItsProgramsLibrariesAndBundleUnderThePrefix)
{
    for (const auto& program : { "bin/kevra", "libexec/kevra", "libexec/kevra-service", "share/kevra/resources/Relaunch" }) {
        SCOPED_TRACE(program);
        EXPECT_EQ(::access((kPrefix / program).c_str(), X_OK), 0);
    }
    const std::string info = readAll(kPrefix / "share/kevra/resources/Info.json");
    EXPECT_NE(info.find("\"CFBundleIdentifier\" : \"com.kevra.Kevra\""), std::string::npos) << info;
    // The bundle's application, which the relaunch tool starts, is the launcher.
    EXPECT_NE(info.find("\"CFBundleExecutable\" : \"../../../bin/kevra\""), std::string::npos) << info;
    EXPECT_TRUE(fs::is_regular_file(kPrefix / "share/kevra/resources/images/loginLogo.png"));
    EXPECT_TRUE(fs::is_regular_file(kPrefix / "share/kevra/resources/fonts/fonts.conf"));

    // Every program and library finds ours through paths relative to itself, none through the
    // build's folders, and the system's through the system.
    std::vector<fs::path> linked { kPrefix / "libexec/kevra", kPrefix / "libexec/kevra-service", kPrefix / "share/kevra/resources/Relaunch" };
    for (const auto& entry : fs::directory_iterator(kPrefix / "lib/kevra"))
        linked.push_back(entry.path());
    ASSERT_GT(linked.size(), 3u) << "no library in lib/kevra";
    for (const auto& file : linked) {
        SCOPED_TRACE(file.string());
        const auto dynamic = run({ "readelf", "-d", file.string() }, {});
        // A library that loads none of ours has no search path at all.
        std::smatch match;
        if (std::regex_search(dynamic.output, match, std::regex(R"(\((?:RUNPATH|RPATH)\)[^\[]*\[([^\]]*)\])")))
            EXPECT_TRUE(match[1].str().starts_with("$ORIGIN")) << match[1];
        else
            EXPECT_TRUE(file.parent_path().filename() == "kevra" && file.parent_path().parent_path().filename() == "lib") << dynamic.output;
        EXPECT_EQ(dynamic.output.find(KEVRA_BINARY_DIR), std::string::npos);
        const auto loads = run({ KEVRA_AS_USER, "nobody", KEVRA_BINARY_DIR "/lib", "--", "ldd", file.string() }, {});
        EXPECT_EQ(loads.status, 0) << loads.output;
        EXPECT_EQ(loads.output.find("not found"), std::string::npos) << loads.output;
    }
}

TEST(InstalledKevra, ItsEntryMimePackageIconsAndMetainfoPassTheDesktopsChecks)
{
    const fs::path share = kPrefix / "share";
    const fs::path entry = share / "applications" / (kAppID + ".desktop");
    const auto validated = run({ "desktop-file-validate", entry.string() }, {});
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_EQ(validated.output, "");
    const auto appstream = run({ "appstreamcli", "validate", "--no-net", (share / "metainfo" / (kAppID + ".metainfo.xml")).string() }, {});
    EXPECT_EQ(appstream.status, 0) << appstream.output;
    EXPECT_EQ(appstream.output.find("E:"), std::string::npos) << appstream.output;
    EXPECT_EQ(appstream.output.find("W:"), std::string::npos) << appstream.output;

    // The MIME package is taken without a word, in a database of its own.
    testing::support::TempDir database;
    fs::create_directories(database / "packages");
    fs::copy_file(share / "mime" / "packages" / (kAppID + ".xml"), database / "packages" / (kAppID + ".xml"));
    const auto mime = run({ "update-mime-database", "-V", database.path().string() }, {});
    EXPECT_EQ(mime.status, 0) << mime.output;
    EXPECT_EQ(mime.output.find("arning"), std::string::npos) << mime.output;
    EXPECT_NE(readAll(database / "application" / "x-kevra-kvb.xml").find("Kevra bundle"), std::string::npos);

    const std::string text = readAll(entry);
    EXPECT_EQ(entryValue(text, "MimeType"), kKvbType + ";");
    EXPECT_EQ(entryValue(text, "Icon"), kAppID);
    EXPECT_EQ(entryValue(text, "Exec"), "kevra %F");
    EXPECT_EQ(entryValue(text, "Categories"), "Office;Presentation;");
    // The class of the main window's WM_CLASS is the bundle's name (the walk reads it off the window).
    EXPECT_EQ(entryValue(text, "StartupWMClass"), "Kevra");

    for (unsigned size : { 16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u, 512u }) {
        SCOPED_TRACE(size);
        const auto file = share / "icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (kAppID + ".png");
        EXPECT_EQ(pngSize(file), std::make_pair(size, size));
    }
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/scalable/apps" / (kAppID + ".svg")));
}

// What a file manager asks of the desktop: the type of a bundle, by its name and by its
// opening, and the program that opens that type.
TEST(InstalledKevra, TheDesktopKnowsABundleAndOpensItWithKevra)
{
    testing::support::TempDir home;
    const auto session = desktopSession(home.path());
    ASSERT_TRUE(writeKvb(home / "saved.kvb"));
    fs::copy_file(home / "saved.kvb", home / "saved bundle");
    // A zip that is not a bundle stays a zip, unless it is named as one.
    {
        int error = 0;
        zip_t* archive = zip_open((home / "plain.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_TRUE(archive);
        zip_source_t* source = zip_source_buffer(archive, "text", 4, 0);
        ASSERT_GE(zip_file_add(archive, "notes.txt", source, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    fs::copy_file(home / "plain.zip", home / "renamed.kvb");
    for (const auto& [file, type] : std::vector<std::pair<std::string, std::string>> {
             { "saved.kvb", kKvbType }, { "saved bundle", kKvbType }, { "renamed.kvb", kKvbType }, { "plain.zip", "application/zip" } }) {
        SCOPED_TRACE(file);
        const auto answered = run({ "xdg-mime", "query", "filetype", (home / file).string() }, session);
        EXPECT_EQ(answered.status, 0) << answered.output;
        EXPECT_EQ(answered.output, type + "\n");
    }

    const auto opener = run({ "xdg-mime", "query", "default", kKvbType }, session);
    EXPECT_EQ(opener.status, 0) << opener.output;
    EXPECT_EQ(opener.output, kAppID + ".desktop\n");
    const auto gio = run({ "gio", "mime", kKvbType }, session);
    EXPECT_NE(gio.output.find("Default application for “" + kKvbType + "”: " + kAppID + ".desktop"), std::string::npos) << gio.output;
}

} // namespace
