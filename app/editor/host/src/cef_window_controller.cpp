/*
 * Ties a browser to a window: asks for its creation, passes it focus, keys, scripts and edit
 * commands, and closes it in step with the window. Creation is only requested by
 * createBrowserWithURLIsWindowless; the proxy later stores the reported view, and browser() finds
 * the browser through that view. Until then calls on the browser do nothing, except closeBrowser,
 * which remembers the wish. The proxy stands between the client and the external delegate, so that
 * the stored view is set before the delegate hears of a creation and cleared after it hears of a
 * destruction.
 */
#include <app/editor/host/cef_window_controller.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/view.h>

#include <cmath>

namespace ui = platform::ui;

// --- QVCEFClientLifeSpanDelegateProxy

void QVCEFClientLifeSpanDelegateProxy::cefClientDidCreateBrowserView(QVCEFClient& client, const QVBrowserView& view)
{
    // Only the first view is adopted. One reported while another is held still reaches the
    // delegate but does not replace it.
    if (auto controller = host(); controller && !controller->browserView()) {
        controller->setBrowserView(view);
        // The browser's view is one of the content view's own subviews; any other handle
        // is no view of ours.
        if (auto window = controller->window())
            if (auto content = window->contentView())
                for (auto& subview : content->subviews())
                    if (subview.get() == view.get()) {
                        // The page follows the window in every mode: presenting, full
                        // screen, a resize by the window manager.
                        subview->setAutoresizingMask(ui::AutoresizingMask::WidthSizable | ui::AutoresizingMask::HeightSizable);
                        // The mask acts on later resizes only, so the view is made to fill the
                        // content once here.
                        subview->setFrame(content->bounds());
                    }
        // A browser made for the key window (one opened presenting) has the keyboard at once.
        if (auto window = controller->window(); window && window->isKeyWindow())
            controller->setFocusToBrowser();
    }
    // Told after the view is stored, because a delegate may compare the reported view with
    // browserView(), as QVDezavUradezWindowController does.
    if (auto delegate = externalDelegate())
        delegate->cefClientDidCreateBrowserView(client, view);
    // Comes last, so the delegate has finished its own set-up before a remembered close is queued.
    // The host is fetched again because the delegate ran in between.
    if (auto controller = host(); controller && controller->browserView() == view)
        controller->browserDidArrive();
}

bool QVCEFClientLifeSpanDelegateProxy::cefClientShouldCloseBrowserView(QVCEFClient& client, const QVBrowserView& view)
{
    auto delegate = externalDelegate();
    // Without a delegate the answer is false, which lets the browser go on with its own close.
    return delegate ? delegate->cefClientShouldCloseBrowserView(client, view) : false;
}

void QVCEFClientLifeSpanDelegateProxy::cefClientWillCloseBrowserView(QVCEFClient& client, const QVBrowserView& view)
{
    if (auto delegate = externalDelegate())
        delegate->cefClientWillCloseBrowserView(client, view);
}

void QVCEFClientLifeSpanDelegateProxy::cefClientWillDestroyBrowserView(QVCEFClient& client, const QVBrowserView& view)
{
    // The delegate goes first: it recognises its browser by comparing with browserView(), which
    // would already be null if the order were turned round.
    if (auto delegate = externalDelegate())
        delegate->cefClientWillDestroyBrowserView(client, view);
    if (auto controller = host(); controller && controller->browserView() == view)
        controller->setBrowserView(nullptr);
}

void QVCEFClientLifeSpanDelegateProxy::cefClientDidFindPluginsForBrowserView(QVCEFClient& client,
    const std::vector<QVPluginRecord>& plugins, const QVBrowserView& view)
{
    if (auto delegate = externalDelegate())
        delegate->cefClientDidFindPluginsForBrowserView(client, plugins, view);
}

std::optional<bool> QVCEFClientLifeSpanDelegateProxy::cefClientShouldOpenPopupWithURLFromBrowserView(QVCEFClient& client,
    const std::optional<platform::foundation::URL>& url, const QVBrowserView& view)
{
    auto delegate = externalDelegate();
    if (!delegate)
        return false;
    // A delegate without an opinion counts as a refusal, so the returned optional always holds a
    // value.
    return delegate->cefClientShouldOpenPopupWithURLFromBrowserView(client, url, view).value_or(false);
}

