#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::ui {

// Hands URLs and files to the desktop through xdg-open, started with an argument vector (no
// shell), so nothing in a URL or a path can become a command.
class Workspace final {
public:
    static Workspace& shared();

    // Only http, https and mailto URLs are opened; anything else answers false unopened.
    bool openURL(const std::string& url);
    // Opens a file with its default application.
    bool openFile(const std::filesystem::path& path);
    // Linux file managers cannot select a file, so the file's folder is opened.
    bool selectFile(const std::filesystem::path& path);
    bool activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& paths);
    // No application of the platform exists here to launch by name.
    bool launchApplication(const std::string& name) { (void)name; return false; }
    // The foundation's Desktop folder ($XDG_DESKTOP_DIR, user-dirs.dirs, else ~/Desktop).
    std::filesystem::path desktopDirectory() const;

    // The opener program; tests put a recorder in its place.
    void setOpenerPath(std::filesystem::path path) { m_opener = std::move(path); }
    const std::filesystem::path& openerPath() const { return m_opener; }
    // Waits for the opener to exit (tests); by default it runs detached.
    void setWaitsForOpener(bool waits) { m_wait = waits; }

    static bool isOpenableURL(const std::string& url);

private:
    Workspace();
    bool spawn(const std::vector<std::string>& arguments);
    std::filesystem::path m_opener;
    bool m_wait = false;
};

} // namespace platform::ui
