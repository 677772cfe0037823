// How the shell's application dependencies drive the assemblies: small stand-ins for the
// services whose wiring the graph has to get right.
#include "test_graph.h"

#include <platform/base/assert.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using di::ObjectScope;
using di::Resolver;

namespace {

// How many instances of each kind were made and are still alive.
struct Census {
    std::map<std::string, int> made;
    std::map<std::string, int> alive;
};

class Counted {
public:
    Counted(std::shared_ptr<Census> census, std::string kind) : m_census(std::move(census)), m_kind(std::move(kind))
    {
        ++m_census->made[m_kind];
        ++m_census->alive[m_kind];
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --m_census->alive[m_kind]; }

private:
    std::shared_ptr<Census> m_census;
    std::string m_kind;
};

struct EventLogger : Counted {
    using Counted::Counted;
};
struct LoginManager : Counted {
    using Counted::Counted;
};
// Starts its reachability checks on creation, as the real one does.
struct ConnectionManager : Counted {
    using Counted::Counted;
};
struct PerUserDefaultsManager : Counted {
    PerUserDefaultsManager(std::shared_ptr<Census> c, std::shared_ptr<LoginManager> login)
        : Counted(std::move(c), "defaults")
        , loginManager(std::move(login))
    {
    }
    std::shared_ptr<LoginManager> loginManager;
};

// Sync engine: the manager takes both factories at creation; the factories take the manager
// in their completion steps.
struct SyncManager;
struct UploadOperationFactory {
    virtual ~UploadOperationFactory() = default;
};
struct QDUploadOperationFactory final : UploadOperationFactory, Counted {
    using Counted::Counted;
    std::weak_ptr<SyncManager> delegate;
};
struct DownloadOperationFactory : Counted {
    using Counted::Counted;
    std::weak_ptr<SyncManager> eventLogger; // strong in the application, weak here so the test leaks nothing
};
struct SyncManager : Counted {
    SyncManager(std::shared_ptr<Census> c, std::shared_ptr<DownloadOperationFactory> d, std::shared_ptr<UploadOperationFactory> u)
        : Counted(std::move(c), "sync")
        , download(std::move(d))
        , upload(std::move(u))
    {
    }
    std::shared_ptr<DownloadOperationFactory> download;
    std::shared_ptr<UploadOperationFactory> upload;
    std::weak_ptr<EventLogger> eventDelegate;
    int maxConcurrentOperationCount = 1;
};

// Home screen: the list view model takes the command factory; the factory takes the view
// model as its delegate afterwards.
struct ListViewModel;
struct ListCommandFactoryProtocol {
    virtual ~ListCommandFactoryProtocol() = default;
};
struct ListCommandFactory final : ListCommandFactoryProtocol, Counted {
    using Counted::Counted;
    std::weak_ptr<ListViewModel> delegate;
};
struct ListViewModel : Counted {
    ListViewModel(std::shared_ptr<Census> c, std::shared_ptr<ListCommandFactoryProtocol> f)
        : Counted(std::move(c), "list")
        , commandFactory(std::move(f))
    {
    }
    std::shared_ptr<ListCommandFactoryProtocol> commandFactory;
};

// Routing: the router takes the import flow; the flow takes the router as its delegate.
struct AppRouter;
struct KvbImportUIFlowController : Counted {
    using Counted::Counted;
    std::weak_ptr<EventLogger> eventDelegate;
    std::weak_ptr<AppRouter> delegate;
};
struct AppRouter : Counted {
    AppRouter(std::shared_ptr<Census> c, std::shared_ptr<KvbImportUIFlowController> flow, std::shared_ptr<LoginManager> login)
        : Counted(std::move(c), "router")
        , kvbImportController(std::move(flow))
        , loginManager(std::move(login))
    {
    }
    std::shared_ptr<KvbImportUIFlowController> kvbImportController;
    std::shared_ptr<LoginManager> loginManager;
};

class AppDelegate final {
public:
    void setRouter(std::shared_ptr<AppRouter> value) { router = std::move(value); }
    void setLoginManager(std::shared_ptr<LoginManager> value) { loginManager = std::move(value); }
    std::shared_ptr<AppRouter> router;
    std::shared_ptr<LoginManager> loginManager;
};

} // namespace

