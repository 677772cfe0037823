#include <app/editor/host/cef_client.h>

#include <app/editor/host/cef_app.h>
#include <app/editor/host/resource_handler.h>

#include <platform/base/assert.h>

#include <utility>

namespace {

using platform::foundation::URL;

std::optional<URL> urlFromText(const std::string& text)
{
    auto url = URL::parse(text);
    if (!url)
        return std::nullopt;
    return *url;
}

// Asked anew on every call, so the display delegate is loaded at each callback.
class DisplayHandler final : public CefDisplayHandler, public platform::browser::CefRefCounting {
public:
    explicit DisplayHandler(std::weak_ptr<QVCEFClient> owner) : m_owner(std::move(owner)) { }
    void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override
    {
        auto owner = m_owner.lock();
        auto delegate = owner ? owner->displayDelegate() : nullptr;
        if (delegate && delegate->respondsToDidChangeFullscreenMode())
            delegate->cefClientDidChangeFullscreenModeForBrowserView(*owner, fullscreen, browser->GetHost()->GetWindowHandle());
    }

private:
    std::weak_ptr<QVCEFClient> m_owner;
};

class KeyboardHandler final : public CefKeyboardHandler, public platform::browser::CefRefCounting {
public:
    explicit KeyboardHandler(std::weak_ptr<QVCEFClient> owner) : m_owner(std::move(owner)) { }
    bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
        bool* is_keyboard_shortcut) override
    {
        (void)event;
        auto owner = m_owner.lock();
        auto delegate = owner ? owner->keyboardDelegate() : nullptr;
        if (!delegate)
            return false;
        bool shortcut = is_keyboard_shortcut && *is_keyboard_shortcut;
        auto answer = delegate->cefClientWillReceiveKeyboardEventHandleAsShortcutForBrowserView(*owner,
            static_cast<const platform::ui::Event*>(os_event), shortcut, browser->GetHost()->GetWindowHandle());
        if (!answer)
            return false;
        if (is_keyboard_shortcut)
            *is_keyboard_shortcut = shortcut;
        return *answer;
    }
    bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) override
    {
        (void)event;
        auto owner = m_owner.lock();
        auto delegate = owner ? owner->keyboardDelegate() : nullptr;
        if (!delegate)
            return false;
        return delegate
            ->cefClientDidReceiveKeyboardEventForBrowserView(*owner, static_cast<const platform::ui::Event*>(os_event),
                browser->GetHost()->GetWindowHandle())
            .value_or(false);
    }

private:
    std::weak_ptr<QVCEFClient> m_owner;
};

// Collects the plug-in records and reports them all after the last one.
class PluginVisitor final : public CefWebPluginInfoVisitor, public platform::browser::CefRefCounting {
public:
    PluginVisitor(CefRefPtr<CefBrowser> browser, std::weak_ptr<QVCEFClient> owner)
        : m_browser(std::move(browser)), m_owner(std::move(owner))
    {
    }
    bool Visit(CefRefPtr<CefWebPluginInfo> info, int count, int total) override
    {
        m_plugins.push_back(QVPluginRecord {
            { "name", info->GetName().utf8() },
            { "description", info->GetDescription().utf8() },
            { "version", info->GetVersion().utf8() },
            { "path", info->GetPath().utf8() },
        });
        if (count + 1 == total) {
            auto owner = m_owner.lock();
            auto delegate = owner ? owner->lifeSpanDelegate() : nullptr;
            if (delegate)
                delegate->cefClientDidFindPluginsForBrowserView(*owner, m_plugins, m_browser->GetHost()->GetWindowHandle());
        }
        return true;
    }

private:
    CefRefPtr<CefBrowser> m_browser;
    std::weak_ptr<QVCEFClient> m_owner;
    std::vector<QVPluginRecord> m_plugins;
};

} // namespace

// --- QVCEFClient

std::shared_ptr<QVCEFClient> QVCEFClient::create()
{
    std::shared_ptr<QVCEFClient> client(new QVCEFClient());
    client->m_client = new kevra::cef::Client(client);
    return client;
}

QVCEFClient::~QVCEFClient() = default;

CefRefPtr<kevra::cef::Client> QVCEFClient::client() const
{
    std::lock_guard guard(m_lock);
    return m_client;
}

