#pragma once

#include <string_view>

namespace tinykdom2 {

// Where the document model's log lines go. Levels as the viewer core counts them: 2
// information, 3 warning, 4 error. By default they go to the platform log; a host with a
// log of its own hands its writer here (null gives the default back).
using LogSink = void (*)(int level, std::string_view message);
void SetLogSink(LogSink sink);

} // namespace tinykdom2
