/*
 * Wraps GL buffers, textures, framebuffers and capture targets in objects that generate their own
 * names and release them in a destructor or in FreeResources. GL calls act on whatever is bound,
 * so most methods bind their object first and a few rely on the caller having done so. Textures
 * are bound through the back end, whose cache has to agree with GL. The Recreate methods overwrite
 * stored names and make new storage with undefined contents. Code that binds a framebuffer for its
 * own work puts the previous one back.
 */
#include <kevra/renderer/gl/resources_gl.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/renderer.h>

namespace kevra::render {

// Buffers.

BufferObjectGL::BufferObjectGL(RenderBackendGL& backend, BufferType t)
    : BufferObject(t)
    , GLResource(backend)
    , m_target(t == kVertexBuffer ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER)
{
    gl.GenBuffers(1, &m_name);
}

BufferObjectGL::~BufferObjectGL()
{
    // An orphaned object has outlived its back end and must make no GL call.
    // Renderer::resource_clean being false also suppresses the delete.
    if (Renderer::resource_clean && m_name && !IsOrphaned())
        gl.DeleteBuffers(1, &m_name);
}

void BufferObjectGL::Allocate(int newSize, bool dynamic)
{
    size = newSize;
    m_usage = dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    gl.BindBuffer(m_target, m_name);
    // Null data reserves storage with undefined contents, so Upload has to fill a range before a
    // draw reads it. The size and usage are kept for Reallocate.
    gl.BufferData(m_target, size, nullptr, m_usage);
}

void BufferObjectGL::Upload(int offset, int bytes, const void* data)
{
    gl.BindBuffer(m_target, m_name);
    // The range must lie within the allocated size: in a buffer of 128 bytes, offset 96 leaves
    // room for 32. GL rejects a longer one with an error and writes nothing.
    gl.BufferSubData(m_target, offset, bytes, data);
    BackendStatistics& stats = m_backend.GetFrameStatistics();
    ++stats.buffer_uploads;
    stats.buffer_bytes += static_cast<uint32_t>(bytes);
}

// Gives the same name fresh storage of the same size and usage. Draws already queued keep the old
// storage, so the next upload need not wait for them. Allocate must have run before, and the old
// contents are lost.
void BufferObjectGL::Reallocate()
{
    gl.BindBuffer(m_target, m_name);
    gl.BufferData(m_target, size, nullptr, m_usage);
}

void BufferObjectGL::Recreate()
{
    // Replaces the stored name without deleting it, so the old one must already be gone.
    gl.GenBuffers(1, &m_name);
    Reallocate();
}

// Textures.

TextureObjectGL::TextureObjectGL(RenderBackendGL& backend, int w, int h, TextureFormat format, TextureFilter filter,
    const uint8_t* pixels)
    : TextureObject(w, h)
    , GLResource(backend)
    , m_format(backend.TextureFormatToGLFormat(format))
    , m_internalFormat(backend.SelectInternalFormat(format))
{
    gl.GenTextures(1, &m_name);
    // The parameter and image calls below act on the bound texture. Binding through the back end
    // keeps its cache in step with GL.
    m_backend.BindTexture(m_name);
    SetTextureParameters(filter, kWrapClampToEdge);
    Define(pixels);
}

TextureObjectGL::~TextureObjectGL()
{
    if (Renderer::resource_clean && m_name && !IsOrphaned())
        gl.DeleteTextures(1, &m_name);
}

void TextureObjectGL::Define(const uint8_t* pixels)
{
    // Rows are tightly packed. With GL's initial alignment of 4, a one-byte format 3 pixels wide
    // would be read as 4 bytes per row and skew the image.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, m_internalFormat, width, height, 0, static_cast<GLenum>(m_format), GL_UNSIGNED_BYTE, pixels);
}

void TextureObjectGL::SetTextureParameters(int filter, int wrap)
{
    // GL's initial minifying filter reads mipmaps, while Define supplies level 0 only, so a
    // texture without one of these filters would be incomplete.
    if (filter == kFilterLinear || filter == kFilterNearest) {
        GLint value = filter == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, value);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, value);
    }
    if (wrap == kWrapClampToEdge || wrap == kWrapRepeat) {
        GLint value = wrap == kWrapClampToEdge ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, value);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, value);
    }
    m_filter = filter;
    m_wrap = wrap;
}

