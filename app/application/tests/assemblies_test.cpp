/*
 * Checks how the application's services are registered and wired in its dependency container. The
 * row tests hand one assembly at a time to expectAssemblyRegisters with the types, names and
 * scopes it should register. The fixture-based tests go further: assemble() joins the
 * application's assemblies with one that supplies the test's settings, and the tests resolve
 * services from that container and compare object identity, constants and collaborators. Settings
 * have to be written to the fixture's defaults before the services that read them are resolved.
 * The registrar that assemble() leaves in the fixture serves lookups by type alone.
 */
#include "application_fixture.h"
#include "assembly_rows.h"

#include <app/application/app_dependencies.h>
#include <app/application/assemblies/app_update_assembly.h>
#include <app/application/assemblies/authentication_assembly.h>
#include <app/application/assemblies/file_system_assembly.h>
#include <app/application/assemblies/flash_services_assembly.h>
#include <app/application/assemblies/globals_assembly.h>
#include <app/application/assemblies/kevra_storage_assembly.h>
#include <app/application/assemblies/kevra_ui_document_assembly.h>
#include <app/application/assemblies/logging_assembly.h>
#include <app/application/assemblies/networking_assembly.h>
#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/assemblies/storage_backend_assembly.h>
#include <app/application/assemblies/thumbnail_cache_assembly.h>
#include <app/application/assemblies/app_assembly.h>
#include <app/application/assemblies/dashboard_assembly.h>
#include <app/application/assemblies/kevra_io_assembly.h>
#include <app/application/assemblies/login_assembly.h>
#include <app/application/assemblies/meeting_assembly.h>
#include <app/application/assemblies/preferences_window_assembly.h>
#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/application/assemblies/ribbons_assembly.h>
#include <app/application/assemblies/sharing_assembly.h>
#include <app/application/assemblies/sync_utils_assembly.h>
#include <app/application/assemblies/vo5_migration_assembly.h>
#include <app/application/service_keys.h>

#include <platform/base/assert.h>

#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <functional>

using di::ObjectScope;
using platform::foundation::UserDefaults;
using shell_test::expectAssemblyRegisters;
using shell_test::ownRow;
using shell_test::pendingRow;
using shell_test::row;

