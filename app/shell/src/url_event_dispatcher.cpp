/*
 * Receives the system's get-URL events and passes recognised links to the handler registered for
 * their kind. An event is parsed at once and handled on a later turn of the main queue; links that
 * are malformed, unknown or without a handler are dropped silently.
 */
#include <app/shell/url_event_dispatcher.h>

#include <platform/dispatch/queue.h>

using platform::foundation::URL;

std::string URLEventDispatcher::googleOAuthScheme()
{
    return std::string(KEVRA_BRIO_BUNDLE_IDENTIFIER) + ".google";
}

void URLEventDispatcher::handleURLEvent(const platform::system::AppleEventDescriptor& event, platform::system::AppleEventDescriptor&)
{
    if (!event.directObject)
        return;
    auto url = URL::parse(*event.directObject);
    if (!url || !url->scheme())
        return;
    // Always a later turn, so no handler runs inside the event's own call.
    auto self = shared_from_this();
    std::string scheme = *url->scheme();
    platform::dispatch::mainQueue()->async([self, scheme, url = *url] { self->dispatchOnMainQueue(scheme, url); });
}

void URLEventDispatcher::dispatchOnMainQueue(const std::string& scheme, const URL& url)
{
    DeepLink link;
    if (scheme == googleOAuthScheme())
        link = DeepLink::googleOAuth;
    else if (scheme == kProductScheme && url.hasAuthority() && url.host() == std::string(kLoginHost))
        link = DeepLink::ssoAssociationVerified;
    else
        return;
    auto found = deepLinkHandlers.find(link);
    if (found == deepLinkHandlers.end() || !found->second)
        return;
    found->second->handle(link, url);
}

void URLEventDispatcher::registerForURLEvents()
{
    // The dispatcher must already be owned by a shared_ptr here. Capturing it weakly keeps the
    // event manager from prolonging its life.
    std::weak_ptr<URLEventDispatcher> weak = shared_from_this();
    platform::system::AppleEventManager::shared().setEventHandler(platform::system::kInternetEventClass,
        platform::system::kAEGetURL,
        [weak](const platform::system::AppleEventDescriptor& event, platform::system::AppleEventDescriptor& reply) {
            if (auto self = weak.lock())
                self->handleURLEvent(event, reply);
        });
}
