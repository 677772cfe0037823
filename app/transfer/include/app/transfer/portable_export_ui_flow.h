#pragma once

#include <app/transfer/platform_selector.h>
#include <app/transfer/portable_kevra_exporter.h>

#include <app/library/kevra.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/window.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The dialogs of one portable player export of one kevra on one window: the platform sheet,
// the save panel, and, when the export its owner runs fails, the alert for the failure reason
// (missing assets may be left out on a second run). Main thread only; every callback is
// optional, and `onExportProcessEnded` runs once at every end of a started flow, before the
// flow forgets its kevra.
class QVPortableExportUIFlow final : public std::enable_shared_from_this<QVPortableExportUIFlow> {
public:
    enum class State : unsigned char {
        idle = 0,
        selectingPlatforms = 1,
        choosingDestination = 2,
        exporting = 3,
        exportFailed = 4,
        exportingWithIgnoringErrors = 5,
    };

    // The platform choice is kept in `defaults`, the standard ones unless given.
    static std::shared_ptr<QVPortableExportUIFlow> create(std::shared_ptr<platform::foundation::Bundle> bundle = platform::foundation::Bundle::main(),
        std::shared_ptr<platform::foundation::UserDefaults> defaults = platform::foundation::UserDefaults::standard());

    // The platforms of a sheet result, in export order (Mac first).
    static std::vector<QVPortableKevraPlatform> platformsForResult(QVPlatformSelectorResult result);

    State state() const { return m_state; }
    const std::shared_ptr<QVKevra>& kevra() const { return m_kevra; }
    const std::optional<std::vector<QVPortableKevraPlatform>>& platforms() const { return m_platforms; }
    const std::optional<std::filesystem::path>& portableURL() const { return m_portableURL; }
    bool ignoresMissingAssets() const { return m_ignoresMissingAssets; }
    const std::shared_ptr<QVPlatformSelectorWindowController>& platformSelectorWindowController() const { return m_platformSelector; }

    std::function<void()> onPlatformsSelected;
    std::function<void()> onPlatformSelectionCancelled;
    std::function<void()> onDestinationSelected;
    std::function<void()> onDestinationSelectionCancelled;
    std::function<void()> onExportStarted;
    std::function<void(unsigned reason)> onExportFailed;
    std::function<void()> onExportSucceeded;
    std::function<void()> onExportProcessEnded;
    std::function<void()> onRetryRequested;
    std::function<void()> onRetryCancelled;
    std::function<void()> onContactSupportInvoked;

    // Ignored unless idle.
    void startForWindow(const std::shared_ptr<platform::ui::Window>& window, const QVKevra& kevra);
    // Both ignored unless an export runs.
    void exportDidSucceed();
    void exportDidFail(unsigned reason);

private:
    QVPortableExportUIFlow(std::shared_ptr<platform::foundation::Bundle> bundle, std::shared_ptr<platform::foundation::UserDefaults> defaults);
    void showPlatformSelectorDialog();
    void platformSheetDidEnd(long code);
    void showDestinationSelectionDialog();
    void showFailureAlert(unsigned reason);
    void end();
    void reset();
    static void call(const std::function<void()>& callback)
    {
        if (callback)
            callback();
    }

    const std::shared_ptr<platform::foundation::Bundle> m_bundle;
    const std::shared_ptr<platform::foundation::UserDefaults> m_defaults;
    State m_state = State::idle;
    std::shared_ptr<platform::ui::Window> m_window;
    std::shared_ptr<QVKevra> m_kevra;
    std::shared_ptr<QVPlatformSelectorWindowController> m_platformSelector;
    std::optional<std::vector<QVPortableKevraPlatform>> m_platforms;
    std::optional<std::filesystem::path> m_portableURL;
    bool m_ignoresMissingAssets = false;
};
