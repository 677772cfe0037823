/*
 * Finds the device's video memory by asking the current context, first through the NVX extension
 * and then through GLX. Both ways check the extension list with hasExtension before querying, and
 * an answer that cannot be used ends up as 0.
 */
#include <platform/gl/video_memory.h>

#include <GL/gl.h>
#include <GL/glx.h>

namespace platform::gl {

namespace {

constexpr GLenum kDedicatedVideoMemoryNVX = 0x9047; // GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, KiB
constexpr int kRendererVideoMemoryMESA = 0x8187;    // GLX_RENDERER_VIDEO_MEMORY_MESA, MiB

using QueryRendererInteger = Bool (*)(int attribute, unsigned int* value);

int fromGLX()
{
    Display* display = glXGetCurrentDisplay();
    if (!glXGetCurrentContext() || !display)
        return 0;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions || !hasExtension(extensions, "GLX_MESA_query_renderer"))
        return 0;
    auto query = reinterpret_cast<QueryRendererInteger>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned int megabytes = 0;
    if (!query || !query(kRendererVideoMemoryMESA, &megabytes))
        return 0;
    // A value above the range of int counts as unknown, so it does not turn negative in the
    // conversion.
    return megabytes > 0x7FFFFFFFu ? 0 : static_cast<int>(megabytes);
}

} // namespace

bool hasExtension(std::string_view extensions, std::string_view name)
{
    // An empty name is found at every position and has no length to move on by, so the loop below
    // might never end.
    if (name.empty())
        return false;
    std::size_t at = 0;
    // Checks each occurrence for a space or the list's edge on both sides. In "GL_X XGL_Y GL_Y",
    // "GL_Y" first turns up at 6 behind an X and is rejected; the search resumes at 10 and accepts
    // the one at 11.
    while ((at = extensions.find(name, at)) != std::string_view::npos) {
        bool startsWord = at == 0 || extensions[at - 1] == ' ';
        std::size_t end = at + name.size();
        bool endsWord = end == extensions.size() || extensions[end] == ' ';
        if (startsWord && endsWord)
            return true;
        at = end;
    }
    return false;
}

int currentVideoMemoryMB()
{
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions)
        return 0; // no current context
    if (hasExtension(extensions, "GL_NVX_gpu_memory_info")) {
        // Clears errors left by earlier calls, so that the check after the query speaks for the
        // query alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        GLint kilobytes = 0;
        glGetIntegerv(kDedicatedVideoMemoryNVX, &kilobytes);
        // The extension answers in KiB: 4194304 becomes 4096 MiB. An error or a zero falls through
        // to GLX.
        if (glGetError() == GL_NO_ERROR && kilobytes > 0)
            return kilobytes / 1024;
    }
    return fromGLX();
}

} // namespace platform::gl
