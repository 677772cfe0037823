/*
 * Implements the renderer's drawing layer on OpenGL: textures, render targets, a stack of pushed
 * targets and a rectangle clear. InitHAL must succeed on a thread with a current context before
 * targets can be created, pushed or cleared, because it fills the one table of framebuffer
 * functions that all layers and targets here share. Pushing a target records the framebuffer and
 * viewport in force, and popping puts them back, so pushes nest. Code that changes GL state for
 * its own work reads the old values first and restores them, since the context is shared with the
 * renderer. Draw only counts calls.
 */
#include <platform/scaleform/gl_hal.h>

#include <platform/gl/context.h>

#include <GL/gl.h>
#include <GL/glext.h>

namespace platform::scaleform {

namespace {
// The framebuffer entry points are not part of OpenGL 1.1's exports.
struct FramebufferFunctions {
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;

    // Looks up each entry point by name and succeeds only if all five were found, so after a true
    // result callers can use them without testing each pointer.
    bool Load()
    {
        GenFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(platform::gl::currentProcAddress("glGenFramebuffers"));
        DeleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(platform::gl::currentProcAddress("glDeleteFramebuffers"));
        BindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(platform::gl::currentProcAddress("glBindFramebuffer"));
        FramebufferTexture2D
            = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(platform::gl::currentProcAddress("glFramebufferTexture2D"));
        CheckFramebufferStatus
            = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(platform::gl::currentProcAddress("glCheckFramebufferStatus"));
        return GenFramebuffers && DeleteFramebuffers && BindFramebuffer && FramebufferTexture2D && CheckFramebufferStatus;
    }
};

// One table serves the whole process. It starts with null pointers and is filled by InitHAL, which
// is why a target's destructor still tests the pointer it needs.
FramebufferFunctions& Fbo()
{
    static FramebufferFunctions functions;
    return functions;
}

// Asks GL rather than a cached value, so a framebuffer bound by other code is seen and restored
// correctly.
GLint CurrentFramebuffer()
{
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return bound;
}
} // namespace

// Deleting needs the owning context to be current on this thread. The name 0 means there is no
// texture to delete.
Texture::~Texture()
{
    if (m_name != 0) {
        GLuint name = m_name;
        glDeleteTextures(1, &name);
    }
}

// Makes an RGBA texture with 8 bits per channel. Only format 1 with positive dimensions and at
// least one level is accepted, and a null result reports refusal. Whatever the level count, only
// level 0 is uploaded. A null image allocates storage with undefined contents.
std::shared_ptr<Texture> TextureManager::CreateTexture(int format, int levels, int width, int height, unsigned, const void* image, void*)
{
    if (format != 1 || levels < 1 || width <= 0 || height <= 0)
        return nullptr;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0)
        return nullptr;
    glBindTexture(GL_TEXTURE_2D, name);
    // GL's default minifying filter expects mipmaps, and with level 0 alone the texture would be
    // incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return std::make_shared<Texture>(name, width, height);
}

// With `owned` set, the target deletes the framebuffer when it dies. Holding the texture keeps the
// colour attachment alive at least as long as the target.
RenderTarget::RenderTarget(unsigned framebuffer, bool owned, std::shared_ptr<Texture> texture)
    : m_framebuffer(framebuffer)
    , m_owned(owned)
    , m_texture(std::move(texture))
{
}

RenderTarget::~RenderTarget()
{
    if (m_owned && m_framebuffer != 0 && Fbo().DeleteFramebuffers) {
        GLuint name = m_framebuffer;
        Fbo().DeleteFramebuffers(1, &name);
    }
}

HAL::~HAL()
{
    ShutdownHAL();
}

// Repeated calls succeed without taking the new parameters; they are stored only by the call that
// initializes. On failure nothing is marked, so a later call can try again.
bool HAL::InitHAL(const HALInitParams& params)
{
    if (m_initialized)
        return true;
    // Without a current context there is nothing to draw with.
    if (!glGetString(GL_VERSION) || !Fbo().Load())
        return false;
    m_params = params;
    m_initialized = true;
    return true;
}

// Safe to repeat, and the destructor relies on that. Pushed targets are released without rebinding
// the framebuffers they replaced, so pops should be finished before this.
void HAL::ShutdownHAL()
{
    // The queue must not reach a layer that has shut down.
    if (m_queue && m_queue->pHAL == this)
        m_queue->pHAL = nullptr;
    m_stack.clear();
    m_target.reset();
    m_initialized = false;
}