KEVRA_SERVICE_KEY(EventLogger, "QVOSXEventLogger");
KEVRA_SERVICE_KEY(LoginManager, "QVLoginManager");
KEVRA_SERVICE_KEY(ConnectionManager, "QVConnectionManager");
KEVRA_SERVICE_KEY(PerUserDefaultsManager, "QVPerUserDefaultsManager");
KEVRA_SERVICE_KEY(UploadOperationFactory, "QVUploadOperationFactory");
KEVRA_SERVICE_KEY(QDUploadOperationFactory, "QVQDUploadOperationFactory");
KEVRA_SERVICE_KEY(DownloadOperationFactory, "QVDownloadOperationFactory");
KEVRA_SERVICE_KEY(SyncManager, "QVSyncManager");
KEVRA_SERVICE_KEY(ListCommandFactoryProtocol, "QVListCommandFactoryProtocol");
KEVRA_SERVICE_KEY(ListCommandFactory, "QVListCommandFactory");
KEVRA_SERVICE_KEY(ListViewModel, "QVListViewModel");
KEVRA_SERVICE_KEY(KvbImportUIFlowController, "KvbImportUIFlowController");
KEVRA_SERVICE_KEY(AppRouter, "AppRouter");
KEVRA_SERVICE_KEY(AppDelegate, "QVAppDelegate");

template <>
struct PropertySetters<AppDelegate> {
    static const PropertySetterTable<AppDelegate>& table()
    {
        static const PropertySetterTable<AppDelegate> setters {
            { "router", &AppDelegate::setRouter },
            { "loginManager", &AppDelegate::setLoginManager },
        };
        return setters;
    }
};