void QVCEFClient::setClient(CefRefPtr<kevra::cef::Client> client)
{
    CefRefPtr<kevra::cef::Client> old;
    {
        std::lock_guard guard(m_lock);
        old = std::exchange(m_client, std::move(client));
    }
}

std::shared_ptr<QVCEFClientResourceLoadDelegate> QVCEFClient::resourceLoadDelegate() const
{
    std::lock_guard guard(m_lock);
    return m_resourceLoadDelegate.lock();
}

void QVCEFClient::setResourceLoadDelegate(const std::shared_ptr<QVCEFClientResourceLoadDelegate>& delegate)
{
    std::lock_guard guard(m_lock);
    m_resourceLoadDelegate = delegate;
}

std::shared_ptr<QVCEFClientLifeSpanDelegate> QVCEFClient::lifeSpanDelegate() const
{
    std::lock_guard guard(m_lock);
    return m_lifeSpanDelegate.lock();
}

void QVCEFClient::setLifeSpanDelegate(const std::shared_ptr<QVCEFClientLifeSpanDelegate>& delegate)
{
    std::lock_guard guard(m_lock);
    m_lifeSpanDelegate = delegate;
}

std::shared_ptr<QVCEFClientDisplayDelegate> QVCEFClient::displayDelegate() const
{
    std::lock_guard guard(m_lock);
    return m_displayDelegate.lock();
}

void QVCEFClient::setDisplayDelegate(const std::shared_ptr<QVCEFClientDisplayDelegate>& delegate)
{
    std::lock_guard guard(m_lock);
    m_displayDelegate = delegate;
}

std::shared_ptr<QVCEFClientKeyboardDelegate> QVCEFClient::keyboardDelegate() const
{
    std::lock_guard guard(m_lock);
    return m_keyboardDelegate.lock();
}

void QVCEFClient::setKeyboardDelegate(const std::shared_ptr<QVCEFClientKeyboardDelegate>& delegate)
{
    std::lock_guard guard(m_lock);
    m_keyboardDelegate = delegate;
}

QVCEFClient::PluginVisit QVCEFClient::pluginVisit() const
{
    std::lock_guard guard(m_lock);
    return m_pluginVisit;
}

void QVCEFClient::setPluginVisit(PluginVisit visit)
{
    std::lock_guard guard(m_lock);
    m_pluginVisit = std::move(visit);
}

QVCEFClient::JSEventHandler QVCEFClient::jsEventHandler() const
{
    std::lock_guard guard(m_lock);
    return m_jsEventHandler;
}

void QVCEFClient::setJSEventHandler(JSEventHandler handler)
{
    std::lock_guard guard(m_lock);
    m_jsEventHandler = std::move(handler);
}

// --- kevra::cef::Client

namespace kevra::cef {

Client::Client(std::weak_ptr<QVCEFClient> owner) : m_owner(std::move(owner)) { }

Client::~Client()
{
    ClearResourceHandlerCollection();
}

CefRefPtr<CefContextMenuHandler> Client::GetContextMenuHandler()
{
    auto owner = m_owner.lock();
    auto delegate = owner ? owner->displayDelegate() : nullptr;
    if (delegate && delegate->cefClientShouldOverrideContextMenu(*owner).value_or(false))
        return this;
    return nullptr;
}

CefRefPtr<CefDisplayHandler> Client::GetDisplayHandler()
{
    return new DisplayHandler(m_owner);
}

CefRefPtr<CefKeyboardHandler> Client::GetKeyboardHandler()
{
    return new KeyboardHandler(m_owner);
}

bool Client::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
    const CefString& target_frame_name, bool user_gesture)
{
    (void)frame;
    (void)target_frame_name;
    (void)user_gesture;
    auto owner = m_owner.lock();
    auto delegate = owner ? owner->lifeSpanDelegate() : nullptr;
    if (!delegate)
        return true;
    auto answer = delegate->cefClientShouldOpenPopupWithURLFromBrowserView(*owner, urlFromText(target_url.utf8()),
        browser->GetHost()->GetWindowHandle());
    // Without an answer the page does not get its window.
    return !answer.value_or(false);
}

void Client::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    auto view = browser->GetHost()->GetWindowHandle();
    m_browsers.emplace(view, browser);
    {
        std::lock_guard guard(m_lock);
        m_ownBrowsers.insert(browser->GetIdentifier());
    }
    auto owner = m_owner.lock();
    if (auto delegate = owner ? owner->lifeSpanDelegate() : nullptr)
        delegate->cefClientDidCreateBrowserView(*owner, view);
    DiscoverPlugins(browser);
}

