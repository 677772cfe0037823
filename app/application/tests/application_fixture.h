#pragma once

#include <app/application/app_dependencies.h>
#include <app/application/assemblies/service_hosts_assembly.h>
#include <app/container/assembler.h>
#include <app/container/assembly_base.h>
#include <app/container/container.h>
#include <app/container/di_container.h>
#include <app/container/registrar.h>

#include <app/library/kevra.h>

#include <platform/dispatch/clock.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/testing.h>

#include <testing/service/kevra_service.h>
#include <testing/service/service_double.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace application_test {

// The test program's folders are its own, so the user's settings, keychain and caches stay
// untouched; made before anything asks for the standard user defaults.
inline const testing::support::TempDir& home()
{
    static const testing::support::TempDir folder;
    static const bool set = [] {
        setenv("HOME", folder.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        return true;
    }();
    (void)set;
    return folder;
}

// The whole local service on 127.0.0.1 with its demo account, and the standard settings
// pointing every service host at it and trusting its certificate.
inline std::unique_ptr<testing::service::KevraService> startLocalService(const std::filesystem::path& folder)
{
    home();
    testing::service::KevraServiceSettings settings;
    settings.folder = folder;
    settings.demoNow = platform::dispatch::Clock::current()->wallNow();
    auto service = testing::service::KevraService::start(settings);
    auto defaults = platform::foundation::UserDefaults::standard();
    for (const auto& name : qv_serviceHostNames())
        defaults->setObjectForKey(service->server->baseURL(), name);
    defaults->setObjectForKey(service->server->caFile().string(), "localServiceCertificateFile");
    return service;
}

inline constexpr const char* kDemoUsername = "demo@kevra.localhost";
inline constexpr const char* kDemoPassword = "kevra-demo";

// The application's assemblies followed by the test's own, whose rows win.
class TestDependencies final : public AppDependenciesProtocol {
public:
    using Extra = std::function<void(Registrar&)>;
    explicit TestDependencies(Extra extra = nullptr)
    {
        m_registrar = Registrar::create();
        auto assemblies = qv_applicationAssemblies(m_registrar);
        if (extra)
            assemblies.push_back(std::make_shared<ExtraAssembly>(m_registrar, std::move(extra)));
        m_assembler = di::Assembler::create(std::move(assemblies), di::Container::create(di::ObjectScope::graph));
    }
    std::shared_ptr<di::Assembler> assembler() const override { return m_assembler; }
    std::shared_ptr<Registrar> registrar() const override { return m_registrar; }

private:
    class ExtraAssembly final : public AssemblyBase {
    public:
        ExtraAssembly(std::shared_ptr<Registrar> registrar, Extra extra) : AssemblyBase(std::move(registrar)), m_extra(std::move(extra)) {}
        void assembleWith(Registrar& registrar) override { m_extra(registrar); }

    private:
        Extra m_extra;
    };
    std::shared_ptr<di::Assembler> m_assembler;
    std::shared_ptr<Registrar> m_registrar;
};

// A synced kevra of the signed-in user, as the dialogs of the tests open it.
inline std::shared_ptr<QVKevra> sampleKevra()
{
    auto kevra = QVKevra::create();
    kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary({ { "localID", "L1" }, { "oid", "o1" }, { "title", "T" },
        { "xmlSchemaVersion", "0" }, { "ownerUserID", 7 }, { "currentVersion", 1 } }));
    return kevra;
}

// Real-time answers of the service while the screens' animations run on the virtual clock.
inline bool settle(platform::dispatch::VirtualClock& clock, const std::function<bool()>& until)
{
    for (int i = 0; i < 300; ++i) {
        if (until())
            return true;
        testing::support::runMainUntil(until, std::chrono::milliseconds(20));
        auto target = clock.now() + platform::dispatch::seconds(0.1);
        while (clock.fireNext(target))
            testing::support::drainMain();
        clock.advanceTo(target);
        testing::support::drainMain();
    }
    return until();
}

// The application graph as the container holds it, with settings of the test's own naming
// hosts where nothing answers: services are built and may try, never reached.
class UnreachableGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home();
        platform::ui::testing::resetUI();
        defaults = platform::foundation::UserDefaults::create(temp.path() / "defaults.json");
        for (const auto& name : qv_serviceHostNames())
            defaults->setObjectForKey("https://127.0.0.1:9", name);
        dependencies = std::make_shared<TestDependencies>([d = defaults](Registrar& r) {
            r.registerService<platform::foundation::UserDefaults>([d] { return d; }).inObjectScope(di::ObjectScope::container);
        });
        DIContainer::setDependencies(dependencies);
    }
    void TearDown() override
    {
        testing::support::drainMain();
        DIContainer::setDependencies(nullptr);
        dependencies.reset();
        platform::ui::testing::resetUI();
    }

    testing::support::TempDir temp;
    std::shared_ptr<platform::foundation::UserDefaults> defaults;
    std::shared_ptr<TestDependencies> dependencies;
};

} // namespace application_test
