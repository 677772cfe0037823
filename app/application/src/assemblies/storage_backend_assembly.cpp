#include <app/application/assemblies/storage_backend_assembly.h>

#include <app/foundation/services/token_manager.h>
#include <app/foundation/services/token_service.h>
#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

using di::ObjectScope;

// A cached service token counts as expired after this long.
static constexpr double kTokenRefreshInterval = 3000.0;

void StorageBackendAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVStorageService>([](di::Resolver& r) { return QVStorageService::create(r.resolve<QVNetworkSession>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVMediaService>([](di::Resolver& r) {
            return QVMediaService::create(r.resolve<QVNetworkSession>(), *r.resolve<QVHost>(kQVKevraComHost));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVTokenService>([](di::Resolver& r) {
            return QVTokenService::create(r.resolve<QVNetworkSession>(), *r.resolve<QVHost>(kQVKevraComHost));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVTokenManager>([](di::Resolver& r) {
            auto tokenService = r.resolve<QVTokenService>();
            auto authorizer = r.resolve<QVAuthorizer>();
            auto manager = QVTokenManager::create(std::move(tokenService), std::move(authorizer));
            manager->setTokenRefreshInterval(kTokenRefreshInterval);
            return manager;
        })
        .inObjectScope(ObjectScope::container);
}
