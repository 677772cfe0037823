#include <app/application/assemblies/kevra_io_assembly.h>

#include <app/application/service_keys.h>

#include <platform/base/assert.h>

using di::ObjectScope;

void KevraIOAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVKevraXMLParserFactory>([] { return std::make_shared<QVKevraXMLParserFactory>(); })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVArchiverFactory>([] { return std::make_shared<QVArchiverFactory>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKvbUtils>([](di::Resolver& r) {
            auto kvbUtils = QVKvbUtils::create(r.resolve<QVFileManager>(), r.resolve<QVArchiverFactory>());
            KEVRA_ASSERT(kvbUtils, "the kvb bundles' zip archiver");
            return kvbUtils;
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVCancellableFileManager>([] { return QVCancellableFileManager::sharedInstance(); })
        .inObjectScope(ObjectScope::container);
    // The export and import factories join the manager's services as they land; until then
    // it runs no job.
    registrar.registerService<QVKevraIOManager>([] { return QVKevraIOManager::create({}); }).inObjectScope(ObjectScope::container);
}
