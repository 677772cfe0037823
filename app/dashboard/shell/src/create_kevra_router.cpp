#include <app/dashboard/shell/create_kevra_router.h>

#include <app/container/di_container.h>

#include <platform/base/assert.h>

void QDCreateKevraInteractor::createNewKevraWithTitleIn(const std::string&, const QDCreateKevraGroup&)
{
    if (auto delegate = this->delegate())
        delegate->interactorDidFailToCreateNewKevra();
}

std::shared_ptr<QDCreateKevraRouter> QDCreateKevraRouter::create()
{
    return createWithInteractor(DIContainer::resolveObjectForType<QDCreateKevraInteractor>().as<QDCreateKevraInteractor>());
}

std::shared_ptr<QDCreateKevraRouter> QDCreateKevraRouter::createWithInteractor(std::shared_ptr<QDCreateKevraInteractor> interactor)
{
    KEVRA_ASSERT(interactor, "interactor");
    std::shared_ptr<QDCreateKevraRouter> router(new QDCreateKevraRouter(std::move(interactor)));
    router->m_interactor->setDelegate(router);
    return router;
}

void QDCreateKevraRouter::interactorDidCreateNewKevra(const std::shared_ptr<QVKevra>& kevra)
{
    if (auto delegate = this->delegate())
        delegate->didCreateNewKevra(kevra);
}

void QDCreateKevraRouter::interactorDidFailToCreateNewKevra()
{
    if (auto delegate = this->delegate())
        delegate->didFailToCreateNewKevra();
}
