/*
 * Checks the string-keyed factory tables that a Registrar fills while an assembly runs. Graph::run
 * wraps a body in a TestAssembly and assembles it into the container; a registerService call then
 * reaches the container and also writes a typed entry and, when a name is given, a named one.
 * Tests read the tables after the run and call the stored factories, which resolve through the
 * container and wrap the result in a ServiceObject. The registrar is bound to a container only
 * during a run, and registering at another time is fatal.
 */
#include <app/container/assembler.h>
#include <app/container/assembly_base.h>
#include <app/container/registrar.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each stand-in remembers which registration made it.
struct Host {
    std::string made;
};
struct DiskCache {
    std::string made;
};
struct PathLocatorProtocol {
    virtual ~PathLocatorProtocol() = default;
    virtual std::string root() const = 0;
};
struct PerUserLocator final : PathLocatorProtocol {
    std::string root() const override { return "per-user"; }
};
struct RESTServiceProtocol {
    virtual ~RESTServiceProtocol() = default;
};
struct RESTLogService final : RESTServiceProtocol {};
struct RESTStorageService final : RESTServiceProtocol {};

} // namespace

KEVRA_SERVICE_KEY(Host, "QVHost");
KEVRA_SERVICE_KEY(DiskCache, "QVDiskCache");
// PerUserLocator and the two REST services have no key, so their objects are named after the
// interface they were registered as.
KEVRA_SERVICE_KEY(PathLocatorProtocol, "QVPathLocatorProtocol");
KEVRA_SERVICE_KEY(RESTServiceProtocol, "QVRESTServiceProtocol");

namespace {

class QuietAssertions {
public:
    QuietAssertions() { platform::base::setLogSink([](platform::base::LogLevel, std::string_view) {}); }
    ~QuietAssertions() { platform::base::setLogSink(nullptr); }
};

// An assembly whose registrations the test gives.
class TestAssembly final : public AssemblyBase {
public:
    TestAssembly(std::shared_ptr<Registrar> registrar, std::function<void(Registrar&)> body)
        : AssemblyBase(std::move(registrar))
        , m_body(std::move(body))
    {
    }
    void assembleWith(Registrar& registrar) override { m_body(registrar); }

private:
    std::function<void(Registrar&)> m_body;
};

struct Graph {
    std::shared_ptr<Registrar> registrar = Registrar::create();
    std::shared_ptr<di::Container> container = di::Container::create();

    void run(std::function<void(Registrar&)> body)
    {
        // The assembly is a temporary that ends with this statement; the registrar and container
        // stay in the Graph, so the tables can be read after run returns.
        TestAssembly(registrar, std::move(body)).assemble(container);
    }
};

// Turns an object into comparable text, such as "QVHost a" for a Host tagged "a". A type mismatch
// makes as give null, so the probes can be tried in turn; anything else falls back to its class
// name.
std::string madeBy(const ServiceObject& object)
{
    if (auto host = object.as<Host>())
        return "QVHost " + host->made;
    if (auto cache = object.as<DiskCache>())
        return "QVDiskCache " + cache->made;
    return object.className();
}

// Calls the factory, so a hit may create an instance. A missing key gives "no entry" instead of
// throwing, which lets a test assert absence as a plain string.
std::string callNamed(const Registrar& registrar, const std::string& key)
{
    auto found = registrar.namedFactories().find(key);
    return found == registrar.namedFactories().end() ? "no entry" : madeBy(found->second());
}

std::string callTyped(const Registrar& registrar, const std::string& key)
{
    auto found = registrar.typedFactories().find(key);
    return found == registrar.typedFactories().end() ? "no entry" : madeBy(found->second());
}

} // namespace

// One registration: the type, its name when it has one, and the tag its instance carries.
struct Registration {
    // True registers a Host, false a DiskCache.
    bool host;
    // nullopt means registered without a name; an empty string is a real name and gets a named
    // entry under "".
    std::optional<std::string> name;
    std::string tag;
};

struct TableCase {
    const char* name;
    std::vector<Registration> registrations;
    std::map<std::string, std::string> named; // every named entry, and what calling it gives
    std::map<std::string, std::string> typed; // every typed entry, and what calling it gives
};

class RegistrarTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(RegistrarTableTest, WritesEachTableAndTheLastRegistrationOfAKeyWins)
{
    Graph graph;
    graph.run([&](Registrar& registrar) {
        for (const auto& r : GetParam().registrations) {
            if (r.host)
                registrar.registerService<Host>(r.name, [tag = r.tag] { return std::make_shared<Host>(Host { tag }); });
            else
                registrar.registerService<DiskCache>(r.name, [tag = r.tag] { return std::make_shared<DiskCache>(DiskCache { tag }); });
        }
    });

    // Both tables are copied whole, so an extra or missing entry fails the comparison as well as a
    // wrong one.
    std::map<std::string, std::string> named;
    for (const auto& [key, factory] : graph.registrar->namedFactories())
        named[key] = madeBy(factory());
    std::map<std::string, std::string> typed;
    for (const auto& [key, factory] : graph.registrar->typedFactories())
        typed[key] = madeBy(factory());
    EXPECT_EQ(named, GetParam().named);
    EXPECT_EQ(typed, GetParam().typed);
}

// A named entry is keyed by name alone and a typed entry by type alone. So four named hosts leave
// 4 named entries but one typed entry, from the last, "meeting". With "shared" given to a Host and
// then a DiskCache, the named table keeps only the cache while the typed table keeps both.
INSTANTIATE_TEST_SUITE_P(Registrar, RegistrarTableTest, ::testing::Values(
    TableCase { "unnamed", { { true, std::nullopt, "a" } }, {}, { { "QVHost", "QVHost a" } } },
    TableCase { "named", { { true, "kevraComHost", "a" } },
        { { "kevraComHost", "QVHost a" } }, { { "QVHost", "QVHost a" } } },
    TableCase { "empty name is a name", { { true, "", "a" } }, { { "", "QVHost a" } }, { { "QVHost", "QVHost a" } } },
    TableCase { "named then unnamed", { { true, "basePathLocator", "base" }, { true, std::nullopt, "perUser" } },
        { { "basePathLocator", "QVHost base" } }, { { "QVHost", "QVHost perUser" } } },
    TableCase { "unnamed then named", { { true, std::nullopt, "plain" }, { true, "keyed", "keyed" } },
        { { "keyed", "QVHost keyed" } }, { { "QVHost", "QVHost keyed" } } },
    TableCase { "two names, typed entry takes the later",
        { { false, "cookieCache", "cookies" }, { false, "thumbnailLevel2", "thumbnails" } },
        { { "cookieCache", "QVDiskCache cookies" }, { "thumbnailLevel2", "QVDiskCache thumbnails" } },
        { { "QVDiskCache", "QVDiskCache thumbnails" } } },
    TableCase { "four hosts",
        { { true, "kevraComHost", "com" }, { true, "contactsServiceHost", "contacts" }, { true, "groupServiceHost", "group" },
            { true, "meetingServiceHost", "meeting" } },
        { { "kevraComHost", "QVHost com" }, { "contactsServiceHost", "QVHost contacts" }, { "groupServiceHost", "QVHost group" },
            { "meetingServiceHost", "QVHost meeting" } },
        { { "QVHost", "QVHost meeting" } } },
    TableCase { "one name for two types", { { true, "shared", "host" }, { false, "shared", "cache" } },
        { { "shared", "QVDiskCache cache" } }, { { "QVHost", "QVHost host" }, { "QVDiskCache", "QVDiskCache cache" } } },
    TableCase { "same type and name twice", { { true, "kevraComHost", "first" }, { true, "kevraComHost", "second" } },
        { { "kevraComHost", "QVHost second" } }, { { "QVHost", "QVHost second" } } }),
    [](auto& info) {
        std::string name = info.param.name;
        // Test names may hold only letters, digits and underscores, so "two names, typed" becomes
        // "two_names__typed". The cast is needed because isalnum is undefined for negative char
        // values.
        for (auto& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Registrar, TypedEntryResolvesTheNamedRegistrationWhileTheContainerKeepsTheNamelessOne)
{
    Graph graph;
    graph.run([](Registrar& registrar) {
        registrar.registerService<Host>([] { return std::make_shared<Host>(Host { "plain" }); });
        // Takes over the "QVHost" typed entry, which ignores names. The container keeps entries by
        // type and name, so its nameless Host stays "plain".
        registrar.registerService<Host>("keyed", [] { return std::make_shared<Host>(Host { "keyed" }); });
    });
    EXPECT_EQ(callTyped(*graph.registrar, "QVHost"), "QVHost keyed");
    EXPECT_EQ(graph.container->resolve<Host>()->made, "plain");
}

TEST(Registrar, KeysCompareExactly)
{
    Graph graph;
    graph.run([](Registrar& registrar) { registrar.registerService<Host>("cookieCache", [] { return std::make_shared<Host>(); }); });
    EXPECT_EQ(callTyped(*graph.registrar, "qvhost"), "no entry");
    EXPECT_EQ(callNamed(*graph.registrar, "CookieCache"), "no entry");
    EXPECT_EQ(callNamed(*graph.registrar, "cookieCache "), "no entry");
}

struct OutsideCase {
    const char* name;
    std::function<void(Graph&)> attempt;
};

class RegistrarOutsideRunTest : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(RegistrarOutsideRunTest, RegisteringIsFatalAndWritesNothing)
{
    QuietAssertions quiet;
    Graph graph;
    EXPECT_THROW(GetParam().attempt(graph), platform::base::AssertionFailure);
    // Each case tries the name "late", so this one check covers them all.
    EXPECT_EQ(graph.registrar->namedFactories().count("late"), 0u);
    // A null container shows that no binding is left, neither after a finished run nor after a
    // failure inside a factory.
    EXPECT_EQ(graph.registrar->container(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Registrar, RegistrarOutsideRunTest, ::testing::Values(
    OutsideCase { "before any run", [](Graph& g) { g.registrar->registerService<Host>("late", [] { return std::make_shared<Host>(); }); } },
    OutsideCase { "after a run",
        [](Graph& g) {
            g.run([](Registrar&) {});
            g.registrar->registerService<Host>("late", [] { return std::make_shared<Host>(); });
        } },
    OutsideCase { "from a factory while resolving",
        [](Graph& g) {
            std::weak_ptr<Registrar> registrar = g.registrar; // the container would otherwise own its registrar
            g.run([registrar](Registrar& r) {
                r.registerService<Host>([registrar] {
                    registrar.lock()->registerService<DiskCache>("late", [] { return std::make_shared<DiskCache>(); });
                    return std::make_shared<Host>();
                });
            });
            // The factory is called after the run has ended, so its nested registration finds the
            // registrar unbound although a resolution is in progress.
            g.registrar->typedFactories().at("QVHost")();
        } }),
    [](auto& info) {
        std::string name = info.param.name;
        for (auto& c : name)
            c = c == ' ' ? '_' : c;
        return name;
    });

TEST(Registrar, ReturnsTheContainersEntryForTheRegistration)
{
    Graph graph;
    graph.run([](Registrar& registrar) {
        auto entry = registrar.registerService<Host>("kevraComHost", [] { return std::make_shared<Host>(); });
        EXPECT_EQ(entry.objectScope(), di::ObjectScope::graph);
        // Changed after registerService has returned, yet it must affect the stored factory, which
        // resolves through the container at call time instead of calling the given function
        // directly.
        entry.inObjectScope(di::ObjectScope::container);
    });
    auto& factory = graph.registrar->namedFactories().at("kevraComHost");
    EXPECT_EQ(factory(), factory());
    EXPECT_EQ(graph.container->resolve<Host>("kevraComHost"), graph.container->resolve<Host>("kevraComHost"));
}

TEST(Registrar, StoredFactoriesFollowTheRegistrationsLifetime)
{
    Graph graph;
    graph.run([](Registrar& registrar) {
        registrar.registerService<Host>([] { return std::make_shared<Host>(); }).inObjectScope(di::ObjectScope::container);
        registrar.registerService<DiskCache>([] { return std::make_shared<DiskCache>(); });
    });
    auto& host = graph.registrar->typedFactories().at("QVHost");
    auto& cache = graph.registrar->typedFactories().at("QVDiskCache");
    // Each call of a stored factory is a resolution of its own: container scope gives the same
    // host twice, the default graph scope gives two caches.
    EXPECT_EQ(host(), host());
    EXPECT_NE(cache(), cache());
}

TEST(Registrar, FactoryAlwaysGetsTheBoundContainerAndKeepsItAfterTheRun)
{
    auto registrar = Registrar::create();
    // Observes the container without owning it, so the expiry check tells whether something else
    // does.
    std::weak_ptr<di::Container> weakContainer;
    di::Resolver* seen = nullptr;
    {
        // The test's own pointer ends with this block, which leaves the container to the factories
        // stored in the registrar's tables.
        auto container = di::Container::create();
        weakContainer = container;
        TestAssembly(registrar, [&](Registrar& r) {
            r.registerService<Host>([&](di::Resolver& resolver) {
                seen = &resolver;
                return std::make_shared<Host>(Host { "late" });
            });
        }).assemble(container);
    }
    EXPECT_EQ(registrar->container(), nullptr);
    ASSERT_FALSE(weakContainer.expired()) << "the tables keep the container alive";
    // This call sets seen, so it has to come before the comparison.
    EXPECT_EQ(madeBy(registrar->typedFactories().at("QVHost")()), "QVHost late");
    EXPECT_EQ(seen, static_cast<di::Resolver*>(weakContainer.lock().get()));
}

TEST(Registrar, NothingResolvedGivesTheSharedNullObject)
{
    Graph graph;
    graph.run([](Registrar& registrar) { registrar.registerService<Host>("missing", []() -> std::shared_ptr<Host> { return nullptr; }); });
    auto object = graph.registrar->namedFactories().at("missing")();
    // A null result is wrapped, not passed on: the named and typed entries both give an object
    // equal to ServiceObject::null(), and asking it for a Host gives null.
    EXPECT_TRUE(object.isNull());
    EXPECT_EQ(object.className(), "NSNull");
    EXPECT_EQ(object, ServiceObject::null());
    EXPECT_EQ(graph.registrar->typedFactories().at("QVHost")(), ServiceObject::null());
    EXPECT_EQ(object.as<Host>(), nullptr);
}

TEST(Registrar, InterfaceTypeIsKeyedAndWrappedUnderItsOwnName)
{
    Graph graph;
    graph.run([](Registrar& registrar) {
        // The factory makes a PerUserLocator, but the explicit type argument ties key and wrapper
        // to the interface.
        registrar.registerService<PathLocatorProtocol>([] { return std::make_shared<PerUserLocator>(); });
    });
    auto object = graph.registrar->typedFactories().at("QVPathLocatorProtocol")();
    EXPECT_EQ(object.className(), "QVPathLocatorProtocol");
    ASSERT_TRUE(object.is<PathLocatorProtocol>());
    EXPECT_EQ(object.as<PathLocatorProtocol>()->root(), "per-user");
}

TEST(Registrar, ListTypeIsKeyedAsArrayAndResolvesToAnArrayObject)
{
    using Services = std::vector<std::shared_ptr<RESTServiceProtocol>>;
    // The key is built from the element type's key, so the list type needs no key declaration of
    // its own.
    EXPECT_EQ(serviceKey<Services>(), "Array<QVRESTServiceProtocol>");
    Graph graph;
    graph.run([](Registrar& registrar) {
        registrar.registerService<Services>("restServices", [] {
            return Services { std::make_shared<RESTLogService>(), std::make_shared<RESTStorageService>() };
        });
    });
    ASSERT_EQ(graph.registrar->typedFactories().count("Array<QVRESTServiceProtocol>"), 1u);
    for (const auto* table : { &graph.registrar->namedFactories(), &graph.registrar->typedFactories() }) {
        // One named registration writes one entry in each table, so begin() is that entry in both.
        auto object = table->begin()->second();
        EXPECT_TRUE(object.isArray());
        EXPECT_EQ(object.className(), "NSArray");
        ASSERT_EQ(object.elements().size(), 2u);
        // Elements are wrapped under the interface key too, although the first is a
        // RESTLogService.
        EXPECT_EQ(object.elements()[0].className(), "QVRESTServiceProtocol");
        auto list = object.as<Services>();
        ASSERT_NE(list, nullptr);
        // The cast shows that order and concrete type survive wrapping: index 1 is still the
        // storage service. It works because the virtual destructor makes the base polymorphic.
        EXPECT_NE(dynamic_cast<RESTStorageService*>((*list)[1].get()), nullptr);
    }
}
