#include <app/application/assemblies/ribbons_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

void RibbonsAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVRibbonAnimator>([] { return std::make_shared<QVRibbonAnimator>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVOfflineRibbonViewModel>([](di::Resolver& r) { return QVOfflineRibbonViewModel::create(r.resolve<QVConnectionManagerProtocol>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVOfflineRibbonViewController>(
            [](di::Resolver& r) { return QVOfflineRibbonViewController::create(r.resolve<QVOfflineRibbonViewModel>()); })
        .inObjectScope(ObjectScope::container);
    // The offline notice is the only ribbon above the list.
    registrar
        .registerService<QVRibbonViewController>([](di::Resolver& r) {
            return QVRibbonViewController::create({ r.resolve<QVOfflineRibbonViewController>() }, r.resolve<QVRibbonAnimator>());
        })
        .inObjectScope(ObjectScope::container);
}
