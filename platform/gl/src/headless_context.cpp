/*
 * Creates an OpenGL context through EGL without any window surface and draws into a framebuffer
 * object instead. Opening runs in a fixed order: display, API, configuration, context, make
 * current, then resize, which allocates the buffers. With multisampling, drawing goes to
 * multisampled buffers, and readPixels brackets its read with beginRead and endRead to take the
 * pixels from a resolved copy. A thread-local pointer records the context made current last, and
 * currentProcAddress looks entry points up through it.
 */
#include <platform/gl/context.h>

#include <platform/base/log_sink.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Has to come before the GL headers: it makes glext.h declare the framebuffer and renderbuffer
// functions called directly below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace platform::gl {

namespace {

// Per thread because EGL binds contexts per thread. It does not own the context.
thread_local const Context* t_current = nullptr;

// eglGetError reports on the latest EGL call of this thread and resets the error, so call this
// before making any further EGL call.
void logFailure(const std::string& what)
{
    platform::base::logMessage(platform::base::LogLevel::Error, "OpenGL: " + what + " (EGL error " + std::to_string(eglGetError()) + ")");
}

EGLDisplay headlessDisplay()
{
    // Mesa's surfaceless platform needs no display server; fall back to the default display.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Asking without a display returns the client extensions. EGL implementations that lack this
    // query return null, hence the check before the search.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (getPlatformDisplay && extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY)
            return display;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

class HeadlessContext final : public Context {
public:
    ~HeadlessContext() override
    {
        if (t_current == this)
            t_current = nullptr;
        if (m_display == EGL_NO_DISPLAY)
            return;
        // Framebuffers and renderbuffers can only be deleted with their context current, so this
        // comes before the context is unbound and destroyed.
        if (m_context != EGL_NO_CONTEXT && makeCurrent()) {
            if (m_resolveFramebuffer)
                glDeleteFramebuffers(1, &m_resolveFramebuffer);
            if (m_resolveColour)
                glDeleteRenderbuffers(1, &m_resolveColour);
            if (m_framebuffer)
                glDeleteFramebuffers(1, &m_framebuffer);
            if (m_colour)
                glDeleteRenderbuffers(1, &m_colour);
            if (m_depthStencil)
                glDeleteRenderbuffers(1, &m_depthStencil);
        }
        // A context that is still current is only marked for destruction, so it is released first.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        eglTerminate(m_display);
    }

    // Stops at the first step that fails. The handles start out empty, so the destructor can tell
    // which of them were obtained.
    bool open(int width, int height, int samples)
    {
        m_display = headlessDisplay();
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) {
            logFailure("no EGL display");
            return false;
        }
        // EGL's default API is OpenGL ES, and eglCreateContext goes by the API bound on this
        // thread, so desktop OpenGL must be chosen before the context is created.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            logFailure("desktop OpenGL is not available");
            return false;
        }
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (samples > 1) {
            // Offscreen configurations: the surfaceless platform offers its samples for those.
            const EGLint multisampled[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_SAMPLE_BUFFERS, 1, EGL_SAMPLES, samples, EGL_NONE };
            EGLint granted = 0;
            // EGL_SAMPLES is a minimum in the request: asking for 4 may yield a configuration with
            // 8. The number actually granted is read back and kept.
            if (eglChooseConfig(m_display, multisampled, &config, 1, &count) && count > 0
                && eglGetConfigAttrib(m_display, config, EGL_SAMPLES, &granted) && granted > 1) {
                m_samples = granted;
            } else {
                count = 0; // drawn without; samples() says so to whoever asked
            }
        }
        // Reached when no multisampling was asked for or none was granted; the surface type is
        // left to EGL's default here.
        if (count == 0) {
            const EGLint configAttributes[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE };
            eglChooseConfig(m_display, configAttributes, &config, 1, &count);
        }
        const EGLint contextAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE };
        // If no configuration matched at all, the context is requested without one, which relies
        // on EGL_KHR_no_config_context.
        m_context = eglCreateContext(m_display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
        if (m_context == EGL_NO_CONTEXT) {
            logFailure("no OpenGL 2.1 context");
            return false;
        }
        // resize issues GL calls, so the context has to be current before it.
        return makeCurrent() && resize(width, height);
    }

