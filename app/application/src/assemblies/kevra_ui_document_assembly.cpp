#include <app/application/assemblies/kevra_ui_document_assembly.h>

#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/service_keys.h>

#include <platform/base/assert.h>

using di::ObjectScope;

QVExternalURLOpenerAdapter::QVExternalURLOpenerAdapter(std::shared_ptr<QVURLOpenerProtocol> opener) : m_opener(std::move(opener))
{
    KEVRA_ASSERT(m_opener != nullptr, "the editor needs the application's URL opener");
}

bool QVExternalURLOpenerAdapter::openURL(const platform::foundation::URL& url) const
{
    return m_opener->openURL(url);
}

void KevraUIDocumentAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVCEFClient>([] { return QVCEFClient::create(); });
    registrar.registerService<QVHTTPRequestUtils>([] { return QVHTTPRequestUtils::create(); });
    // The first document controller of the process is the one the quit sequence asks to close
    // every document.
    registrar.registerService<QVDocumentController>([] { return QVDocumentController::sharedDocumentController(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPersistedKevraStorageAdapter>([](di::Resolver& r) {
            return std::make_shared<QVPersistedKevraStorageAdapter>(r.resolve<QVKevraManager>(), r.resolve<QVSyncManager>(),
                r.resolve<QVKevraStorageUtils>(), r.resolve<QVUploadGuard>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPersistedKevraStorageAdapter>("persistedKevraStorageAdapter",
            [](di::Resolver& r) { return r.resolve<QVPersistedKevraStorageAdapter>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVGuestKevraStorageAdapter>([](di::Resolver& r) {
            return std::make_shared<QVGuestKevraStorageAdapter>(r.resolve<QVGuestKevraDownloader>(), r.resolve<QVKevraStorageUtils>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVGuestKevraStorageAdapter>("guestKevraStorageAdapter", [](di::Resolver& r) { return r.resolve<QVGuestKevraStorageAdapter>(); })
        .inObjectScope(ObjectScope::container);
    // One set for the process: every editor window and interop service must see the same
    // co-edited kevras.
    registrar.registerService<QVCoeditSessionManager>([] { return std::make_shared<QVCoeditSessionManager>(); })
        .inObjectScope(ObjectScope::container);
    // One per document, holding the two list commands it resolves with, not the factory.
    registrar.registerService<QVConflictManager>(
        [](di::Resolver& r) { return std::make_shared<QVConflictManager>(r.resolve<QVListCommandFactoryProtocol>()); });
    // Each document's page gets services of its own; the window controller keys them by name.
    registrar.registerService<QVRESTServiceList>("restServices", [](di::Resolver& r) {
        auto services = std::make_shared<QVRESTServiceList>();
        services->reserve(16);
        services->push_back(r.resolve<QVRESTLogService>());
        services->push_back(r.resolve<QVRESTPresentationService>());
        services->push_back(r.resolve<QVRESTStorageService>());
        services->push_back(r.resolve<QVRESTSmartRouterService>());
        services->push_back(r.resolve<QVRESTThemeService>());
        services->push_back(r.resolve<QVRESTBaseRouterService>());
        services->push_back(r.resolve<QVRESTYouTubeService>());
        services->push_back(r.resolve<QVRESTStyleLoaderService>());
        services->push_back(r.resolve<QVRESTInteropService>());
        services->push_back(r.resolve<QVRESTMediaService>());
        services->push_back(r.resolve<QVRESTPersonalLibraryService>());
        services->push_back(r.resolve<QVRESTUserSettingsService>());
        services->push_back(r.resolve<QVRESTAssetService>());
        services->push_back(r.resolve<QVRESTAviaryService>());
        services->push_back(r.resolve<QVRESTMeetingService>());
        services->push_back(r.resolve<QVRESTCoeditService>());
        return services;
    });
    registrar
        .registerService<QVExternalURLOpening>([](di::Resolver& r) -> std::shared_ptr<QVExternalURLOpening> {
            return std::make_shared<QVExternalURLOpenerAdapter>(r.resolve<QVURLOpenerProtocol>());
        })
        .inObjectScope(ObjectScope::container);
    // One editor window for each document; its analytics go to the event logger.
    registrar
        .registerService<QVDezavUradezWindowController>([](di::Resolver& r) {
            QVDezavUradezWindowController::Collaborators c;
            c.cefClient = r.resolve<QVCEFClient>();
            c.fontManager = r.resolve<QVFontManager>();
            c.kevraStorageUtils = r.resolve<QVKevraStorageUtils>();
            c.localizer = r.resolve<QVLocalizer>();
            c.restServices = *r.resolve<QVRESTServiceList>("restServices");
            c.httpRequestUtils = r.resolve<QVHTTPRequestUtils>();
            c.csrfTokenManager = r.resolve<QVCSRFTokenManager>();
            c.coeditSessionManager = r.resolve<QVCoeditSessionManager>();
            c.conflictManager = r.resolve<QVConflictManager>();
            c.presentationService = r.resolve<QVPresentationService>();
            c.urlOpener = r.resolve<QVExternalURLOpening>();
            c.loginManager = r.resolve<QVLoginManagerProtocol>();
            c.sharingDialogs = std::make_shared<QVSharingDialogs>();
            c.settings = QVEditorPageSettings::fromDefaults(*r.resolve<platform::foundation::UserDefaults>());
            return QVDezavUradezWindowController::create(std::move(c));
        })
        .initCompleted([](di::Resolver& r, const std::shared_ptr<QVDezavUradezWindowController>& controller) {
            // The event logger hears both the editor's loading and the save before it closes.
            auto logger = r.resolve<QVOSXEventLogger>();
            controller->setEventDelegate(logger);
            controller->setSaveWorkflowLogger(logger);
        });
    registrar.registerService<QVDezavUradezWindowController>("dezavUradezWindowController",
        [](di::Resolver& r) { return r.resolve<QVDezavUradezWindowController>(); });
    // Each document gets a session of its own (the HTTP session manager is graph-scoped) over
    // the process's cookie store, so every session sees the same sign-in.
    registrar.registerService<QVNetworkSession>("QVZUIKevraDocument.networkSession", [](di::Resolver& r) {
        auto httpSessionManager = r.resolve<QVHTTPSessionManager>();
        auto cookieStorage = r.resolve<QVCookieStorageProtocol>();
        auto host = r.resolve<QVHost>(kQVKevraComHost);
        return QVNetworkSession::create(std::move(httpSessionManager), std::move(cookieStorage), host->url());
    });
    registrar.registerService<QVConnectionManagerProtocol>("QVZUIKevraDocument.connectionManager",
        [](di::Resolver& r) { return r.resolve<QVConnectionManagerProtocol>(); });
}
