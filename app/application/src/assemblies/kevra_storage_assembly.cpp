#include <app/application/assemblies/kevra_storage_assembly.h>

#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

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
        .registerService<QVKevraStorageUtils>([](di::Resolver& r) {
            auto pathLocator = r.resolve<QVPathLocatorProtocol>();
            return QVKevraStorageUtils::create(std::move(pathLocator), r.resolve<QVFileManager>());
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVPureKevraManager>([] { return std::make_shared<QVPureKevraManager>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraConflictCheckerProtocol>(
            []() -> std::shared_ptr<QVKevraConflictCheckerProtocol> { return std::make_shared<QVQDConflictChecker>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraPureMerger>(
            [](di::Resolver& r) { return std::make_shared<QVKevraPureMerger>(r.resolve<QVKevraConflictCheckerProtocol>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraManagerCommandFactory>([](di::Resolver& r) {
            auto connectionManager = r.resolve<QVConnectionManager>();
            auto presentationService = r.resolve<QVPresentationService>();
            auto storageUtils = r.resolve<QVKevraStorageUtils>();
            return QVKevraManagerCommandFactory::create(std::move(connectionManager), std::move(presentationService), std::move(storageUtils));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPermissionManager>([](di::Resolver& r) -> std::shared_ptr<QVPermissionManager> {
            return std::make_shared<QVQDPermissionManager>(r.resolve<QVLoginManager>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraManager>([](di::Resolver& r) {
            auto loginManager = r.resolve<QVLoginManager>();
            auto presentationService = r.resolve<QVPresentationService>();
            auto connectionManager = r.resolve<QVConnectionManager>();
            auto storageUtils = r.resolve<QVKevraStorageUtils>();
            auto pathLocator = r.resolve<QVPathLocatorProtocol>();
            auto fileManager = r.resolve<QVFileManager>();
            auto merger = r.resolve<QVKevraPureMerger>();
            auto pureManager = r.resolve<QVPureKevraManager>();
            auto commandFactory = r.resolve<QVKevraManagerCommandFactory>();
            return QVKevraManager::create(std::move(loginManager), std::move(presentationService), std::move(connectionManager),
                std::move(storageUtils), std::move(pathLocator), std::move(fileManager), std::move(merger), std::move(pureManager),
                std::move(commandFactory));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVKevraManagerProtocol> {
            return r.resolve<QVKevraManager>();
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
    registrar
        .registerService<QVFolderManager>([](di::Resolver& r) {
            auto groupService = r.resolve<QVGroupService>();
            auto fileManager = r.resolve<QVFileManager>();
            auto pathLocator = r.resolve<QVPathLocatorProtocol>();
            return QVFolderManager::create(std::move(groupService), std::move(fileManager), std::move(pathLocator), r.resolve<QVAuthorizer>());
        })
        .inObjectScope(ObjectScope::container);
}