    // Binds without surfaces, so drawing depends on the framebuffer object that resize leaves
    // bound. The thread's record changes only on success.
    bool makeCurrent() override
    {
        bool current = eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
        if (current)
            t_current = this;
        return current;
    }
    void doneCurrent() override
    {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (t_current == this)
            t_current = nullptr;
    }
    // There is no back buffer to present; flushing just hands the queued commands to the driver.
    void swapBuffers() override { glFlush(); }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void* procAddress(const char* name) const override { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
    int samples() const override { return m_samples; }

    // Needs the context to be current. The object names are generated once and reused, while their
    // storage is allocated anew for each size. Sizes of zero or below are refused before anything
    // is touched.
    bool resize(int width, int height) override
    {
        if (width <= 0 || height <= 0)
            return false;
        if (!m_framebuffer) {
            glGenFramebuffers(1, &m_framebuffer);
            glGenRenderbuffers(1, &m_colour);
            glGenRenderbuffers(1, &m_depthStencil);
        }
        if (m_samples > 1) {
            // The drawing goes to multisampled buffers; reads come from their resolved copy.
            GLint most = 0;
            glGetIntegerv(GL_MAX_SAMPLES, &most);
            // The configuration may grant more samples than renderbuffers support, and allocating
            // above the limit is a GL error. With 8 granted and a limit of 4, drawing uses 4.
            m_samples = std::min<int>(m_samples, std::max(most, 0));
        }
        if (m_samples > 1) {
            if (!m_resolveFramebuffer) {
                glGenFramebuffers(1, &m_resolveFramebuffer);
                glGenRenderbuffers(1, &m_resolveColour);
            }
            // The resolved copy needs colour only, as depth and stencil are never read back.
            glBindRenderbuffer(GL_RENDERBUFFER, m_resolveColour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
            glBindFramebuffer(GL_FRAMEBUFFER, m_resolveFramebuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_resolveColour);
            glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
            // Colour and depth-stencil must have the same sample count, or the framebuffer is
            // incomplete.
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_RGBA8, width, height);
            glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_DEPTH24_STENCIL8, width, height);
        } else {
            glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
            glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
        // One packed buffer serves both attachments: 24 bits of depth and 8 of stencil.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            logFailure("offscreen framebuffer incomplete");
            return false;
        }
        // The viewport does not follow the framebuffer's size by itself. Width and height are
        // recorded only now, once the new buffers are known to be complete.
        glViewport(0, 0, width, height);
        m_width = width;
        m_height = height;
        return true;
    }

protected:
    // glReadPixels cannot read a multisampled framebuffer, so the samples are first blitted into
    // the single-sampled one. Both rectangles have the same size, as a resolving blit may not
    // scale.
    void beginRead() const override
    {
        if (m_samples <= 1)
            return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFramebuffer);
        glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_resolveFramebuffer);
    }
    void endRead() const override
    {
        // GL_FRAMEBUFFER sets both the read and the draw binding, so later drawing goes to the
        // multisampled buffers again.
        if (m_samples > 1)
            glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_framebuffer = 0, m_colour = 0, m_depthStencil = 0;
    GLuint m_resolveFramebuffer = 0, m_resolveColour = 0;
    // The count in use, which resize may lower; 0 until a multisampled configuration is granted.
    int m_samples = 0;
    int m_width = 0, m_height = 0;
};

std::string glString(GLenum name)
{
    // glGetString gives null when no context is current, and a std::string must not be built from
    // null.
    auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

} // namespace

std::vector<std::uint8_t> Context::readPixels() const
{
    int w = width(), h = height();
    std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    beginRead();
    // The buffer holds tightly packed rows. An alignment of 8 left by a caller would pad a row of
    // 3 pixels from 12 bytes to 16 and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    endRead();
    // OpenGL's first row is the bottom one.
    std::vector<std::uint8_t> flipped(pixels.size());
    size_t row = static_cast<size_t>(w) * 4;
    // Copies rows in reverse order: with a height of 4, output row 0 comes from row 3 as read.
    for (int y = 0; y < h; ++y)
        std::memcpy(flipped.data() + y * row, pixels.data() + (h - 1 - y) * row, row);
    return flipped;
}

void* currentProcAddress(const char* name)
{
    if (t_current)
        return t_current->procAddress(name);
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

std::string Context::renderer() const { return glString(GL_RENDERER); }
std::string Context::version() const { return glString(GL_VERSION); }
std::string Context::shadingLanguageVersion() const { return glString(GL_SHADING_LANGUAGE_VERSION); }

// On success the new context is current on the calling thread, so GL calls can follow at once.
std::unique_ptr<Context> createHeadlessContext(int width, int height, int samples)
{
    auto context = std::make_unique<HeadlessContext>();
    if (!context->open(width, height, samples))
        return nullptr;
    return context;
}

} // namespace platform::gl
