#pragma once

#include <functional>
#include <string_view>

namespace platform::base {

enum class LogLevel { Debug, Info, Warning, Error };

// The lowest log outlet: stderr until the application's diagnostic log installs itself,
// so messages from the platform layer (assertions above all) are never lost.
using LogSink = std::function<void(LogLevel, std::string_view)>;

void setLogSink(LogSink sink);
void logMessage(LogLevel level, std::string_view message);

} // namespace platform::base
