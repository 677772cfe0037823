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
            auto shared = r.resolve<QVHTTPSessionManager>();
            auto defaults = r.resolve<platform::foundation::UserDefaults>();
            auto assets = qv_serviceHost(kQVDesktopAssetsHost, *defaults);
            auto checkURL = URL::parse(assets.url().absoluteString() + "/healthcheck/v1");
            KEVRA_ASSERT(checkURL.hasValue(), "the health-check URL");
            // The answers of the session manager the services share arrive on a queue of their
            // own, as they always have here: through the main thread each would wake it only to
            // be passed on.
            shared->setDelegateQueue(platform::dispatch::SerialQueue::create("ConnectionManager.scheduler"));
            // The probes run on a transport of their own whose one thread keeps the manager's
            // timer, sends each probe and takes its answer: a probe a second then wakes that
            // thread twice (its tick and its answer), as a plain client's would, where hops
            // through the timer thread and a queue woke three threads five times, each wake-up
            // costing about what the request does.
            auto own = QVHTTPSessionManager::create(r.resolve<QVCookieStorageProtocol>(), r.resolve<QVCSRFTokenManagerProtocol>(), 20, 120.0,
                *r.resolve<QVUserAgentBuilder>(),
                { qv_trustedServiceHosts(*defaults), {}, qv_localServiceCertificateFile(*defaults), true });
            auto queue = own->transportQueue();
            auto clock = own->transportClock();
            return QVConnectionManager::create(std::move(own), *checkURL, 1.0, QVConnectionManager::kDefaultProbeTimeout, std::move(queue),
                std::move(clock));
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
