#include <app/accounts/ui/osx_preferences_controller.h>

#include <charconv>

QVOSXPreferencesController::QVOSXPreferencesController(std::shared_ptr<platform::system::SettingsPaneOpener> opener)
    : m_opener(opener ? std::move(opener) : platform::system::systemSettingsPaneOpener())
{
}

void QVOSXPreferencesController::openPreferencePaneWithIDWithAnchorIndex(const std::string& paneID, int anchorIndex)
{
    m_opener->openPane(paneID, anchorIndex);
}

void QVOSXPreferencesController::openPreferencePaneReference(const std::string& reference)
{
    auto separator = reference.find('#');
    std::string paneID = reference.substr(0, separator);
    int anchorIndex = -1;
    if (separator != std::string::npos) {
        // The integer value of the second part, as the reference's writer meant it; text
        // that is no number counts as 0.
        auto rest = reference.substr(separator + 1);
        auto end = rest.find('#');
        if (end != std::string::npos)
            rest = rest.substr(0, end);
        int value = 0;
        std::from_chars(rest.data(), rest.data() + rest.size(), value);
        anchorIndex = value;
    }
    openPreferencePaneWithIDWithAnchorIndex(paneID, anchorIndex);
}
