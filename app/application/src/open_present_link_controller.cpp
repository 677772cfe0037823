#include <app/application/open_present_link_controller.h>

void OpenPresentLinkController::start()
{
    if (auto delegate = this->delegate())
        delegate->openPresentLinkDidCancel(*this);
}
