/*
 * Checks the matching of extension names on plain strings, and the memory query both without a
 * context and on a headless EGL one.
 */
#include <platform/gl/context.h>
#include <platform/gl/video_memory.h>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <string>

using namespace platform::gl;

struct ExtensionCase {
    const char* list;
    const char* name;
    bool found;
};

TEST(VideoMemory, FindsWholeExtensionNamesOnly)
{
    // Covers a match in the middle of a list, one that is the whole list, a longer name with the
    // same start, one with the same end, and a real match behind a false one. An empty list and an
    // empty name both find nothing.
    const ExtensionCase cases[] = {
        { "GL_ARB_a GL_NVX_gpu_memory_info GL_ARB_b", "GL_NVX_gpu_memory_info", true },
        { "GL_NVX_gpu_memory_info", "GL_NVX_gpu_memory_info", true },
        { "GL_NVX_gpu_memory_info_v2 GL_ARB_b", "GL_NVX_gpu_memory_info", false },
        { "XGL_NVX_gpu_memory_info", "GL_NVX_gpu_memory_info", false },
        { "GL_X XGL_Y GL_Y", "GL_Y", true },
        { "", "GL_Y", false },
        { "GL_Y", "", false },
    };
    for (const ExtensionCase& c : cases)
        EXPECT_EQ(hasExtension(c.list, c.name), c.found) << '"' << c.list << "\" / " << c.name;
}

TEST(VideoMemory, IsUnknownWithoutAContextAndOnAnEGLContextWithoutTheExtension)
{
    // Has to run before the context is created, as creation makes it current.
    EXPECT_EQ(currentVideoMemoryMB(), 0) << "no current context";
    auto context = createHeadlessContext(8, 8);
    ASSERT_NE(context, nullptr);
    std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Which branch applies depends on the driver, so the test accepts either.
    if (hasExtension(extensions, "GL_NVX_gpu_memory_info"))
        EXPECT_GT(currentVideoMemoryMB(), 0);
    else
        EXPECT_EQ(currentVideoMemoryMB(), 0) << "an EGL context has no GLX query to fall back on";
    context->doneCurrent();
}
