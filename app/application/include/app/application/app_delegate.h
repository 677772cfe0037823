#pragma once

#include <app/foundation/async/hookable.h>

#include <app/container/property_setter.h>
#include <app/container/service_key.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/notification_center.h>
#include <platform/reactive/property.h>
#include <platform/reactive/subject.h>
#include <platform/ui/application.h>
#include <platform/ui/menu.h>
#include <platform/ui/responder.h>
#include <platform/ui/window.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AppDelegateEventDelegate;
class AppDependenciesProtocol;
class QVAppRouterProtocol;
class QVConnectionManagerProtocol;
class QVFeatures;
class QVFeedbackService;
class QVFeedbackWindowController;
class QVListCommandFactoryProtocol;
class QVLogDescriptorProtocol;
class QVLoginManagerProtocol;
class QVPreferencesWindowController;
class QVQD5Uninstaller;
class QVRollingFileLogger;
class QVSystemInfoProtocol;
class QVTemplateUpdateControllerProtocol;
class QVTemplateUpdateSchedulerProtocol;
class QVUpdateManagerProtocol;
class QVURLOpenerProtocol;
class URLEventDispatcher;

// The application object's delegate: sets up logging, builds the service graph and takes its
// collaborators from it, hands the main window to the router, keeps the menu items' state
// bound, and serves the menu's actions, the system's file-open requests and the documents'
// sign-out hand-shake. Main thread only.
class QVAppDelegate : public platform::ui::ApplicationDelegate,
                      public platform::ui::MenuDelegate,
                      public platform::ui::Responder,
                      public QVHookable {
public:
    // The menu items the main menu connects to the delegate.
    struct Outlets {
        std::weak_ptr<platform::ui::Window> window;
        std::weak_ptr<platform::ui::MenuItem> checkForUpdateMenuItem;
        std::weak_ptr<platform::ui::MenuItem> createKevraMenuItem;
        std::weak_ptr<platform::ui::MenuItem> importMenuItem;
        std::weak_ptr<platform::ui::MenuItem> clearTemplateCachePlaceholderMenuItem;
        std::weak_ptr<platform::ui::MenuItem> clearTemplateCacheMenuItem;
        std::weak_ptr<platform::ui::MenuItem> signOutMenuItem;
        std::weak_ptr<platform::ui::MenuItem> syncKevrasMenuItem;
        std::weak_ptr<platform::ui::MenuItem> kevraDashboardMenuItem;
        std::weak_ptr<platform::ui::MenuItem> yourAccountMenuItem;
        std::weak_ptr<platform::ui::MenuItem> searchMenuItem;
    };

    // The collaborators injected at will-finish-launching, in this order.
    static const std::vector<std::string>& injectedProperties();

    // Builds the service graph of the application by default; tests give one of their own.
    using DependenciesFactory = std::function<std::shared_ptr<AppDependenciesProtocol>()>;
    explicit QVAppDelegate(DependenciesFactory makeDependencies = nullptr);
    ~QVAppDelegate() override;

    Outlets& outlets() { return m_outlets; }

    void applicationWillFinishLaunching(const platform::ui::Notification& notification) override;
    void applicationDidFinishLaunching(const platform::ui::Notification& notification) override;
    bool applicationShouldTerminateAfterLastWindowClosed(platform::ui::Application&) override { return false; }
    bool applicationShouldHandleReopen(platform::ui::Application& application, bool hasVisibleWindows) override;
    bool implementsOpenFiles() const override { return true; }
    void applicationOpenFiles(platform::ui::Application& application, const std::vector<std::string>& paths) override;
    // A link a later start was given: the kevra it names when the library holds it, else the
    // home screen, brought forward.
    void openLink(const std::string& link);
    // The menu for the Dock; none while creating kevras is not on.
    std::shared_ptr<platform::ui::Menu> applicationDockMenu(platform::ui::Application& application);
    void menuWillOpen(platform::ui::Menu& menu) override;

    // The menu's actions, by the names the main menu gives them.
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, const std::shared_ptr<platform::ui::Object>& sender) override;

    void setupLogger();
    std::shared_ptr<platform::ui::Window> mainWindow() const { return m_outlets.window.lock(); }
    // "<bundle identifier>.mainWindow": the name the main window's frame is saved under.
    std::string mainWindowName() const;
    std::shared_ptr<platform::reactive::ReplaySubject<bool>> modalSheetVisibleSubject();
    const platform::reactive::Property<bool>& isWindowInitialized() const { return m_isWindowInitialized; }
    void setIsWindowInitialized(bool initialized) { m_isWindowInitialized.setValue(initialized); }
    // Runs `block` once the router has shown the first screen (at once when it has), on the
    // main thread: what the system hands the application at launch waits for it.
    void whenWindowInitialized(std::function<void()> block);
    const std::shared_ptr<AppDependenciesProtocol>& appDependencies() const { return m_appDependencies; }
    // The answers given to the system's file-open requests, in order; for the platform's reply.
    const std::vector<bool>& openFilesReplies() const { return m_openFilesReplies; }

    // A document that held up a sign-out lets it go on, on the next turn of the main queue.
    void continueLogout();
    // A document that held up a sign-out abandons it: the user stays signed in.
    void abortLogout();

    // Points analytics observe; they do nothing themselves.
    virtual void didReceiveSystemRequestToOpenKvbFilesAtPaths(const std::vector<std::string>& paths);
    virtual void didSelectImportKvbFromMenu();
    virtual void didSelectCreateKevraFromMenu();

    // The injected collaborators.
    const std::shared_ptr<QVAppRouterProtocol>& appRouter() const { return m_appRouter; }
    void setAppRouter(std::shared_ptr<QVAppRouterProtocol> value) { m_appRouter = std::move(value); }
    void setPreferencesWindowController(std::shared_ptr<QVPreferencesWindowController> value) { m_preferencesWindowController = std::move(value); }
    void setConnectionManager(std::shared_ptr<QVConnectionManagerProtocol> value) { m_connectionManager = std::move(value); }
    const std::shared_ptr<QVLoginManagerProtocol>& loginManager() const { return m_loginManager; }
    void setLoginManager(std::shared_ptr<QVLoginManagerProtocol> value) { m_loginManager = std::move(value); }
    void setUpdateManager(std::shared_ptr<QVUpdateManagerProtocol> value) { m_updateManager = std::move(value); }
    void setSystemInfo(std::shared_ptr<QVSystemInfoProtocol> value) { m_systemInfo = std::move(value); }
    void setUrlEventDispatcher(std::shared_ptr<URLEventDispatcher> value) { m_urlEventDispatcher = std::move(value); }
    const std::shared_ptr<QVListCommandFactoryProtocol>& listCommandFactory() const { return m_listCommandFactory; }
    void setListCommandFactory(std::shared_ptr<QVListCommandFactoryProtocol> value) { m_listCommandFactory = std::move(value); }
    void setFeatures(std::shared_ptr<QVFeatures> value) { m_features = std::move(value); }
    void setTemplateUpdateController(std::shared_ptr<QVTemplateUpdateControllerProtocol> value) { m_templateUpdateController = std::move(value); }
    void setTemplateUpdateScheduler(std::shared_ptr<QVTemplateUpdateSchedulerProtocol> value) { m_templateUpdateScheduler = std::move(value); }
    void setUrlOpener(std::shared_ptr<QVURLOpenerProtocol> value) { m_urlOpener = std::move(value); }
    void setLogDescriptor(std::shared_ptr<QVLogDescriptorProtocol> value) { m_logDescriptor = std::move(value); }
    void setEventDelegate(std::shared_ptr<AppDelegateEventDelegate> value) { m_eventDelegate = value; }
    void setFeedbackService(std::shared_ptr<QVFeedbackService> value) { m_feedbackService = std::move(value); }
    void setVo5Uninstaller(std::shared_ptr<QVQD5Uninstaller> value) { m_vo5Uninstaller = std::move(value); }