// Wraps a framebuffer somebody else created. It is not owned, so dropping the target leaves it in
// place; 0 stands for the window's default framebuffer.
std::shared_ptr<RenderTarget> HAL::CreateRenderTarget(unsigned framebuffer)
{
    if (!m_initialized)
        return nullptr;
    return std::make_shared<RenderTarget>(framebuffer, false, nullptr);
}

// Builds a framebuffer that draws into level 0 of the texture, then rebinds whatever was bound
// before, whether or not the result is usable.
std::shared_ptr<RenderTarget> HAL::CreateRenderTarget(const std::shared_ptr<Texture>& texture, bool)
{
    if (!m_initialized || !texture)
        return nullptr;
    GLint previous = CurrentFramebuffer();
    GLuint fbo = 0;
    Fbo().GenFramebuffers(1, &fbo);
    Fbo().BindFramebuffer(GL_FRAMEBUFFER, fbo);
    Fbo().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->GetName(), 0);
    bool complete = Fbo().CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    Fbo().BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // The target is made before completeness is judged: if the check failed, null is returned and
    // the target's destructor deletes the new framebuffer, so nothing leaks.
    auto target = std::make_shared<RenderTarget>(fbo, true, texture);
    return complete ? target : nullptr;
}

// Only remembers the target. Nothing is bound here; binding happens in PushRenderTarget or
// BindFramebuffer.
void HAL::SetRenderTarget(const std::shared_ptr<RenderTarget>& target, bool)
{
    m_target = target;
}

void HAL::PushRenderTarget(const std::shared_ptr<RenderTarget>& target, unsigned, const RectF& frame, uint32_t)
{
    if (!m_initialized || !target)
        return;
    // The saved entry holds a reference to the target, so its framebuffer cannot be deleted while
    // it is pushed. Both values must be read before the bind and viewport calls below overwrite
    // them.
    Pushed pushed { target, CurrentFramebuffer(), {} };
    glGetIntegerv(GL_VIEWPORT, pushed.previousViewport);
    m_stack.push_back(pushed);
    Fbo().BindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
    glViewport(GLint(frame.x1), GLint(frame.y1), GLsizei(frame.Width()), GLsizei(frame.Height()));
}

// Undoes the latest push. With an empty stack it does nothing, so a push that was refused can
// still be followed by its pop.
void HAL::PopRenderTarget(unsigned)
{
    if (m_stack.empty())
        return;
    Pushed pushed = m_stack.back();
    m_stack.pop_back();
    Fbo().BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(pushed.previousFramebuffer));
    glViewport(pushed.previousViewport[0], pushed.previousViewport[1], pushed.previousViewport[2], pushed.previousViewport[3]);
}

unsigned HAL::GetBoundFramebuffer()
{
    return static_cast<unsigned>(CurrentFramebuffer());
}

void HAL::BindFramebuffer(unsigned framebuffer)
{
    if (m_initialized)
        Fbo().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void HAL::BeginFrame()
{
    ++m_frames;
}

void HAL::EndFrame()
{
}

void HAL::BeginScene()
{
}

void HAL::EndScene()
{
}

// Fills the rectangle with a colour packed as alpha, red, green, blue from the top byte down:
// 0x80FF0000 gives red 1.0, green and blue 0 and alpha 128/255, about 0.5. The alpha is written as
// it is, with no blending.
void HAL::ClearSolidRectangle(const RectF& rect, uint32_t color, bool)
{
    if (!m_initialized)
        return;
    // Whatever the renderer had set stays as it was.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);

    // glClear ignores the viewport but obeys the scissor box and the colour mask, so the box
    // confines the clear to the rectangle and the mask must be opened for all four channels to be
    // written.
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(rect.x1), GLint(rect.y1), GLsizei(rect.Width()), GLsizei(rect.Height()));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(float((color >> 16) & 0xff) / 255.0f, float((color >> 8) & 0xff) / 255.0f, float(color & 0xff) / 255.0f,
        float(color >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor)
        glDisable(GL_SCISSOR_TEST);
}

void HAL::ApplyBlendMode(int, bool, bool)
{
}

void HAL::Draw(TreeNode* entry)
{
    // This player's stages hold nothing to draw: a drawn movie leaves its target as it was.
    if (entry)
        ++m_draws;
}

} // namespace platform::scaleform
