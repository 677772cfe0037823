#pragma once

#include <app/foundation/values/file_manager.h>

#include <platform/foundation/url.h>

#include <memory>
#include <optional>
#include <vector>

// Removes what the previous desktop edition left in the user's Library folder: its log
// folder, its cache folder and its folder under Preferences. Its kevras are not touched.
class QVQD5Uninstaller final {
public:
    // The previous edition's bundle identifier.
    static constexpr const char* kPreviousBundleIdentifier = "com.kevra.KevraDesktop5";

    explicit QVQD5Uninstaller(std::shared_ptr<QVFileManager> fileManager);

    const std::shared_ptr<QVFileManager>& fileManager() const { return m_fileManager; }

    // The user's Library folder: the XDG data folder, made when missing, unless set before.
    // A folder that cannot be had ends the program.
    const URL& libraryURL();
    void setLibraryURL(URL url) { m_libraryURL = std::move(url); }
    // Each worked out from libraryURL at its own first read, then kept.
    const URL& logDirectoryURL();
    void setLogDirectoryURL(URL url) { m_logDirectoryURL = std::move(url); }
    const URL& cacheDirectoryURL();
    void setCacheDirectoryURL(URL url) { m_cacheDirectoryURL = std::move(url); }
    const URL& preferencesDirectoryURL();
    void setPreferencesDirectoryURL(URL url) { m_preferencesDirectoryURL = std::move(url); }

    // Removes the three folders with everything in them. Each failure (a folder that is not
    // there, or cannot go) writes "Error: " and the error's description on the standard
    // output, and the next removal runs in any case.
    void run();

    // The folders this application itself uses (its logs, cache, settings and data), which
    // are never removed, also not when a folder URL names one of them or a folder above one.
    static std::vector<std::filesystem::path> ownFolders();

private:
    void removeFileAt(const URL& url);

    std::shared_ptr<QVFileManager> m_fileManager;
    std::optional<URL> m_libraryURL;
    std::optional<URL> m_logDirectoryURL;
    std::optional<URL> m_cacheDirectoryURL;
    std::optional<URL> m_preferencesDirectoryURL;
};
