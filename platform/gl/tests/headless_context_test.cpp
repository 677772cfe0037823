#include <platform/gl/context.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

using namespace platform::gl;

TEST(HeadlessContext, GivesOpenGL21WithGLSL120)
{
    auto context = createHeadlessContext(64, 32);
    ASSERT_NE(context, nullptr);
    auto version = context->version();
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d", &major, &minor), 2) << version;
    EXPECT_TRUE(major > 2 || (major == 2 && minor >= 1)) << version;

    const char* source = "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_TRUE);
    glDeleteShader(shader);
}

TEST(HeadlessContext, ReadsBackWhatWasDrawnTopRowFirst)
{
    auto context = createHeadlessContext(8, 4);
    ASSERT_NE(context, nullptr);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Paint the top row red with a scissored clear: OpenGL counts rows from the bottom.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 3, 8, 1);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    auto pixels = context->readPixels();
    ASSERT_EQ(pixels.size(), 8u * 4 * 4);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[2], 0);
    size_t lastRow = 3 * 8 * 4;
    EXPECT_EQ(pixels[lastRow + 0], 0);
    EXPECT_EQ(pixels[lastRow + 2], 255);
}

TEST(HeadlessContext, ResizeChangesTheFramebufferAndRefusesEmptySizes)
{
    auto context = createHeadlessContext(4, 4);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->resize(16, 2));
    EXPECT_EQ(context->readPixels().size(), 16u * 2 * 4);
    EXPECT_FALSE(context->resize(0, 2));
    EXPECT_EQ(context->width(), 16);
}
