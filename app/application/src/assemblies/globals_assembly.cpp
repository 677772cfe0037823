#include <app/application/assemblies/globals_assembly.h>

#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

#include <platform/base/assert.h>
#include <platform/foundation/files.h>
#include <platform/keychain/keychain.h>

using di::ObjectScope;

namespace {

// The device identifier's keychain: the one the accounts' keychain manager uses.
std::shared_ptr<platform::keychain::Keychain> deviceKeychain()
{
    auto identifier = platform::foundation::Bundle::main()->bundleIdentifier().value_or("com.kevra.Kevra");
    auto appSupport = platform::foundation::userDirectory(platform::foundation::UserDirectory::ApplicationSupport);
    return platform::keychain::systemKeychain(identifier, appSupport / identifier);
}

} // namespace

void GlobalsAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<platform::foundation::UserDefaults>([] { return platform::foundation::UserDefaults::standard(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVUserDefaultsManager>([](di::Resolver& r) {
            auto loginManager = r.resolve<QVLoginManagerProtocol>();
            auto userDefaults = r.resolve<platform::foundation::UserDefaults>();
            return std::make_shared<QVUserDefaultsManager>(std::move(loginManager), std::move(userDefaults));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVUserDefaultsManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVUserDefaultsManagerProtocol> {
            return r.resolve<QVUserDefaultsManager>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVSystemInfoProtocol>([]() -> std::shared_ptr<QVSystemInfoProtocol> { return QVOSXSystemInfo::info(deviceKeychain()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVLocalizer>([](di::Resolver& r) { return std::make_shared<QVLocalizer>(r.resolve<platform::foundation::UserDefaults>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVConnectionManager>([](di::Resolver& r) {
            auto httpSessionManager = r.resolve<QVHTTPSessionManager>();
            auto assets = qv_serviceHost(kQVDesktopAssetsHost, *r.resolve<platform::foundation::UserDefaults>());
            auto checkURL = URL::parse(assets.url().absoluteString() + "/healthcheck/v1");
            KEVRA_ASSERT(checkURL.hasValue(), "the health-check URL");
            // The probes' answers arrive on the manager's own queue, where they are handled:
            // through the main thread they would wake it every second only to pass them on.
            auto queue = platform::dispatch::SerialQueue::create("ConnectionManager.scheduler");
            httpSessionManager->setDelegateQueue(queue);
            return QVConnectionManager::create(std::move(httpSessionManager), *checkURL, 1.0, QVConnectionManager::kDefaultProbeTimeout, queue);
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVConnectionManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVConnectionManagerProtocol> {
            return r.resolve<QVConnectionManager>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVDiskCacheFactory>([](di::Resolver& r) {
            auto fileManager = r.resolve<QVFileManager>();
            auto pathLocator = r.resolve<QVPathLocatorProtocol>("basePathLocator");
            return std::make_shared<QVDiskCacheFactory>(std::move(fileManager), std::move(pathLocator));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVAssetService>([](di::Resolver& r) { return QVAssetService::create(r.resolve<QVNetworkSession>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFontManager>([](di::Resolver& r) {
            auto assetService = r.resolve<QVAssetService>();
            auto pathLocator = r.resolve<QVPathLocatorProtocol>();
            auto fileManager = r.resolve<QVFileManager>();
            auto settings = QVFontManagerSettings::fromDefaults(*r.resolve<platform::foundation::UserDefaults>());
            return QVFontManager::create(std::move(assetService), std::move(pathLocator), std::move(fileManager), std::move(settings));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVURLOpener>([](di::Resolver& r) { return std::make_shared<QVURLOpener>(*r.resolve<platform::foundation::UserDefaults>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVURLOpenerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVURLOpenerProtocol> { return r.resolve<QVURLOpener>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVURLOpenerProtocol>("urlOpener", [](di::Resolver& r) -> std::shared_ptr<QVURLOpenerProtocol> {
            return r.resolve<QVURLOpener>();
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<DateProviderProtocol>([]() -> std::shared_ptr<DateProviderProtocol> { return std::make_shared<DateProvider>(); })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<platform::foundation::Bundle>("mainBundle", [] { return platform::foundation::Bundle::main(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFeatures>([](di::Resolver& r) {
            auto loginManager = r.resolve<QVLoginManagerProtocol>();
            auto permissionManager = r.resolve<QVPermissionManager>();
            auto connectionManager = r.resolve<QVConnectionManagerProtocol>();
            auto folderManager = r.resolve<QVFolderManager>();
            return QVFeatures::create(std::move(loginManager), std::move(permissionManager), std::move(connectionManager),
                std::move(folderManager));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFeaturesProtocol>([](di::Resolver& r) -> std::shared_ptr<QVFeaturesProtocol> { return r.resolve<QVFeatures>(); })
        .inObjectScope(ObjectScope::container);
    // The system-upgrade dialog opens the system's application store through it.
    registrar
        .registerService<ApplicationLauncherProtocol>(
            []() -> std::shared_ptr<ApplicationLauncherProtocol> { return std::make_shared<QVWorkspaceApplicationLauncher>(); })
        .inObjectScope(ObjectScope::container);
}