private:
    void setUpUpdateMenuItem();
    void setUpTemplateCacheItems();
    void setUpSheetTracking();
    void bindMenuAvailability();
    void openWebPage(const std::string& page);
    void bindEnabled(const std::weak_ptr<platform::ui::MenuItem>& item, const platform::reactive::Signal<bool>& enabled);

    DependenciesFactory m_makeDependencies;
    Outlets m_outlets;
    std::shared_ptr<platform::ui::Menu> m_helpMenu;

    std::shared_ptr<QVAppRouterProtocol> m_appRouter;
    std::shared_ptr<QVPreferencesWindowController> m_preferencesWindowController;
    std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<QVUpdateManagerProtocol> m_updateManager;
    std::shared_ptr<QVSystemInfoProtocol> m_systemInfo;
    std::shared_ptr<URLEventDispatcher> m_urlEventDispatcher;
    std::shared_ptr<QVListCommandFactoryProtocol> m_listCommandFactory;
    std::shared_ptr<QVFeatures> m_features;
    std::shared_ptr<QVTemplateUpdateControllerProtocol> m_templateUpdateController;
    std::shared_ptr<QVTemplateUpdateSchedulerProtocol> m_templateUpdateScheduler;
    std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    std::shared_ptr<QVLogDescriptorProtocol> m_logDescriptor;
    std::weak_ptr<AppDelegateEventDelegate> m_eventDelegate;
    std::shared_ptr<QVFeedbackService> m_feedbackService;
    std::shared_ptr<QVQD5Uninstaller> m_vo5Uninstaller;

    std::shared_ptr<AppDependenciesProtocol> m_appDependencies;
    std::shared_ptr<QVRollingFileLogger> m_fileLogger;
    platform::reactive::Property<bool> m_isWindowInitialized { false };
    std::shared_ptr<platform::reactive::ReplaySubject<bool>> m_modalSheetVisibleSubject;
    // Sheets shown now on any window: ending one of two leaves the menus disabled.
    int m_visibleSheets = 0;
    std::vector<platform::reactive::NotificationCenter::Token> m_sheetObservers;
    std::shared_ptr<QVFeedbackWindowController> m_feedbackWindowController;
    std::vector<bool> m_openFilesReplies;
    platform::reactive::CompositeDisposable m_bindings;
};

KEVRA_SERVICE_KEY(QVAppDelegate, "QVAppDelegate");

template <>
struct PropertySetters<QVAppDelegate> {
    static const PropertySetterTable<QVAppDelegate>& table();
};