bool Client::DoClose(CefRefPtr<CefBrowser> browser)
{
    m_closingBrowsers.insert(browser->GetIdentifier());
    auto view = browser->GetHost()->GetWindowHandle();
    m_browsers.erase(view);
    auto owner = m_owner.lock();
    auto delegate = owner ? owner->lifeSpanDelegate() : nullptr;
    return delegate ? delegate->cefClientShouldCloseBrowserView(*owner, view) : false;
}

void Client::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    auto owner = m_owner.lock();
    if (auto delegate = owner ? owner->lifeSpanDelegate() : nullptr)
        delegate->cefClientWillDestroyBrowserView(*owner, browser->GetHost()->GetWindowHandle());
    m_closingBrowsers.erase(browser->GetIdentifier());
    std::lock_guard guard(m_lock);
    m_ownBrowsers.erase(browser->GetIdentifier());
}

CefRefPtr<CefResourceHandler> Client::GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
    CefRefPtr<CefRequest> request)
{
    (void)frame;
    {
        // Only the pages of this client's own browsers are answered here.
        std::lock_guard guard(m_lock);
        if (!browser || m_ownBrowsers.count(browser->GetIdentifier()) == 0)
            return nullptr;
    }
    auto owner = m_owner.lock();
    auto delegate = owner ? owner->resourceLoadDelegate() : nullptr;
    if (!delegate || !delegate->cefClientShouldOverrideResourceHandlerForRequestURL(*owner, urlFromText(request->GetURL().utf8())))
        return nullptr;
    CefRefPtr<ResourceHandler> handler = new ResourceHandler(m_owner);
    std::lock_guard guard(m_lock);
    m_resourceHandlers.push_back(handler);
    return handler;
}

void Client::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefContextMenuParams> params,
    CefRefPtr<CefMenuModel> model)
{
    (void)browser;
    (void)frame;
    (void)params;
    model->Clear();
}

void Client::ResourceHandlerDidFinish(ResourceHandler* handler)
{
    // The list's reference goes outside the lock: it may be the last one, and the
    // handler's destructor reports here again.
    CefRefPtr<ResourceHandler> released;
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_resourceHandlers.begin(); it != m_resourceHandlers.end(); ++it) {
            if (it->get() == handler) {
                released = std::move(*it);
                m_resourceHandlers.erase(it);
                break;
            }
        }
    }
}

CefRefPtr<CefBrowser> Client::GetBrowserForWindowHandle(const CefWindowHandle& view) const
{
    auto it = m_browsers.find(view);
    return it == m_browsers.end() ? nullptr : it->second;
}

void Client::DiscoverPlugins(CefRefPtr<CefBrowser> browser)
{
    KEVRA_ASSERT(browser, "browser");
    CefRefPtr<CefWebPluginInfoVisitor> visitor = new PluginVisitor(browser, m_owner);
    auto owner = m_owner.lock();
    auto visit = owner ? owner->pluginVisit() : nullptr;
    if (visit)
        visit(visitor);
    else
        CefVisitWebPluginInfo(visitor);
}

void Client::ClearResourceHandlerCollection()
{
    std::vector<CefRefPtr<ResourceHandler>> handlers;
    {
        std::lock_guard guard(m_lock);
        handlers.swap(m_resourceHandlers);
    }
    for (auto& handler : handlers)
        handler->Abort();
    handlers.clear();
}

std::size_t Client::resourceHandlerCount() const
{
    std::lock_guard guard(m_lock);
    return m_resourceHandlers.size();
}

} // namespace kevra::cef

namespace kevra::cef {

std::vector<CefString> Client::GetMessageNames()
{
    return { "jsEvent" };
}

void Client::OnBindingMessage(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& message, CefRefPtr<CefListValue> arguments)
{
    if (message.utf8() != "jsEvent" || !arguments || arguments->GetSize() < 1 || arguments->GetType(0) != platform::browser::VTYPE_DICTIONARY)
        return;
    auto event = QVNSDictionaryFromCefDictionaryValue(arguments->GetDictionary(0));
    auto owner = m_owner.lock();
    auto handler = owner ? owner->jsEventHandler() : nullptr;
    if (event && handler)
        handler(*event);
}

} // namespace kevra::cef
