#pragma once

#include <string_view>

namespace tinykdom2::detail {

// The document model's one way out to the log, so the outlet can change in one place.
// Levels as the viewer core counts them: 2 information, 3 warning, 4 error.
void Log(int level, std::string_view message);

} // namespace tinykdom2::detail