namespace {

// A row is a service type, an optional name and a scope. Container scope gives one object for the
// life of the container; graph scope gives a new one to each separate resolve from a test. A class
// and its protocol are separate rows, so a table alone does not show that both lead to one object.
// InterfacesAndAliasesGiveOneObject checks that on the built container.
TEST(AssemblyRows, AppUpdate)
{
    expectAssemblyRegisters<AppUpdateAssembly>({
        row<QVVersionTracker>(ObjectScope::container),
        row<QVUpdater>(ObjectScope::container),
        row<QVUpdateManager>(ObjectScope::container),
        row<QVUpdateManagerProtocol>(ObjectScope::container),
    });
}

// Type and name together make the key, so QVURLOpenerProtocol can stand here twice, once plain and
// once as "urlOpener". The unnamed UserDefaults row is the one SettingsAssembly registers again
// further down; if its type or name changed here, the fixture's settings would no longer take its
// place.
TEST(AssemblyRows, Globals)
{
    expectAssemblyRegisters<GlobalsAssembly>({
        row<UserDefaults>(ObjectScope::container),
        row<QVUserDefaultsManager>(ObjectScope::container),
        row<QVUserDefaultsManagerProtocol>(ObjectScope::container),
        row<QVSystemInfoProtocol>(ObjectScope::container),
        row<QVLocalizer>(ObjectScope::container),
        row<QVConnectionManager>(ObjectScope::container),
        row<QVConnectionManagerProtocol>(ObjectScope::container),
        row<QVDiskCacheFactory>(ObjectScope::container),
        row<QVAssetService>(ObjectScope::container),
        row<QVURLOpener>(ObjectScope::container),
        row<QVURLOpenerProtocol>(ObjectScope::container),
        row<QVURLOpenerProtocol>("urlOpener", ObjectScope::container),
        row<DateProviderProtocol>(ObjectScope::container),
        row<platform::foundation::Bundle>("mainBundle", ObjectScope::container),
        row<QVFeatures>(ObjectScope::container),
        row<QVFeaturesProtocol>(ObjectScope::container),
        row<QVFontManager>(ObjectScope::container),
        row<ApplicationLauncherProtocol>(ObjectScope::container),
    });
}

// QVPathLocatorProtocol has two rows that must stay two objects: the one named "basePathLocator"
// and the unnamed one, which is the QVOSXAuthorizedPathLocator. A later test checks both the alias
// and the difference.
TEST(AssemblyRows, FileSystem)
{
    expectAssemblyRegisters<FileSystemAssembly>({
        row<QVFileManager>(ObjectScope::container),
        row<QVPathLocatorProtocol>("basePathLocator", ObjectScope::container),
        row<QVOSXAuthorizedPathLocator>(ObjectScope::container),
        row<QVPathLocatorProtocol>(ObjectScope::container),
    });
}

// All four rows have the type QVHost and differ only by name. There is no unnamed row, so a caller
// has to ask with one of these names.
TEST(AssemblyRows, ServiceHosts)
{
    expectAssemblyRegisters<ServiceHostsAssembly>({
        row<QVHost>("kevraComHost", ObjectScope::container),
        row<QVHost>("contactsServiceHost", ObjectScope::container),
        row<QVHost>("groupServiceHost", ObjectScope::container),
        row<QVHost>("meetingServiceHost", ObjectScope::container),
    });
}

// QVHTTPSessionManager is the one graph row in this table. Separate resolves therefore give
// separate managers, while the cookie storage they use is container scoped and shared. With
// container scope here, the documents' sessions could not each have a manager of their own, which
// TheDocumentsServices expects.
TEST(AssemblyRows, Networking)
{
    expectAssemblyRegisters<NetworkingAssembly>({
        row<QVPrivateFileCache>("cookieCache", ObjectScope::container),
        row<QVCookieStorageProtocol>(ObjectScope::container),
        row<QVCSRFTokenManager>(ObjectScope::container),
        row<QVCSRFTokenManagerProtocol>(ObjectScope::container),
        row<QVUserAgentBuilder>(ObjectScope::container),
        row<QVHTTPSessionManager>(ObjectScope::graph),
        row<QVNetworkSession>(ObjectScope::container),
        row<QVNetworkSessionProtocol>(ObjectScope::container),
    });
}

TEST(AssemblyRows, Authentication)
{
    expectAssemblyRegisters<AuthenticationAssembly>({
        row<platform::system::AccountStore>(ObjectScope::container),
        row<QVKeychainManager>(ObjectScope::container),
        row<QVLoginService>(ObjectScope::container),
        row<QVLoginServiceProtocol>(ObjectScope::container),
        row<QVFacebookService>(ObjectScope::container),
        row<QVLoginManager>(ObjectScope::container),
        row<QVLoginManagerProtocol>(ObjectScope::container),
        row<QVAuthorizer>(ObjectScope::container),
    });
}

TEST(AssemblyRows, StorageAndBackend)
{
    expectAssemblyRegisters<KevraStorageAssembly>({
        row<QVPresentationService>(ObjectScope::container),
        row<QVKevraStorageUtils>(ObjectScope::container),
        row<QVPureKevraManager>(ObjectScope::container),
        row<QVKevraConflictCheckerProtocol>(ObjectScope::container),
        row<QVKevraPureMerger>(ObjectScope::container),
        row<QVKevraManagerCommandFactory>(ObjectScope::container),
        row<QVPermissionManager>(ObjectScope::container),
        row<QVKevraManager>(ObjectScope::container),
        row<QVKevraManagerProtocol>(ObjectScope::container),
        row<QVGroupService>(ObjectScope::container),
        row<QVFolderManager>(ObjectScope::container),
    });
    expectAssemblyRegisters<StorageBackendAssembly>({
        row<QVStorageService>(ObjectScope::container),
        row<QVMediaService>(ObjectScope::container),
        row<QVTokenService>(ObjectScope::container),
        row<QVTokenManager>(ObjectScope::container),
    });
    // The generator has a row for its class and one for its protocol, as the media uploader has.
    // The string key of the class is not its C++ name: serviceKey gives
    // "QVOSXVideoThumbnailGenerator" for QVFFmpegVideoThumbnailGenerator, as a later test states.
    expectAssemblyRegisters<SyncUtilsAssembly>({
        row<QVSyncKevraXMLHandler>(ObjectScope::container),
        row<QVVideoThumbnailURLProvider>(ObjectScope::container),
        row<QVFFmpegVideoThumbnailGenerator>(ObjectScope::container),
        row<QVVideoThumbnailGenerator>(ObjectScope::container),
        row<QVXMLDownloader>(ObjectScope::container),
        row<QVMediaDownloader>(ObjectScope::container),
        row<QVXMLUploader>(ObjectScope::container),
        row<QVPreviewUploader>(ObjectScope::container),
        row<QVMediaOnlineAvailability>(ObjectScope::container),
        row<QVMediaUploader>(ObjectScope::container),
        row<QVMediaUploaderProtocol>(ObjectScope::container),
        row<QVFlashVideoMigrator>(ObjectScope::container),
    });
}

TEST(AssemblyRows, AccountScreens)
{
    // The view model is graph scoped but both controllers are container scoped. Resolving the view
    // model by itself therefore makes a new one, not the one the shown pane was built with; code
    // that needs the pane's state has to go through the pane.
    expectAssemblyRegisters<PreferencesWindowAssembly>({
        row<QVGeneralPreferencesViewModel>(ObjectScope::graph),
        row<QVGeneralPreferencesViewController>(ObjectScope::container),
        row<QVPreferencesWindowController>(ObjectScope::container),
    });
    // The scopes are split on purpose of the lookup: the router is one object, while each plain
    // resolve of QVLoginViewController makes another screen. To reach the screen the user sees,
    // ask the router or the key "QVLogDescriptor.loginViewController".
    expectAssemblyRegisters<LoginAssembly>({
        row<QVOSXPreferencesController>(ObjectScope::container),
        row<QVLoginViewModel>(ObjectScope::container),
        row<QVLoginViewController>(ObjectScope::graph),
        row<QDLoginRouter>(ObjectScope::container),
    });
}

TEST(AssemblyRows, TransferSharingAndTheLeastForms)
{
    expectAssemblyRegisters<KevraIOAssembly>({
        row<QVArchiverFactory>(ObjectScope::container),
        row<QVClassicKDOMXMLConverter>(ObjectScope::graph),
        row<QVXMLConverter>(ObjectScope::container),
        row<QVCancellableFileManager>(ObjectScope::container),
        row<QVKevraDocumentFactory>(ObjectScope::container),
        row<QVKevraDocumentFactoryProtocol>(ObjectScope::container),
        row<QVPortableExportOperationFactory>(ObjectScope::container),
        row<QVKvbUtils>(ObjectScope::container),
        row<QVKevraXMLParserFactory>(ObjectScope::container),
        row<QVKvbExportOperationFactory>(ObjectScope::container),
        row<QVKvbImportOperationFactory>(ObjectScope::container),
        row<QVKevraIOManager>(ObjectScope::container),
        row<QVKvbExportUIFlowController>(ObjectScope::container),
        row<KvbImportUIFlowController>(ObjectScope::container),
        row<QVPortableExportUIFlowController>(ObjectScope::container),
    });
    expectAssemblyRegisters<SharingAssembly>({
        row<QVShareService>(ObjectScope::container),
        row<QVContactsService>(ObjectScope::container),
        row<QVPasteboardProtocol>(ObjectScope::container),
        row<QVInvitationOutbox>(ObjectScope::container),
        row<QVShareViewModelFactory>(ObjectScope::container),
    });
    // A name can change the scope of a type. The plain QVNetworkSession is container scoped in
    // NetworkingAssembly, but "QVZUIKevraDocument.networkSession" is graph scoped, so each
    // document gets a new one. Graph scope on a named row does not always mean a new object,
    // though: "QVZUIKevraDocument.connectionManager" is graph scoped too and still yields the
    // process's one manager, because what it hands on is container scoped.
    expectAssemblyRegisters<KevraUIDocumentAssembly>({
        row<QVCEFClient>(ObjectScope::graph),
        row<QVHTTPRequestUtils>(ObjectScope::graph),
        row<QVDocumentController>(ObjectScope::container),
        row<QVPersistedKevraStorageAdapter>(ObjectScope::container),
        row<QVPersistedKevraStorageAdapter>("persistedKevraStorageAdapter", ObjectScope::container),
        row<QVGuestKevraStorageAdapter>(ObjectScope::container),
        row<QVGuestKevraStorageAdapter>("guestKevraStorageAdapter", ObjectScope::container),
        row<QVCoeditSessionManager>(ObjectScope::container),
        row<QVConflictManager>(ObjectScope::graph),
        row<QVRESTServiceList>("restServices", ObjectScope::graph),
        row<QVExternalURLOpening>(ObjectScope::container),
        row<QVDezavUradezWindowController>(ObjectScope::graph),
        row<QVDezavUradezWindowController>("dezavUradezWindowController", ObjectScope::graph),
        row<QVNetworkSession>("QVZUIKevraDocument.networkSession", ObjectScope::graph),
        row<QVConnectionManagerProtocol>("QVZUIKevraDocument.connectionManager", ObjectScope::graph),
    });
    // The routers land with their classes.
    expectAssemblyRegisters<FlashServicesAssembly>({
        row<QVRESTLogService>(ObjectScope::graph),
        row<QVRESTPresentationService>(ObjectScope::graph),
        row<QVRESTStorageService>(ObjectScope::graph),
        row<QVRESTUserSettingsService>(ObjectScope::graph),
        row<QVCSSParser>(ObjectScope::container),
        row<QVRESTThemeService>(ObjectScope::graph),
        row<QVRESTPersonalLibraryService>(ObjectScope::graph),
        row<QVRESTAssetService>(ObjectScope::graph),
        row<QVRESTAviaryService>(ObjectScope::graph),
        row<QVRESTInteropService>(ObjectScope::graph),
        row<QVRESTMediaService>(ObjectScope::graph),
        row<QVRESTSmartRouterService>(ObjectScope::graph),
        row<QVRESTBaseRouterService>(ObjectScope::graph),
        row<QVRESTYouTubeService>(ObjectScope::graph),
        row<QVRESTMeetingService>(ObjectScope::graph),
        row<QVRESTCoeditService>(ObjectScope::graph),
        row<QVRESTStyleLoaderService>(ObjectScope::graph),
    });
    // OpenPresentLinkController is the only graph row of the four, so each separate resolve makes
    // a new controller, while the downloader, the link service and the view model factory are
    // shared.
    expectAssemblyRegisters<MeetingAssembly>({
        row<QVGuestKevraDownloader>(ObjectScope::container),
        row<OpenPresentLinkController>(ObjectScope::graph),
        row<QVPresentLinkService>(ObjectScope::container),
        row<QVPresentLinkViewModelFactory>(ObjectScope::container),
    });
    expectAssemblyRegisters<RibbonsAssembly>({
        row<QVRibbonAnimator>(ObjectScope::container),
        row<QVOfflineRibbonViewModel>(ObjectScope::container),
        row<QVOfflineRibbonViewController>(ObjectScope::container),
        row<QVRibbonViewController>(ObjectScope::container),
    });
    // Two rows stand apart as graph scoped: QVEditKevraMetaViewModel and
    // SystemUpgradeNeededDialogController. Both are made anew for each use. The rest are single
    // objects, which matters for the list's view model, the router and the onboarding manager,
    // since several holders must see the same state.
    expectAssemblyRegisters<DashboardAssembly>({
        row<QVParticipantsService>(ObjectScope::container),
        row<QVParticipantsManager>(ObjectScope::container),
        row<QVDeferredFolderOperationManager>(ObjectScope::container),
        row<QVListCommandFactory>(ObjectScope::container),
        row<QVListCommandFactoryProtocol>(ObjectScope::container),
        row<QVSearchViewModel>(ObjectScope::container),
        row<QVEditKevraMetaViewModel>(ObjectScope::graph),
        row<QVRelativeTimeFormatter>(ObjectScope::container),
        row<QVListItemConfigurator>(ObjectScope::container),
        row<QVTemplateUpdateControllerProtocol>(ObjectScope::container),
        row<QVTemplateUpdateSchedulerProtocol>(ObjectScope::container),
        row<QVOnboardingManagerProtocol>(ObjectScope::container),
        row<QVListViewModel>(ObjectScope::container),
        row<QVQDListViewController>(ObjectScope::container),
        row<QVSidebarViewModel>(ObjectScope::container),
        row<QVSidebarViewController>(ObjectScope::container),
        row<DetailViewController>(ObjectScope::container),
        row<DetailRouterProtocol>(ObjectScope::container),
        row<DashboardViewController>(ObjectScope::container),
        row<DashboardRouter>(ObjectScope::container),
        row<SystemUpgradeNeededDialogController>(ObjectScope::graph),
        row<SplitRouter>(ObjectScope::container),
        // The classes behind three of the protocols above, and the seams the list controller,
        // the folder operations and the application router reach the home screen through.
        ownRow<TemplateUpdateController>(ObjectScope::container),
        ownRow<TemplateUpdateScheduler>(ObjectScope::container),
        ownRow<OnboardingManager>(ObjectScope::container),
        ownRow<QD6DetailRouter>(ObjectScope::container),
        ownRow<QVListSharePanels>(ObjectScope::container),
        ownRow<QVAddToFolderDialogShowing>(ObjectScope::container),
        ownRow<QVDeferredFolderOperationManagerProtocol>(ObjectScope::container),
        ownRow<QVSplitRouterProtocol>(ObjectScope::container),
    });
    expectAssemblyRegisters<VO5MigrationAssembly>({
        row<QVMigrationEventsProtocol>(ObjectScope::container),
        row<QVMigrationPathProviderProtocol>(ObjectScope::container),
        row<QVDescriptorDirectoryMigrator_504_505_506>(ObjectScope::container),
        row<QVDescriptorDirectoryMigrator_507_508>(ObjectScope::container),
        row<QVDescriptorDirectoryMigrator_Latest>(ObjectScope::container),
        row<QVKevraMigrator_504_505_506>(ObjectScope::container),
        row<QVKevraMigrator_507_508>(ObjectScope::container),
        row<QVKevraMigrator_Latest>(ObjectScope::container),
        row<QVQD5MigrationManager>(ObjectScope::container),
        row<QVMigrationManagerProtocol>(ObjectScope::container),
        row<QVQD5Uninstaller>(ObjectScope::container),
    });
    // The "QVAppDelegate." keys are graph rows for types whose plain rows are mostly in other
    // assemblies. They are meant to hand on the existing object and not to build a second;
    // TheWiringBetweenTheAreas compares several of them with their plain rows. A new key of this
    // kind needs its row here and a comparison there.
    expectAssemblyRegisters<AppAssembly>({
        row<URLEventDispatcher>(ObjectScope::container),
        row<URLEventDispatcherProtocol>(ObjectScope::container),
        row<QVStyleManager>(ObjectScope::container),
        row<QVStyleManagerProtocol>(ObjectScope::container),
        row<QVFeedbackService>(ObjectScope::container),
        row<AppRouter>(ObjectScope::container),
        row<QVAppRouterProtocol>(ObjectScope::container),
        row<AppDelegateEventDelegate>(ObjectScope::container),
        row<QDCreateKevraRouter>(ObjectScope::graph),
        row<QDCreateKevraInteractor>(ObjectScope::graph),
        row<QVAppRouterProtocol>("QVAppDelegate.appRouter", ObjectScope::graph),
        row<QVPreferencesWindowController>("QVAppDelegate.preferencesWindowController", ObjectScope::graph),
        row<QVConnectionManagerProtocol>("QVAppDelegate.connectionManager", ObjectScope::graph),
        row<QVLoginManagerProtocol>("QVAppDelegate.loginManager", ObjectScope::graph),
        row<QVUpdateManagerProtocol>("QVAppDelegate.updateManager", ObjectScope::graph),
        row<QVSystemInfoProtocol>("QVAppDelegate.systemInfo", ObjectScope::graph),
        row<QVFeedbackService>("QVAppDelegate.feedbackService", ObjectScope::graph),
        row<QVQD5Uninstaller>("QVAppDelegate.vo5Uninstaller", ObjectScope::graph),
        row<URLEventDispatcher>("QVAppDelegate.urlEventDispatcher", ObjectScope::graph),
        row<QVListCommandFactoryProtocol>("QVAppDelegate.listCommandFactory", ObjectScope::graph),
        row<QVFeatures>("QVAppDelegate.features", ObjectScope::graph),
        row<QVTemplateUpdateControllerProtocol>("QVAppDelegate.templateUpdateController", ObjectScope::graph),
        row<QVTemplateUpdateSchedulerProtocol>("QVAppDelegate.templateUpdateScheduler", ObjectScope::graph),
        row<QVURLOpenerProtocol>("QVAppDelegate.urlOpener", ObjectScope::graph),
        row<QVLogDescriptorProtocol>("QVAppDelegate.logDescriptor", ObjectScope::graph),
        row<AppDelegateEventDelegate>("QVAppDelegate.eventDelegate", ObjectScope::graph),
    });
}

// The two cache levels are graph scoped and only the combined "thumbnailCache" is container
// scoped. Resolving "thumbnailLevel1" directly therefore gives a memory cache other than the one
// in use, so the later test takes both levels from the combined cache.
TEST(AssemblyRows, ThumbnailCache)
{
    expectAssemblyRegisters<ThumbnailCacheAssembly>({
        row<QVMemoryCache>("thumbnailLevel1", ObjectScope::graph),
        row<QVDiskCache>("thumbnailLevel2", ObjectScope::graph),
        row<QVThumbnailImageCache>("thumbnailCache", ObjectScope::container),
        row<QVThumbnailManager>(ObjectScope::container),
        row<QVThumbnailManagerProtocol>(ObjectScope::container),
    });
}

TEST(AssemblyRows, Logging)
{
    // QVLogManager and QVFileLogger have only named rows, one legacy and one structured each. In
    // the assembly the structured ones have to be registered after the legacy ones, because a
    // lookup by type alone finds the later registration; TheTwoLogPipelines relies on this. The
    // "QVLogDescriptor." keys are graph rows that hand on objects registered under their plain
    // types.
    expectAssemblyRegisters<LoggingAssembly>({
        row<QVLoggerService>(ObjectScope::container),
        row<QVLegacyLoggerServiceTokenProvider>(ObjectScope::container),
        row<QVLogFileDefaultStreamer>(ObjectScope::container),
        row<QVLogManager>("legacyLogManager", ObjectScope::container),
        row<QVFileLogger>("legacyFileLogger", ObjectScope::container),
        row<QVLogger>(ObjectScope::graph),
        row<QVLogFileJSONStreamer>(ObjectScope::container),
        row<QVStructuredLoggerServiceTokenProvider>(ObjectScope::container),
        row<QVLogEntrySerializer>(ObjectScope::container),
        row<QVLogManager>("structuredLogManager", ObjectScope::container),
        row<QVFileLogger>("structuredFileLogger", ObjectScope::container),
        row<QVStructuredLogger>(ObjectScope::container),
        row<QVOSXEventLogger>(ObjectScope::container),
        row<QVLogDescriptor>(ObjectScope::container),
        row<QVLogDescriptorProtocol>(ObjectScope::container),
        row<QVStructuredLogger>("QVLogDescriptor.logger", ObjectScope::graph),
        row<QVNetworkSession>("QVLogDescriptor.networkSession", ObjectScope::graph),
        row<QVSystemInfoProtocol>("QVLogDescriptor.systemInfo", ObjectScope::graph),
        row<QVLoginManager>("QVLogDescriptor.loginManager", ObjectScope::graph),
        row<QVConnectionManager>("QVLogDescriptor.connectionManager", ObjectScope::graph),
        row<QVPermissionManager>("QVLogDescriptor.kevraPermissionManager", ObjectScope::graph),
        row<QVKevraManager>("QVLogDescriptor.kevraManager", ObjectScope::graph),
        row<QVFontManager>("QVLogDescriptor.fontManager", ObjectScope::graph),
        row<QVPreferencesWindowController>("QVLogDescriptor.preferencesWindowController", ObjectScope::graph),
        row<QVGeneralPreferencesViewController>("QVLogDescriptor.generalPreferencesViewController", ObjectScope::graph),
        row<QVFolderManager>("QVLogDescriptor.folderManager", ObjectScope::graph),
        row<QVLoginViewModel>("QVLogDescriptor.loginViewModel", ObjectScope::graph),
        row<QVLoginViewController>("QVLogDescriptor.loginViewController", ObjectScope::graph),
        row<QVSyncManager>("QVLogDescriptor.syncManager", ObjectScope::graph),
        row<QVSidebarViewModel>("QVLogDescriptor.sidebarViewModel", ObjectScope::graph),
        row<QVKvbImportOperationFactory>("QVLogDescriptor.kvbImportOperationFactory", ObjectScope::graph),
        row<QVKvbExportOperationFactory>("QVLogDescriptor.kvbExportOperationFactory", ObjectScope::graph),
        row<QVMigrationEventsProtocol>("QVLogDescriptor.migrationEventsProxy", ObjectScope::graph),
        row<QVPortableExportOperationFactory>("QVLogDescriptor.portableExportOperationFactory", ObjectScope::graph),
        row<QVListViewModel>("QVLogDescriptor.listViewModel", ObjectScope::graph),
        row<QVSearchViewModel>("QVLogDescriptor.searchViewModel", ObjectScope::graph),
        row<QVQDListViewController>("QVLogDescriptor.listViewController", ObjectScope::graph),
        row<QVDocumentController>("QVLogDescriptor.documentController", ObjectScope::graph),
    });
}

// --- the built objects

// The test program's folders are its own from the start, before anything asks for the
// standard user defaults.
[[maybe_unused]] const bool kPrivateHome = (application_test::home(), true);

// Puts settings of the test's own in place of the standard user defaults.
class SettingsAssembly final : public AssemblyBase {
public:
    SettingsAssembly(std::shared_ptr<Registrar> registrar, std::shared_ptr<UserDefaults> defaults)
        : AssemblyBase(std::move(registrar))
        , m_defaults(std::move(defaults))
    {
    }
    // Registers UserDefaults under the same unnamed key as GlobalsAssembly. It takes effect only
    // because assemble() puts this assembly after the application's own, and the later
    // registration for a key wins.
    void assembleWith(Registrar& registrar) override
    {
        // The lambda holds its own shared pointer, so the factory does not depend on this assembly
        // staying alive. It returns the fixture's own object and not a copy, so a value a test
        // writes through defaults lands in the store the services were given.
        registrar.registerService<UserDefaults>([defaults = m_defaults] { return defaults; }).inObjectScope(ObjectScope::container);
    }

private:
    std::shared_ptr<UserDefaults> m_defaults;
};

// GoogleTest makes a new fixture object for each test, so settings, temporary folder and registrar
// are not carried from one test to the next. Unlike UnreachableGraphTest in the shared header,
// this fixture does not install its container in DIContainer; the tests use the assembler they
// hold.
class AssembledServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = UserDefaults::create(temp / "defaults.json");
        // Nothing answers there: the services are built, never reached.
        defaults->setObjectForKey("https://127.0.0.1:9", "kevraComHost");
        defaults->setObjectForKey("https://127.0.0.1:9/assets/path?q=1", "desktopAssetsHost");
    }
    // Runs what is still waiting on the main queue while the fixture's members exist. Members are
    // destroyed only after TearDown, so a late block can still use the settings and their folder.
    void TearDown() override { testing::support::drainMain(); }

    // Builds a new, independent container on each call; objects from two calls are never the same
    // container's. Factories run when something is resolved and not here, so a wrong setting shows
    // up at the resolve. Tests keep the returned assembler in a local for as long as they use the
    // resolver reference taken from it.
    std::shared_ptr<di::Assembler> assemble()
    {
        // Kept in the fixture so that tests can read typedFactories() afterwards. A second
        // assemble() replaces it, so registrar belongs to the latest container only. The
        // application's assemblies and the settings assembly must share this one registrar.
        registrar = Registrar::create();
        // The application's own assemblies, then the test's settings in place of the user's.
        auto assemblies = qv_applicationAssemblies(registrar);
        // Has to come after the application's assemblies. Placed before them, the UserDefaults row
        // of GlobalsAssembly would be the later one and the services would read the standard
        // settings.
        assemblies.push_back(std::make_shared<SettingsAssembly>(registrar, defaults));
        return di::Assembler::create(std::move(assemblies),
            di::Container::create(ObjectScope::graph));
    }

    // Declared first and so destroyed last, since C++ destroys members in reverse order. The
    // folder outlives the fixture's hold on the settings file inside it.
    testing::support::TempDir temp;
    // Shared with the containers that assemble() builds. A test that needs other hosts writes them
    // here before it resolves anything that reads them.
    std::shared_ptr<UserDefaults> defaults;
    // Null until assemble() has been called; tests that look up factories by type have to assemble
    // first.
    std::shared_ptr<Registrar> registrar;
};

