#include <app/application/assemblies/vo5_migration_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

void VO5MigrationAssembly::assembleWith(Registrar& registrar)
{
    registrar
        .registerService<QVMigrationEventsProtocol>(
            []() -> std::shared_ptr<QVMigrationEventsProtocol> { return std::make_shared<QVMigrationEventsProxy>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVMigrationPathProviderProtocol>([](di::Resolver& r) -> std::shared_ptr<QVMigrationPathProviderProtocol> {
            return std::make_shared<QVMigrationPathProvider>(r.resolve<QVFileManager>());
        })
        .inObjectScope(ObjectScope::container);
    // The former edition's migrators come with their classes; without them no migration is
    // needed and a migration ends at once.
    registrar
        .registerService<QVMigrationManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVMigrationManagerProtocol> {
            auto pathProvider = r.resolve<QVMigrationPathProviderProtocol>();
            auto events = r.resolve<QVMigrationEventsProtocol>();
            auto kevraIOManager = r.resolve<QVKevraIOManager>();
            auto kevraManager = r.resolve<QVKevraManager>();
            auto loginManager = r.resolve<QVLoginManagerProtocol>();
            auto kvbUtils = r.resolve<QVKvbUtils>();
            return QVQD5MigrationManager::create({}, std::move(pathProvider), std::move(events), std::move(kevraIOManager), std::move(kevraManager),
                std::move(loginManager), std::move(kvbUtils), r.resolve<QVFileManager>());
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVQD5Uninstaller>([](di::Resolver& r) { return std::make_shared<QVQD5Uninstaller>(r.resolve<QVFileManager>()); })
        .inObjectScope(ObjectScope::container);
}
