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
    registrar
        .registerService<QVDescriptorDirectoryMigrator_504_505_506>(
            [](di::Resolver& r) { return std::make_shared<QVDescriptorDirectoryMigrator_504_505_506>(r.resolve<QVFileManager>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVDescriptorDirectoryMigrator_507_508>(
            [](di::Resolver& r) { return std::make_shared<QVDescriptorDirectoryMigrator_507_508>(r.resolve<QVFileManager>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVDescriptorDirectoryMigrator_Latest>(
            [](di::Resolver& r) { return std::make_shared<QVDescriptorDirectoryMigrator_Latest>(r.resolve<QVFileManager>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraMigrator_504_505_506>([](di::Resolver& r) {
            return std::make_shared<QVKevraMigrator_504_505_506>(r.resolve<QVFileManager>(), r.resolve<QVMigrationPathProviderProtocol>(),
                r.resolve<QVDescriptorDirectoryMigrator_504_505_506>(), r.resolve<QVMigrationEventsProtocol>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraMigrator_507_508>([](di::Resolver& r) {
            return std::make_shared<QVKevraMigrator_507_508>(r.resolve<QVFileManager>(), r.resolve<QVMigrationPathProviderProtocol>(),
                r.resolve<QVDescriptorDirectoryMigrator_507_508>(), r.resolve<QVMigrationEventsProtocol>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraMigrator_Latest>([](di::Resolver& r) {
            return std::make_shared<QVKevraMigrator_Latest>(r.resolve<QVFileManager>(), r.resolve<QVMigrationPathProviderProtocol>(),
                r.resolve<QVDescriptorDirectoryMigrator_Latest>(), r.resolve<QVMigrationEventsProtocol>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVQD5MigrationManager>([](di::Resolver& r) {
            auto pathProvider = r.resolve<QVMigrationPathProviderProtocol>();
            auto events = r.resolve<QVMigrationEventsProtocol>();
            auto kevraIOManager = r.resolve<QVKevraIOManager>();
            auto kevraManager = r.resolve<QVKevraManager>();
            auto loginManager = r.resolve<QVLoginManagerProtocol>();
            auto kvbUtils = r.resolve<QVKvbUtils>();
            std::vector<std::shared_ptr<QVKevraMigratorProtocol>> migrators { r.resolve<QVKevraMigrator_504_505_506>(),
                r.resolve<QVKevraMigrator_507_508>(), r.resolve<QVKevraMigrator_Latest>() };
            return QVQD5MigrationManager::create(std::move(migrators), std::move(pathProvider), std::move(events), std::move(kevraIOManager), std::move(kevraManager),
                std::move(loginManager), std::move(kvbUtils), r.resolve<QVFileManager>());
        })
        .inObjectScope(ObjectScope::container);
    // The login screen and the launch ask for the protocol: the same manager.
    registrar
        .registerService<QVMigrationManagerProtocol>(
            [](di::Resolver& r) -> std::shared_ptr<QVMigrationManagerProtocol> { return r.resolve<QVQD5MigrationManager>(); })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVQD5Uninstaller>([](di::Resolver& r) { return std::make_shared<QVQD5Uninstaller>(r.resolve<QVFileManager>()); })
        .inObjectScope(ObjectScope::container);
}