// Tells whether two pointers of different static types lead to one object. dynamic_cast to const
// void* gives the address of the complete object, while the raw pointers can differ when a class
// has several bases: a pointer to its second base may lie some bytes after the object's start.
// Both types must be polymorphic. Two null pointers count as the same, so this does not show that
// either service exists.
template <typename A, typename B>
bool same(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b)
{
    return dynamic_cast<const void*>(a.get()) == dynamic_cast<const void*>(b.get());
}

// Each pair comes from two separate resolves, so a match shows two things at once: the protocol's
// row leads to the class's object, and that object is shared. If the protocol's factory built its
// own instance, listeners and state would be split between two objects.
TEST_F(AssembledServicesTest, InterfacesAndAliasesGiveOneObject)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    EXPECT_TRUE(same(r.resolve<QVUpdateManagerProtocol>(), r.resolve<QVUpdateManager>()));
    EXPECT_TRUE(same(r.resolve<QVConnectionManagerProtocol>(), r.resolve<QVConnectionManager>()));
    EXPECT_TRUE(same(r.resolve<QVNetworkSessionProtocol>(), r.resolve<QVNetworkSession>()));
    EXPECT_TRUE(same(r.resolve<QVURLOpenerProtocol>("urlOpener"), r.resolve<QVURLOpenerProtocol>()));
    EXPECT_TRUE(same(r.resolve<QVURLOpenerProtocol>(), r.resolve<QVURLOpener>()));
    EXPECT_TRUE(same(r.resolve<QVLoginManagerProtocol>(), r.resolve<QVLoginManager>()));
    EXPECT_TRUE(same(r.resolve<QVUserDefaultsManagerProtocol>(), r.resolve<QVUserDefaultsManager>()));
    EXPECT_TRUE(same(r.resolve<QVFeaturesProtocol>(), r.resolve<QVFeatures>()));
    EXPECT_TRUE(same(r.resolve<QVPathLocatorProtocol>(), r.resolve<QVOSXAuthorizedPathLocator>()));
    EXPECT_TRUE(same(r.resolve<QVKevraManagerProtocol>(), r.resolve<QVKevraManager>()));
    EXPECT_TRUE(same(r.resolve<QVStyleManagerProtocol>(), r.resolve<QVStyleManager>()));
    EXPECT_TRUE(same(r.resolve<QVVideoThumbnailGenerator>(), r.resolve<QVFFmpegVideoThumbnailGenerator>()));
    EXPECT_TRUE(same(r.resolve<QVMediaUploaderProtocol>(), r.resolve<QVMediaUploader>()));
    EXPECT_TRUE(same(r.resolve<QVMigrationManagerProtocol>(), r.resolve<QVQD5MigrationManager>()));
    EXPECT_NE(r.resolve<QVFlashVideoMigrator>(), nullptr);
    EXPECT_EQ(serviceKey<QVFFmpegVideoThumbnailGenerator>(), "QVOSXVideoThumbnailGenerator");
    // The reverse check: two rows of one protocol that must not fall together. An override
    // registered under the wrong name would make these equal.
    EXPECT_FALSE(same(r.resolve<QVPathLocatorProtocol>(), r.resolve<QVPathLocatorProtocol>("basePathLocator")));
    // Each resolution of the HTTP session manager makes a new one, over the one cookie store.
    auto first = r.resolve<QVHTTPSessionManager>();
    auto second = r.resolve<QVHTTPSessionManager>();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->cookieStorage(), second->cookieStorage());
    EXPECT_EQ(first->cookieStorage(), r.resolve<QVCookieStorageProtocol>());
}

