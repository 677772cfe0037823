#include <app/application/assemblies/app_assembly.h>

#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

using di::ObjectScope;

namespace {

// A key through which the application delegate receives its collaborator: the object is the
// type's own registration's.
template <typename T>
void registerDelegateKey(Registrar& registrar, const std::string& property)
{
    registrar.registerService<T>("QVAppDelegate." + property, [](di::Resolver& r) { return r.resolve<T>(); });
}

} // namespace

void AppAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<URLEventDispatcher>([] { return std::make_shared<URLEventDispatcher>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<URLEventDispatcherProtocol>([](di::Resolver& r) -> std::shared_ptr<URLEventDispatcherProtocol> {
            return r.resolve<URLEventDispatcher>();
        })
        .inObjectScope(ObjectScope::container);
    // One catalogue for the process: every editor window reads what it deployed.
    registrar
        .registerService<QVStyleManager>([](di::Resolver& r) {
            return QVStyleManager::initWithAssetService(r.resolve<QVAssetService>(), r.resolve<QVPathLocatorProtocol>(), r.resolve<QVFileManager>(),
                r.resolve<QVFontManager>(), r.resolve<platform::foundation::Bundle>("mainBundle")->localizations(), r.resolve<QVHost>(kQVKevraComHost)->url());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVStyleManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVStyleManagerProtocol> {
            return r.resolve<QVStyleManager>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFeedbackService>([](di::Resolver& r) {
            auto systemInfo = r.resolve<QVSystemInfoProtocol>();
            auto loginManager = r.resolve<QVLoginManager>();
            auto networkSession = r.resolve<QVNetworkSession>();
            return QVFeedbackService::create(std::move(systemInfo), std::move(loginManager), std::move(networkSession),
                *r.resolve<QVHost>(kQVKevraComHost));
        })
        .inObjectScope(ObjectScope::container);

    registrar
        .registerService<AppRouter>([](di::Resolver& r) {
            auto kvbImportController = r.resolve<KvbImportUIFlowController>();
            auto router = AppRouter::create(QVDocumentController::sharedDocumentController(), kvbImportController,
                r.resolve<QVURLOpenerProtocol>(), r.resolve<QVUpdateManagerProtocol>(), r.resolve<QVLoginManager>(),
                r.resolve<QVConnectionManagerProtocol>(), r.resolve<QVStyleManagerProtocol>(), r.resolve<QVHost>(kQVKevraComHost)->url());
            // The router opens what an import brings in.
            kvbImportController->setDelegate(router);
            return router;
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVAppRouterProtocol>([](di::Resolver& r) -> std::shared_ptr<QVAppRouterProtocol> { return r.resolve<AppRouter>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<AppDelegateEventDelegate>([](di::Resolver& r) -> std::shared_ptr<AppDelegateEventDelegate> {
            return r.resolve<QVOSXEventLogger>();
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QDCreateKevraRouter>(
        [](di::Resolver& r) { return QDCreateKevraRouter::createWithInteractor(r.resolve<QDCreateKevraInteractor>()); });
    registrar.registerService<QDCreateKevraInteractor>([](di::Resolver& r) {
        return std::make_shared<QDCreateKevraInteractor>(QDCreateKevraInteractor::Collaborators {
            r.resolve<QVDeferredFolderOperationManagerProtocol>(), r.resolve<QVKevraManagerProtocol>(), r.resolve<QVLoginManagerProtocol>(),
            r.resolve<QVKevraStorageUtils>(), r.resolve<QVThumbnailImageCache>("thumbnailCache") });
    });

    registerDelegateKey<QVAppRouterProtocol>(registrar, "appRouter");
    registerDelegateKey<QVPreferencesWindowController>(registrar, "preferencesWindowController");
    registerDelegateKey<QVConnectionManagerProtocol>(registrar, "connectionManager");
    registerDelegateKey<QVLoginManagerProtocol>(registrar, "loginManager");
    registerDelegateKey<QVUpdateManagerProtocol>(registrar, "updateManager");
    registerDelegateKey<QVSystemInfoProtocol>(registrar, "systemInfo");
    registerDelegateKey<QVFeedbackService>(registrar, "feedbackService");
    registerDelegateKey<QVQD5Uninstaller>(registrar, "vo5Uninstaller");
    registerDelegateKey<URLEventDispatcher>(registrar, "urlEventDispatcher");
    registerDelegateKey<QVListCommandFactoryProtocol>(registrar, "listCommandFactory");
    registerDelegateKey<QVFeatures>(registrar, "features");
    registerDelegateKey<QVTemplateUpdateControllerProtocol>(registrar, "templateUpdateController");
    registerDelegateKey<QVTemplateUpdateSchedulerProtocol>(registrar, "templateUpdateScheduler");
    registerDelegateKey<QVURLOpenerProtocol>(registrar, "urlOpener");
    registerDelegateKey<QVLogDescriptorProtocol>(registrar, "logDescriptor");
    registerDelegateKey<AppDelegateEventDelegate>(registrar, "eventDelegate");
}