// --- QVCEFWindowController

QVCEFWindowController::QVCEFWindowController(std::shared_ptr<QVCEFClient> cefClient, const std::shared_ptr<ui::Window>& window)
    : ui::WindowController(window)
    , m_cefClient(std::move(cefClient))
{
    // Tests the member, since the parameter has been moved from by now.
    KEVRA_ASSERT(m_cefClient, "aCefClient");
    // The proxy has no host until attach runs; the constructor cannot give it one, as no shared
    // pointer owns the controller yet.
    m_proxy = std::make_shared<QVCEFClientLifeSpanDelegateProxy>();
    m_cefClient->setLifeSpanDelegate(m_proxy);
}

std::shared_ptr<QVCEFWindowController> QVCEFWindowController::initWithCefClientWindow(std::shared_ptr<QVCEFClient> cefClient,
    const std::shared_ptr<ui::Window>& window)
{
    auto controller = std::make_shared<QVCEFWindowController>(std::move(cefClient), window);
    // Has to follow make_shared, because shared_from_this fails before an owner exists. A subclass
    // with its own factory must make this call too.
    controller->attach();
    return controller;
}

void QVCEFWindowController::attach()
{
    auto self = std::static_pointer_cast<QVCEFWindowController>(shared_from_this());
    m_proxy->setHost(self);
    if (auto window = this->window())
        window->setDelegate(self);
}

CefRefPtr<CefBrowser> QVCEFWindowController::browser() const
{
    // Null before the browser arrives and again after it is destroyed, so callers have to test the
    // result.
    auto view = browserView();
    if (!view)
        return nullptr;
    auto client = m_cefClient->client();
    KEVRA_ASSERT(client, "self.cefClient.client");
    return client->GetBrowserForWindowHandle(view);
}

void QVCEFWindowController::createBrowserWithURLIsWindowless(const platform::foundation::URL& url, bool isWindowless)
{
    auto window = const_cast<QVCEFWindowController*>(this)->window();
    auto content = window ? window->contentView() : nullptr;
    CefWindowInfo info;
    auto frame = content ? content->frame() : ui::Rect {};
    info.SetAsChild(std::static_pointer_cast<void>(content), static_cast<int>(frame.origin.x), static_cast<int>(frame.origin.y),
        static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
    info.hidden = 0;
    if (isWindowless)
        info.SetAsWindowless(std::static_pointer_cast<void>(content), true);
    // Accepted by the browser layer, which has no switches for them.
    CefBrowserSettings settings;
    settings.javascript_access_clipboard = STATE_ENABLED;
    settings.javascript_dom_paste = STATE_ENABLED;
    settings.plugins = STATE_ENABLED;
    CefRefPtr<CefClient> client = m_cefClient->client();
    // Raised before the request: if the creation were reported from within the call, setting it
    // afterwards would mark an arrived browser as still awaited.
    m_awaitingBrowser = true;
    CefBrowserHost::CreateBrowser(info, client, url.absoluteString(), settings, nullptr);
}

void QVCEFWindowController::browserDidArrive()
{
    m_awaitingBrowser = false;
    if (!m_closeOnArrival)
        return;
    // Lowered before the close is queued, so one remembered wish leads to one close.
    m_closeOnArrival = false;
    // On the next turn: the browser layer is still reporting the browser's creation.
    std::weak_ptr<QVCEFWindowController> weak = std::static_pointer_cast<QVCEFWindowController>(shared_from_this());
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock())
            self->closeBrowser();
    });
}

void QVCEFWindowController::loadBlankPageInBrowser()
{
    if (auto browser = this->browser())
        if (auto frame = browser->GetMainFrame())
            frame->LoadString("<!DOCTYPE html><title>&nbsp;</title>", "");
}

void QVCEFWindowController::reloadBrowser()
{
    if (auto browser = this->browser())
        browser->Reload();
}

void QVCEFWindowController::closeBrowser()
{
    // False asks instead of forcing, so the page's beforeunload handler may still have its say.
    if (auto browser = this->browser())
        browser->GetHost()->CloseBrowser(false);
    else if (m_awaitingBrowser)
        // A window closed before its browser arrived would otherwise stay open, and the
        // browser that arrives later would show its page in it.
        m_closeOnArrival = true;
}

