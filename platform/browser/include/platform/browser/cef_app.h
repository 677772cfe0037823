#pragma once

#include <platform/browser/cef_base.h>
#include <platform/browser/cef_command_line.h>
#include <platform/browser/cef_values.h>

namespace platform::browser {

// The browser process's hooks. Called on the main queue.
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    // After CefInitialize has started the browser.
    virtual void OnContextInitialized() { }
    // With the command line the browser process is about to be started with.
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) { (void)command_line; }
    // Once the browser has started: what goes into `extra_info` is not passed on (pages
    // get nothing from the application outside the binding).
    virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) { (void)extra_info; }
};

// The application's handler, handed to CefInitialize.
class CefApp : public virtual CefBaseRefCounted {
public:
    // Before the process arguments are turned into the browser's command line; the
    // process type is empty for the browser process.
    virtual void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line)
    {
        (void)process_type;
        (void)command_line;
    }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
};

struct CefMainArgs {
    CefMainArgs() = default;
    CefMainArgs(int count, char** values) : argc(count), argv(values) { }
    int argc = 0;
    char** argv = nullptr;
};

// Empty fields take the defaults: the browser binary from the setting KEVRA_CHROMIUM or
// "chromium" on PATH; the cache under $XDG_CACHE_HOME (or ~/.cache).
struct CefSettings {
    CefString browser_subprocess_path;
    CefString root_cache_path;
};

// Starts the browser for the process (once; false when it could not be started or is
// already running). Blocks until the browser answers or a time-out passes.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
    void* windows_sandbox_info = nullptr);
// Runs the main queue until CefQuitMessageLoop. Main thread only.
void CefRunMessageLoop();
void CefQuitMessageLoop();
// Closes every browser and ends the browser process (asked to quit, then terminated, then
// killed, each after a grace period). Main thread only.
void CefShutdown();

} // namespace platform::browser

using platform::browser::CefApp;
using platform::browser::CefBrowserProcessHandler;
using platform::browser::CefInitialize;
using platform::browser::CefMainArgs;
using platform::browser::CefQuitMessageLoop;
using platform::browser::CefRunMessageLoop;
using platform::browser::CefSettings;
using platform::browser::CefShutdown;