namespace {

// The assemblies in the order the shell runs them. Factories resolve their collaborators when
// they run, so the per-user defaults take a login manager registered two assemblies later.
std::vector<std::function<void(Registrar&)>> assemblies(std::shared_ptr<Census> census)
{
    auto globals = [census](Registrar& r) {
        r.registerService<PerUserDefaultsManager>([census](Resolver& resolver) {
            return std::make_shared<PerUserDefaultsManager>(census, resolver.resolve<LoginManager>());
        }).inObjectScope(ObjectScope::container);
        r.registerService<ConnectionManager>([census] { return std::make_shared<ConnectionManager>(census, "connection"); })
            .inObjectScope(ObjectScope::container);
    };
    auto logging = [census](Registrar& r) {
        r.registerService<EventLogger>([census] { return std::make_shared<EventLogger>(census, "events"); })
            .inObjectScope(ObjectScope::container);
    };
    auto authentication = [census](Registrar& r) {
        r.registerService<LoginManager>([census] { return std::make_shared<LoginManager>(census, "login"); })
            .inObjectScope(ObjectScope::container);
    };
    auto syncing = [census](Registrar& r) {
        r.registerService<QDUploadOperationFactory>([census] { return std::make_shared<QDUploadOperationFactory>(census, "upload"); })
            .inObjectScope(ObjectScope::container)
            .initCompleted([](Resolver& resolver, const std::shared_ptr<QDUploadOperationFactory>& factory) {
                factory->delegate = resolver.resolve<SyncManager>();
            });
        r.registerService<UploadOperationFactory>([](Resolver& resolver) { return resolver.resolve<QDUploadOperationFactory>(); });
        r.registerService<DownloadOperationFactory>([census] { return std::make_shared<DownloadOperationFactory>(census, "download"); })
            .inObjectScope(ObjectScope::container)
            .initCompleted([](Resolver& resolver, const std::shared_ptr<DownloadOperationFactory>& factory) {
                factory->eventLogger = resolver.resolve<SyncManager>();
            });
        r.registerService<SyncManager>([census](Resolver& resolver) {
            auto manager = std::make_shared<SyncManager>(census, resolver.resolve<DownloadOperationFactory>(),
                resolver.resolve<UploadOperationFactory>());
            manager->maxConcurrentOperationCount = 3;
            return manager;
        })
            .inObjectScope(ObjectScope::container)
            .initCompleted([](Resolver& resolver, const std::shared_ptr<SyncManager>& manager) {
                manager->eventDelegate = resolver.resolve<EventLogger>();
            });
    };
    auto kevraIO = [census](Registrar& r) {
        r.registerService<KvbImportUIFlowController>([census] { return std::make_shared<KvbImportUIFlowController>(census, "flow"); })
            .inObjectScope(ObjectScope::container)
            .initCompleted([](Resolver& resolver, const std::shared_ptr<KvbImportUIFlowController>& flow) {
                flow->eventDelegate = resolver.resolve<EventLogger>();
                flow->delegate = resolver.resolve<AppRouter>();
            });
    };
    auto dashboard = [census](Registrar& r) {
        r.registerService<ListCommandFactory>([census] { return std::make_shared<ListCommandFactory>(census, "commands"); })
            .inObjectScope(ObjectScope::container)
            .initCompleted([](Resolver& resolver, const std::shared_ptr<ListCommandFactory>& factory) {
                factory->delegate = resolver.resolve<ListViewModel>();
            });
        r.registerService<ListCommandFactoryProtocol>([](Resolver& resolver) { return resolver.resolve<ListCommandFactory>(); })
            .inObjectScope(ObjectScope::container);
        r.registerService<ListViewModel>([census](Resolver& resolver) {
            return std::make_shared<ListViewModel>(census, resolver.resolve<ListCommandFactoryProtocol>());
        }).inObjectScope(ObjectScope::container);
    };
    auto app = [census](Registrar& r) {
        r.registerService<AppRouter>([census](Resolver& resolver) {
            return std::make_shared<AppRouter>(census, resolver.resolve<KvbImportUIFlowController>(), resolver.resolve<LoginManager>());
        }).inObjectScope(ObjectScope::container);
        r.registerService<AppRouter>("QVAppDelegate.router", [](Resolver& resolver) { return resolver.resolve<AppRouter>(); });
        r.registerService<LoginManager>("QVAppDelegate.loginManager", [](Resolver& resolver) { return resolver.resolve<LoginManager>(); });
    };
    return { globals, logging, authentication, syncing, kevraIO, dashboard, app };
}

class AppDependenciesTest : public testgraph::FacadeTest {
protected:
    void publishGraph() { publish(assemblies(census)); }
    Resolver& resolver() { return DIContainer::dependencies()->assembler()->resolver(); }
    int made(const std::string& kind) { return census->made[kind]; }
    int alive(const std::string& kind) { return census->alive[kind]; }

    std::shared_ptr<Census> census = std::make_shared<Census>();
};

} // namespace

TEST_F(AppDependenciesTest, BuildingTheGraphRunsNoFactory)
{
    publishGraph();
    EXPECT_TRUE(census->made.empty());
    EXPECT_EQ(DIContainer::dependencies()->registrar()->container(), nullptr);
    EXPECT_EQ(DIContainer::dependencies()->registrar()->typedFactories().size(), 13u);
    EXPECT_EQ(DIContainer::dependencies()->registrar()->namedFactories().size(), 2u);

    resolver().resolve<ConnectionManager>();
    EXPECT_EQ(census->made, (std::map<std::string, int> { { "connection", 1 } }));
}

