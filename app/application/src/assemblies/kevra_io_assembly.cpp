#include <app/application/assemblies/kevra_io_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

void KevraIOAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVCancellableFileManager>([] { return QVCancellableFileManager::sharedInstance(); })
        .inObjectScope(ObjectScope::container);
    // The export and import factories join the manager's services as they land; until then
    // it runs no job.
    registrar.registerService<QVKevraIOManager>([] { return QVKevraIOManager::create({}); }).inObjectScope(ObjectScope::container);
}
