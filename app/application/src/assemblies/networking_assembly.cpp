/*
 * Registers the network stack from the bottom up: a file cache for cookies, the cookie storage
 * over it, the CSRF token manager, the user agent builder, the HTTP session manager, and the
 * network session on top. Interface rows let callers depend on a protocol while sharing one
 * object. The HTTP session manager and the network session both take the cookie storage, and its
 * container scope makes that the same jar for both.
 */
#include <app/application/assemblies/networking_assembly.h>

#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

using di::ObjectScope;

void NetworkingAssembly::assembleWith(Registrar& registrar)
{
    // The jar signs the user in, so it lives in the private file cache (folder 0700, files
    // 0600, atomic writes) over the cookie cache folder; it holds one archive, well under
    // the disk cache's budget of 1 MiB.
    registrar
        .registerService<QVPrivateFileCache>("cookieCache", [](di::Resolver& r) {
            auto locator = r.resolve<QVPathLocatorProtocol>("basePathLocator");
            return QVPrivateFileCache::create(locator->cookieCacheFolderURL().path());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVCookieStorageProtocol>([](di::Resolver& r) -> std::shared_ptr<QVCookieStorageProtocol> {
            return QVCookieStorage::create(r.resolve<QVPrivateFileCache>("cookieCache"));
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVCSRFTokenManager>([] { return QVCSRFTokenManager::create(); }).inObjectScope(ObjectScope::container);
    // Returns the concrete row's object, not a second manager, so a token stored through one type
    // is there when read through the other.
    registrar
        .registerService<QVCSRFTokenManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVCSRFTokenManagerProtocol> {
            return r.resolve<QVCSRFTokenManager>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVUserAgentBuilder>([](di::Resolver& r) {
            auto systemInfo = r.resolve<QVSystemInfoProtocol>();
            auto localizer = r.resolve<QVLocalizer>();
            return std::make_shared<QVUserAgentBuilder>(std::move(systemInfo), std::move(localizer));
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVHTTPSessionManager>([](di::Resolver& r) {
        auto cookieStorage = r.resolve<QVCookieStorageProtocol>();
        auto csrfTokenManager = r.resolve<QVCSRFTokenManagerProtocol>();
        auto userAgentBuilder = r.resolve<QVUserAgentBuilder>();
        auto defaults = r.resolve<platform::foundation::UserDefaults>();
        // The trusted hosts and the certificate file are worked out from the user defaults while
        // the manager is being made. A later change to the defaults doesn't run these lookups
        // again.
        return QVHTTPSessionManager::create(std::move(cookieStorage), std::move(csrfTokenManager), 20, 120.0, *userAgentBuilder,
            { qv_trustedServiceHosts(*defaults), {}, qv_localServiceCertificateFile(*defaults) });
    });
    registrar
        .registerService<QVNetworkSession>([](di::Resolver& r) {
            auto httpSessionManager = r.resolve<QVHTTPSessionManager>();
            auto cookieStorage = r.resolve<QVCookieStorageProtocol>();
            auto host = r.resolve<QVHost>(kQVKevraComHost);
            return QVNetworkSession::create(std::move(httpSessionManager), std::move(cookieStorage), host->url());
        })
        .inObjectScope(ObjectScope::container);
    // The logger service asks for this interface and so sends through the same session as callers
    // of QVNetworkSession.
    registrar
        .registerService<QVNetworkSessionProtocol>([](di::Resolver& r) -> std::shared_ptr<QVNetworkSessionProtocol> {
            return r.resolve<QVNetworkSession>();
        })
        .inObjectScope(ObjectScope::container);
}
