#include <app/application/assemblies/vo5_migration_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

void VO5MigrationAssembly::assembleWith(Registrar& registrar)
{
    registrar
        .registerService<QVMigrationManagerProtocol>(
            []() -> std::shared_ptr<QVMigrationManagerProtocol> { return std::make_shared<QVQD5MigrationManager>(); })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVQD5Uninstaller>([](di::Resolver& r) { return std::make_shared<QVQD5Uninstaller>(r.resolve<QVFileManager>()); })
        .inObjectScope(ObjectScope::container);
}
