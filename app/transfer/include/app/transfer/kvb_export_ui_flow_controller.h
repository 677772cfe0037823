#pragma once

#include <app/transfer/kvb_export_ui_flow.h>

#include <platform/base/error.h>
#include <platform/reactive/command.h>
#include <platform/ui/window.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

// What the dashboard list's kvb export command takes: the kevra, the destination, and whether
// missing media are left out.
struct QVKvbExportCommandInput {
    std::shared_ptr<QVKevra> kevra;
    std::filesystem::path destination;
    bool ignoringMissingResources = false;
};
using QVKvbExportCommand = platform::reactive::Command<QVKvbExportCommandInput, float>;

// The part of the dashboard list's command factory the kvb export controller runs.
class QVKvbExportCommandFactoryProtocol {
public:
    virtual ~QVKvbExportCommandFactoryProtocol() = default;
    virtual std::shared_ptr<QVKvbExportCommand> exportKvbCommand() = 0;
};

class QVKvbExportUIFlowControllerEventDelegate {
public:
    virtual ~QVKvbExportUIFlowControllerEventDelegate() = default;
    virtual void kvbExportUIFlowDidSelectDestination(const void* sender, const std::filesystem::path& destination, const QVKevra& kevra) = 0;
    virtual void kvbExportUIFlowDidStart(const void* sender, const QVKevra& kevra, bool forced) = 0;
    virtual void kvbExportUIFlowDidFinish(const void* sender, const QVKevra& kevra, bool forced) = 0;
    // The error carries the failure reason as its code and nothing else.
    virtual void kvbExportUIFlowDidFail(const void* sender, const QVKevra& kevra, bool forced, const Error& error) = 0;
    virtual void kvbExportUIFlowDidSelectForceSave(const void* sender, const QVKevra& kevra) = 0;
};

// Saves kevras as kvb files from the dashboard: one flow per kevra local id at a time, the
// export run through the list's command, the outcome handed back to the flow. Main thread only.
class QVKvbExportUIFlowController final : public std::enable_shared_from_this<QVKvbExportUIFlowController> {
public:
    static constexpr const char* kErrorDomain = "QVKvbExportUIFlowControllerErrorDomain";

    static std::shared_ptr<QVKvbExportUIFlowController> create(std::shared_ptr<QVKvbExportCommandFactoryProtocol> listCommandFactory,
        std::shared_ptr<platform::foundation::Bundle> bundle = platform::foundation::Bundle::main());

    void setEventDelegate(std::weak_ptr<QVKvbExportUIFlowControllerEventDelegate> delegate) { m_eventDelegate = std::move(delegate); }
    std::shared_ptr<QVKvbExportUIFlowControllerEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    // Nothing happens while a flow for the kevra runs.
    void startForWindow(const std::shared_ptr<platform::ui::Window>& window, const QVKevra& kevra);
    std::size_t activeFlowCount() const { return m_activeFlows.size(); }

private:
    QVKvbExportUIFlowController(std::shared_ptr<QVKvbExportCommandFactoryProtocol> listCommandFactory,
        std::shared_ptr<platform::foundation::Bundle> bundle);
    std::shared_ptr<QVKvbExportUIFlow> createFlow(const std::string& localID);
    void runExport(const std::shared_ptr<QVKvbExportUIFlow>& flow);

    const std::shared_ptr<QVKvbExportCommandFactoryProtocol> m_listCommandFactory;
    const std::shared_ptr<platform::foundation::Bundle> m_bundle;
    std::map<std::string, std::shared_ptr<QVKvbExportUIFlow>> m_activeFlows;
    std::weak_ptr<QVKvbExportUIFlowControllerEventDelegate> m_eventDelegate;
};