// Pins the constants that the assemblies' factories pass to the objects they build. The doubles
// are whole numbers that a double holds exactly, so plain equality is enough. Changing such a
// constant in an assembly means changing it here too.
TEST_F(AssembledServicesTest, TheLiteralsOfTheRows)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto http = r.resolve<QVHTTPSessionManager>();
    EXPECT_EQ(http->maxConnectionPerHost(), 20);
    EXPECT_EQ(http->timeoutInterval(), 120.0);
    EXPECT_EQ(http->userAgent(), r.resolve<QVUserAgentBuilder>()->defaultUserAgent());
    // The trusted hosts follow the host settings. The first address matches the main host written
    // in SetUp, the second the group host's built-in value, and the third matches no configured
    // host. The path after the host plays no part in these cases.
    EXPECT_TRUE(http->trustedHosts().allows("https://127.0.0.1:9/api"));
    EXPECT_TRUE(http->trustedHosts().allows("https://groups.kevra.com/api/v1/group/"));
    EXPECT_FALSE(http->trustedHosts().allows("https://elsewhere.example/"));
    EXPECT_EQ(r.resolve<QVConnectionManager>()->checkURLString(), "https://127.0.0.1:9/healthcheck/v1");
    EXPECT_EQ(r.resolve<QVTokenManager>()->tokenRefreshInterval(), 3000.0);
    auto participants = r.resolve<QVParticipantsManager>();
    EXPECT_EQ(participants->pollingInterval(), 10.0);
    EXPECT_EQ(participants->maxBatchSizeOfOidsForPolling(), 50u);
}

