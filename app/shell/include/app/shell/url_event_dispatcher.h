#pragma once

#include <platform/foundation/url.h>
#include <platform/system/apple_events.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

// The kinds of link the system can hand the application.
enum class DeepLink {
    // The callback of the Brio edition's Google sign-in: its scheme is that edition's bundle
    // identifier followed by ".google".
    googleOAuth = 0,
    // "kevra://login…": a verified single-sign-on association.
    ssoAssociationVerified = 1,
};

// Acts on one kind of link. Any program on the machine can hand the application a link, so
// a handler acts only on a link that answers a request this application started (a sign-in
// it opened, with the state it gave) and drops every other.
class DeepLinkHandler {
public:
    virtual ~DeepLinkHandler() = default;
    virtual void handle(DeepLink link, const platform::foundation::URL& url) = 0;
};

class URLEventDispatcherProtocol {
public:
    virtual ~URLEventDispatcherProtocol() = default;
};

// Turns each get-URL event into at most one call on a deep-link handler, on a later turn of
// the main queue. Input that fits no kind, or a kind without a handler, is dropped silently,
// and the reply is left untouched. The handler table starts empty and the application puts
// nothing in it, so no link has any effect until a handler is bound.
class URLEventDispatcher final : public URLEventDispatcherProtocol, public std::enable_shared_from_this<URLEventDispatcher> {
public:
    URLEventDispatcher() = default;

    void handleURLEvent(const platform::system::AppleEventDescriptor& event, platform::system::AppleEventDescriptor& reply);

    // Registers this dispatcher as the process's get-URL event handler. The Brio edition
    // does so while launching; the zooming edition never does.
    void registerForURLEvents();

    std::map<DeepLink, std::shared_ptr<DeepLinkHandler>> deepLinkHandlers;

    // The Brio edition's Google sign-in callback scheme.
    static std::string googleOAuthScheme();
    static constexpr const char* kProductScheme = "kevra";
    static constexpr const char* kLoginHost = "login";

private:
    void dispatchOnMainQueue(const std::string& scheme, const platform::foundation::URL& url);
};

// The name the application delegate knows it by.
using QVURLEventDispatcher = URLEventDispatcher;
