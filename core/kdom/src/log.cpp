#include "log.h"

#include <platform/base/log_sink.h>

#include <string>

namespace tinykdom2::detail {

void Log(int level, std::string_view message)
{
    using platform::base::LogLevel;
    LogLevel mapped = level >= 4 ? LogLevel::Error : level == 3 ? LogLevel::Warning : level == 2 ? LogLevel::Info : LogLevel::Debug;
    std::string line = "kevra_log:default: ";
    line += message;
    platform::base::logMessage(mapped, line);
}

} // namespace tinykdom2::detail
