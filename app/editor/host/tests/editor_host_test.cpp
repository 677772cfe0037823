/*
 * Runs the browser application against a scripted backend, from start-up through the message loop
 * to shutdown, and checks which document controller becomes the shared one. Both tests touch
 * process-wide state, the application instance and the shared controller, so the order of set-up
 * calls matters in each.
 */
#include <app/editor/host/cef_app.h>
#include <app/editor/host/document_controller.h>

#include <platform/browser/scripted_backend.h>
#include <platform/dispatch/queue.h>
#include <platform/reactive/disposable.h>
#include <platform/system/process.h>
#include <platform/ui/application.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/testing.h>

#include <gtest/gtest.h>

#include <vector>

namespace ui = platform::ui;

TEST(QVCEFApp, StartsTheBrowserWithTheProcessArgumentsAndRunsTheLoopUntilAskedToQuit)
{
    // Installed before the first sharedInstance call, so that the browser starts on the scripted
    // backend and its command line can be read back below.
    auto backend = platform::browser::ScriptedBackend::install();
    auto app = QVCEFApp::sharedInstance();
    ASSERT_TRUE(app);
    EXPECT_EQ(app.get(), QVCEFApp::sharedInstance().get());
    EXPECT_TRUE(app->isBrowserInitialized());
    ASSERT_TRUE(backend->startCommandLine());
    EXPECT_EQ(backend->startCommandLine()->GetProgram().utf8(), platform::system::processArguments().front());

    // The loop launches the application before it delivers anything else.
    std::vector<std::string> seen;
    platform::reactive::ScopedDisposable launched = platform::reactive::NotificationCenter::defaultCenter()
                                                        ->notifications(ui::notifications::ApplicationDidFinishLaunching)
                                                        .subscribe([&](const platform::reactive::Notification&) { seen.push_back("launched"); });
    // Queued before the loop starts, yet expected second in the list: the launch notification has
    // to overtake it. The block also ends the loop; without it runMessageLoop would have nothing
    // here to make it return.
    platform::dispatch::mainQueue()->async([&] {
        seen.push_back("running");
        app->quitMessageLoop();
    });
    app->runMessageLoop();
    EXPECT_EQ(seen, (std::vector<std::string> { "launched", "running" }));

    app->shutDown();
    EXPECT_TRUE(backend->stopped());
}

TEST(QVDocumentController, TheFirstControllerIsTheSharedOneAndClosesAllAtOnceWithoutDocuments)
{
    // The first controller of a fresh process, whatever the tests before made.
    ui::testing::resetSharedDocumentController();
    // Creation order decides: the first controller becomes the shared one and a second does not
    // replace it.
    auto first = QVDocumentController::create();
    auto second = QVDocumentController::create();
    EXPECT_EQ(QVDocumentController::sharedDocumentController(), first);
    EXPECT_NE(second, first);

    // A counter beside the flag tells a handler that ran twice from one that ran once, which the
    // flag alone could not.
    int calls = 0;
    bool closed = false;
    first->closeAllDocumentsWithCompletionHandler([&](bool allClosed) {
        ++calls;
        closed = allClosed;
    });
    EXPECT_EQ(calls, 1) << "answers within the call";
    EXPECT_TRUE(closed);
}
