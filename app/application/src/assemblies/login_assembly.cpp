/*
 * Registers the login screen as a chain: the router is made from a view controller, and that from
 * the view model and the preferences controller, so resolving the router builds them all.
 */
#include <app/application/assemblies/login_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

void LoginAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVOSXPreferencesController>([] { return std::make_shared<QVOSXPreferencesController>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVLoginViewModel>([](di::Resolver& r) {
            auto loginManager = r.resolve<QVLoginManager>();
            auto migrationManager = r.resolve<QVMigrationManagerProtocol>();
            auto urlOpener = r.resolve<QVURLOpenerProtocol>();
            auto styleManager = r.resolve<QVStyleManagerProtocol>();
            return QVLoginViewModel::create(std::move(loginManager), std::move(migrationManager), std::move(urlOpener), std::move(styleManager));
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVLoginViewController>([](di::Resolver& r) {
        auto viewModel = r.resolve<QVLoginViewModel>();
        return QVLoginViewController::create(std::move(viewModel), r.resolve<QVOSXPreferencesController>());
    });
    // Kept in the container scope, so others reach the controller on screen through the router.
    // Resolving QVLoginViewController directly may give another one, as its row names no scope.
    registrar.registerService<QDLoginRouter>([](di::Resolver& r) { return QDLoginRouter::create(r.resolve<QVLoginViewController>()); })
        .inObjectScope(ObjectScope::container);
}
