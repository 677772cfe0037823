#include <app/editor/host/document_controller.h>

namespace {

std::shared_ptr<QVDocumentController>& sharedSlot()
{
    static std::shared_ptr<QVDocumentController> controller;
    return controller;
}

} // namespace

std::shared_ptr<QVDocumentController> QVDocumentController::adopt(std::shared_ptr<QVDocumentController> controller)
{
    if (!sharedSlot())
        sharedSlot() = controller;
    return controller;
}

std::shared_ptr<QVDocumentController> QVDocumentController::create()
{
    return adopt(std::shared_ptr<QVDocumentController>(new QVDocumentController()));
}

std::shared_ptr<QVDocumentController> QVDocumentController::sharedDocumentController()
{
    if (!sharedSlot())
        create();
    return sharedSlot();
}

void QVDocumentController::closeAllDocumentsWithCompletionHandler(std::function<void(bool)> completion)
{
    // No documents exist yet, so all of them have closed.
    completion(true);
}
