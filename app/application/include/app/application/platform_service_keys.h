#pragma once

#include <app/container/service_key.h>
#include <app/foundation/values/file_manager.h>

#include <platform/foundation/user_defaults.h>

// Services that stand in for platform classes keep those classes' names as their keys, as
// the by-type look-ups and the property-injection keys spell them.
KEVRA_SERVICE_KEY(platform::foundation::UserDefaults, "NSUserDefaults");
KEVRA_SERVICE_KEY(QVFileManager, "NSFileManager");
