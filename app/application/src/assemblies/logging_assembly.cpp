/*
 * Registers the logging services: one logger service over the network session, two parallel
 * pipelines of log manager, file logger and logger, and the analytics objects on top of the
 * structured one. The pipelines share their building code and differ by a settings table and a few
 * types. Each row hands over a factory that fetches its parts from the resolver when it runs,
 * which is why the descriptor's row can name keys registered below it. The descriptor watches live
 * objects through weak pointers and small reader functions, so it reports on them without owning
 * them.
 */
#include <app/application/assemblies/logging_assembly.h>
#include <app/application/assemblies/qd_syncing_assembly.h>

#include <app/application/service_keys.h>

#include <app/accounts/ui/login_view_model.h>
#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/shell/sidebar_view_model.h>
#include <app/editor/host/document_controller.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager.h>
#include <app/migration/migration_manager.h>
#include <app/sync/sync_manager.h>
#include <app/transfer/kvb_exporter.h>
#include <app/transfer/kvb_import_operation.h>
#include <app/transfer/portable_export_operation.h>

using di::ObjectScope;

namespace {

// What sets the two pipelines apart.
struct Pipeline {
    // Both pipelines register a QVLogManager and a QVFileLogger, so the type alone can't tell them
    // apart. These two names are the keys, and the rows that register and resolve must use the
    // same one.
    const char* logManagerName;
    const char* fileLoggerName;
    const char* logFileBaseName;
    // The two values in use, 32 and 64, are separate single bits, so neither overlaps the other in
    // a mask.
    std::uint32_t logFlag;
    double rollingInterval;
    std::uint64_t maximumFileSize;
    std::uint64_t maximumNumberOfLogFiles;
};

// The legacy limits favour many small files: 1000 files of 10240 make 10,240,000 in all, ten times
// the structured pipeline's 10 files of 102400, which make 1,024,000.
constexpr Pipeline kLegacy { "legacyLogManager", "legacyFileLogger", "legacy", 32, 10.0, 10240, 1000 };
constexpr Pipeline kStructured { "structuredLogManager", "structuredFileLogger", "structured", 64, 60.0, 102400, 10 };

// Used while no log file can be made: above this many lines the buffer is sent, in pages.
constexpr std::uint64_t kMaximumNumberOfLogEntriesStoredInMemory = 100;
// A buffer that has just passed the limit of 100, with 101 entries, needs three rounds: 50, 50 and
// 1.
constexpr std::uint64_t kMaximumNumberOfEntriesSentInOneRound = 50;
// Start, ceiling and factor of the wait between retries. Doubling from 2 gives 2, 4, 8, 16, 32, 64
// and 128, so the ceiling is reached after six doublings.
constexpr double kRetryStartInterval = 2.0;
constexpr double kRetryMaxInterval = 128.0;
constexpr double kRetryIntervalMultiplier = 2.0;

// Builds the manager of either pipeline. Provider and Streamer are the types in which the two
// differ; both are resolved without a name, so each needs an unnamed row before the manager is
// first asked for, though not before the manager's own row is added.
template <typename Provider, typename Streamer>
std::shared_ptr<QVLogManager> makeLogManager(di::Resolver& r, const Pipeline& pipeline)
{
    auto loggerService = r.resolve<QVLoggerService>();
    auto tokenProvider = r.resolve<Provider>();
    auto streamer = r.resolve<Streamer>();
    auto fileIO = r.resolve<QVFileManager>();
    auto manager = QVLogManager::create(std::move(loggerService), std::move(tokenProvider), pipeline.logFileBaseName, std::move(fileIO));
    // The streamer and the retry intervals aren't arguments of create, so they are set here,
    // before the manager is returned and any logger can get hold of it.
    manager->setLogFileStreamer(std::move(streamer));
    manager->setRetryIntervals(kRetryStartInterval, kRetryMaxInterval, kRetryIntervalMultiplier);
    return manager;
}

// Applies the limits to either logger. QVStructuredLogger is passed here as a QVLogger too, so a
// setting added here reaches both pipelines. The first three values come from the pipeline; the
// two memory limits are the same for both.
void configure(QVLogger& logger, const Pipeline& pipeline)
{
    logger.setRollingInterval(pipeline.rollingInterval);
    logger.setMaximumFileSize(pipeline.maximumFileSize);
    logger.setMaximumNumberOfLogFiles(pipeline.maximumNumberOfLogFiles);
    logger.setMaximumNumberOfLogEntriesStoredInMemory(kMaximumNumberOfLogEntriesStoredInMemory);
    logger.setMaximumNumberOfEntriesSentInOneRound(kMaximumNumberOfEntriesSentInOneRound);
}

// A name for the unnamed registration of T: the object, and its lifetime, are that one's.
template <typename T>
void registerKey(Registrar& registrar, const std::string& key)
{
    // The unnamed T is looked up when the key is resolved, not now, so its row may be added later
    // or by another assembly.
    registrar.registerService<T>(key, [](di::Resolver& r) { return r.resolve<T>(); });
}

// The hookable objects the dashboard, login and download areas watch, and what their hooks
// read, each held weakly.
void wireDashboardAndSync(di::Resolver& r, QVLogDescriptor::Components& components)
{
    // The weak copies matter because the descriptor lives as long as the container: a shared
    // pointer captured in one of its functions would keep the screen object alive just as long.
    auto list = r.resolve<QVQDListViewController>("QVLogDescriptor.listViewController");
    components.listViewController = list;
    // The alert controller is asked for at each call instead of being stored, so the caller gets
    // the one the list has at that moment, or null once the list is gone.
    components.listAlertController = [weak = std::weak_ptr(list)]() -> std::shared_ptr<QVHookable> {
        auto controller = weak.lock();
        return controller ? controller->listAlertController() : nullptr;
    };
    // The shared pointer returned by resolve is dropped at the end of this statement. The weak one
    // stays good only while some other owner, such as the container, keeps the model.
    std::weak_ptr<QVListViewModel> listViewModel = r.resolve<QVListViewModel>("QVLogDescriptor.listViewModel");
    // Gives 0 when the model is gone, which a caller can't tell from an empty list. The next two
    // readers follow the same rule.
    components.totalCount = [listViewModel]() -> std::size_t {
        auto model = listViewModel.lock();
        return model ? model->totalCount().value() : 0;
    };
    components.filteredKevrasCount = [listViewModel]() -> std::size_t {
        auto model = listViewModel.lock();
        return model ? model->filteredKevrasCount().value() : 0;
    };
    components.listInfoMode = [search = std::weak_ptr(r.resolve<QVSearchViewModel>("QVLogDescriptor.searchViewModel"))]() -> unsigned {
        auto model = search.lock();
        return model ? model->listInfoMode().value() : 0;
    };
    auto sidebar = r.resolve<QVSidebarViewModel>("QVLogDescriptor.sidebarViewModel");
    components.sidebarViewModel = sidebar;
    // Unlike the counts, this one has a separate answer for "nothing": a sidebar that is gone and
    // a sidebar with no selection both give nullopt, so an icon ID of 0 is still a real selection.
    components.selectedSidebarIconID = [weak = std::weak_ptr(sidebar)]() -> std::optional<unsigned> {
        auto model = weak.lock();
        auto item = model ? model->selectedItem().value() : nullptr;
        return item ? std::optional(item->iconID()) : std::nullopt;
    };
    // Resolved by type alone, as the descriptor has no key for this factory. The authorizer and
    // the date provider are fetched the same way.
    components.listCommandFactory = r.resolve<QVListCommandFactory>();
    components.syncManager = r.resolve<QVSyncManager>("QVLogDescriptor.syncManager");
    // Three cases end in nullopt: the manager is gone, no kevra has this local ID, or the kevra
    // has no descriptor. Callers need just one check.
    components.kevraForLocalID = [weak = std::weak_ptr(r.resolve<QVKevraManager>("QVLogDescriptor.kevraManager"))](
                                     const std::string& localID) -> std::optional<QVKevraDescriptor> {
        auto manager = weak.lock();
        auto kevra = manager ? manager->kevraForLocalID(localID) : nullptr;
        return kevra ? kevra->descriptor() : std::nullopt;
    };
    // The login assembly keeps this model in the container scope, so it is the same one the login
    // view controller gets, and these checks follow what the user types there.
    std::weak_ptr<QVLoginViewModel> login = r.resolve<QVLoginViewModel>("QVLogDescriptor.loginViewModel");
    // False means either an invalid name or a model that is gone. The null test comes first, so
    // value() isn't reached without a model.
    components.isUsernameValid = [login] {
        auto model = login.lock();
        return model && model->isUsernameValid().value();
    };
    components.isPasswordValid = [login] {
        auto model = login.lock();
        return model && model->isPasswordValid().value();
    };
}

} // namespace

