#pragma once

#include <app/library/kevra.h>

#include <platform/foundation/bundle.h>
#include <platform/ui/window.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

// The dialogs of saving one kevra as a kvb file on one window: the save panel, then, when the
// export its owner runs fails, the alert for the failure reason (missing media may be
// exported anyway). Main thread only; every callback is optional.
class QVKvbExportUIFlow final : public std::enable_shared_from_this<QVKvbExportUIFlow> {
public:
    enum class State : int {
        idle = 0,
        choosingDestination = 1,
        exporting = 2,
        exportFailed = 3,
        exportingWithIgnoringErrors = 4,
    };

    static std::shared_ptr<QVKvbExportUIFlow> create(std::shared_ptr<platform::foundation::Bundle> bundle = platform::foundation::Bundle::main());

    State state() const { return m_state; }
    const std::shared_ptr<platform::ui::Window>& window() const { return m_window; }
    const std::shared_ptr<QVKevra>& kevra() const { return m_kevra; }
    const std::optional<std::filesystem::path>& kvbURL() const { return m_kvbURL; }
    bool ignoresMissingAssets() const { return m_ignoresMissingAssets; }

    std::function<void()> onDestinationSelected;
    std::function<void()> onDestinationSelectionCancelled;
    std::function<void()> onExportStarted;
    std::function<void(unsigned reason)> onExportFailed;
    std::function<void()> onExportCompleted;
    std::function<void()> onRetryRequested;
    std::function<void()> onRetryCancelled;

    // Ignored unless idle.
    void startForWindow(const std::shared_ptr<platform::ui::Window>& window, const QVKevra& kevra);
    // Both ignored unless an export runs.
    void exportDidComplete();
    void exportDidFail(unsigned reason);

private:
    explicit QVKvbExportUIFlow(std::shared_ptr<platform::foundation::Bundle> bundle);
    void showDestinationSelectionDialog();
    void reset();
    template <typename F>
    static void call(const F& callback)
    {
        if (callback)
            callback();
    }

    const std::shared_ptr<platform::foundation::Bundle> m_bundle;
    State m_state = State::idle;
    std::shared_ptr<platform::ui::Window> m_window;
    std::shared_ptr<QVKevra> m_kevra;
    std::optional<std::filesystem::path> m_kvbURL;
    bool m_ignoresMissingAssets = false;
};