// The connectivity probe keeps its timer and takes its answers on the thread of a transport of
// its own, so a probe a second wakes no other thread.
TEST_F(AssembledServicesTest, TheConnectionManagersSchedulerIsItsOwnTransportsThread)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto manager = r.resolve<QVConnectionManager>();
    // A std::promise can be moved but not copied, and a lambda holding one could not be stored in
    // a std::function. Shared ownership avoids that, and it keeps the promise alive for a block
    // that runs only after the wait below has given up and the test has returned.
    auto where = std::make_shared<std::promise<std::pair<std::string, std::thread::id>>>();
    auto ran = where->get_future();
    manager->connectionManagerScheduler()->perform([where] {
        // Sixteen bytes is what Linux allows for a thread name, the closing zero included, and
        // pthread_getname_np fails with a smaller buffer. If the call fails, the zeroed array
        // reads as an empty name and the comparison below reports it.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        where->set_value({ name, std::this_thread::get_id() });
    });
    // Has to be an ASSERT: get() on a future that never becomes ready would block for good. Ten
    // seconds is only the upper limit, as the wait ends as soon as the block has run.
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [name, thread] = ran.get();
    // The name shows that the block ran on a transport's thread and not on the main or a general
    // worker thread. It does not say which transport, so the thread ids are compared as well.
    EXPECT_EQ(name, "net-engine");
    // The services' shared transport is another one.
    auto shared = r.resolve<QVHTTPSessionManager>();
    auto other = std::make_shared<std::promise<std::thread::id>>();
    // The future has to be taken before the next statement, which moves the pointer to the promise
    // into the block and leaves other empty.
    auto sharedRan = other->get_future();
    shared->transportQueue()->async([other = std::move(other)] { other->set_value(std::this_thread::get_id()); });
    ASSERT_EQ(sharedRan.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Thread ids are certain to differ only between threads that are alive at the same time, since
    // an id can be used again after its thread ends. manager and shared are both still held here.
    EXPECT_NE(sharedRan.get(), thread);
}

// Who hears whom: the objects that report to analytics report to the one event logger, and
// the screens are those the user meets.
TEST_F(AssembledServicesTest, TheWiringBetweenTheAreas)
{
    // One container serves the whole test, so each comparison is between objects of the same
    // graph. Types that differ go through same(); shared pointers of matching types are compared
    // directly.
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto eventLogger = r.resolve<QVOSXEventLogger>();
    EXPECT_EQ(eventLogger, r.resolve<QVOSXEventLogger>());
    EXPECT_EQ(eventLogger->logger(), r.resolve<QVStructuredLogger>());
    EXPECT_TRUE(same(r.resolve<QVUpdateManager>()->eventDelegate(), eventLogger));
    EXPECT_TRUE(same(r.resolve<KvbImportUIFlowController>()->eventDelegate(), eventLogger));
    EXPECT_TRUE(same(r.resolve<QVKvbExportUIFlowController>()->eventDelegate(), eventLogger));

    // Each document has its own conflict manager, resolving through the one list factory.
    auto conflicts = r.resolve<QVConflictManager>();
    EXPECT_NE(conflicts, r.resolve<QVConflictManager>());
    auto listCommands = r.resolve<QVListCommandFactoryProtocol>();
    // Equal command objects show that the conflict manager took its commands from the shared
    // factory. Had it made its own, resolving a conflict would bypass the state and the delegate
    // of the list's factory.
    EXPECT_EQ(conflicts->resolveConflictCommand(), listCommands->resolveConflictCommand());
    EXPECT_EQ(conflicts->duplicateKevraCommand(), listCommands->duplicateKevraCommand());

    auto window = r.resolve<QVPreferencesWindowController>();
    auto pane = r.resolve<QVGeneralPreferencesViewController>();
    // An ASSERT because front() on an empty vector is undefined behaviour; the test must stop
    // before the next line.
    ASSERT_EQ(window->viewControllers().size(), 1u);
    EXPECT_TRUE(same(window->viewControllers().front(), pane));
    EXPECT_TRUE(same(pane->eventDelegate(), eventLogger));
    // The key's row is graph scoped, yet the result is the pane already resolved. The row only
    // hands on the container's object.
    EXPECT_EQ(pane, r.resolve<QVGeneralPreferencesViewController>("QVLogDescriptor.generalPreferencesViewController"));

    // A new resolution builds a login screen of its own; the descriptor's key gives the one the
    // router shows.
    auto router = r.resolve<QDLoginRouter>();
    EXPECT_EQ(router, r.resolve<QDLoginRouter>());
    auto shown = router->loginViewController();
    // The first comparison proves that a plain resolve does not return the visible screen, which
    // gives the next one its worth: the descriptor's key must go through the router. Logging
    // hooked to a freshly built screen would hear nothing from the user.
    EXPECT_NE(r.resolve<QVLoginViewController>(), shown);
    EXPECT_EQ(r.resolve<QVLoginViewController>("QVLogDescriptor.loginViewController"), shown);
    EXPECT_TRUE(same(shown->delegate(), router));
    auto viewModel = r.resolve<QVLoginViewModel>();
    // Screens may be several, but the login view model is one, so the screen the router shows and
    // other holders of the view model see the same login state.
    EXPECT_EQ(shown->loginViewModel(), viewModel);
    EXPECT_EQ(viewModel->loginManager(), r.resolve<QVLoginManager>());
    EXPECT_EQ(viewModel->migrationManager(), r.resolve<QVMigrationManagerProtocol>());
    EXPECT_NE(r.resolve<QVKvbUtils>(), nullptr);
    EXPECT_EQ(r.resolve<QVKevraIOManager>()->serviceForKey<QVKvbImportOperationFactory>("kvbImport"), r.resolve<QVKvbImportOperationFactory>());
    EXPECT_EQ(r.resolve<QVKevraIOManager>()->serviceForKey<QVKvbExportOperationFactory>("kvbExport"), r.resolve<QVKvbExportOperationFactory>());
    EXPECT_EQ(r.resolve<QVKevraIOManager>()->serviceForKey<QVPortableExportOperationFactory>("portableExport"),
        r.resolve<QVPortableExportOperationFactory>());

    EXPECT_TRUE(same(r.resolve<QVKevraDocumentFactoryProtocol>(), r.resolve<QVKevraDocumentFactory>()));
    EXPECT_EQ(r.resolve<QVFeatures>()->folderManager(), r.resolve<QVFolderManager>());
    EXPECT_EQ(r.resolve<QVFolderManager>("QVLogDescriptor.folderManager"), r.resolve<QVFolderManager>());
    EXPECT_EQ(r.resolve<QVKevraManager>("QVLogDescriptor.kevraManager"), r.resolve<QVKevraManager>());
    EXPECT_EQ(r.resolve<QVFontManager>("QVLogDescriptor.fontManager"), r.resolve<QVFontManager>());
    EXPECT_EQ(r.resolve<QVSyncManager>("QVLogDescriptor.syncManager"), r.resolve<QVSyncManager>());
    // The sync queue's normal width, whatever the machine's core count.
    EXPECT_EQ(r.resolve<QVSyncManager>()->workerCount(), 3);
    EXPECT_EQ(r.resolve<QVSyncManager>()->maxConcurrentOperationCount(), 3);
    EXPECT_EQ(r.resolve<QVSidebarViewModel>("QVLogDescriptor.sidebarViewModel"), r.resolve<QVSidebarViewModel>());
    // The temporary pointer ends with this statement, but the descriptor is container scoped and
    // lives on in the container, so the components stay readable through watched.
    const auto& watched = r.resolve<QVLogDescriptor>()->components();
    // The descriptor holds its components weakly, so lock() gives null for an object nobody else
    // owns. A match therefore shows both that the right object was connected and that the
    // container keeps it alive.
    EXPECT_EQ(watched.sidebarViewModel.lock(), r.resolve<QVSidebarViewModel>());
    EXPECT_EQ(watched.syncManager.lock(), r.resolve<QVSyncManager>());
    EXPECT_EQ(watched.listCommandFactory.lock(), r.resolve<QVListCommandFactory>());
    EXPECT_EQ(r.resolve<QVListViewModel>("QVLogDescriptor.listViewModel"), r.resolve<QVListViewModel>());
    EXPECT_EQ(r.resolve<QVSearchViewModel>("QVLogDescriptor.searchViewModel"), r.resolve<QVSearchViewModel>());
    EXPECT_EQ(r.resolve<QVKvbImportOperationFactory>("QVLogDescriptor.kvbImportOperationFactory"), r.resolve<QVKvbImportOperationFactory>());
    EXPECT_EQ(r.resolve<QVKvbExportOperationFactory>("QVLogDescriptor.kvbExportOperationFactory"), r.resolve<QVKvbExportOperationFactory>());
    EXPECT_EQ(r.resolve<QVMigrationEventsProtocol>("QVLogDescriptor.migrationEventsProxy"), r.resolve<QVMigrationEventsProtocol>());
    EXPECT_EQ(r.resolve<QVPortableExportOperationFactory>("QVLogDescriptor.portableExportOperationFactory"),
        r.resolve<QVPortableExportOperationFactory>());
    // Document controllers are reached in two ways, through the container and through the static
    // accessor. Both must give one object, or documents opened by one route would be unknown to
    // the other.
    EXPECT_EQ(r.resolve<QVDocumentController>("QVLogDescriptor.documentController"), QVDocumentController::sharedDocumentController());

    // Each of the application delegate's keys yields its type's own instance.
    EXPECT_EQ(r.resolve<QVPreferencesWindowController>("QVAppDelegate.preferencesWindowController"), window);
    EXPECT_EQ(r.resolve<QVLoginManagerProtocol>("QVAppDelegate.loginManager"), r.resolve<QVLoginManagerProtocol>());
    EXPECT_EQ(r.resolve<QVUpdateManagerProtocol>("QVAppDelegate.updateManager"), r.resolve<QVUpdateManagerProtocol>());
    EXPECT_EQ(r.resolve<QVFeedbackService>("QVAppDelegate.feedbackService"), r.resolve<QVFeedbackService>());
    EXPECT_EQ(r.resolve<QVQD5Uninstaller>("QVAppDelegate.vo5Uninstaller"), r.resolve<QVQD5Uninstaller>());
    EXPECT_TRUE(same(r.resolve<URLEventDispatcher>("QVAppDelegate.urlEventDispatcher"), r.resolve<URLEventDispatcherProtocol>()));
    // A newly built dispatcher has no deep link handlers: the assemblies add none, so they have to
    // be added after the container is built.
    EXPECT_TRUE(r.resolve<URLEventDispatcher>()->deepLinkHandlers.empty());
    EXPECT_EQ(r.resolve<QVLogDescriptorProtocol>("QVAppDelegate.logDescriptor"), r.resolve<QVLogDescriptorProtocol>());

    // The sharing dialogs' factories and the list's commands stand on the services above.
    EXPECT_NE(r.resolve<QVShareViewModelFactory>(), nullptr);
    EXPECT_NE(r.resolve<QVPresentLinkViewModelFactory>(), nullptr);
    EXPECT_EQ(r.resolve<QVPasteboardProtocol>(), r.resolve<QVPasteboardProtocol>());
    EXPECT_TRUE(same(r.resolve<QVListCommandFactoryProtocol>("QVAppDelegate.listCommandFactory"), r.resolve<QVListCommandFactory>()));
    EXPECT_EQ(r.resolve<QVListCommandFactory>()->schemaVersion(), "0");
    // Here the view model is held before the factory's delegate is read. The next test starts from
    // the factory instead, so the link between the two is checked from both ends.
    auto listViewModel = r.resolve<QVListViewModel>();
    EXPECT_EQ(listViewModel->prefetchedKevrasCount(), 50u);
    EXPECT_EQ(r.resolve<QVListCommandFactory>()->delegate(), listViewModel) << "the commands ask the list's view model for cards";
}

