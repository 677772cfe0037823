#include <app/application/assemblies/app_update_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

void AppUpdateAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVVersionTracker>([] { return std::make_shared<QVVersionTracker>(); }).inObjectScope(ObjectScope::container);
    registrar.registerService<QVUpdater>([] { return std::make_shared<QVUpdater>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVUpdateManager>([](di::Resolver& r) {
            auto updater = r.resolve<QVUpdater>();
            auto versionTracker = r.resolve<QVVersionTracker>();
            return QVUpdateManager::create(std::move(updater), std::move(versionTracker));
        })
        .inObjectScope(ObjectScope::container)
        .initCompleted([](di::Resolver& r, const std::shared_ptr<QVUpdateManager>& manager) {
            // Analytics hears the update funnel.
            manager->setEventDelegate(r.resolve<QVOSXEventLogger>());
        });
    registrar.registerService<QVUpdateManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVUpdateManagerProtocol> {
        return r.resolve<QVUpdateManager>();
    }).inObjectScope(ObjectScope::container);
}
