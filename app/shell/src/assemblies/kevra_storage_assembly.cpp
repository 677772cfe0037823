#include <app/shell/assemblies/kevra_storage_assembly.h>

#include <app/library/group_service.h>
#include <app/library/presentation_service.h>
#include <app/shell/assemblies/service_hosts_assembly.h>
#include <app/shell/service_keys.h>

using di::ObjectScope;

void KevraStorageAssembly::assembleWith(Registrar& registrar)
{
    registrar
        .registerService<QVPresentationService>([](di::Resolver& r) {
            auto networkSession = r.resolve<QVNetworkSession>();
            auto host = *r.resolve<QVHost>(kQVKevraComHost);
            return QVPresentationService::create(std::move(networkSession), host, host);
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPermissionManager>([](di::Resolver& r) -> std::shared_ptr<QVPermissionManager> {
            return std::make_shared<QVQDPermissionManager>(r.resolve<QVLoginManager>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVGroupService>([](di::Resolver& r) {
            auto networkSession = r.resolve<QVNetworkSession>();
            auto groupHost = *r.resolve<QVHost>("groupServiceHost");
            auto presentationHost = *r.resolve<QVHost>(kQVKevraComHost);
            return QVGroupService::create(std::move(networkSession), groupHost, presentationHost);
        })
        .inObjectScope(ObjectScope::container);
}
