/*
 * Registers the preferences window with its single pane, and the view model behind that pane. The
 * window's factory resolves the pane, which resolves its view model, so asking for the window
 * builds all three.
 */
#include <app/application/assemblies/preferences_window_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

void PreferencesWindowAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVGeneralPreferencesViewModel>([](di::Resolver& r) {
        auto authorizer = r.resolve<QVAuthorizer>();
        auto localizer = r.resolve<QVLocalizer>();
        return QVGeneralPreferencesViewModel::create(std::move(authorizer), std::move(localizer), r.resolve<QVURLOpenerProtocol>());
    });
    registrar
        .registerService<QVGeneralPreferencesViewController>([](di::Resolver& r) {
            auto localizer = r.resolve<QVLocalizer>();
            return QVGeneralPreferencesViewController::create(std::move(localizer), r.resolve<QVGeneralPreferencesViewModel>());
        })
        .inObjectScope(ObjectScope::container)
        .initCompleted([](di::Resolver& r, const std::shared_ptr<QVGeneralPreferencesViewController>& pane) {
            // Runs once the pane exists, so the event logger and the services it pulls in aren't
            // needed to construct the pane itself.
            pane->setEventDelegate(r.resolve<QVOSXEventLogger>());
        });
    registrar
        .registerService<QVPreferencesWindowController>([](di::Resolver& r) {
            auto window = QVPreferencesWindowController::create(r.resolve<platform::foundation::UserDefaults>());
            // The pane is container-scoped, so the window shows the same object that a direct
            // resolve returns.
            window->setViewControllers({ r.resolve<QVGeneralPreferencesViewController>() });
            return window;
        })
        .inObjectScope(ObjectScope::container);
}
