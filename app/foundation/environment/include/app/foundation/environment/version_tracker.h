#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
class Bundle;
class UserDefaults;
}

// The bundle's "CFBundleShortVersionString", and its "QVProductionBuild" (false when absent).
std::optional<std::string> qv_currentAppVersion(const platform::foundation::Bundle& bundle);
bool qv_isProductionBuild(const platform::foundation::Bundle& bundle);

// Records, at construction, which version runs now and which ran before it
// ("QVCurrentVersion", "QVPreviousVersions" in the user defaults), and tells whether this is
// the first start ever, whether the version changed since the last start, and which session
// this is.
class QVVersionTracker final {
public:
    // The standard user defaults and the application bundle.
    QVVersionTracker();
    QVVersionTracker(std::shared_ptr<platform::foundation::UserDefaults> defaults, std::shared_ptr<platform::foundation::Bundle> bundle);

    const std::string& currentVersion() const { return m_currentVersion; }
    const std::vector<std::string>& versionHistory() const { return m_versionHistory; }
    const std::optional<std::string>& previousVersion() const { return m_previousVersion; }
    bool isFirstTimeLaunch() const { return m_isFirstTimeLaunch; }
    bool hasJustUpgraded() const { return m_hasJustUpgraded; }
    bool hasUpgraded() const { return m_hasUpgraded; }
    const std::string& appSessionID() const { return m_appSessionID; }

private:
    void registerCurrentVersion();

    std::shared_ptr<platform::foundation::UserDefaults> m_defaults;
    std::shared_ptr<platform::foundation::Bundle> m_bundle;
    std::string m_currentVersion;
    std::vector<std::string> m_versionHistory;
    std::optional<std::string> m_previousVersion;
    bool m_isFirstTimeLaunch = false;
    bool m_hasJustUpgraded = false;
    bool m_hasUpgraded = false;
    std::string m_appSessionID;
};
