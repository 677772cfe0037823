// The Debian package `make deb` makes, as dpkg-deb reads it: under /usr the program, its
// launcher, libraries and bundle, the desktop entry, the MIME package, the icons and the
// metainfo; its dependencies from dpkg-shlibdeps and the run-time packages, no build-only ones.
#include "installed_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace installed;

fs::path package()
{
    for (const auto& entry : fs::directory_iterator(KEVRA_TEST_DEB_FOLDER))
        if (entry.path().extension() == ".deb" && entry.path().filename().string().starts_with("kevra_"))
            return entry.path();
    return {};
}

TEST(KevraPackage, SaysWhatItIsAndWhatItNeeds)
{
    const auto file = package();
    ASSERT_FALSE(file.empty()) << "no kevra_*.deb in " << KEVRA_TEST_DEB_FOLDER;
    const auto info = run({ "dpkg-deb", "--info", file.string() }, {});
    ASSERT_EQ(info.status, 0) << info.output;
    for (const auto& field : { " Package: kevra\n", " Architecture: amd64\n", " Section: office\n" })
        EXPECT_NE(info.output.find(field), std::string::npos) << field << info.output;
    const auto at = info.output.find(" Depends: ");
    ASSERT_NE(at, std::string::npos) << info.output;
    const std::string depends = info.output.substr(at, info.output.find('\n', at) - at);
    // dpkg-shlibdeps' libraries, with their versions, and what the program starts or loads by name.
    for (const auto& needed : { "libc6 (>=", "libstdc++6 (>=", "libcairo2 (>=", "libcurl4 (>=", "chromium", "xdg-utils",
             "libjavascriptcoregtk-4.1-0", "libavcodec59", "libgl1-mesa-dri" })
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in" << depends;
    for (const auto& buildOnly : { "-dev", "cmake", "ninja", "g++", "libgtest", "xvfb", "openbox" })
        EXPECT_EQ(depends.find(buildOnly), std::string::npos) << buildOnly << " in" << depends;
}

TEST(KevraPackage, HoldsTheProgramItsDesktopFilesAndIconsUnderUsr)
{
    const auto file = package();
    ASSERT_FALSE(file.empty()) << "no kevra_*.deb in " << KEVRA_TEST_DEB_FOLDER;
    const auto contents = run({ "dpkg-deb", "--contents", file.string() }, {});
    ASSERT_EQ(contents.status, 0) << contents.output;
    std::vector<std::string> wanted { "./usr/bin/kevra", "./usr/libexec/kevra", "./usr/libexec/kevra-service",
        "./usr/share/kevra/resources/Info.json", "./usr/share/kevra/resources/Relaunch", "./usr/share/applications/com.kevra.Kevra.desktop",
        "./usr/share/mime/packages/com.kevra.Kevra.xml", "./usr/share/metainfo/com.kevra.Kevra.metainfo.xml",
        "./usr/share/icons/hicolor/scalable/apps/com.kevra.Kevra.svg", "./usr/lib/kevra/" };
    for (const auto* size : { "16", "22", "24", "32", "48", "64", "128", "256", "512" })
        wanted.push_back(std::string("./usr/share/icons/hicolor/") + size + "x" + size + "/apps/com.kevra.Kevra.png");
    for (const auto& path : wanted)
        EXPECT_NE(contents.output.find(" " + path + "\n"), std::string::npos) << path;
    EXPECT_NE(contents.output.find("./usr/lib/kevra/lib"), std::string::npos) << "no library in /usr/lib/kevra";
    // Nothing outside /usr, and no cache of the desktop's that the system makes itself.
    std::istringstream lines(contents.output);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" ./");
        ASSERT_NE(at, std::string::npos) << line;
        const auto path = line.substr(at + 1);
        EXPECT_TRUE(path == "./" || path.starts_with("./usr/")) << line;
        EXPECT_FALSE(path.starts_with("./usr/share/mime/") && path != "./usr/share/mime/" && !path.starts_with("./usr/share/mime/packages")) << line;
        EXPECT_EQ(path.find("mimeinfo.cache"), std::string::npos) << line;
        EXPECT_EQ(path.find("icon-theme.cache"), std::string::npos) << line;
    }
}

} // namespace