// The home screen's and the transfers' rows: the collaborators and constants their tables name.
TEST_F(AssembledServicesTest, TheHomeScreenAndTransferRowsWireWhatTheirTablesName)
{
    {
        // The command factory first: its completion step finds it again through the protocol.
        auto assembler = assemble();
        auto& r = assembler->resolver();
        // This has to be the first resolve of its container. The factory and the list's view model
        // refer to each other, and resolving anything else first could already have built one of
        // them and hidden a fault in this order. That is why the block has an assembler of its
        // own.
        auto commands = r.resolve<QVListCommandFactory>();
        EXPECT_TRUE(same(r.resolve<QVListCommandFactoryProtocol>(), commands));
        EXPECT_EQ(commands->delegate(), r.resolve<QVListViewModel>());
    }
    // A second container, so that the objects built in the block above do not affect the checks
    // below. The fixture's registrar now belongs to this one.
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto ribbons = r.resolve<QVRibbonViewController>();
    ASSERT_EQ(ribbons->ribbons().size(), 1u);
    EXPECT_TRUE(same(ribbons->ribbons()[0], r.resolve<QVOfflineRibbonViewController>()));
    EXPECT_EQ(ribbons->animator(), r.resolve<QVRibbonAnimator>());

    // The list reads the onboarding manager everyone else gets.
    auto onboarding = r.resolve<OnboardingManager>();
    EXPECT_TRUE(same(r.resolve<QVOnboardingManagerProtocol>(), onboarding));
    // Holds the status as the list's view model sees it, taken before the change. The new status
    // is then set through onboarding, and reading it back through record shows that both sides use
    // one property and not a copy made at construction.
    const auto& record = r.resolve<QVListViewModel>()->onboardingManager()->onboardingStatus();
    EXPECT_FALSE(record.value());
    // Only the first flag is true. Reading seenOnboardingKevra as true and seenDetailView as false
    // then shows that the status arrived with its values in place, not merely that some status
    // arrived.
    onboarding->setOnboardingStatus(std::make_shared<OnboardingStatus>(true, false, false, false, false, false));
    ASSERT_TRUE(record.value());
    EXPECT_TRUE(record.value()->seenOnboardingKevra);
    EXPECT_FALSE(record.value()->seenDetailView);

    // Both temporary pointers live until the end of the statement, so the second object cannot be
    // given the first one's address. The comparison is reliable although neither result is stored.
    EXPECT_NE(r.resolve<SystemUpgradeNeededDialogController>(), r.resolve<SystemUpgradeNeededDialogController>());
    EXPECT_EQ(r.resolve<SystemUpgradeNeededDialogController>()->applicationLauncher(), r.resolve<ApplicationLauncherProtocol>())
        << "the process's one launcher";
    EXPECT_NE(r.resolve<QVEditKevraMetaViewModel>(), r.resolve<QVEditKevraMetaViewModel>());
    EXPECT_EQ(r.resolve<QVSearchViewModel>(), r.resolve<QVSearchViewModel>());
    EXPECT_TRUE(same(r.resolve<QVSidebarViewController>()->delegate(), r.resolve<DashboardRouter>()));
    EXPECT_TRUE(same(r.resolve<QVSidebarViewController>()->eventDelegate(), r.resolve<QVOSXEventLogger>()));

    EXPECT_EQ(r.resolve<QVXMLConverter>(), r.resolve<QVXMLConverter>());
    EXPECT_NE(r.resolve<QVClassicKDOMXMLConverter>(), r.resolve<QVClassicKDOMXMLConverter>()) << "each with a script context of its own";
    EXPECT_EQ(r.resolve<QVKevraDocumentFactoryProtocol>(), r.resolve<QVKevraDocumentFactoryProtocol>());
    auto io = r.resolve<QVKevraIOManager>();
    for (const char* name : { "kvbExport", "kvbImport", "portableExport" })
        EXPECT_NE(io->serviceForKey(name), nullptr) << name;
    // A key without a service gives null and does not throw, so a caller has to check the result
    // before using it.
    EXPECT_EQ(io->serviceForKey("storageSnapshotExport"), nullptr);
}

// The list the home screen shows is one controller, the descriptor's and the dashboard's,
// reporting to the event logger and opening the sharing area's and the folder sheets.
TEST_F(AssembledServicesTest, TheHomeScreensListController)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto list = r.resolve<QVQDListViewController>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list, r.resolve<QVQDListViewController>());
    EXPECT_EQ(list, r.resolve<QVQDListViewController>("QVLogDescriptor.listViewController"));
    EXPECT_EQ(r.resolve<QVLogDescriptor>()->components().listViewController.lock(), list);
    EXPECT_TRUE(same(list->eventDelegate(), r.resolve<QVOSXEventLogger>()));
    // The event delegate is typed as one interface, and the cast finds out whether the same object
    // also implements the one for the delete flow. If the event logger dropped that base, the code
    // would still compile and only this check would notice.
    EXPECT_TRUE(std::dynamic_pointer_cast<QVDeleteKevraUIFlowEventDelegate>(list->eventDelegate())) << "it hears the delete confirmation too";
    EXPECT_EQ(list->listViewModel(), r.resolve<QVListViewModel>());
    EXPECT_EQ(list->searchViewModel(), r.resolve<QVSearchViewModel>());
    EXPECT_EQ(list->timeFormatter(), r.resolve<QVRelativeTimeFormatter>());
    EXPECT_NE(list->editKevraMetaViewModel(), r.resolve<QVEditKevraMetaViewModel>()) << "each resolution makes its own";
    EXPECT_EQ(list->documentController(), QVDocumentController::sharedDocumentController());
    EXPECT_TRUE(same(list->features(), r.resolve<QVFeatures>()));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVListPortableExportAdapter>(list->portableExportController()));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVListKvbExportAdapter>(list->kvbExportController()));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVListShareSheetAdapter>(list->sharePanels()));
    // Two checks for one collaborator: the cast above fixes which adapter class is behind the
    // interface, and this one that the list uses the container's object. The folder dialog below
    // is checked in the same way.
    EXPECT_EQ(list->sharePanels(), r.resolve<QVListSharePanels>());
    EXPECT_TRUE(std::dynamic_pointer_cast<QVListAddToFolderSheetAdapter>(list->addToFolderDialog()));
    EXPECT_EQ(list->addToFolderDialog(), r.resolve<QVAddToFolderDialogShowing>());
}