void TextureObjectGL::Bind(int unit) const
{
    // A bind applies to the active unit, so the unit is selected first. It stays active
    // afterwards.
    m_backend.SelectTextureUnit(unit);
    m_backend.BindTexture(m_name);
}

void TextureObjectGL::UploadImage(const uint8_t* pixels)
{
    UploadSubImage(0, 0, width, height, pixels);
}

// Makes no bind of its own: the data goes to the texture bound on the active unit, so Bind comes
// first. The statistics count bytes of the internal format, so 10 × 10 pixels at 4 bytes add 400.
void TextureObjectGL::UploadSubImage(int x, int y, int w, int h, const uint8_t* pixels)
{
    BackendStatistics& stats = m_backend.GetFrameStatistics();
    ++stats.texture_uploads;
    stats.texture_bytes += static_cast<uint32_t>(w * h * m_backend.BytesForInternalFormat(m_internalFormat));
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, static_cast<GLenum>(m_format), GL_UNSIGNED_BYTE, pixels);
}

void TextureObjectGL::SetWrapMode(TextureWrapMode mode)
{
    if (mode == m_wrap)
        return;
    m_backend.BindTexture(m_name);
    SetTextureParameters(m_filter, mode);
}

int TextureObjectGL::GetStorageSize() const
{
    return width * height * m_backend.BytesForInternalFormat(m_internalFormat);
}

void TextureObjectGL::CopyFramebuffer()
{
    m_backend.BindTexture(m_name);
    // Copies from the lower left corner of the current read framebuffer over the whole texture.
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

// Restores size, format, filter and wrap from the fields, but not the pixels, which have to be
// uploaded again.
void TextureObjectGL::Recreate()
{
    gl.GenTextures(1, &m_name);
    m_backend.BindTexture(m_name);
    SetTextureParameters(m_filter, m_wrap);
    Define(nullptr);
}

// Render targets.

bool RenderTargetGL::CheckStatus(const GLFunctions& functions)
{
    // Judges whichever framebuffer is bound, so the caller binds its own first.
    GLenum status = functions.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    LogError("RenderTargetGL::CheckStatus: %s (%i)", GLFramebufferStatusString(status), static_cast<int>(status));
    return false;
}

bool RenderTargetGL::Create(int w, int h, bool withStencil)
{
    width = w;
    height = h;
    m_withStencil = withStencil;
    // Taken before anything is bound, so that the caller's target can be put back. The early
    // return below skips that, as this method has bound no framebuffer by then.
    RenderTarget* previous = m_backend.GetRenderTarget();
    texture.reset();
    texture = m_backend.CreateTextureObject(w, h, kTextureRGBA, kFilterLinear, nullptr);
    if (!texture)
        return false;
    gl.GenFramebuffers(1, &m_framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<TextureObjectGL*>(texture.get())->GetName(), 0);
    gl.GenRenderbuffers(1, &m_depth);
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_depth);
    // One packed renderbuffer serves both attachments, and m_stencil is not assigned, so
    // FreeResources deletes the shared buffer once through m_depth. Without the extension, depth
    // and stencil get a renderbuffer each.
    if (withStencil && m_backend.GetCapabilitiesGL().packed_depth_stencil) {
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    } else {
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        if (withStencil) {
            gl.GenRenderbuffers(1, &m_stencil);
            gl.BindRenderbuffer(GL_RENDERBUFFER, m_stencil);
            gl.RenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_stencil);
        }
    }
    bool complete = CheckStatus(gl);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // The binds above went straight to GL, so the previous target is set again through the back
    // end, after a failure too. An incomplete target keeps its objects until FreeResources.
    m_backend.SetRenderTarget(previous, true);
    return complete;
}

