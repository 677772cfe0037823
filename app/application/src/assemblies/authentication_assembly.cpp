#include <app/application/assemblies/authentication_assembly.h>

#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

using di::ObjectScope;

void AuthenticationAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<platform::system::AccountStore>([] { return platform::system::systemAccountStore(); })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVKeychainManager>([] { return QVKeychainManager::create(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVLoginService>([](di::Resolver& r) {
            auto networkSession = r.resolve<QVNetworkSession>();
            auto host = *r.resolve<QVHost>(kQVKevraComHost);
            return QVLoginService::create(std::move(networkSession), host, host);
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVLoginServiceProtocol>([](di::Resolver& r) -> std::shared_ptr<QVLoginServiceProtocol> {
            return r.resolve<QVLoginService>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFacebookService>([](di::Resolver& r) {
            auto networkSession = r.resolve<QVNetworkSession>();
            auto accountStore = r.resolve<platform::system::AccountStore>();
            return QVFacebookService::create(std::move(networkSession), std::move(accountStore), *r.resolve<QVHost>(kQVKevraComHost));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVLoginManager>([](di::Resolver& r) {
            auto keychainManager = r.resolve<QVKeychainManager>();
            auto loginService = r.resolve<QVLoginService>();
            auto cookieStorage = r.resolve<QVCookieStorageProtocol>();
            auto facebookService = r.resolve<QVFacebookService>();
            auto connectionManager = r.resolve<QVConnectionManagerProtocol>();
            auto csrfTokenManager = r.resolve<QVCSRFTokenManager>();
            auto host = *r.resolve<QVHost>(kQVKevraComHost);
            return QVLoginManager::create(std::move(keychainManager), std::move(loginService), std::move(cookieStorage),
                std::move(facebookService), std::move(connectionManager), std::move(csrfTokenManager), 2700.0, host);
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVLoginManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVLoginManagerProtocol> {
            return r.resolve<QVLoginManager>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVAuthorizer>([](di::Resolver& r) { return QVAuthorizer::create(r.resolve<QVLoginManager>()); })
        .inObjectScope(ObjectScope::container);
}