void LoggingAssembly::assembleWith(Registrar& registrar)
{
    // In the container scope, so both pipelines' log managers are made with the same service.
    registrar
        .registerService<QVLoggerService>([](di::Resolver& r) { return QVLoggerService::create(r.resolve<QVNetworkSessionProtocol>()); })
        .inObjectScope(ObjectScope::container);
    assembleLegacyLogging(registrar);
    assembleStructuredLogging(registrar);
    // One event logger for the container. The preferences pane takes it as its event delegate and
    // the sync manager takes its sync hooks, so their events go through one object, which writes
    // to the structured logger.
    registrar
        .registerService<QVOSXEventLogger>([](di::Resolver& r) {
            auto logger = r.resolve<QVStructuredLogger>();
            auto permissionManager = r.resolve<QVPermissionManager>();
            auto loginManager = r.resolve<QVLoginManagerProtocol>();
            auto systemInfo = r.resolve<QVSystemInfoProtocol>();
            auto connectionManager = r.resolve<QVConnectionManagerProtocol>();
            auto localizer = r.resolve<QVLocalizer>();
            auto dateProvider = r.resolve<DateProviderProtocol>();
            return std::make_shared<QVOSXEventLogger>(std::move(logger), std::move(permissionManager), std::move(loginManager),
                std::move(systemInfo), std::move(connectionManager), std::move(localizer), std::move(dateProvider));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVLogDescriptor>([](di::Resolver& r) {
            // Through the descriptor's own keys, so each names the object it watches.
            QVBaseLogDescriptor::Collaborators collaborators { r.resolve<QVStructuredLogger>("QVLogDescriptor.logger"),
                r.resolve<QVNetworkSession>("QVLogDescriptor.networkSession"), r.resolve<QVSystemInfoProtocol>("QVLogDescriptor.systemInfo"),
                r.resolve<QVLoginManager>("QVLogDescriptor.loginManager"),
                r.resolve<QVConnectionManager>("QVLogDescriptor.connectionManager"), r.resolve<DateProviderProtocol>() };
            // Filled in two steps: the plain objects here, then the ones that need reader
            // functions in wireDashboardAndSync. It has to be complete before create, which takes
            // it by move.
            QVLogDescriptor::Components components;
            components.kevraPermissionManager = r.resolve<QVPermissionManager>("QVLogDescriptor.kevraPermissionManager");
            components.fontManager = r.resolve<QVFontManager>("QVLogDescriptor.fontManager");
            components.portableExportOperationFactory
                = r.resolve<QVPortableExportOperationFactory>("QVLogDescriptor.portableExportOperationFactory");
            components.migrationEventsProxy = r.resolve<QVMigrationEventsProtocol>("QVLogDescriptor.migrationEventsProxy");
            wireDashboardAndSync(r, components);
            return QVLogDescriptor::create(r.resolve<QVAuthorizer>(), std::move(collaborators), std::move(components));
        })
        .inObjectScope(ObjectScope::container);
    // Hands back the concrete row's object under its interface, so resolving either type gives the
    // same descriptor.
    registrar
        .registerService<QVLogDescriptorProtocol>([](di::Resolver& r) -> std::shared_ptr<QVLogDescriptorProtocol> {
            return r.resolve<QVLogDescriptor>();
        })
        .inObjectScope(ObjectScope::container);
    // The log descriptor's keys.
    registerKey<QVStructuredLogger>(registrar, "QVLogDescriptor.logger");
    // Type and string must both match the resolve calls above. A misspelt key still compiles and
    // shows up only when the descriptor is built.
    registerKey<QVNetworkSession>(registrar, "QVLogDescriptor.networkSession");
    registerKey<QVSystemInfoProtocol>(registrar, "QVLogDescriptor.systemInfo");
    registerKey<QVLoginManager>(registrar, "QVLogDescriptor.loginManager");
    registerKey<QVConnectionManager>(registrar, "QVLogDescriptor.connectionManager");
    // The key has a longer name than the type, but this is the same unnamed QVPermissionManager
    // that the event logger takes.
    registerKey<QVPermissionManager>(registrar, "QVLogDescriptor.kevraPermissionManager");
    registerKey<QVKevraManager>(registrar, "QVLogDescriptor.kevraManager");
    registerKey<QVFontManager>(registrar, "QVLogDescriptor.fontManager");
    registerKey<QVPreferencesWindowController>(registrar, "QVLogDescriptor.preferencesWindowController");
    registerKey<QVGeneralPreferencesViewController>(registrar, "QVLogDescriptor.generalPreferencesViewController");
    registerKey<QVFolderManager>(registrar, "QVLogDescriptor.folderManager");
    registerKey<QVLoginViewModel>(registrar, "QVLogDescriptor.loginViewModel");
    registerKey<QVSyncManager>(registrar, "QVLogDescriptor.syncManager");
    registerKey<QVSidebarViewModel>(registrar, "QVLogDescriptor.sidebarViewModel");
    registerKey<QVKvbImportOperationFactory>(registrar, "QVLogDescriptor.kvbImportOperationFactory");
    registerKey<QVKvbExportOperationFactory>(registrar, "QVLogDescriptor.kvbExportOperationFactory");
    registerKey<QVMigrationEventsProtocol>(registrar, "QVLogDescriptor.migrationEventsProxy");
    registerKey<QVPortableExportOperationFactory>(registrar, "QVLogDescriptor.portableExportOperationFactory");
    registerKey<QVListViewModel>(registrar, "QVLogDescriptor.listViewModel");
    registerKey<QVSearchViewModel>(registrar, "QVLogDescriptor.searchViewModel");
    registerKey<QVQDListViewController>(registrar, "QVLogDescriptor.listViewController");
    // The one document controller of the process, which no row makes.
    registrar.registerService<QVDocumentController>(
        "QVLogDescriptor.documentController", [] { return QVDocumentController::sharedDocumentController(); });
    // The screen the user sees is the login router's: a view controller of its own would
    // never be shown, and its analytics would observe nothing.
    registrar.registerService<QVLoginViewController>("QVLogDescriptor.loginViewController",
        [](di::Resolver& r) { return r.resolve<QDLoginRouter>()->loginViewController(); });
}

void LoggingAssembly::assembleLegacyLogging(Registrar& registrar)
{
    // The provider takes its token manager when made, so it holds it before any log manager
    // can ask for a token.
    registrar
        .registerService<QVLegacyLoggerServiceTokenProvider>([](di::Resolver& r) {
            return std::make_shared<QVLegacyLoggerServiceTokenProvider>(r.resolve<QVTokenManager>());
        })
        .inObjectScope(ObjectScope::container);
    // This streamer needs no other service, unlike the JSON one, which takes the file manager.
    registrar.registerService<QVLogFileDefaultStreamer>([] { return std::make_shared<QVLogFileDefaultStreamer>(); })
        .inObjectScope(ObjectScope::container);
    // The lambdas name kLegacy without capturing it, which works because it is a namespace-scope
    // constant. It also outlives any factory call, so passing it by reference is sound.
    registrar
        .registerService<QVLogManager>(kLegacy.logManagerName,
            [](di::Resolver& r) { return makeLogManager<QVLegacyLoggerServiceTokenProvider, QVLogFileDefaultStreamer>(r, kLegacy); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFileLogger>(kLegacy.fileLoggerName,
            [](di::Resolver& r) { return QVFileLogger::create(r.resolve<QVLogManager>(kLegacy.logManagerName)); })
        .inObjectScope(ObjectScope::container);
    // Registered without a name, so a plain resolve of QVLogger gives the legacy pipeline. This
    // row sets no scope, but its log manager and file logger are container-scoped, so several
    // loggers would still share them.
    registrar.registerService<QVLogger>([](di::Resolver& r) {
        auto logManager = r.resolve<QVLogManager>(kLegacy.logManagerName);
        auto fileLogger = r.resolve<QVFileLogger>(kLegacy.fileLoggerName);
        auto reachability = r.resolve<QVConnectionManager>();
        auto logger = QVLogger::create(std::move(logManager), std::move(fileLogger), std::move(reachability), kLegacy.logFlag);
        // Done before the logger is returned, so no caller sees it without its limits.
        configure(*logger, kLegacy);
        return logger;
    });
}

// Mirrors the legacy rows with its own token provider and streamer, and adds a serializer that is
// passed to the logger. Nothing here is shared with the legacy rows except what both resolve from
// elsewhere, such as the logger service and the token manager.
void LoggingAssembly::assembleStructuredLogging(Registrar& registrar)
{
    registrar.registerService<QVLogFileJSONStreamer>([](di::Resolver& r) { return std::make_shared<QVLogFileJSONStreamer>(r.resolve<QVFileManager>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVStructuredLoggerServiceTokenProvider>([](di::Resolver& r) {
            return std::make_shared<QVStructuredLoggerServiceTokenProvider>(r.resolve<QVTokenManager>());
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVLogEntrySerializer>([] { return std::make_shared<QVLogEntrySerializer>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVLogManager>(kStructured.logManagerName,
            [](di::Resolver& r) { return makeLogManager<QVStructuredLoggerServiceTokenProvider, QVLogFileJSONStreamer>(r, kStructured); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFileLogger>(kStructured.fileLoggerName,
            [](di::Resolver& r) { return QVFileLogger::create(r.resolve<QVLogManager>(kStructured.logManagerName)); })
        .inObjectScope(ObjectScope::container);
    // In the container scope, so the event logger and the descriptor, which resolves it through
    // its own key, write to the same logger.
    registrar
        .registerService<QVStructuredLogger>([](di::Resolver& r) {
            auto logManager = r.resolve<QVLogManager>(kStructured.logManagerName);
            auto fileLogger = r.resolve<QVFileLogger>(kStructured.fileLoggerName);
            auto serializer = r.resolve<QVLogEntrySerializer>();
            auto reachability = r.resolve<QVConnectionManager>();
            auto logger = QVStructuredLogger::create(std::move(logManager), std::move(fileLogger), std::move(serializer),
                std::move(reachability), kStructured.logFlag);
            configure(*logger, kStructured);
            return logger;
        })
        .inObjectScope(ObjectScope::container);
}
