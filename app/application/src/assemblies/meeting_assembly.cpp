#include <app/application/assemblies/meeting_assembly.h>

#include <app/application/assemblies/qd_syncing_assembly.h>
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
}
