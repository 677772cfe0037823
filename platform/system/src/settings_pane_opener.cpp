#include <platform/system/settings_pane_opener.h>

namespace platform::system {

namespace {

class LinuxSettingsPaneOpener final : public SettingsPaneOpener {
public:
    void openPane(const std::string&, int) override {}
};

} // namespace

std::shared_ptr<SettingsPaneOpener> systemSettingsPaneOpener()
{
    static auto opener = std::make_shared<LinuxSettingsPaneOpener>();
    return opener;
}

void RecordingSettingsPaneOpener::openPane(const std::string& paneID, int anchorIndex)
{
    std::lock_guard guard(m_lock);
    m_requests.push_back({ paneID, anchorIndex });
}

std::vector<RecordingSettingsPaneOpener::Request> RecordingSettingsPaneOpener::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

} // namespace platform::system
