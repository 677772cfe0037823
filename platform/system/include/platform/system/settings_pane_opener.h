#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::system {

// Opens a pane of the system's settings application, optionally revealing one of its anchors.
// It reports nothing: the caller cannot tell whether the pane exists.
class SettingsPaneOpener {
public:
    virtual ~SettingsPaneOpener() = default;
    // `anchorIndex` below 0 reveals no anchor.
    virtual void openPane(const std::string& paneID, int anchorIndex) = 0;
};

// This system has no settings panes to open for the application: asking does nothing.
std::shared_ptr<SettingsPaneOpener> systemSettingsPaneOpener();

// Keeps every request, in order, for tests.
class RecordingSettingsPaneOpener final : public SettingsPaneOpener {
public:
    struct Request {
        std::string paneID;
        int anchorIndex = -1;
        bool operator==(const Request&) const = default;
    };

    void openPane(const std::string& paneID, int anchorIndex) override;
    std::vector<Request> requests() const;

private:
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
};

} // namespace platform::system
