#pragma once

#include <app/transfer/kevra_io_manager.h>
#include <app/transfer/kvb_import_ui_flow.h>

#include <app/foundation/environment/login_manager_protocol.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KvbImportUIFlowController;

class KvbImportUIFlowControllerDelegate {
public:
    virtual ~KvbImportUIFlowControllerDelegate() = default;
    virtual void kvbImportWillOpen(KvbImportUIFlowController& controller, const std::shared_ptr<QVKevra>& kevra) = 0;
};

// Paths are the bundle files' own; analytics keep only their names.
class KvbImportUIFlowControllerEventDelegate {
public:
    virtual ~KvbImportUIFlowControllerEventDelegate() = default;
    virtual void kvbImportUIFlowDidSelectKvbURL(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL) = 0;
    virtual void kvbImportUIFlowDidStart(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL, bool ignoresMissingAssets,
        bool importsAsNew) = 0;
    virtual void kvbImportUIFlowDidFinish(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL, bool ignoresMissingAssets,
        bool importsAsNew) = 0;
    virtual void kvbImportUIFlowDidFail(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL, bool ignoresMissingAssets,
        bool importsAsNew, const Error& error) = 0;
    // No URL when the open panel was cancelled.
    virtual void kvbImportUIFlowDidCancel(KvbImportUIFlowController& controller, const std::optional<std::filesystem::path>& kvbURL) = 0;
    virtual void kvbImportUIFlowWillShowConflictDialog(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL,
        const std::shared_ptr<QVKevra>& conflictingKevra) = 0;
    virtual void kvbImportUIFlowDidResolveConflictByOpeningExisting(KvbImportUIFlowController& controller, const std::shared_ptr<QVKevra>& kevra,
        const std::filesystem::path& kvbURL) = 0;
    virtual void kvbImportUIFlowDidResolveConflictByImportingAsNew(KvbImportUIFlowController& controller, const std::filesystem::path& kvbURL) = 0;
};

// Imports kvb files from the main window: refuses without a signed-in user or without the
// feature, keeps one flow per bundle file (and the flows whose file is still being chosen),
// runs the jobs through the job manager and hands their outcome to the flows. Main thread only.
class KvbImportUIFlowController final : public std::enable_shared_from_this<KvbImportUIFlowController> {
public:
    // `canImportKevra`: whether the features object says importing is available.
    static std::shared_ptr<KvbImportUIFlowController> create(std::function<bool()> canImportKevra,
        std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVKevraIOManager> kevraIOManager,
        std::shared_ptr<platform::foundation::Bundle> bundle = platform::foundation::Bundle::main());

    void setEventDelegate(std::weak_ptr<KvbImportUIFlowControllerEventDelegate> delegate) { m_eventDelegate = std::move(delegate); }
    std::shared_ptr<KvbImportUIFlowControllerEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    void setDelegate(std::weak_ptr<KvbImportUIFlowControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // An empty list lets the user choose a file. True when a flow started.
    bool startForWindow(const std::shared_ptr<platform::ui::Window>& window, const std::vector<std::filesystem::path>& kvbURLs);

    std::size_t activeFlowCount() const { return m_activeFlows.size(); }
    std::size_t incubatingFlowCount() const { return m_incubatingFlows.size(); }

private:
    KvbImportUIFlowController(std::function<bool()> canImportKevra, std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVKevraIOManager> kevraIOManager, std::shared_ptr<platform::foundation::Bundle> bundle);
    std::shared_ptr<KvbImportUIFlow> createFlow(bool incubating);
    void runImport(const std::shared_ptr<KvbImportUIFlow>& flow);
    void forget(const std::shared_ptr<KvbImportUIFlow>& flow);

    const std::function<bool()> m_canImportKevra;
    const std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    const std::shared_ptr<QVKevraIOManager> m_kevraIOManager;
    const std::shared_ptr<platform::foundation::Bundle> m_bundle;
    std::vector<std::shared_ptr<KvbImportUIFlow>> m_incubatingFlows;
    std::map<std::filesystem::path, std::shared_ptr<KvbImportUIFlow>> m_activeFlows;
    std::weak_ptr<KvbImportUIFlowControllerEventDelegate> m_eventDelegate;
    std::weak_ptr<KvbImportUIFlowControllerDelegate> m_delegate;
};
