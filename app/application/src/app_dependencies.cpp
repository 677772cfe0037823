/*
 * Wires the application's dependency injection: one function builds the list of assemblies, and
 * the AppDependencies constructor hands that list, with a new container, to an assembler. A single
 * registrar is made first and given to each assembly in the list, so it has to exist before the
 * list does. What remains in the object afterwards is the assembler and the registrar, while the
 * list and the container are moved into the assembler's creation.
 */
#include <app/application/app_dependencies.h>

#include <app/application/assemblies/app_update_assembly.h>
#include <app/application/assemblies/globals_assembly.h>
#include <app/application/assemblies/file_system_assembly.h>
#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/assemblies/networking_assembly.h>
#include <app/application/assemblies/logging_assembly.h>
#include <app/application/assemblies/authentication_assembly.h>
#include <app/application/assemblies/thumbnail_cache_assembly.h>
#include <app/application/assemblies/preferences_window_assembly.h>
#include <app/application/assemblies/kevra_storage_assembly.h>
#include <app/application/assemblies/ribbons_assembly.h>
#include <app/application/assemblies/storage_backend_assembly.h>
#include <app/application/assemblies/sync_utils_assembly.h>
#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/application/assemblies/kevra_io_assembly.h>
#include <app/application/assemblies/sharing_assembly.h>
#include <app/application/assemblies/meeting_assembly.h>
#include <app/application/assemblies/kevra_ui_document_assembly.h>
#include <app/application/assemblies/flash_services_assembly.h>
#include <app/application/assemblies/login_assembly.h>
#include <app/application/assemblies/dashboard_assembly.h>
#include <app/application/assemblies/app_assembly.h>
#include <app/application/assemblies/vo5_migration_assembly.h>

#include <app/container/container.h>

#include <vector>

// Each call makes a fresh set of assemblies around the given registrar. The pointer is taken by
// const reference and copied, never moved from, so the caller can go on using its own.
std::vector<std::shared_ptr<di::Assembly>> qv_applicationAssemblies(const std::shared_ptr<Registrar>& registrar)
{
    // The elements are constructed in the order written and the vector keeps that order. A new
    // assembly reaches the assembler only if it is added here.
    return {
        std::make_shared<AppUpdateAssembly>(registrar),
        std::make_shared<GlobalsAssembly>(registrar),
        std::make_shared<FileSystemAssembly>(registrar),
        std::make_shared<ServiceHostsAssembly>(registrar),
        std::make_shared<NetworkingAssembly>(registrar),
        std::make_shared<LoggingAssembly>(registrar),
        std::make_shared<AuthenticationAssembly>(registrar),
        std::make_shared<ThumbnailCacheAssembly>(registrar),
        std::make_shared<PreferencesWindowAssembly>(registrar),
        std::make_shared<KevraStorageAssembly>(registrar),
        std::make_shared<RibbonsAssembly>(registrar),
        std::make_shared<StorageBackendAssembly>(registrar),
        std::make_shared<SyncUtilsAssembly>(registrar),
        std::make_shared<QDSyncingAssembly>(registrar),
        std::make_shared<KevraIOAssembly>(registrar),
        std::make_shared<SharingAssembly>(registrar),
        std::make_shared<MeetingAssembly>(registrar),
        std::make_shared<KevraUIDocumentAssembly>(registrar),
        std::make_shared<FlashServicesAssembly>(registrar),
        std::make_shared<LoginAssembly>(registrar),
        std::make_shared<DashboardAssembly>(registrar),
        std::make_shared<AppAssembly>(registrar),
        std::make_shared<VO5MigrationAssembly>(registrar),
    };
}

AppDependencies::AppDependencies()
{
    auto registrar = Registrar::create();
    // Passed without a move, because the same registrar is stored in the object at the end.
    auto list = qv_applicationAssemblies(registrar);
    auto container = di::Container::create(di::ObjectScope::graph);
    m_assembler = di::Assembler::create(std::move(list), std::move(container));
    // Moved last, once nothing below reads the local pointer any more.
    m_registrar = std::move(registrar);
}
