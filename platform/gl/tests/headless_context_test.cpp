/*
 * Runs real drawing on headless contexts and checks the pixels read back. Creating a context makes
 * it current, so the GL calls in each test go to the one created last.
 */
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
    // The version string starts with "major.minor" and may go on with driver text, so only the two
    // leading numbers are parsed.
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
    // Row 3 counted from the bottom is the top one of four. Scissoring limits glClear, so the
    // other three rows stay blue.
    glScissor(0, 3, 8, 1);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    auto pixels = context->readPixels();
    ASSERT_EQ(pixels.size(), 8u * 4 * 4);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[2], 0);
    // The last row begins at byte 96: three rows of 8 pixels with 4 bytes each. It must still be
    // blue, while the first row is red.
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
    // A refused size leaves the earlier one in force.
    EXPECT_EQ(context->width(), 16);
}

// A triangle over half of a small frame: with samples per pixel, the pixels its edge
// crosses blend both colours; read back, they are resolved.
TEST(HeadlessContext, DrawsWithTheSamplesEGLGivesAndWithoutWhenItHasNone)
{
    auto context = createHeadlessContext(8, 8, 4);
    ASSERT_NE(context, nullptr);
    ASSERT_GT(context->samples(), 1) << "Mesa offers multisampled configurations";
    GLint samples = 0;
    // Asks the framebuffer now bound, which shows that the multisampled buffers are really the
    // ones drawn into.
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, context->samples());
    // The triangle's long edge runs along the diagonal of the frame, so it cuts through pixels
    // instead of following their borders.
    auto halfCovered = [] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        glBegin(GL_TRIANGLES);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(-1, 1);
        glEnd();
    };
    // Looks at red alone, which is enough for white on black. Values from 21 to 234 count as
    // blended; the margins leave out pixels that are practically one colour.
    auto blended = [](const std::vector<std::uint8_t>& pixels) {
        int count = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            count += pixels[i] > 20 && pixels[i] < 235;
        return count;
    };
    halfCovered();
    EXPECT_GT(blended(context->readPixels()), 0) << "edge pixels carry part of each colour";

    // The request matches no configuration, so creation falls back to plain drawing. The new
    // context is now current, and the next triangle goes into it.
    auto plain = createHeadlessContext(8, 8, 1000);
    ASSERT_NE(plain, nullptr) << "no configuration of that many samples: drawn without";
    EXPECT_EQ(plain->samples(), 0);
    halfCovered();
    // With one sample a pixel is either covered or not, so no in-between values appear.
    EXPECT_EQ(blended(plain->readPixels()), 0);
}
