#pragma once

#include <string_view>

namespace platform::gl {

// The video memory of the current context's device in MiB, from GL_NVX_gpu_memory_info or,
// in a GLX context, GLX_MESA_query_renderer; 0 when neither tells (software rendering,
// EGL contexts without them, no current context).
int currentVideoMemoryMB();

// Whether a space-separated extension list names the extension exactly (not as a prefix
// of a longer name).
bool hasExtension(std::string_view extensions, std::string_view name);

} // namespace platform::gl
