#pragma once

#include <app/editor/host/cef_client.h>

#include <platform/foundation/url.h>
#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>

#include <cstdint>
#include <memory>
#include <string>

class QVCEFWindowController;

// Between the browser client and the editor: records the browser's view in its window
// controller and forwards every life-span call.
class QVCEFClientLifeSpanDelegateProxy final : public QVCEFClientLifeSpanDelegate {
public:
    std::shared_ptr<QVCEFClientLifeSpanDelegate> externalDelegate() const { return m_externalDelegate.lock(); }
    void setExternalDelegate(const std::shared_ptr<QVCEFClientLifeSpanDelegate>& delegate) { m_externalDelegate = delegate; }
    std::shared_ptr<QVCEFWindowController> host() const { return m_host.lock(); }
    void setHost(const std::shared_ptr<QVCEFWindowController>& host) { m_host = host; }

    void cefClientDidCreateBrowserView(QVCEFClient& client, const QVBrowserView& view) override;
    bool cefClientShouldCloseBrowserView(QVCEFClient& client, const QVBrowserView& view) override;
    void cefClientWillCloseBrowserView(QVCEFClient& client, const QVBrowserView& view) override;
    void cefClientWillDestroyBrowserView(QVCEFClient& client, const QVBrowserView& view) override;
    void cefClientDidFindPluginsForBrowserView(QVCEFClient& client, const std::vector<QVPluginRecord>& plugins,
        const QVBrowserView& view) override;
    std::optional<bool> cefClientShouldOpenPopupWithURLFromBrowserView(QVCEFClient& client,
        const std::optional<platform::foundation::URL>& url, const QVBrowserView& view) override;

private:
    std::weak_ptr<QVCEFClientLifeSpanDelegate> m_externalDelegate;
    std::weak_ptr<QVCEFWindowController> m_host;
};

// Edit commands of the page's focused frame.
enum QVCEFEditAction : unsigned {
    QVCEFEditActionUndo = 0,
    QVCEFEditActionRedo = 1,
    QVCEFEditActionCut = 2,
    QVCEFEditActionCopy = 3,
    QVCEFEditActionPaste = 4,
    QVCEFEditActionDelete = 5,
    QVCEFEditActionSelectAll = 6,
};

// Makes the one browser of its window inside the window's content view, runs JavaScript
// in it, forwards keys, edit commands and focus, and takes part in the close handshake.
// Every call that needs the browser does nothing without one. Main thread only.
class QVCEFWindowController : public platform::ui::WindowController, public platform::ui::WindowDelegate {
public:
    QVCEFWindowController(std::shared_ptr<QVCEFClient> cefClient, const std::shared_ptr<platform::ui::Window>& window);
    static std::shared_ptr<QVCEFWindowController> initWithCefClientWindow(std::shared_ptr<QVCEFClient> cefClient,
        const std::shared_ptr<platform::ui::Window>& window);
    // Completes what the constructor cannot: the proxy's host and the window's delegate.
    void attach();

    QVBrowserView browserView() const { return m_browserView.lock(); }
    void setBrowserView(const QVBrowserView& view) { m_browserView = view; }
    const std::shared_ptr<QVCEFClient>& cefClient() const { return m_cefClient; }
    const std::shared_ptr<QVCEFClientLifeSpanDelegateProxy>& lifeSpanDelegateProxy() const { return m_proxy; }
    CefRefPtr<CefBrowser> browser() const;

    std::shared_ptr<QVCEFClientResourceLoadDelegate> resourceLoadDelegate() const { return m_cefClient->resourceLoadDelegate(); }
    void setResourceLoadDelegate(const std::shared_ptr<QVCEFClientResourceLoadDelegate>& d) { m_cefClient->setResourceLoadDelegate(d); }
    std::shared_ptr<QVCEFClientDisplayDelegate> displayDelegate() const { return m_cefClient->displayDelegate(); }
    void setDisplayDelegate(const std::shared_ptr<QVCEFClientDisplayDelegate>& d) { m_cefClient->setDisplayDelegate(d); }
    std::shared_ptr<QVCEFClientKeyboardDelegate> keyboardDelegate() const { return m_cefClient->keyboardDelegate(); }
    void setKeyboardDelegate(const std::shared_ptr<QVCEFClientKeyboardDelegate>& d) { m_cefClient->setKeyboardDelegate(d); }
    std::shared_ptr<QVCEFClientLifeSpanDelegate> lifeSpanDelegate() const { return m_proxy->externalDelegate(); }
    void setLifeSpanDelegate(const std::shared_ptr<QVCEFClientLifeSpanDelegate>& d) { m_proxy->setExternalDelegate(d); }

    // Asynchronous: the browser is reported through the life-span delegate.
    void createBrowserWithURLIsWindowless(const platform::foundation::URL& url, bool isWindowless);
    void loadBlankPageInBrowser();
    void reloadBrowser();
    // Without forcing: the page's unload handlers run first. Asked while the browser is still
    // being made, the browser is closed as soon as it is reported.
    void closeBrowser();
    void setFocusToBrowser();
    void executeJavaScript(const std::string& code);
    // A key-down and then a key-up of `key` with the window's modifier flags.
    void sendKeyPressWithMask(char16_t key, std::uint64_t modifierFlags);
    void sendEditAction(unsigned action);

    // The key event sendKeyPressWithMask sends (as key-down).
    static CefKeyEvent keyEventForKeyPress(char16_t key, std::uint64_t modifierFlags);

    void windowDidBecomeKey(platform::ui::Window& window) override;
    void windowDidResignKey(platform::ui::Window& window) override;
    bool windowShouldClose(platform::ui::Window& window) override;

private:
    friend class QVCEFClientLifeSpanDelegateProxy;
    // The browser asked for has been reported: a close asked for meanwhile goes on now.
    void browserDidArrive();

    std::weak_ptr<void> m_browserView;
    bool m_awaitingBrowser = false;
    bool m_closeOnArrival = false;
    std::shared_ptr<QVCEFClient> m_cefClient;
    std::shared_ptr<QVCEFClientLifeSpanDelegateProxy> m_proxy;
};
