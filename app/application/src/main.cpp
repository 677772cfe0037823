#include <app/application/app_delegate.h>
#include <app/application/run_end.h>
#include <app/container/di_container.h>
#include <app/foundation/diagnostics/crash_reporter.h>
#include <app/foundation/diagnostics/leveled_log.h>
#include <app/editor/host/cef_app.h>
#include <app/shell/application.h>
#include <app/shell/kind.h>
#include <app/shell/launch_arguments.h>
#include <app/shell/main_menu.h>
#include <app/shell/url_event_dispatcher.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/drain.h>
#include <platform/dispatch/queue.h>
#include <platform/system/apple_events.h>
#include <platform/system/process.h>
#include <platform/system/single_instance.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>
#include <platform/keychain/keychain.h>
#include <platform/reactive/notification_center.h>
#include <platform/net/session.h>
#include <platform/ui/backend.h>
#include <platform/ui/image.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/launch.h>
#include <platform/ui/notification_center.h>
#include <platform/window/display.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>

namespace {

std::atomic<bool> g_displayLost { false };

// The lock on the data folder this program holds, and the way later starts reach it.
std::unique_ptr<platform::system::PrimaryInstance>& runningInstance()
{
    static auto* instance = new std::unique_ptr<platform::system::PrimaryInstance>;
    return *instance;
}

// The status of a start that may only hand its request on and found no Kevra to take it
// (EX_TEMPFAIL).
constexpr int kNoKevraToHandOverTo = 75;

// One Kevra works on a user's library: a start that finds one running on its data folder
// hands that one its files, its links and a reopen, and ends. Answers whether this process is
// the one that runs.
bool claimDataFolder()
{
    const auto identifier = platform::foundation::Bundle::main()->bundleIdentifier().value_or("com.kevra.Kevra");
    const auto folder = platform::foundation::userDirectory(platform::foundation::UserDirectory::ApplicationSupport) / identifier;
    platform::system::InstanceRequest request;
    request.files = QVLaunchArguments::launchArguments().filePaths();
    const auto& arguments = platform::system::processArguments();
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (platform::system::AppleEventManager::beginsWithURLScheme(arguments[i]))
            request.urls.push_back(arguments[i]);
    auto claimed = platform::system::claimInstanceOrHandOver(folder, "kevra", request);
    // A start that may only hand its request on (scripts/run-app's, which keeps the service of
    // the program it starts itself) opens nothing when no Kevra runs by the end of the claim's
    // wait, a quit included: its caller starts the program as it would have at first.
    const char* handOverOnly = std::getenv("KEVRA_HAND_OVER_ONLY");
    if (claimed && *claimed && handOverOnly && std::string_view(handOverOnly) == "1") {
        claimed->reset();
        std::exit(kNoKevraToHandOverTo);
    }
    if (!claimed) {
        const auto* failureReason = claimed.error().stringValue(platform::base::kLocalizedFailureReasonKey);
        const auto reason = failureReason ? *failureReason : claimed.error().description();
        if (claimed.error().code() == platform::system::kInstanceErrorNoAnswer) {
            // It never opens what it did not take in time: starting again is safe.
            std::fprintf(stderr, "kevra: a Kevra runs on %s and did not answer: %s; nothing was opened\n", folder.c_str(), reason.c_str());
            std::exit(1);
        }
        if (claimed.error().code() == platform::system::kInstanceErrorQuitting) {
            std::fprintf(stderr, "kevra: the Kevra on %s is quitting and has not ended: %s; nothing was opened: start again once it has ended\n",
                folder.c_str(), reason.c_str());
            std::exit(1);
        }
        if (claimed.error().code() == platform::system::kInstanceErrorTooLong) {
            std::fprintf(stderr, "kevra: a Kevra runs on %s; the %zu files and links given are too many to hand it at once (%s); nothing was opened: open fewer at a time\n",
                folder.c_str(), request.files.size() + request.urls.size(), reason.c_str());
            std::exit(1);
        }
        // Nothing can tell whether another runs; a library this program cannot lock is still
        // the user's to open.
        std::fprintf(stderr, "kevra: the data folder %s cannot be locked: %s\n", folder.c_str(), reason.c_str());
        return true;
    }
    if (!*claimed) {
        std::fprintf(stderr, "kevra: Kevra runs already; it opens what was asked\n");
        return false;
    }
    runningInstance() = std::move(*claimed);
    return true;
}

// What a later start asked for, on the main thread: the window forward, its files opened as
// files dropped on the application are, its links as the system's get-URL events once the
// first screen is up, and each link also as far as the program can open it: the kevra it
// names, else the home screen forward.
void openWhatALaterStartAsked(const platform::system::InstanceRequest& request)
{
    auto application = QVApplication::sharedApplication();
    if (request.reopen)
        application->reopen();
    if (!request.files.empty())
        application->openFiles(request.files);
    auto delegate = std::dynamic_pointer_cast<QVAppDelegate>(application->delegate());
    for (const auto& url : request.urls) {
        auto deliver = [url, weak = std::weak_ptr<QVAppDelegate>(delegate)] {
            platform::system::AppleEventManager::shared().dispatch(
                { platform::system::kInternetEventClass, platform::system::kAEGetURL, url });
            if (auto self = weak.lock())
                self->openLink(url);
        };
        if (delegate)
            delegate->whenWindowInitialized(deliver);
        else
            deliver();
    }
}

// How long the logs' last flush may take before the run ends unmarked.
constexpr std::chrono::seconds kLastFlushLimit { 5 };

// What the services keep is written before the process ends: the work every background queue
// was given (files written atomically, the transfers' records, log lines on their way), then
// the settings and the logs.
void writeWhatIsKept()
{
    // A later start now waits for this one's end rather than handing its files to a program
    // that no longer opens them.
    if (auto& instance = runningInstance())
        instance->stopServing();
    // A keyring's prompt that nobody answers would hold the keychain's writes, and with them the
    // end, for as long as the prompt may wait.
    platform::keychain::endSecretServiceCalls();
    if (!platform::dispatch::drainBackgroundQueues(std::chrono::seconds(10)))
        platform::base::logMessage(platform::base::LogLevel::Error, "Kevra quit before every background queue finished its work");
    // Logged before the logs are flushed: the settings changed since the last write are lost.
    if (auto defaults = platform::foundation::UserDefaults::standard())
        if (auto written = defaults->synchronize(); !written)
            platform::base::logMessage(platform::base::LogLevel::Error, "Kevra quit without writing its settings: " + written.error().description());
    // The way out runs no exit handler: without the mark the next start takes every quit for a
    // crash. It comes after the last flush, so that a flush that hangs or crashes is reported;
    // the streams are flushed after the mark, and not at all behind a hung flush.
    qv_flushLogsThenMarkRunClean([] { LeveledLog::shared()->flush(); }, [] { QVCrashReporter::sharedInstance()->finishRun(); },
        kLastFlushLimit);
}

// The end of the process, without static destruction: the services' timers and queues keep
// running to the end and would fire into what exit tears down.
[[noreturn]] void endProcess(const std::shared_ptr<QVCEFApp>& app)
{
    if (auto& instance = runningInstance())
        instance->stopServing();
    platform::base::logMessage(platform::base::LogLevel::Info, "Kevra quit; shutting the browser down");
    app->shutDown();
    writeWhatIsKept();
    // Downloads that landed in the temporary folder while the main loop was ending.
    platform::net::Session::discardUndeliveredDownloads();
    std::_Exit(g_displayLost ? 1 : 0);
}

// How long a quit without a display may take (documents saved through the browser, the
// services' will-terminate work) before the process ends anyway: nobody can answer it now.
constexpr double kQuitWithoutDisplaySeconds = 60;

} // namespace

