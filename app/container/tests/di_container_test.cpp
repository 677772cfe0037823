/*
 * Looks services up through the static DIContainer facade and checks both what it returns and
 * which lookups are fatal. FacadeTest supplies publish, which has to come before a lookup and
 * takes functions that fill a Registrar. Lookups then go by type or by string key, while
 * injectPropertiesFor joins the class key and a property name into a registration key and passes
 * the result to a setter from PropertySetters. Fatal paths surface as AssertionFailure exceptions.
 */
#include "test_graph.h"

#include <platform/base/assert.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using platform::base::AssertionFailure;
using testgraph::FacadeTest;

namespace {

struct FolderManager {};
struct WindowController {};
struct LoginManager {};
struct ConnectionManager {};
struct RESTService {};

// Receives its collaborators by property, as objects made outside the container do.
class Document final {
public:
    // Each setter counts its call, so a property set to null can be told apart from one whose
    // setter did not run.
    void setLoginManager(std::shared_ptr<LoginManager> value) { loginManager = std::move(value); ++sets; }
    void setConnectionManager(const std::shared_ptr<ConnectionManager>& value) { connectionManager = value; ++sets; }
    void setRestServices(std::vector<std::shared_ptr<RESTService>> value) { restServices = std::move(value); ++sets; }

    std::shared_ptr<LoginManager> loginManager;
    std::shared_ptr<ConnectionManager> connectionManager;
    std::vector<std::shared_ptr<RESTService>> restServices;
    int sets = 0;
};

} // namespace

KEVRA_SERVICE_KEY(FolderManager, "QVFolderManager");
KEVRA_SERVICE_KEY(WindowController, "QVWindowController");
KEVRA_SERVICE_KEY(LoginManager, "QVLoginManager");
KEVRA_SERVICE_KEY(ConnectionManager, "QVConnectionManager");
KEVRA_SERVICE_KEY(RESTService, "QVRESTService");
// Doubles as the prefix of property keys: with "loginManager" it gives
// "QVZUIKevraDocument.loginManager", the name registered below.
KEVRA_SERVICE_KEY(Document, "QVZUIKevraDocument");

template <>
struct PropertySetters<Document> {
    static const PropertySetterTable<Document>& table()
    {
        // Built once, on first use. The names must match the property part of the registration
        // keys; windowController has a registration but no entry here, which one fatal case relies
        // on.
        static const PropertySetterTable<Document> setters {
            { "loginManager", &Document::setLoginManager },
            { "connectionManager", &Document::setConnectionManager },
            { "restServices", &Document::setRestServices },
        };
        return setters;
    }
};

namespace {

// Container scope on FolderManager and LoginManager lets separate lookups compare equal; the
// window controllers keep the default, so each lookup makes a new one.
void registerDocumentServices(Registrar& r)
{
    r.registerService<FolderManager>([] { return std::make_shared<FolderManager>(); }).inObjectScope(di::ObjectScope::container);
    r.registerService<WindowController>("dezavUradezWindowController", [] { return std::make_shared<WindowController>(); });
    r.registerService<LoginManager>("QVZUIKevraDocument.loginManager", [] { return std::make_shared<LoginManager>(); })
        .inObjectScope(di::ObjectScope::container);
    // Makes nothing, which reaches the property as null instead of being fatal.
    r.registerService<ConnectionManager>("QVZUIKevraDocument.connectionManager", []() -> std::shared_ptr<ConnectionManager> { return nullptr; });
    r.registerService<std::vector<std::shared_ptr<RESTService>>>("QVZUIKevraDocument.restServices",
        [] { return std::vector<std::shared_ptr<RESTService>> { std::make_shared<RESTService>(), std::make_shared<RESTService>() }; });
    r.registerService<WindowController>("QVZUIKevraDocument.windowController", [] { return std::make_shared<WindowController>(); });
}

} // namespace

struct FatalCase {
    const char* name;
    bool publishFirst;
    std::function<void()> lookUp;
};

// FacadeTest already brings the gtest Test base, so only the parameter interface is added;
// TestWithParam would bring a second one.
class FacadeFatalTest : public FacadeTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FacadeFatalTest, EndsTheProgram)
{
    if (GetParam().publishFirst)
        publish({ registerDocumentServices });
    quietAssertions();
    EXPECT_THROW(GetParam().lookUp(), AssertionFailure);
}

