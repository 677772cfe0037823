#pragma once

#include <platform/system/settings_pane_opener.h>

#include <memory>
#include <string>

// Opens the system settings pane a Facebook sign-in failure calls for. Reports nothing.
class QVOSXPreferencesController final {
public:
    // The system's opener unless given.
    explicit QVOSXPreferencesController(std::shared_ptr<platform::system::SettingsPaneOpener> opener = nullptr);

    // A negative anchor index reveals no anchor.
    void openPreferencePaneWithIDWithAnchorIndex(const std::string& paneID, int anchorIndex);
    // "<pane>" or "<pane>#<anchor index>".
    void openPreferencePaneReference(const std::string& reference);

private:
    std::shared_ptr<platform::system::SettingsPaneOpener> m_opener;
};
