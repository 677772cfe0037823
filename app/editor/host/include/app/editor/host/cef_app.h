#pragma once

#include <platform/browser/cef_app.h>

#include <string>
#include <vector>

// The one browser application object of the process. Its first request starts the
// embedded browser with the process arguments; whether that worked is kept here and not
// reported, so the application runs on without a browser. Main thread only.
class QVCEFApp final : public CefApp, public CefBrowserProcessHandler, public platform::browser::CefRefCounting {
public:
    static CefRefPtr<QVCEFApp> sharedInstance();

    // Launches the application, then runs the browser's message loop (the main queue) on
    // the calling thread until quitMessageLoop.
    void runMessageLoop();
    void quitMessageLoop();
    // Shuts the browser down; once, after the message loop has ended.
    void shutDown();

    bool isBrowserInitialized() const { return m_initialized; }

    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }

private:
    QVCEFApp() = default;
    void initialize();

    // The browser's command line is made from these; they live as long as the object.
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    bool m_initialized = false;
    bool m_shutDown = false;
};