// A document's session is its own, so one document's requests never share connections with
// another's, but the sign-in (the cookie store) and the connection state are the process's.
TEST_F(AssembledServicesTest, TheDocumentsServices)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto first = r.resolve<QVNetworkSession>("QVZUIKevraDocument.networkSession");
    auto second = r.resolve<QVNetworkSession>("QVZUIKevraDocument.networkSession");
    ASSERT_NE(first, nullptr);
    // Different sessions alone would not be enough to keep connections apart, since two sessions
    // could wrap one HTTP manager. The managers are therefore compared as well, and the shared
    // cookie store is checked on its own.
    EXPECT_NE(first, second);
    EXPECT_NE(first, r.resolve<QVNetworkSession>());
    EXPECT_NE(first->httpSessionManager(), second->httpSessionManager());
    EXPECT_EQ(first->httpSessionManager()->cookieStorage(), r.resolve<QVCookieStorageProtocol>());
    EXPECT_EQ(r.resolve<QVConnectionManagerProtocol>("QVZUIKevraDocument.connectionManager"), r.resolve<QVConnectionManagerProtocol>());
    EXPECT_EQ(r.resolve<QVCoeditSessionManager>(), r.resolve<QVCoeditSessionManager>());
    EXPECT_NE(r.resolve<QVExternalURLOpening>(), nullptr);
    auto utils = r.resolve<QVHTTPRequestUtils>();
    EXPECT_NE(utils, r.resolve<QVHTTPRequestUtils>());
    // The container leaves the session null on purpose of the wiring here: whoever resolves these
    // utilities has to give them a document's session before they are used for requests.
    EXPECT_EQ(utils->networkSession(), nullptr);
}

// Each document gets an editor window of its own, over page services of its own, reporting its
// loading and its saves before closing to the one event logger.
TEST_F(AssembledServicesTest, EachDocumentGetsItsOwnEditorWindow)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    // One window comes from the named row and one from the plain row. Both rows must build a
    // complete window, so the event logger is checked on each.
    auto first = r.resolve<QVDezavUradezWindowController>("dezavUradezWindowController");
    auto second = r.resolve<QVDezavUradezWindowController>();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(same(first->eventDelegate(), r.resolve<QVOSXEventLogger>()));
    EXPECT_TRUE(same(first->saveWorkflowLogger(), r.resolve<QVOSXEventLogger>())) << "the save before closing is logged too";
    EXPECT_TRUE(same(second->saveWorkflowLogger(), r.resolve<QVOSXEventLogger>()));
    // restServices() on the window is looked up by service name, unlike the ordered list in the
    // next test. The size catches a missing service or two that share a name; at() throws for an
    // unknown name, which fails the test.
    EXPECT_EQ(first->restServices().size(), 16u);
    EXPECT_NE(first->restServices().at("interop_service"), second->restServices().at("interop_service"));
    // The routers find every service they forward to in their own window's set.
    for (const char* router : { "smartrouter_service", "base_router_service" }) {
        SCOPED_TRACE(router);
        const auto& service = first->restServices().at(router);
        // The delegate is the router's way to the other services of its window. It is checked
        // first, because building the dispatch table looks up each service to forward to and
        // throws if one cannot be found.
        ASSERT_TRUE(service->contextDelegate());
        EXPECT_NO_THROW(service->dispatchTable());
    }
}

// Each open kevra's page talks to services of its own, in the window controller's order, over
// the process's shared objects; the storage adapters and the guest downloader are one each.
TEST_F(AssembledServicesTest, TheEditorsServices)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto first = r.resolve<QVRESTServiceList>("restServices");
    auto second = r.resolve<QVRESTServiceList>("restServices");
    ASSERT_TRUE(first && second);
    // The order is part of the check, and positions in it are used below: 8 is interop_service, 14
    // is meeting_service and 15 is coedit_service, counted from zero. Inserting a service earlier
    // in the list means changing those numbers too.
    const std::vector<std::string> names { "log_service", "presentation_service", "storage_service", "smartrouter_service", "theme_service",
        "base_router_service", "youtube_service",
        "style_loader_service", "interop_service", "media_service", "objectlibrary_service", "usersettings_service", "asset_service",
        "aviary_service", "meeting_service", "coedit_service" };
    for (const auto* list : { first.get(), second.get() }) {
        std::vector<std::string> listed;
        for (const auto& service : *list) {
            ASSERT_NE(service, nullptr);
            listed.push_back(service->serviceName());
        }
        EXPECT_EQ(listed, names);
    }
    // A service registered but left out of the list is one the page can never reach.
    std::size_t registeredServices = 0;
    // Counts the registered types whose key starts with "QVREST" and ends with "Service".
    // QVCSSParser, from the same assembly, is not counted, so its 17 rows give 16 services, the
    // length of names. A new service class that keeps to this naming has to join the list, or the
    // counts differ.
    for (const auto& [key, factory] : registrar->typedFactories())
        registeredServices += key.starts_with("QVREST") && key.ends_with("Service") ? 1 : 0;
    EXPECT_EQ(registeredServices, names.size());
    for (std::size_t i = 0; i < first->size(); ++i)
        EXPECT_NE((*first)[i], (*second)[i]) << names[i];

    // Two windows never stage into one folder, so one window's staging never empties another's.
    auto interop = [](const QVRESTServiceList& list) { return std::dynamic_pointer_cast<QVRESTInteropService>(list[8]); };
    // The cast gives null if another service stands at position 8, so this stops the test before a
    // null pointer is used.
    ASSERT_TRUE(interop(*first) && interop(*second));
    EXPECT_NE(interop(*first)->stageFolder(), interop(*second)->stageFolder());

    auto meeting = std::dynamic_pointer_cast<QVRESTMeetingService>((*first)[14]);
    auto coedit = std::dynamic_pointer_cast<QVRESTCoeditService>((*second)[15]);
    ASSERT_TRUE(meeting && coedit);
    // The services are separate for each page, but what they work with is not: the token manager
    // and the thumbnail manager are the container's own. The two checks use different windows'
    // lists, one each.
    EXPECT_EQ(meeting->tokenManager(), r.resolve<QVTokenManager>());
    EXPECT_TRUE(same(coedit->thumbnailManager(), r.resolve<QVThumbnailManager>()));
    EXPECT_EQ(r.resolve<QVCSSParser>(), r.resolve<QVCSSParser>());

    EXPECT_NE(r.resolve<QVCEFClient>(), r.resolve<QVCEFClient>());
    EXPECT_EQ(r.resolve<QVDocumentController>(), QVDocumentController::sharedDocumentController());
    EXPECT_EQ(r.resolve<QVGuestKevraDownloader>(), r.resolve<QVGuestKevraDownloader>());
    auto persisted = r.resolve<QVPersistedKevraStorageAdapter>("persistedKevraStorageAdapter");
    ASSERT_NE(persisted, nullptr);
    EXPECT_EQ(persisted, r.resolve<QVPersistedKevraStorageAdapter>());
    auto guest = r.resolve<QVGuestKevraStorageAdapter>("guestKevraStorageAdapter");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest, r.resolve<QVGuestKevraStorageAdapter>());
}

