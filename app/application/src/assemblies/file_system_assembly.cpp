#include <app/application/assemblies/file_system_assembly.h>

#include <app/shell/kind.h>
#include <app/application/service_keys.h>

using di::ObjectScope;

void FileSystemAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVFileManager>([] { return QVFileManager::defaultManager(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPathLocatorProtocol>("basePathLocator", []() -> std::shared_ptr<QVPathLocatorProtocol> {
            return QVOSXPathLocator::create(platform::foundation::Bundle::main(), qv_isBrio());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVOSXAuthorizedPathLocator>([](di::Resolver& r) {
            auto loginManager = r.resolve<QVLoginManagerProtocol>();
            return QVOSXAuthorizedPathLocator::create(platform::foundation::Bundle::main(), qv_isBrio(), std::move(loginManager));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPathLocatorProtocol>([](di::Resolver& r) -> std::shared_ptr<QVPathLocatorProtocol> {
            return r.resolve<QVOSXAuthorizedPathLocator>();
        })
        .inObjectScope(ObjectScope::container);
}
