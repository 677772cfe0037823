#pragma once

#include <app/transfer/portable_export_ui_flow.h>

#include <platform/base/error.h>
#include <platform/foundation/url.h>
#include <platform/reactive/command.h>
#include <platform/ui/window.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// What the dashboard list's portable export command takes: the kevra, the destination, whether
// missing assets are left out, and the platforms in export order.
using QVPortableExportCommandInput = std::tuple<std::shared_ptr<const QVKevra>, platform::foundation::URL, bool, std::vector<long>>;
using QVPortableExportCommand = platform::reactive::Command<QVPortableExportCommandInput, double>;

// The part of the dashboard list's command factory the portable export controller runs.
class QVPortableExportCommandFactoryProtocol {
public:
    virtual ~QVPortableExportCommandFactoryProtocol() = default;
    virtual std::shared_ptr<QVPortableExportCommand> exportPortableKevraCommand() = 0;
};

// Opens a page of the service's web site ("/support/", …) in the user's browser.
class QVKevraWebPageOpening {
public:
    virtual ~QVKevraWebPageOpening() = default;
    virtual bool openKevraWebPage(const std::string& page) const = 0;
};

inline constexpr const char* kQVPortableExportSupportPage = "/support/";

class QVPortableExportUIFlowControllerEventDelegate {
public:
    virtual ~QVPortableExportUIFlowControllerEventDelegate() = default;
    virtual void portableExportUIFlowDidSelectPlatforms(const void* sender, const std::vector<unsigned>& platforms, const QVKevra& kevra) = 0;
    virtual void portableExportUIFlowDidSelectDestination(const void* sender, const std::filesystem::path& destination, const QVKevra& kevra) = 0;
    virtual void portableExportUIFlowDidStart(const void* sender, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced) = 0;
    virtual void portableExportUIFlowDidFinish(const void* sender, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced) = 0;
    // The error carries the failure reason as its code and nothing else.
    virtual void portableExportUIFlowDidFail(const void* sender, const QVKevra& kevra, const std::vector<unsigned>& platforms, bool forced,
        const Error& error) = 0;
    virtual void portableExportUIFlowDidLoadDialog(const void* sender, const QVKevra& kevra) = 0;
};

// Exports kevras as portable players from the dashboard: one flow per kevra local id at a time,
// the export run through the list's command, the outcome handed back to the flow. Main thread only.
class QVPortableExportUIFlowController final : public std::enable_shared_from_this<QVPortableExportUIFlowController> {
public:
    static constexpr const char* kErrorDomain = "QVPortableExportUIFlowControllerErrorDomain";

    static std::shared_ptr<QVPortableExportUIFlowController> create(std::shared_ptr<QVPortableExportCommandFactoryProtocol> listCommandFactory,
        std::shared_ptr<QVKevraWebPageOpening> urlOpener, std::shared_ptr<platform::foundation::Bundle> bundle = platform::foundation::Bundle::main(),
        std::shared_ptr<platform::foundation::UserDefaults> defaults = platform::foundation::UserDefaults::standard());

    void setEventDelegate(std::weak_ptr<QVPortableExportUIFlowControllerEventDelegate> delegate) { m_eventDelegate = std::move(delegate); }
    // Nothing happens while a flow for the kevra runs.
    void startForWindow(const std::shared_ptr<platform::ui::Window>& window, const QVKevra& kevra);
    std::shared_ptr<QVPortableExportUIFlow> activeFlow(const std::string& localID) const;
    std::size_t activeFlowCount() const { return m_activeFlows.size(); }

private:
    QVPortableExportUIFlowController(std::shared_ptr<QVPortableExportCommandFactoryProtocol> listCommandFactory,
        std::shared_ptr<QVKevraWebPageOpening> urlOpener, std::shared_ptr<platform::foundation::Bundle> bundle,
        std::shared_ptr<platform::foundation::UserDefaults> defaults);
    std::shared_ptr<QVPortableExportUIFlow> createFlow(const std::string& localID);
    void runExport(const std::shared_ptr<QVPortableExportUIFlow>& flow);

    const std::shared_ptr<QVPortableExportCommandFactoryProtocol> m_listCommandFactory;
    const std::shared_ptr<QVKevraWebPageOpening> m_urlOpener;
    const std::shared_ptr<platform::foundation::Bundle> m_bundle;
    const std::shared_ptr<platform::foundation::UserDefaults> m_defaults;
    std::map<std::string, std::shared_ptr<QVPortableExportUIFlow>> m_activeFlows;
    std::weak_ptr<QVPortableExportUIFlowControllerEventDelegate> m_eventDelegate;
};
