#include <app/editor/host/cef_app.h>
#include <app/shell/application.h>
#include <app/shell/kind.h>
#include <app/shell/launch_arguments.h>
#include <app/shell/main_menu.h>
#include <app/shell/url_event_dispatcher.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/system/apple_events.h>
#include <platform/system/process.h>
#include <platform/ui/interface_builder.h>

#include <string>

// The program's entry: the application object, the browser's application object and the
// main menu, then the browser's message loop as the one main loop until a quit goes
// through; the browser is shut down before the program returns.
int main(int, char**)
{
    auto main = platform::dispatch::mainQueue();
    main->bindToCurrentThread();

    auto application = QVApplication::sharedApplication();
    auto app = QVCEFApp::sharedInstance();
    KEVRA_ASSERT(app, "app");

    // Interrupting or terminating the process quits as the quit item does.
    platform::system::handleTerminationSignals([main](int) {
        main->async([] { QVApplication::sharedApplication()->terminate(); });
    });

    registerMainMenuInterface();
    // Until the application delegate holds the main window, the entry keeps what the
    // interface made.
    auto mainMenu = platform::ui::InterfaceBuilders::shared().build(kMainMenuInterfaceName, application);

    // Only the Brio edition takes links from the system; a URL given at launch arrives once
    // the main loop runs.
    auto urlEventDispatcher = std::make_shared<QVURLEventDispatcher>();
    if (qv_isBrio())
        urlEventDispatcher->registerForURLEvents();
    main->async([] { platform::system::AppleEventManager::shared().deliverLaunchURLs(platform::system::processArguments()); });
    // Files named on the command line arrive together, once, as files dropped on the application would.
    main->async([application] {
        auto files = QVLaunchArguments::launchArguments().filePaths();
        if (!files.empty())
            application->openFiles(files);
    });

    main->async([] { platform::base::logMessage(platform::base::LogLevel::Info, "Kevra started; main loop running"); });
    app->runMessageLoop();
    platform::base::logMessage(platform::base::LogLevel::Info, "Kevra quit; shutting the browser down");

    app->shutDown();
    return 0;
}
