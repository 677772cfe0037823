/*
 * Checks the application's dependency graph as it stands once it has been built: which assemblies
 * ran, in what order and with which registrar, and that a later registration is refused. The tests
 * build the dependencies and read their assembler, registrar and container directly. The one
 * lookup by key asks for the service whose registration was refused, and so has to throw. A last
 * test pins two service keys to their exact strings.
 */
#include <app/application/app_dependencies.h>

#include <app/container/container.h>
#include <app/container/di_container.h>
#include <app/application/assemblies/app_assembly.h>
#include <app/application/assemblies/app_update_assembly.h>
#include <app/application/assemblies/authentication_assembly.h>
#include <app/application/assemblies/dashboard_assembly.h>
#include <app/application/assemblies/file_system_assembly.h>
#include <app/application/assemblies/flash_services_assembly.h>
#include <app/application/assemblies/globals_assembly.h>
#include <app/application/assemblies/kevra_io_assembly.h>
#include <app/application/assemblies/kevra_storage_assembly.h>
#include <app/application/assemblies/kevra_ui_document_assembly.h>
#include <app/application/assemblies/logging_assembly.h>
#include <app/application/assemblies/login_assembly.h>
#include <app/application/assemblies/meeting_assembly.h>
#include <app/application/assemblies/networking_assembly.h>
#include <app/application/assemblies/preferences_window_assembly.h>
#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/application/assemblies/ribbons_assembly.h>
#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/application/assemblies/sharing_assembly.h>
#include <app/application/assemblies/storage_backend_assembly.h>
#include <app/application/assemblies/sync_utils_assembly.h>
#include <app/application/assemblies/thumbnail_cache_assembly.h>
#include <app/application/assemblies/vo5_migration_assembly.h>
#include <app/application/platform_service_keys.h>

#include <platform/base/assert.h>

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace {
// Known to this test alone, so no assembly can have registered it before the test tries to.
struct LateService {};
} // namespace

KEVRA_SERVICE_KEY(LateService, "QVLateService");

TEST(AppDependencies, RunsTheTwentyThreeAssembliesInOrderWithOneRegistrar)
{
    auto dependencies = std::make_shared<QVAppDependencies>();
    const auto& assemblies = dependencies->assembler()->assemblies();
    const std::vector<std::reference_wrapper<const std::type_info>> order {
        typeid(AppUpdateAssembly), typeid(GlobalsAssembly), typeid(FileSystemAssembly), typeid(ServiceHostsAssembly),
        typeid(NetworkingAssembly), typeid(LoggingAssembly), typeid(AuthenticationAssembly), typeid(ThumbnailCacheAssembly),
        typeid(PreferencesWindowAssembly), typeid(KevraStorageAssembly), typeid(RibbonsAssembly), typeid(StorageBackendAssembly),
        typeid(SyncUtilsAssembly), typeid(QDSyncingAssembly), typeid(KevraIOAssembly), typeid(SharingAssembly),
        typeid(MeetingAssembly), typeid(KevraUIDocumentAssembly), typeid(FlashServicesAssembly), typeid(LoginAssembly),
        typeid(DashboardAssembly), typeid(AppAssembly), typeid(VO5MigrationAssembly),
    };
    // An assertion and not an expectation, because the loop below uses positions in the expected
    // order as indexes into the assemblies.
    ASSERT_EQ(assemblies.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // For a reference to a polymorphic object typeid gives the dynamic type, so what is
        // compared is the concrete assembly and not the base type it is stored as.
        const auto& assembly = *assemblies[i];
        EXPECT_EQ(typeid(assembly), order[i].get()) << "assembly " << i + 1;
        auto base = std::dynamic_pointer_cast<AssemblyBase>(assemblies[i]);
        ASSERT_TRUE(base);
        EXPECT_EQ(base->registrar(), dependencies->registrar()) << "assembly " << i + 1;
    }
    EXPECT_EQ(dependencies->assembler()->container()->defaultScope(), di::ObjectScope::graph);
}

TEST(AppDependencies, BuildNothingAndTakeNoRegistrationAfterwards)
{
    auto dependencies = std::make_shared<AppDependencies>();
    auto registrar = dependencies->registrar();
    EXPECT_EQ(registrar->container(), nullptr) << "unbound once the assemblies have run";
    auto registered = dependencies->assembler()->container()->registrations().size();
    auto typed = registrar->typedFactories().size();
    EXPECT_GT(registered, 0u);
    EXPECT_GT(typed, 0u);
    EXPECT_FALSE(registrar->namedFactories().empty());

    // The registrar has lost its container by now, so the call must throw. The counts taken above
    // show that it also leaves nothing behind, neither a typed factory in the registrar nor a
    // registration in the container.
    EXPECT_THROW(registrar->registerService<LateService>([] { return std::make_shared<LateService>(); }),
        platform::base::AssertionFailure);
    EXPECT_EQ(registrar->typedFactories().size(), typed);
    EXPECT_EQ(dependencies->assembler()->container()->registrations().size(), registered);

    // The dependencies are static state shared by the whole process, so they are cleared again at
    // the end of the test. Otherwise a later test could resolve from this graph.
    DIContainer::setDependencies(dependencies);
    EXPECT_EQ(DIContainer::dependencies(), dependencies);
    EXPECT_THROW(DIContainer::resolveObjectForKey("QVLateService"), platform::base::AssertionFailure);
    DIContainer::setDependencies(nullptr);
}

TEST(ServiceKeys, PlatformStandInsKeepThePlatformClassNames)
{
    // A lookup by string finds a service only under its exact key, so a changed string here would
    // break any lookup that spells out the platform's class name.
    EXPECT_EQ(serviceKey<platform::foundation::UserDefaults>(), "NSUserDefaults");
    EXPECT_EQ(serviceKey<QVFileManager>(), "NSFileManager");
}