void RenderTargetGL::Bind()
{
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

void RenderTargetGL::FreeResources()
{
    texture.reset();
    if (IsOrphaned())
        return;
    if (m_depth)
        gl.DeleteRenderbuffers(1, &m_depth);
    if (m_stencil)
        gl.DeleteRenderbuffers(1, &m_stencil);
    if (m_framebuffer)
        gl.DeleteFramebuffers(1, &m_framebuffer);
    // Zeroed names let a second call delete nothing.
    m_depth = m_stencil = m_framebuffer = 0;
}

// Forgets the names without deleting them. The colour texture is invalidated before the reset,
// because the reset can run its destructor, which would otherwise delete a name.
void RenderTargetGL::Invalidate()
{
    m_framebuffer = m_depth = m_stencil = 0;
    if (auto* colour = static_cast<TextureObjectGL*>(texture.get()))
        colour->Invalidate();
    texture.reset();
}

// Capture buffers.

CaptureBufferGL3::CaptureBufferGL3(RenderBackendGL& backend, int w, int h, bool offscreen)
    : CaptureBuffer(w, h, offscreen)
    , GLResource(backend)
{
    CreateResources();
}

CaptureBufferGL3::~CaptureBufferGL3()
{
    if (IsOrphaned())
        return;
    if (m_colour)
        gl.DeleteRenderbuffers(1, &m_colour);
    if (m_framebuffer)
        gl.DeleteFramebuffers(1, &m_framebuffer);
}

void CaptureBufferGL3::CreateResources()
{
    // An onscreen capture owns no GL objects; ReadPixels then reads the bound framebuffer
    // directly.
    if (!offscreen)
        return;
    GLuint previous = m_backend.GetCurrentFramebuffer();
    gl.GenFramebuffers(1, &m_framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl.GenRenderbuffers(1, &m_colour);
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_colour);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    UpdateStatus();
    gl.BindFramebuffer(GL_FRAMEBUFFER, previous);
}

// Checks the bound framebuffer, so CreateResources and Resize call it before they restore the
// previous one.
bool CaptureBufferGL3::UpdateStatus()
{
    GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    m_failed = status != GL_FRAMEBUFFER_COMPLETE;
    if (m_failed)
        LogError("CaptureBufferGL3::UpdateStatus: %s (FBO %i)", GLFramebufferStatusString(status), static_cast<int>(m_framebuffer));
    return !m_failed;
}

bool CaptureBufferGL3::Resize(int w, int h)
{
    width = w;
    height = h;
    // Without a framebuffer only the stored size changes, which ReadPixels still needs to flip
    // rows.
    if (!m_framebuffer)
        return true;
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_colour);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    GLuint previous = m_backend.GetCurrentFramebuffer();
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    bool complete = UpdateStatus();
    gl.BindFramebuffer(GL_FRAMEBUFFER, previous);
    return complete;
}

bool CaptureBufferGL3::ReadPixels(int x, int y, int w, int h, unsigned char* out)
{
    // Callers count rows from the top, GL from the bottom. With height 100, y 10 and h 20 this
    // gives 70, so GL rows 70 to 89 are read. They arrive bottom row first, and out needs w * h *
    // 4 bytes.
    int glY = height - h - y;
    if (m_framebuffer) {
        GLuint previous = m_backend.GetCurrentFramebuffer();
        // Only the draw side is switched, so the read side is still the frame to capture and feeds
        // the blit. Afterwards the read side moves here too, for ReadPixels to fetch the resolved
        // copy.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
        // The blit resolves a multisampled frame.
        gl.BlitFramebuffer(x, glY, x + w, glY + h, x, glY, x + w, glY + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        gl.ReadPixels(x, glY, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
        gl.BindFramebuffer(GL_FRAMEBUFFER, previous);
    } else {
        gl.ReadPixels(x, glY, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    return true;
}

} // namespace kevra::render
