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
    registrar
        .registerService<QVContactsService>([](di::Resolver& r) {
            return QVContactsService::create(r.resolve<QVNetworkSession>(), *r.resolve<QVHost>("contactsServiceHost"),
                *r.resolve<QVHost>(kQVKevraComHost));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPasteboardProtocol>([]() -> std::shared_ptr<QVPasteboardProtocol> { return std::make_shared<QVPasteboard>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVInvitationOutbox>([](di::Resolver& r) {
            return QVInvitationOutbox::create(r.resolve<QVShareService>(), r.resolve<QVPresentationService>(), r.resolve<QVPathLocatorProtocol>(),
                r.resolve<QVAuthorizer>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVShareViewModelFactory>([](di::Resolver& r) {
            return QVShareViewModelFactory::create(r.resolve<QVShareService>(), r.resolve<QVContactsService>(),
                r.resolve<QVPresentationService>(), r.resolve<QVKevraManagerProtocol>(), r.resolve<QVLoginManagerProtocol>(),
                r.resolve<QVPasteboardProtocol>(), r.resolve<QVOSXEventLogger>(), r.resolve<QVInvitationOutbox>());
        })
        .inObjectScope(ObjectScope::container);
}
