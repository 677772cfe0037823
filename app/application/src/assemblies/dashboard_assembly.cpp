#include <app/application/assemblies/dashboard_assembly.h>

#include <app/application/service_keys.h>
#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/sync/sync_manager.h>
#include <app/transfer/kevra_io_manager.h>
#include <app/library/folder_manager.h>
#include <app/editor/host/document_controller.h>
#include <app/shell/update_manager.h>
#include <app/sharing/invitation_outbox.h>
#include <app/sharing/ui/sharing_dialog.h>

using di::ObjectScope;

namespace {

// The home screen asks who is in which kevra this often, for at most this many at once.
constexpr double kParticipantsPollingInterval = 10.0;
constexpr std::size_t kParticipantsBatchSize = 50;
// The kevra XML schema the list's commands write.
constexpr const char* kQVListCommandFactorySchemaVersion = "0";
// How many listed kevras a resume after a fetch may download.
constexpr std::size_t kQVListPrefetchedKevrasCount = 50;

// The list reads the registered onboarding manager's record: whether the detail view and the
// onboarding kevra were seen.
class ListOnboardingRecord final : public QVListOnboardingManagerProtocol {
public:
    explicit ListOnboardingRecord(std::shared_ptr<QVOnboardingManagerProtocol> manager) : m_manager(std::move(manager))
    {
        m_binding = m_status.bind(m_manager->onboardingStatus().signal().map([](const QVOnboardingManagerProtocol::StatusPtr& status) {
            return status ? std::optional(QVOnboardingStatus { status->seenDetailView, status->seenOnboardingKevra }) : std::nullopt;
        }));
    }
    ~ListOnboardingRecord() override { m_binding.dispose(); }
    const platform::reactive::Property<std::optional<QVOnboardingStatus>>& onboardingStatus() const override { return m_status; }

private:
    const std::shared_ptr<QVOnboardingManagerProtocol> m_manager;
    platform::reactive::Property<std::optional<QVOnboardingStatus>> m_status;
    platform::reactive::Disposable m_binding;
};

class ListTemplateUpdates final : public QVListTemplateUpdateControllerProtocol {
public:
    explicit ListTemplateUpdates(std::shared_ptr<QVTemplateUpdateControllerProtocol> controller) : m_controller(std::move(controller)) {}
    const platform::reactive::Property<bool>& isUpdating() const override { return m_controller->isUpdating(); }

private:
    std::shared_ptr<QVTemplateUpdateControllerProtocol> m_controller;
};

// The edition's list controller and what it stands on: the rename model, the one time
// formatter of the cards, and the share and folder sheets it opens.
void registerListViewController(Registrar& registrar)
{
    registrar.registerService<QVEditKevraMetaViewModel>([](di::Resolver& r) { return QVEditKevraMetaViewModel::create(r.resolve<QVKevraManagerProtocol>()); });
    registrar.registerService<QVRelativeTimeFormatter>([](di::Resolver& r) { return std::make_shared<QVRelativeTimeFormatter>(r.resolve<QVLocalizer>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVListSharePanels>([]() -> std::shared_ptr<QVListSharePanels> {
            return std::make_shared<QVListShareSheetAdapter>(std::make_shared<QVSharingDialogs>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVAddToFolderDialogShowing>([](di::Resolver& r) -> std::shared_ptr<QVAddToFolderDialogShowing> {
            return std::make_shared<QVListAddToFolderSheetAdapter>(r.resolve<QVFolderManager>(), r.resolve<QVOSXEventLogger>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVQDListViewController>([](di::Resolver& r) {
            auto controller = std::make_shared<QVQDListViewController>(r.resolve<QVListViewModel>(), r.resolve<QVSearchViewModel>(),
                r.resolve<QVEditKevraMetaViewModel>(), r.resolve<QVLocalizer>(), r.resolve<QVRelativeTimeFormatter>(),
                QVDocumentController::sharedDocumentController(),
                std::make_shared<QVListPortableExportAdapter>(r.resolve<QVPortableExportUIFlowController>()),
                std::make_shared<QVListKvbExportAdapter>(r.resolve<QVKvbExportUIFlowController>()), r.resolve<QVFeaturesProtocol>(),
                r.resolve<QVURLOpenerProtocol>());
            controller->setEventDelegate(r.resolve<QVOSXEventLogger>());
            controller->setSharePanels(r.resolve<QVListSharePanels>());
            controller->setAddToFolderDialog(r.resolve<QVAddToFolderDialogShowing>());
            return controller;
        })
        .inObjectScope(ObjectScope::container);
}

} // namespace

void DashboardAssembly::assembleWith(Registrar& registrar)
{
    registrar
        .registerService<QVParticipantsService>([](di::Resolver& r) {
            return QVParticipantsService::create(r.resolve<QVNetworkSession>(), *r.resolve<QVHost>("meetingServiceHost"));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVParticipantsManager>([](di::Resolver& r) {
            return QVParticipantsManager::create(r.resolve<QVParticipantsService>(), r.resolve<QVConnectionManagerProtocol>(),
                kParticipantsPollingInterval, kParticipantsBatchSize);
        })
        .inObjectScope(ObjectScope::container);
    // The home screen: sidebar beside the dashboard pane, under the toolbar.
    registrar
        .registerService<SplitRouter>([](di::Resolver& r) {
            return SplitRouter::create({ r.resolve<QVKevraManagerProtocol>(), r.resolve<QVUserDefaultsManagerProtocol>(), r.resolve<DashboardRouter>(),
                r.resolve<QVSidebarViewController>(), [&r](std::shared_ptr<ToolbarContextProtocol> context) {
                    return ToolbarRouter::create(std::move(context), { r.resolve<SystemUpgradeNeededDialogController>(), r.resolve<QVOSXEventLogger>(),
                                                                        r.resolve<QVLoginManagerProtocol>(), r.resolve<QVListCommandFactoryProtocol>() });
                } });
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVSplitRouterProtocol>([](di::Resolver& r) -> std::shared_ptr<QVSplitRouterProtocol> { return r.resolve<SplitRouter>(); })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<SystemUpgradeNeededDialogController>([](di::Resolver& r) {
        return std::make_shared<SystemUpgradeNeededDialogController>(r.resolve<QVURLOpenerProtocol>(), r.resolve<ApplicationLauncherProtocol>());
    });
    registrar
        .registerService<QVListCommandFactory>([](di::Resolver& r) {
            return QVListCommandFactory::create(std::make_shared<QVListSyncManagerAdapter>(r.resolve<QVSyncManager>()),
                r.resolve<QVConnectionManagerProtocol>(), r.resolve<QVKevraManagerProtocol>(),
                std::make_shared<QVListFolderManagerAdapter>(r.resolve<QVFolderManager>()),
                std::make_shared<QVListLoginManagerAdapter>(r.resolve<QVLoginManager>()), r.resolve<QVNetworkSessionProtocol>(),
                r.resolve<QVKevraStorageUtils>(), r.resolve<QVThumbnailImageCache>("thumbnailCache"), r.resolve<QVThumbnailManagerProtocol>(),
                std::make_shared<QVListKevraIOManagerAdapter>(r.resolve<QVKevraIOManager>()), std::string(kQVListCommandFactorySchemaVersion),
                r.resolve<QVUploadGuard>(), QVDocumentController::sharedDocumentController());
        })
        .inObjectScope(ObjectScope::container)
        // The list view model resolved here finds this factory, kept before this step.
        .initCompleted([](di::Resolver& r, const std::shared_ptr<QVListCommandFactory>& factory) { factory->setDelegate(r.resolve<QVListViewModel>()); });
    registrar
        .registerService<QVListCommandFactoryProtocol>([](di::Resolver& r) -> std::shared_ptr<QVListCommandFactoryProtocol> {
            return r.resolve<QVListCommandFactory>();
        })
        .inObjectScope(ObjectScope::container);
    // The list's one view model, which the list's commands ask for their cards.
    registrar
        .registerService<QVListItemConfigurator>([](di::Resolver& r) {
            auto configurator = QVListItemConfigurator::create(r.resolve<QVRelativeTimeFormatter>(), r.resolve<QVLocalizer>(),
                r.resolve<QVThumbnailImageCache>("thumbnailCache"), r.resolve<QVThumbnailManagerProtocol>(), r.resolve<QVKevraStorageUtils>());
            // The dashboard's grid tells it the cards it shows; the others' thumbnails follow
            // the list's transfers.
            configurator->setDefersThumbnailsOfCardsNotShown(true);
            return configurator;
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVListViewModel>([](di::Resolver& r) {
            auto model = QVListViewModel::create(r.resolve<QVConnectionManagerProtocol>(), r.resolve<QVKevraManagerProtocol>(),
                r.resolve<QVListItemConfigurator>(), r.resolve<QVListCommandFactoryProtocol>(), r.resolve<QVParticipantsManager>(),
                std::make_shared<ListOnboardingRecord>(r.resolve<QVOnboardingManagerProtocol>()),
                r.resolve<QVFeaturesProtocol>(), std::make_shared<QVListSyncManagerAdapter>(r.resolve<QVSyncManager>()),
                r.resolve<QVURLOpenerProtocol>(), std::make_shared<ListTemplateUpdates>(r.resolve<QVTemplateUpdateControllerProtocol>()),
                std::make_shared<QVListFolderManagerAdapter>(r.resolve<QVFolderManager>()),
                std::make_shared<QVListKevraIOManagerAdapter>(r.resolve<QVKevraIOManager>()), QVDocumentController::sharedDocumentController(),
                r.resolve<QVUploadGuard>(), r.resolve<QVUpdateManagerProtocol>());
            model->setPrefetchedKevrasCount(kQVListPrefetchedKevrasCount);
            // The sharing changes' refusals are told over the list as the library's are.
            model->addRefusedChanges(r.resolve<QVInvitationOutbox>()->refusedChanges());
            return model;
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVSearchViewModel>([](di::Resolver& r) { return QVSearchViewModel::create(r.resolve<QVLoginManagerProtocol>()); })
        .inObjectScope(ObjectScope::container);
    registerListViewController(registrar);
    registrar
        .registerService<QVDeferredFolderOperationManager>([](di::Resolver& r) {
            return QVDeferredFolderOperationManager::create(r.resolve<QVKevraManagerProtocol>(), r.resolve<QVFolderManager>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVDeferredFolderOperationManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVDeferredFolderOperationManagerProtocol> {
            return r.resolve<QVDeferredFolderOperationManager>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVSidebarViewModel>([](di::Resolver& r) {
            auto viewModel = QVSidebarViewModel::create({ r.resolve<QVFolderManager>(), r.resolve<QVLoginManagerProtocol>(),
                r.resolve<QVKevraManagerProtocol>(), r.resolve<QVConnectionManagerProtocol>(), r.resolve<QVPermissionManager>(),
                r.resolve<QVListCommandFactoryProtocol>(), r.resolve<QVFeaturesProtocol>() });
            viewModel->setEventDelegate(r.resolve<QVOSXEventLogger>());
            return viewModel;
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVSidebarViewController>([](di::Resolver& r) { return QVSidebarViewController::create(r.resolve<QVSidebarViewModel>()); })
        .inObjectScope(ObjectScope::container)
        .initCompleted([](di::Resolver& r, const std::shared_ptr<QVSidebarViewController>& controller) {
            controller->setEventDelegate(r.resolve<QVOSXEventLogger>());
            controller->setDelegate(r.resolve<DashboardRouter>());
        });
    registrar.registerService<TemplateUpdateController>([] { return std::make_shared<TemplateUpdateController>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVTemplateUpdateControllerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVTemplateUpdateControllerProtocol> {
            return r.resolve<TemplateUpdateController>();
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<TemplateUpdateScheduler>([] { return std::make_shared<TemplateUpdateScheduler>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVTemplateUpdateSchedulerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVTemplateUpdateSchedulerProtocol> {
            return r.resolve<TemplateUpdateScheduler>();
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<OnboardingManager>([] { return std::make_shared<OnboardingManager>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVOnboardingManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVOnboardingManagerProtocol> {
            return r.resolve<OnboardingManager>();
        })
        .inObjectScope(ObjectScope::container);
    // The detail view shows nothing yet; the dashboard pane and router are built around it.
    registrar.registerService<DetailViewController>([] { return std::make_shared<DetailViewController>(); }).inObjectScope(ObjectScope::container);
    registrar.registerService<QD6DetailRouter>([] { return std::make_shared<QD6DetailRouter>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<DetailRouterProtocol>([](di::Resolver& r) -> std::shared_ptr<DetailRouterProtocol> { return r.resolve<QD6DetailRouter>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<DashboardViewController>([](di::Resolver& r) {
            return DashboardViewController::create(r.resolve<QVRibbonViewController>(), r.resolve<QVQDListViewController>(),
                r.resolve<DetailViewController>(), r.resolve<QVSearchViewModel>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<DashboardRouter>([](di::Resolver& r) {
            return DashboardRouter::create(r.resolve<DashboardViewController>(),
                std::make_shared<DashboardRouterListAdapter>(r.resolve<QVQDListViewController>()), r.resolve<DetailRouterProtocol>());
        })
        .inObjectScope(ObjectScope::container);
}
