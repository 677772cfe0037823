#include <app/application/assemblies/sharing_assembly.h>

#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

using di::ObjectScope;

void SharingAssembly::assembleWith(Registrar& registrar)
{
    registrar
        .registerService<QVShareService>([](di::Resolver& r) {
            return QVShareService::create(r.resolve<QVNetworkSession>(), *r.resolve<QVHost>(kQVKevraComHost));
        })
        .inObjectScope(ObjectScope::container);
    // A new join dialog for each start; until the dialog lands it reports a cancel.
    registrar.registerService<OpenPresentLinkController>([] { return std::make_shared<OpenPresentLinkController>(); });
}
