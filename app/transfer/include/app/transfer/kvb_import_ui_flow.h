#pragma once

#include <app/library/kevra.h>

#include <platform/base/error.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/alert.h>
#include <platform/ui/window.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The dialogs of importing one kvb file on one window: the open panel when started from the
// menu, then, when the job its owner runs fails, the conflict or missing-media alert (each
// offering another import) or the import-failed alert. Main thread only; callbacks optional.
class KvbImportUIFlow final : public std::enable_shared_from_this<KvbImportUIFlow> {
public:
    enum class State : int {
        idle = 0,
        choosingSource = 1,
        importing = 2,
        importFailedWithConflict = 3,
        importingAsNew = 4,
        importFailedWithMissingAssets = 5,
        importingWithIgnoringErrors = 6,
    };

    static std::shared_ptr<KvbImportUIFlow> create(std::shared_ptr<platform::foundation::Bundle> bundle = platform::foundation::Bundle::main());

    const std::string& id() const { return m_id; }
    bool operator==(const KvbImportUIFlow& other) const { return m_id == other.m_id; }

    // The owner puts the flow in its first state: a window, and a bundle when one was given.
    State state = State::idle;
    std::shared_ptr<platform::ui::Window> window;
    std::optional<std::filesystem::path> kvbURL;
    bool ignoresMissingAssets = false;
    bool importsAsNew = false;

    std::function<void()> onSourceSelected;
    std::function<void()> onImportStarted;
    std::function<void(const Error&)> onImportFailed;
    std::function<void()> onImportCompleted;
    std::function<void(const std::shared_ptr<QVKevra>&)> onConflictDetected;
    std::function<void()> onConflictResolvedByImportingAsNew;
    std::function<void(const std::shared_ptr<QVKevra>&)> onConflictResolvedByOpeningExisting;
    std::function<void()> onRetryWithIgnoringErrorsRequested;
    std::function<void()> onImportCancelled;

    void showSourceSelectionDialog();
    // Ignored unless a job runs.
    void reportImportFailure(const Error& error);
    // The job succeeded: `onImportCompleted`, then the reset. Ignored unless a job runs.
    void reportImportCompletion();
    bool isImporting() const;
    void reset();

private:
    explicit KvbImportUIFlow(std::shared_ptr<platform::foundation::Bundle> bundle);
    void showImportConflictAlert(const std::shared_ptr<QVKevra>& kevra);
    void showMissingAssetsAlert();
    void showImportFailedAlert();
    static void call(const std::function<void()>& callback)
    {
        if (callback)
            callback();
    }

    const std::shared_ptr<platform::foundation::Bundle> m_bundle;
    const std::string m_id;
};

// The one-button alerts the import controller shows instead of starting a flow. Their answer
// closes them and does nothing else.
class KvbImportNotAvailableDialogController final {
public:
    explicit KvbImportNotAvailableDialogController(const platform::foundation::Bundle& bundle = *platform::foundation::Bundle::main());
    const std::shared_ptr<platform::ui::Alert>& alert() const { return m_alert; }
    std::function<void(long)> handler() const { return [](long) {}; }

private:
    std::shared_ptr<platform::ui::Alert> m_alert;
};

class KvbImportLoginRequiredDialogController final {
public:
    explicit KvbImportLoginRequiredDialogController(const platform::foundation::Bundle& bundle = *platform::foundation::Bundle::main());
    const std::shared_ptr<platform::ui::Alert>& alert() const { return m_alert; }
    std::function<void(long)> handler() const { return [](long) {}; }

private:
    std::shared_ptr<platform::ui::Alert> m_alert;
};