TEST_F(AppDependenciesTest, InjectingTheDelegateBuildsTheRouterAndItsImportFlowOnce)
{
    publishGraph();
    AppDelegate delegate;
    DIContainer::injectPropertiesFor({ "router", "loginManager" }, delegate);

    ASSERT_NE(delegate.router, nullptr);
    EXPECT_EQ(delegate.router->kvbImportController->delegate.lock(), delegate.router);
    EXPECT_EQ(delegate.router->kvbImportController->eventDelegate.lock(), resolver().resolve<EventLogger>());
    EXPECT_EQ(delegate.router, resolver().resolve<AppRouter>());
    EXPECT_EQ(delegate.loginManager, delegate.router->loginManager);
    EXPECT_EQ(alive("router"), 1);
    EXPECT_EQ(made("flow"), 1);
    EXPECT_EQ(made("login"), 1);
    EXPECT_EQ(made("sync"), 0) << "only what the router needs is built";
}

TEST_F(AppDependenciesTest, ServiceTakesACollaboratorThatALaterAssemblyRegisters)
{
    publishGraph();
    auto defaults = resolver().resolve<PerUserDefaultsManager>();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->loginManager, resolver().resolve<LoginManager>());
}

TEST_F(AppDependenciesTest, RegisteringAfterConstructionIsFatal)
{
    publishGraph();
    quietAssertions();
    EXPECT_THROW(DIContainer::dependencies()->registrar()->registerService<LoginManager>([c = census] {
        return std::make_shared<LoginManager>(c, "login");
    }),
        platform::base::AssertionFailure);
}

class SyncWiringTest : public AppDependenciesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SyncWiringTest, WhicheverIsResolvedFirstLeavesOneOfEachWiredToTheOthers)
{
    publishGraph();
    const std::string first = GetParam();
    if (first == "sync")
        resolver().resolve<SyncManager>();
    else if (first == "download")
        resolver().resolve<DownloadOperationFactory>();
    else
        DIContainer::resolveObjectForType<QDUploadOperationFactory>();

    auto manager = resolver().resolve<SyncManager>();
    auto download = resolver().resolve<DownloadOperationFactory>();
    auto upload = resolver().resolve<QDUploadOperationFactory>();
    EXPECT_EQ(alive("sync"), 1);
    EXPECT_EQ(alive("download"), 1);
    EXPECT_EQ(alive("upload"), 1);
    EXPECT_EQ(manager->download, download);
    EXPECT_EQ(manager->upload, resolver().resolve<UploadOperationFactory>());
    EXPECT_EQ(manager->upload, std::static_pointer_cast<UploadOperationFactory>(upload));
    EXPECT_EQ(upload->delegate.lock(), manager);
    EXPECT_EQ(download->eventLogger.lock(), manager);
    EXPECT_EQ(manager->eventDelegate.lock(), resolver().resolve<EventLogger>());
    EXPECT_EQ(alive("events"), 1);
    EXPECT_EQ(manager->maxConcurrentOperationCount, 3);
}

INSTANTIATE_TEST_SUITE_P(AppDependencies, SyncWiringTest, ::testing::Values("sync", "download", "upload"),
    [](auto& info) { return std::string(info.param); });

class ListWiringTest : public AppDependenciesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ListWiringTest, CommandFactoryAndListViewModelCloseTheirCycle)
{
    publishGraph();
    if (GetParam())
        resolver().resolve<ListViewModel>();
    else
        resolver().resolve<ListCommandFactory>();

    auto model = resolver().resolve<ListViewModel>();
    auto commands = resolver().resolve<ListCommandFactory>();
    EXPECT_EQ(alive("list"), 1);
    EXPECT_EQ(alive("commands"), 1);
    EXPECT_EQ(model->commandFactory, std::static_pointer_cast<ListCommandFactoryProtocol>(commands));
    EXPECT_EQ(commands->delegate.lock(), model);
}

INSTANTIATE_TEST_SUITE_P(AppDependencies, ListWiringTest, ::testing::Bool(),
    [](auto& info) { return std::string(info.param ? "view_model_first" : "command_factory_first"); });
