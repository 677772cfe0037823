#include <app/application/assemblies/meeting_assembly.h>

#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

using di::ObjectScope;

void MeetingAssembly::assembleWith(Registrar& registrar)
{
    // One downloader for the process: the guest storage adapter, the editor's presentation and
    // storage services and the join flow must all see the same guest kevras.
    registrar
        .registerService<QVGuestKevraDownloader>([](di::Resolver& r) {
            return QVGuestKevraDownloader::create(r.resolve<QVGuestDownloadOperationFactory>());
        })
        .inObjectScope(ObjectScope::container);
    // A new flow with a fresh, empty dialog each time the router asks for one.
    registrar.registerService<OpenPresentLinkController>([](di::Resolver& r) {
        auto webHost = r.resolve<QVHost>(kQVKevraComHost)->url().host().value_or("");
        return OpenPresentLinkController::create(r.resolve<QVGuestKevraDownloader>(), std::make_shared<OpenPresentLinkWindowController>(webHost));
    });
    registrar
        .registerService<QVPresentLinkService>([](di::Resolver& r) {
            return QVPresentLinkService::create(r.resolve<QVNetworkSession>(), *r.resolve<QVHost>(kQVKevraComHost));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPresentLinkViewModelFactory>([](di::Resolver& r) {
            return QVPresentLinkViewModelFactory::create(r.resolve<QVPresentLinkService>(), r.resolve<QVPasteboardProtocol>());
        })
        .inObjectScope(ObjectScope::container);
}
