#pragma once

#include <app/foundation/net/http_request_utils.h>

#include <platform/browser/cef_binding_handler.h>
#include <platform/browser/cef_client.h>
#include <platform/browser/cef_web_plugin.h>
#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>
#include <platform/reactive/signal.h>
#include <platform/ui/event.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QVCEFClient;

namespace kevra::cef {
class Client;
class ResourceHandler;
} // namespace kevra::cef

// The request headers and body of one page request, computed on first use.
using QVRequestHeadersProvider = std::function<std::map<std::string, std::string>()>;
// None for a request without a body.
using QVRequestBodyProvider = std::function<std::optional<std::vector<QVRequestBodyPart>>()>;

// Decides which page requests the application answers itself, and answers them. Asked on
// the browser's IO sequence, so both calls must be safe off the main thread.
class QVCEFClientResourceLoadDelegate {
public:
    virtual ~QVCEFClientResourceLoadDelegate() = default;
    virtual bool cefClientShouldOverrideResourceHandlerForRequestURL(QVCEFClient& client,
        const std::optional<platform::foundation::URL>& url)
        = 0;
    // One (response, body) value, or an error; may deliver on any thread.
    virtual platform::reactive::Signal<QVHTTPAnswer> cefClientHttpURLResponseAndDataForRequestWithMethod(QVCEFClient& client,
        const std::string& method, const std::optional<platform::foundation::URL>& url, QVRequestHeadersProvider headersProvider,
        QVRequestBodyProvider bodyProvider)
        = 0;
};

// A browser view is the native view of the browser's host.
using QVBrowserView = CefWindowHandle;

// One plug-in of the browser: "name", "description", "version", "path".
using QVPluginRecord = platform::foundation::PropertyDictionary;

// The life of the client's browsers. Main queue.
class QVCEFClientLifeSpanDelegate {
public:
    virtual ~QVCEFClientLifeSpanDelegate() = default;
    virtual void cefClientDidCreateBrowserView(QVCEFClient& client, const QVBrowserView& view) = 0;
    virtual bool cefClientShouldCloseBrowserView(QVCEFClient& client, const QVBrowserView& view) = 0;
    virtual void cefClientWillCloseBrowserView(QVCEFClient& client, const QVBrowserView& view) = 0;
    virtual void cefClientWillDestroyBrowserView(QVCEFClient& client, const QVBrowserView& view) = 0;
    virtual void cefClientDidFindPluginsForBrowserView(QVCEFClient& client, const std::vector<QVPluginRecord>& plugins,
        const QVBrowserView& view)
        = 0;
    // True opens the popup. None: the delegate has no say, and the popup is refused, since
    // the page is not trusted to open windows of its own.
    virtual std::optional<bool> cefClientShouldOpenPopupWithURLFromBrowserView(QVCEFClient& client,
        const std::optional<platform::foundation::URL>& url, const QVBrowserView& view)
    {
        (void)client;
        (void)url;
        (void)view;
        return std::nullopt;
    }
};

// Optional calls: none means the delegate does not take part. Main queue.
class QVCEFClientDisplayDelegate {
public:
    virtual ~QVCEFClientDisplayDelegate() = default;
    virtual bool respondsToDidChangeFullscreenMode() const { return false; }
    virtual void cefClientDidChangeFullscreenModeForBrowserView(QVCEFClient& client, bool fullscreen, const QVBrowserView& view)
    {
        (void)client;
        (void)fullscreen;
        (void)view;
    }
    virtual std::optional<bool> cefClientShouldOverrideContextMenu(QVCEFClient& client)
    {
        (void)client;
        return std::nullopt;
    }
};

class QVCEFClientKeyboardDelegate {
public:
    virtual ~QVCEFClientKeyboardDelegate() = default;
    virtual std::optional<bool> cefClientWillReceiveKeyboardEventHandleAsShortcutForBrowserView(QVCEFClient& client,
        const platform::ui::Event* event, bool& handleAsShortcut, const QVBrowserView& view)
    {
        (void)client;
        (void)event;
        (void)handleAsShortcut;
        (void)view;
        return std::nullopt;
    }
    virtual std::optional<bool> cefClientDidReceiveKeyboardEventForBrowserView(QVCEFClient& client,
        const platform::ui::Event* event, const QVBrowserView& view)
    {
        (void)client;
        (void)event;
        (void)view;
        return std::nullopt;
    }
};

// The browser client of one editor window, as the application sees it: it owns the
// counted client the browser layer calls and holds its delegates weakly.
class QVCEFClient final : public std::enable_shared_from_this<QVCEFClient> {
public:
    static std::shared_ptr<QVCEFClient> create();
    ~QVCEFClient();

