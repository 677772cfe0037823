#include <app/dashboard/shell/template_update_controller.h>