TEST_F(AssembledServicesTest, TheTwoLogPipelines)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto legacy = r.resolve<QVLogger>();
    auto another = r.resolve<QVLogger>();
    // QVLogger is graph scoped, so these are two loggers. They have to share one log manager and
    // one file logger, or two objects would write and send the same log files independently.
    EXPECT_NE(legacy, another);
    EXPECT_EQ(legacy->logManager(), another->logManager());
    EXPECT_EQ(legacy->fileLogger(), another->fileLogger());
    EXPECT_EQ(legacy->logManager(), r.resolve<QVLogManager>("legacyLogManager"));
    auto structured = r.resolve<QVStructuredLogger>();
    EXPECT_EQ(structured, r.resolve<QVStructuredLogger>());
    EXPECT_EQ(structured, r.resolve<QVStructuredLogger>("QVLogDescriptor.logger"));
    EXPECT_EQ(structured->logManager(), r.resolve<QVLogManager>("structuredLogManager"));
    // By type alone (as the container facade looks up), the later registration wins.
    EXPECT_EQ(registrar->typedFactories().at("QVLogManager")().as<QVLogManager>(), structured->logManager());
    // The type name alone is the key here, so the legacy and structured registrations compete for
    // one entry. Registering the legacy pair last would turn this around, and lookups by type
    // would return the legacy objects.
    EXPECT_EQ(registrar->typedFactories().at("QVFileLogger")().as<QVFileLogger>(), structured->fileLogger());
    EXPECT_TRUE(same(r.resolve<QVConnectionManager>("QVLogDescriptor.connectionManager"), r.resolve<QVConnectionManager>()));
    EXPECT_TRUE(same(r.resolve<QVLogDescriptorProtocol>(), r.resolve<QVLogDescriptor>()));
    EXPECT_EQ(r.resolve<QVLogDescriptor>()->authorizer(), r.resolve<QVAuthorizer>());

    // Holds what differs between the two pipelines; the values checked as plain literals in the
    // loop are common to both. The logger field has the base type, so the structured logger fits
    // in the same table.
    struct Expected {
        std::shared_ptr<QVLogger> logger;
        std::uint32_t flag;
        double rolling;
        std::uint64_t fileSize, files;
        std::string baseName;
    };
    // The limits trade file size for number: 1000 files of 10240 make 10240000 for the legacy log,
    // while 10 files of 102400 make 1024000 for the structured one. The flags 32 and 64 are
    // different single bits, so the two can be told apart in a mask.
    for (const auto& e : { Expected { legacy, 32, 10.0, 10240, 1000, "legacy" }, Expected { structured, 64, 60.0, 102400, 10, "structured" } }) {
        SCOPED_TRACE(e.baseName);
        EXPECT_EQ(e.logger->logFlag(), e.flag);
        EXPECT_EQ(e.logger->rollingInterval(), e.rolling);
        EXPECT_EQ(e.logger->maximumFileSize(), e.fileSize);
        EXPECT_EQ(e.logger->maximumNumberOfLogFiles(), e.files);
        EXPECT_EQ(e.logger->maximumNumberOfLogEntriesStoredInMemory(), 100u);
        EXPECT_EQ(e.logger->maximumNumberOfEntriesSentInOneRound(), 50u);
        // Start, multiplier and maximum belong together: doubling from 2 gives 4, 8, 16, 32, 64
        // and 128, so the maximum is reached exactly after six doublings.
        EXPECT_EQ(e.logger->logManager()->retryStartInterval(), 2.0);
        EXPECT_EQ(e.logger->logManager()->retryMaxInterval(), 128.0);
        EXPECT_EQ(e.logger->logManager()->retryIntervalMultiplier(), 2.0);
        EXPECT_EQ(e.logger->logManager()->baseName(), e.baseName);
    }
}

TEST_F(AssembledServicesTest, TheThumbnailCachesAndLookupsByType)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    auto cache = r.resolve<QVThumbnailImageCache>("thumbnailCache");
    EXPECT_EQ(cache, r.resolve<QVThumbnailImageCache>("thumbnailCache"));
    // The levels are typed as a general cache, so the casts check the kind of each: memory at
    // level 1, disk at level 2. The limits can be read only through the concrete classes.
    auto memory = std::dynamic_pointer_cast<QVMemoryCache>(cache->level1Cache());
    auto disk = std::dynamic_pointer_cast<QVDiskCache>(cache->level2Cache());
    ASSERT_TRUE(memory && disk);
    EXPECT_EQ(memory->maxItemCount(), 1000u);
    // 52428800 is 50 times 1024 times 1024, so 50 MiB in memory; the disk limit in the next line
    // is ten times that, 500 MiB.
    EXPECT_EQ(memory->maxMemoryAllocationInBytes(), 52428800u);
    EXPECT_EQ(disk->maxDiskAllocationInBytes(), 524288000u);
    EXPECT_TRUE(same(r.resolve<QVThumbnailManagerProtocol>(), r.resolve<QVThumbnailManager>()));

    // The per-user defaults manager resolves although its login manager is registered later,
    // and holds the one login manager.
    auto userDefaults = r.resolve<QVUserDefaultsManager>();
    ASSERT_NE(userDefaults, nullptr);
    // Looks a service up by the string key of its type and calls its factory, as code without the
    // C++ type would. It reads the fixture's registrar, so it must run after assemble(), and an
    // unknown key makes at() throw.
    auto byType = [&](const std::string& key) { return registrar->typedFactories().at(key)(); };
    auto diskByType = byType("QVDiskCache").as<QVDiskCache>();
    ASSERT_NE(diskByType, nullptr);
    // Compares the folders and not the objects, since the disk cache row is graph scoped and a
    // lookup may build another instance. The same folder is what shows that both are the thumbnail
    // cache.
    EXPECT_EQ(diskByType->rootDirPath(), disk->rootDirPath()) << "by type, the thumbnail disk cache";
    EXPECT_EQ(disk->rootDirPath(), r.resolve<QVPathLocatorProtocol>("basePathLocator")->thumbnailCacheFolderURL().path());
    EXPECT_EQ(byType("QVLoginManager").as<QVLoginManager>(), r.resolve<QVLoginManager>());
    EXPECT_EQ(byType("QVLoginManager").as<QVLoginManager>(), r.resolve<QVLoginManager>("QVLogDescriptor.loginManager"));
}

TEST_F(AssembledServicesTest, TheHostsAreFourObjectsKeepingSchemeAndHost)
{
    auto assembler = assemble();
    auto& r = assembler->resolver();
    EXPECT_EQ(r.resolve<QVHost>("kevraComHost")->url().absoluteString(), "https://127.0.0.1:9");
    EXPECT_EQ(r.resolve<QVHost>("groupServiceHost")->url().absoluteString(), "https://groups.kevra.com");
    // These two hosts must be separate objects under their names. Were both rows to share one
    // factory result, changing one service's host would move the other as well.
    EXPECT_NE(r.resolve<QVHost>("contactsServiceHost"), r.resolve<QVHost>("meetingServiceHost"));
}

// The local service's certificate joins the trusted roots only while every host is on this
// machine: a setting cannot make the application trust it for the real service.
TEST_F(AssembledServicesTest, TheLocalServiceCertificateIsTrustedOnlyForLocalHosts)
{
    // The certificate setting stays the same in all four cases, so only the hosts decide the
    // outcome. The test compares the path as text and does not open the file.
    defaults->setObjectForKey("/data/kevra-service/certificate.pem", "localServiceCertificateFile");
    // Writes every host name, not only those a case cares about. The cases share one settings
    // object, so this also clears what the case before left behind: the foreign groupServiceHost
    // of the third case is overwritten by the fourth.
    auto allLocal = [&](const std::string& base) {
        for (const auto& name : qv_serviceHostNames())
            defaults->setObjectForKey(base, name);
    };
    struct Case {
        const char* name;
        std::function<void()> hosts;
        bool trusted;
    };
    // The third case shows that one host elsewhere is enough to refuse the certificate, even with
    // all the others local. The fourth shows that the end of the name counts:
    // "kevra.localhost.example.com" contains "localhost" but belongs to example.com.
    const Case cases[] = {
        { "all under .localhost", [&] { allLocal("https://kevra.localhost:8443"); }, true },
        { "all on 127.0.0.1", [&] { allLocal("https://127.0.0.1:8443"); }, true },
        { "one elsewhere", [&] { allLocal("https://kevra.localhost:8443"); defaults->setObjectForKey("https://groups.kevra.com", "groupServiceHost"); }, false },
        { "a look-alike name", [&] { allLocal("https://kevra.localhost.example.com"); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hosts are written here and not when the table is built, because each case would
        // otherwise overwrite the one before it. They must be in place before the session manager
        // is resolved.
        c.hosts();
        // Each case needs a new container: the hosts are container scoped, so a container used
        // again would keep the hosts of the previous case.
        auto assembler = assemble();
        auto http = assembler->resolver().resolve<QVHTTPSessionManager>();
        EXPECT_EQ(http->extraTrustedRootFile(), c.trusted ? "/data/kevra-service/certificate.pem" : "");
    }
}

TEST_F(AssembledServicesTest, AHostThatIsNoHttpsURLStopsTheLaunchNamingIt)
{
    // The three values fail in different ways: a proper URL with the wrong scheme, text that is no
    // URL, and a URL with another scheme that names no host.
    for (const char* value : { "http://kevra.example", "not a url", "file:///tmp" }) {
        SCOPED_TRACE(value);
        defaults->setObjectForKey(value, "meetingServiceHost");
        // Stands outside the try block because assembling only registers factories. The setting is
        // checked when the host is resolved, and an assertion thrown this early would be a failure
        // of its own kind.
        auto assembler = assemble();
        try {
            assembler->resolver().resolve<QVHost>("meetingServiceHost");
            // Reached only if the resolve returned normally, which means the bad value was
            // accepted.
            ADD_FAILURE() << "resolved";
        } catch (const platform::base::AssertionFailure& failure) {
            // The message must name the setting, so that whoever reads the log knows which of the
            // hosts to correct. Only meetingServiceHost was given a bad value, so another name
            // here would point to the wrong one.
            EXPECT_NE(failure.loggedMessage().find("meetingServiceHost"), std::string::npos) << failure.loggedMessage();
        }
    }
}

} // namespace