    CefRefPtr<kevra::cef::Client> client() const;
    void setClient(CefRefPtr<kevra::cef::Client> client);

    std::shared_ptr<QVCEFClientResourceLoadDelegate> resourceLoadDelegate() const;
    void setResourceLoadDelegate(const std::shared_ptr<QVCEFClientResourceLoadDelegate>& delegate);
    std::shared_ptr<QVCEFClientLifeSpanDelegate> lifeSpanDelegate() const;
    void setLifeSpanDelegate(const std::shared_ptr<QVCEFClientLifeSpanDelegate>& delegate);
    std::shared_ptr<QVCEFClientDisplayDelegate> displayDelegate() const;
    void setDisplayDelegate(const std::shared_ptr<QVCEFClientDisplayDelegate>& delegate);
    std::shared_ptr<QVCEFClientKeyboardDelegate> keyboardDelegate() const;
    void setKeyboardDelegate(const std::shared_ptr<QVCEFClientKeyboardDelegate>& delegate);

    // Where the plug-ins come from: the browser layer's list unless a test replaces it.
    using PluginVisit = std::function<void(CefRefPtr<CefWebPluginInfoVisitor>)>;
    PluginVisit pluginVisit() const;
    void setPluginVisit(PluginVisit visit);

    // The page's events, which it reports through the page binding as the message "jsEvent"
    // with one dictionary: {"eventName": …, "extra": …}. Main queue.
    using JSEventHandler = std::function<void(const platform::foundation::PropertyDictionary& event)>;
    JSEventHandler jsEventHandler() const;
    void setJSEventHandler(JSEventHandler handler);

private:
    QVCEFClient() = default;
    // The resource-load delegate is read on the IO sequence too.
    mutable std::mutex m_lock;
    CefRefPtr<kevra::cef::Client> m_client;
    std::weak_ptr<QVCEFClientResourceLoadDelegate> m_resourceLoadDelegate;
    std::weak_ptr<QVCEFClientLifeSpanDelegate> m_lifeSpanDelegate;
    std::weak_ptr<QVCEFClientDisplayDelegate> m_displayDelegate;
    std::weak_ptr<QVCEFClientKeyboardDelegate> m_keyboardDelegate;
    PluginVisit m_pluginVisit;
    JSEventHandler m_jsEventHandler;
};

namespace kevra::cef {

class ResourceHandlerEventDelegate {
public:
    virtual void ResourceHandlerDidFinish(ResourceHandler* handler) = 0;

protected:
    ~ResourceHandlerEventDelegate() = default;
};

// The counted client the browser layer calls for one editor window's browser.
class Client final : public CefClient,
                     public CefLifeSpanHandler,
                     public CefRequestHandler,
                     public CefDisplayHandler,
                     public CefKeyboardHandler,
                     public CefContextMenuHandler,
                     public CefBindingHandler,
                     public ResourceHandlerEventDelegate,
                     public platform::browser::CefRefCounting {
public:
    explicit Client(std::weak_ptr<QVCEFClient> owner);
    ~Client() override;

    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override;
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override;
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override;
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefBindingHandler> GetBindingHandler() override { return this; }
    std::vector<CefString> GetMessageNames() override;
    // Only a "jsEvent" with a dictionary reaches the owner; the browser layer has checked
    // the caller's origin.
    void OnBindingMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& message,
        CefRefPtr<CefListValue> arguments) override;

    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
        const CefString& target_frame_name, bool user_gesture) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // OnBeforeBrowse keeps the browser layer's answer: no navigation is cancelled.
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
        CefRefPtr<CefRequest> request) override;

    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefContextMenuParams> params,
        CefRefPtr<CefMenuModel> model) override;

    void ResourceHandlerDidFinish(ResourceHandler* handler) override;

    CefRefPtr<CefBrowser> GetBrowserForWindowHandle(const CefWindowHandle& view) const;
    void DiscoverPlugins(CefRefPtr<CefBrowser> browser);
    void ClearResourceHandlerCollection();

    bool isClosingBrowser(int identifier) const { return m_closingBrowsers.count(identifier) > 0; }
    // The handlers still held; for tests.
    std::size_t resourceHandlerCount() const;

private:
    std::weak_ptr<QVCEFClient> m_owner;
    // Main queue only.
    std::map<CefWindowHandle, CefRefPtr<CefBrowser>, std::owner_less<>> m_browsers;
    std::set<int> m_closingBrowsers;
    // Read on the IO sequence: the browsers whose requests this client may answer.
    mutable std::mutex m_lock;
    std::set<int> m_ownBrowsers;
    std::vector<CefRefPtr<ResourceHandler>> m_resourceHandlers;
};

} // namespace kevra::cef
