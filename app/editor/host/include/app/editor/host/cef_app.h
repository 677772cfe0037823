#pragma once

#include <platform/browser/cef_app.h>
#include <platform/browser/cef_values.h>
#include <platform/foundation/property_value.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kevra::cef {

// The application's handler of the browser process: it puts the editor's plug-in bundle
// on the browser's command line.
class App final : public CefApp, public CefBrowserProcessHandler, public platform::browser::CefRefCounting {
public:
    void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) override;
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    // Render processes get nothing from the application.
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override { (void)extra_info; }
};

} // namespace kevra::cef

// The process's owner of the embedded browser: it starts the browser once, runs its
// message loop (the main queue) on the main thread, quits it and shuts the browser down.
// Whether the start worked is kept here and not reported, so the application runs on
// without a browser.
class QVCEFApp final {
public:
    using AppProvider = std::function<CefRefPtr<CefApp>()>;

    // The one instance, made on the first call with the provider's application handler;
    // it lives as long as the process.
    static std::shared_ptr<QVCEFApp> sharedInstance();
    // Takes effect only before the shared instance is made.
    static void setAppProviderBlock(AppProvider provider);

    // Stores `app` and starts the browser with it.
    static std::shared_ptr<QVCEFApp> initWithApp(CefRefPtr<CefApp> app);
    ~QVCEFApp();

    // Starts the browser unless a start has succeeded or is under way.
    void prepare();
    bool isPrepared() const;
    bool isBrowserInitialized() const { return isPrepared(); }

    // Launches the application, then runs the browser's message loop on the calling
    // thread until quitMessageLoop. Main thread only.
    void runMessageLoop();
    void quitMessageLoop();
    // Once, after the message loop has ended.
    void shutDown();

    CefRefPtr<CefApp> app() const;
    // A replacement after the start does not reach the running browser.
    void setApp(CefRefPtr<CefApp> app);
    std::mutex& lock() const { return m_lock; }

private:
    explicit QVCEFApp(CefRefPtr<CefApp> app) : m_app(std::move(app)) { }

    mutable std::mutex m_lock;
    CefRefPtr<CefApp> m_app;
    bool m_isPrepared = false;
    bool m_shutDown = false;
};

// Browser values as property values; none when an element has no type.
platform::foundation::Data QVNSDataFromCefBinaryValue(CefRefPtr<CefBinaryValue> cefBinary);
std::optional<platform::foundation::PropertyArray> QVNSArrayFromCefListValue(CefRefPtr<CefListValue> cefList);
std::optional<platform::foundation::PropertyDictionary> QVNSDictionaryFromCefDictionaryValue(CefRefPtr<CefDictionaryValue> cefDict);