// The first three cases look up with nothing published; the rest fail against a published graph.
// Key lookup compares names exactly: "DezavUradezWindowController" misses by its first letter, and
// "QVFolderManager" misses because it is a type key and FolderManager was registered without a
// name.
INSTANTIATE_TEST_SUITE_P(Facade, FacadeFatalTest, ::testing::Values(
    FatalCase { "type_before_dependencies", false, [] { DIContainer::resolveObjectForType<FolderManager>(); } },
    FatalCase { "key_before_dependencies", false, [] { DIContainer::resolveObjectForKey("dezavUradezWindowController"); } },
    FatalCase { "inject_before_dependencies", false,
        [] {
            Document document;
            DIContainer::injectPropertiesFor({ "loginManager" }, document);
        } },
    FatalCase { "type_never_registered", true, [] { DIContainer::resolveObjectForType<Document>(); } },
    FatalCase { "key_never_registered", true, [] { DIContainer::resolveObjectForKey("guestKevraStorageAdapter"); } },
    FatalCase { "key_differs_in_case", true, [] { DIContainer::resolveObjectForKey("DezavUradezWindowController"); } },
    FatalCase { "type_key_is_not_a_name", true, [] { DIContainer::resolveObjectForKey("QVFolderManager"); } },
    FatalCase { "registered_key_without_setter", true,
        [] {
            // The joined key does have a registration, so the missing setter is what fails here.
            Document document;
            DIContainer::injectPropertiesFor({ "windowController" }, document);
        } }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(FacadeTest, EmptyNamedTableIsFatalForEveryKey)
{
    // The only registration has no name, and the empty key must not stand in for it.
    publish({ [](Registrar& r) { r.registerService<FolderManager>([] { return std::make_shared<FolderManager>(); }); } });
    quietAssertions();
    EXPECT_THROW(DIContainer::resolveObjectForKey(""), AssertionFailure);
}

TEST_F(FacadeTest, LooksUpUnderTheContainersLifetimes)
{
    publish({ registerDocumentServices });
    auto folders = DIContainer::resolveObjectForType<FolderManager>();
    EXPECT_EQ(folders, DIContainer::resolveObjectForType<FolderManager>());
    EXPECT_TRUE(folders.is<FolderManager>());
    auto window = DIContainer::resolveObjectForKey("dezavUradezWindowController");
    // The default scope is graph and each facade lookup is a resolution of its own, so the second
    // call makes another window.
    EXPECT_NE(window, DIContainer::resolveObjectForKey("dezavUradezWindowController"));
    EXPECT_TRUE(window.is<WindowController>());
}

TEST_F(FacadeTest, ClassFoundByTypeThroughItsLastRegistration)
{
    publish({
        [](Registrar& r) {
            r.registerService<WindowController>("first", [] { return std::make_shared<WindowController>(); });
            r.registerService<WindowController>("second", [] { return std::make_shared<WindowController>(); })
                .inObjectScope(di::ObjectScope::container);
            r.registerService<FolderManager>([] { return std::make_shared<FolderManager>(); });
        },
        [](Registrar& r) {
            r.registerService<FolderManager>("QVAppDelegate.folderManager", [] { return std::make_shared<FolderManager>(); })
                .inObjectScope(di::ObjectScope::container);
        },
    });
    // Only the "second" registration is container-scoped, so sameness names the winner.
    EXPECT_EQ(DIContainer::resolveObjectForType<WindowController>(), DIContainer::resolveObjectForKey("second"));
    // Here the winner comes from a later function in the published list; the earlier FolderManager
    // is graph-scoped and would give a different object each time.
    EXPECT_EQ(DIContainer::resolveObjectForType<FolderManager>(), DIContainer::resolveObjectForKey("QVAppDelegate.folderManager"));
}

TEST_F(FacadeTest, InjectsListedPropertiesByClassAndPropertyKey)
{
    publish({ registerDocumentServices });
    Document document;
    // Filled beforehand, so that null afterwards proves the setter was called with null.
    document.connectionManager = std::make_shared<ConnectionManager>();
    DIContainer::injectPropertiesFor({ "loginManager", "connectionManager", "restServices" }, document);

    EXPECT_EQ(document.sets, 3);
    EXPECT_EQ(document.loginManager, DIContainer::resolveObjectForKey("QVZUIKevraDocument.loginManager").as<LoginManager>());
    EXPECT_EQ(document.connectionManager, nullptr) << "the null object sets the property to null";
    EXPECT_EQ(document.restServices.size(), 2u);
}

TEST_F(FacadeTest, EmptyListSetsNothing)
{
    publish({ registerDocumentServices });
    Document document;
    DIContainer::injectPropertiesFor({}, document);
    EXPECT_EQ(document.sets, 0);
}

TEST_F(FacadeTest, MissingSecondKeySetsTheFirstThenEndsTheProgram)
{
    publish({ registerDocumentServices });
    quietAssertions();
    Document document;
    // Properties are handled in list order with no rollback: loginManager is set, networkSession
    // has no registration and throws, and restServices is not reached. That leaves sets at 1.
    EXPECT_THROW(DIContainer::injectPropertiesFor({ "loginManager", "networkSession", "restServices" }, document), AssertionFailure);
    EXPECT_NE(document.loginManager, nullptr);
    EXPECT_TRUE(document.restServices.empty());
    EXPECT_EQ(document.sets, 1);
}

TEST_F(FacadeTest, ServiceOfAnotherTypeThanThePropertyIsFatal)
{
    publish({ [](Registrar& r) {
        // Registered under the very name that the property key gives, so the lookup succeeds and
        // only the type is wrong.
        r.registerService<FolderManager>("QVZUIKevraDocument.loginManager", [] { return std::make_shared<FolderManager>(); });
    } });
    quietAssertions();
    Document document;
    // The exception is caught by hand because its message must be read; it names both the property
    // key and the key of the type found.
    try {
        DIContainer::injectPropertiesFor({ "loginManager" }, document);
        FAIL() << "no assertion";
    } catch (const AssertionFailure& failure) {
        EXPECT_NE(failure.loggedMessage().find("QVZUIKevraDocument.loginManager cannot take a QVFolderManager"), std::string::npos)
            << failure.loggedMessage();
    }
    // The type is checked before the setter runs.
    EXPECT_EQ(document.sets, 0);
}

TEST_F(FacadeTest, NewerCodeResolvesByTypeThroughThePublishedAssembler)
{
    publish({ registerDocumentServices });
    auto& resolver = DIContainer::dependencies()->assembler()->resolver();
    // FolderManager is container-scoped, so getting one instance by both routes proves that they
    // reach the same container.
    EXPECT_EQ(resolver.resolve<FolderManager>(), DIContainer::resolveObjectForType<FolderManager>().as<FolderManager>());
}