void QVCEFWindowController::setFocusToBrowser()
{
    auto browser = this->browser();
    if (!browser)
        return;
    browser->GetHost()->SetFocus(true);
    // The page takes the keyboard through the view it draws into, as a click into it gives it:
    // without that the keys typed before any click (Escape in a show) never reach it.
    auto window = this->window();
    auto content = window ? window->contentView() : nullptr;
    if (!content)
        return;
    // Only direct subviews of the content view are compared; a view nested deeper would not be
    // given the keyboard.
    for (auto& subview : content->subviews())
        if (subview.get() == browserView().get())
            window->makeFirstResponder(subview);
}

void QVCEFWindowController::executeJavaScript(const std::string& code)
{
    if (auto browser = this->browser())
        if (auto frame = browser->GetMainFrame())
            frame->ExecuteJavaScript(code, "", 0);
}

CefKeyEvent QVCEFWindowController::keyEventForKeyPress(char16_t key, std::uint64_t modifierFlags)
{
    CefKeyEvent event;
    event.type = KEYEVENT_KEYDOWN;
    if (modifierFlags & ui::ModifierFlags::Shift)
        event.modifiers |= EVENTFLAG_SHIFT_DOWN;
    if (modifierFlags & ui::ModifierFlags::Control)
        event.modifiers |= EVENTFLAG_CONTROL_DOWN;
    if (modifierFlags & ui::ModifierFlags::Option)
        event.modifiers |= EVENTFLAG_ALT_DOWN;
    if (modifierFlags & ui::ModifierFlags::Command)
        event.modifiers |= EVENTFLAG_COMMAND_DOWN;
    // Letters a to z are sent in upper case with or without Shift: 'a' gives character 'A' and
    // unmodified_character 'a', while '1' stays '1' in both.
    event.character = (key >= u'a' && key <= u'z') ? char16_t(key - u'a' + u'A') : key;
    event.unmodified_character = key;
    return event;
}

void QVCEFWindowController::sendKeyPressWithMask(char16_t key, std::uint64_t modifierFlags)
{
    auto browser = this->browser();
    if (!browser)
        return;
    auto event = keyEventForKeyPress(key, modifierFlags);
    browser->GetHost()->SendKeyEvent(event);
    // The same event is sent again with only its type changed, so the release carries the
    // modifiers of the press.
    event.type = KEYEVENT_KEYUP;
    browser->GetHost()->SendKeyEvent(event);
}

void QVCEFWindowController::sendEditAction(unsigned action)
{
    auto browser = this->browser();
    // The focused frame, not the main one, so that a command given while the caret is in an inner
    // frame acts there.
    auto frame = browser ? browser->GetFocusedFrame() : nullptr;
    if (!frame)
        return;
    switch (action) {
    case QVCEFEditActionUndo: frame->Undo(); break;
    case QVCEFEditActionRedo: frame->Redo(); break;
    case QVCEFEditActionCut: frame->Cut(); break;
    case QVCEFEditActionCopy: frame->Copy(); break;
    case QVCEFEditActionPaste: frame->Paste(); break;
    case QVCEFEditActionDelete: frame->Delete(); break;
    case QVCEFEditActionSelectAll: frame->SelectAll(); break;
    default: break;
    }
}

void QVCEFWindowController::windowDidBecomeKey(ui::Window& window)
{
    (void)window;
    setFocusToBrowser();
}

void QVCEFWindowController::windowDidResignKey(ui::Window& window)
{
    (void)window;
    if (auto browser = this->browser())
        browser->GetHost()->SetFocus(false);
}

// A close takes two passes. The first finds a live browser, tells the delegate and refuses; the
// delegate saves or closes the browser. Once the client reports that browser as closing, the next
// attempt is let through. With no browser at all the window closes at once.
bool QVCEFWindowController::windowShouldClose(ui::Window& window)
{
    (void)window;
    auto browser = this->browser();
    if (!browser)
        return true;
    auto client = m_cefClient->client();
    if (client && client->isClosingBrowser(browser->GetIdentifier()))
        return true;
    if (auto delegate = lifeSpanDelegate())
        delegate->cefClientWillCloseBrowserView(*m_cefClient, browserView());
    return false;
}
