/*
 * Returns a newly generated UUID string from each call to addObserver.
 */
#include <app/dashboard/shell/template_update_controller.h>

#include <platform/foundation/uuid.h>

std::string TemplateUpdateController::addObserver(const std::shared_ptr<TemplateUpdateObserver>&) { return platform::foundation::uuidString(); }
