#include <app/application/kvb_import_ui_flow_controller.h>

bool KvbImportUIFlowController::startForWindowKvbURLs(const std::shared_ptr<platform::ui::Window>&, const std::vector<platform::foundation::URL>&)
{
    return false;
}