// The program's entry: the application object, the browser's application object and the
// main menu, then the browser's message loop as the one main loop until a quit goes
// through; the browser is shut down before the program returns.
int main(int, char**)
{
    if (!claimDataFolder())
        return 0;
    auto main = platform::dispatch::mainQueue();
    main->bindToCurrentThread();

    // The keychains ask the session bus whether a Secret Service is on it: asked now, beside
    // the browser's start, the first window finds the answer made, or waits only for what is
    // left of the question's deadline.
    platform::keychain::startSecretServiceCheck();

    auto application = QVApplication::sharedApplication();
    // The browser takes a third of a second and more to answer its first commands, and nothing
    // before the main loop needs it: it starts beside the first window instead of ahead of it.
    // Whatever asks for it sooner waits for the start to end.
    auto browserStart = std::async(std::launch::async, [] { return QVCEFApp::sharedInstance(); });

    // Interrupting or terminating the process quits as the quit item does, without waiting for
    // the answer to a keyring's prompt (on the watcher's thread, not in the signal handler).
    platform::system::handleTerminationSignals([main](int) {
        platform::keychain::endSecretServiceCalls();
        main->async([] { QVApplication::sharedApplication()->terminate(); });
    });

    // The display going away (the session ended) closes nothing of the user's: the quit goes
    // the usual way, documents saved, and the program then ends with status 1.
    platform::window::setDisplayLostHandler([main](platform::window::DisplayLoss loss) {
        g_displayLost = true;
        main->async([] { QVApplication::sharedApplication()->terminate(); });
        auto timeUp = [] {
            platform::base::logMessage(platform::base::LogLevel::Error, "Kevra: the quit without a display did not finish in time");
        };
        if (loss == platform::window::DisplayLoss::BeforeUse) {
            main->after(platform::dispatch::seconds(kQuitWithoutDisplaySeconds), [timeUp] {
                timeUp();
                endProcess(QVCEFApp::sharedInstance());
            });
            return;
        }
        // Found inside a call of the window system, which cannot be returned to: the quit runs
        // from here, and the process ends here.
        if (!main->isMainThread()) {
            writeWhatIsKept();
            return;
        }
        if (!main->runUntil([main] { return main->quitRequested(); }, platform::dispatch::seconds(kQuitWithoutDisplaySeconds)))
            timeUp();
        endProcess(QVCEFApp::sharedInstance());
    });

    // The main menu makes the application delegate and connects its outlets; the entry
    // keeps what the interface made for the process's lifetime.
    registerMainMenuInterface([application](const QVMainMenuOutlets& items) {
        auto delegate = std::make_shared<QVAppDelegate>();
        auto& outlets = delegate->outlets();
        outlets.window = items.window;
        outlets.checkForUpdateMenuItem = items.checkForUpdateMenuItem;
        outlets.createKevraMenuItem = items.createKevraMenuItem;
        outlets.importMenuItem = items.importMenuItem;
        outlets.clearTemplateCachePlaceholderMenuItem = items.clearTemplateCachePlaceholderMenuItem;
        outlets.clearTemplateCacheMenuItem = items.clearTemplateCacheMenuItem;
        outlets.signOutMenuItem = items.signOutMenuItem;
        outlets.syncKevrasMenuItem = items.syncKevrasMenuItem;
        outlets.kevraDashboardMenuItem = items.kevraDashboardMenuItem;
        outlets.yourAccountMenuItem = items.yourAccountMenuItem;
        outlets.searchMenuItem = items.searchMenuItem;
        application->setDelegate(delegate);
        return delegate;
    });
    auto mainMenu = platform::ui::InterfaceBuilders::shared().build(kMainMenuInterfaceName, application);

    // Only the Brio edition takes links from the system; a URL given at launch arrives once
    // the first screen is up, which waits for the stored account: a link meets the user it
    // was meant for.
    auto urlEventDispatcher = std::make_shared<QVURLEventDispatcher>();
    if (qv_isBrio())
        urlEventDispatcher->registerForURLEvents();
    std::shared_ptr<QVAppDelegate> delegate = std::dynamic_pointer_cast<QVAppDelegate>(application->delegate());
    main->async([delegate] {
        auto deliver = [] { platform::system::AppleEventManager::shared().deliverLaunchURLs(platform::system::processArguments()); };
        if (delegate)
            delegate->whenWindowInitialized(deliver);
        else
            deliver();
    });
    // Files named on the command line arrive together, once, as files dropped on the
    // application would; the delegate holds them until the first screen is up.
    main->async([application] {
        auto files = QVLaunchArguments::launchArguments().filePaths();
        if (!files.empty())
            application->openFiles(files);
    });

    // Headless, the first screen is drawn to a picture once it is up, so a run without a
    // display still shows what the window holds.
    if (platform::ui::isHeadless() && delegate) {
        auto subscription = delegate->isWindowInitialized().signal().filter([](bool initialized) { return initialized; }).take(1).subscribe(
            [main, weak = std::weak_ptr<QVAppDelegate>(delegate)](bool) {
                main->after(platform::dispatch::seconds(2), [weak] {
                    auto self = weak.lock();
                    auto window = self ? self->mainWindow() : nullptr;
                    if (!window)
                        return;
                    auto folder = platform::foundation::userDirectory(platform::foundation::UserDirectory::Caches) / "kevra";
                    std::error_code ignored;
                    std::filesystem::create_directories(folder, ignored);
                    auto picture = folder / "main-window.png";
                    if (window->renderToImage(true)->writePNG(picture))
                        std::fprintf(stderr, "kevra: headless; the main window is drawn in %s\n", picture.c_str());
                });
            });
        (void)subscription;
    }

    // Later starts are answered from here on; what they ask waits for the main loop, and a
    // start is told its request was taken only once the loop has taken it: the loop takes
    // none once a quit has ended it (nor after, as it no longer runs), and that start then
    // waits for this program's end and runs itself.
    if (auto& instance = runningInstance()) {
        instance->serve([main](std::function<void()> block) { main->async(std::move(block)); }, openWhatALaterStartAsked,
            [main] { return !main->quitRequested(); });
        // Once the quit is decided nothing a later start asks would be opened: from then on a
        // start waits for this program's end and runs on its own.
        (void)platform::reactive::NotificationCenter::defaultCenter()->addObserver(platform::ui::notifications::ApplicationWillTerminate,
            static_cast<const void*>(nullptr), [](const platform::reactive::Notification&) {
                if (auto& running = runningInstance())
                    running->stopServing();
            });
    }

    main->async([] { platform::base::logMessage(platform::base::LogLevel::Info, "Kevra started; main loop running"); });
    // The main window is up since the main menu was built: the launch goes on beside the
    // browser's start, and the window answers the window manager until the main loop runs.
    auto app = platform::ui::finishLaunchingBeside(*application, browserStart);
    KEVRA_ASSERT(app, "app");
    app->runMessageLoop();

    endProcess(app);
}
