/*
 * Ties the renderer's abstract buffer, texture, render target, capture and shader interfaces to GL
 * objects. Each class also derives from GLResource, whose constructor enters it in the back end's
 * registry, so an object must not outlive its use of that back end unless it has been orphaned.
 * The members hold raw GL names, with 0 for no object. When the context is lost, Invalidate zeroes
 * the names without a GL call, and Recreate then builds new objects from the sizes and formats
 * kept on the side; programs are the exception and stay at 0.
 */
#pragma once

#include <kevra/renderer/gl/render_backend_gl.h>

#include <string>
#include <vector>

namespace kevra::render {

// SetVertexBuffer and SetIndexBuffer cast a BufferObject straight down to this type to reach its
// name, so they may only be given buffers made by a GL back end.
class BufferObjectGL final : public BufferObject, public GLResource {
public:
    BufferObjectGL(RenderBackendGL& backend, BufferType type);
    ~BufferObjectGL() override;
    void Allocate(int size, bool dynamic) override;
    void Upload(int offset, int size, const void* data) override;
    void Reallocate() override;
    void Invalidate() override { m_name = 0; }
    void Recreate() override;

    GLuint GetName() const { return m_name; }
    GLenum GetUsage() const { return m_usage; }

private:
    GLuint m_name = 0;
    GLenum m_usage = GL_STATIC_DRAW;
    // Has no default, so the constructor must set it from the buffer type.
    GLenum m_target;
};

class TextureObjectGL final : public TextureObject, public GLResource {
public:
    TextureObjectGL(RenderBackendGL& backend, int width, int height, TextureFormat format, TextureFilter filter, const uint8_t* pixels);
    ~TextureObjectGL() override;
    void Bind(int unit) const override;
    void UploadImage(const uint8_t* pixels) override;
    void UploadSubImage(int x, int y, int width, int height, const uint8_t* pixels) override;
    void SetWrapMode(TextureWrapMode mode) override;
    int GetStorageSize() const override;
    void CopyFramebuffer() override;
    void Invalidate() override { m_name = 0; }
    void Recreate() override;

    GLuint GetName() const { return m_name; }
    int GetInternalFormat() const { return m_internalFormat; }

private:
    void SetTextureParameters(int filter, int wrap);
    void Define(const uint8_t* pixels);

    GLuint m_name = 0;
    int m_format;
    int m_internalFormat;
    int m_filter = kFilterLinear;
    int m_wrap = kWrapClampToEdge;
};

// Built in two steps: the constructor only registers the object, and Create makes the GL objects
// and can report failure.
class RenderTargetGL final : public RenderTarget, public GLResource {
public:
    explicit RenderTargetGL(RenderBackendGL& backend) : GLResource(backend) {}
    ~RenderTargetGL() override { FreeResources(); }
    // Colour texture, framebuffer and depth (and stencil) storage; false when incomplete.
    bool Create(int width, int height, bool withStencil);
    void Bind();
    // Logs an incomplete status of the bound framebuffer.
    static bool CheckStatus(const GLFunctions& gl);
    void Invalidate() override;
    // Reuses the size and the stencil choice already stored here, so Invalidate must leave those
    // three values alone.
    void Recreate() override { Create(width, height, m_withStencil); }

    GLuint GetFramebuffer() const { return m_framebuffer; }
    GLuint GetDepthRenderbuffer() const { return m_depth; }
    GLuint GetStencilRenderbuffer() const { return m_stencil; }

private:
    void FreeResources();

    GLuint m_framebuffer = 0;
    GLuint m_depth = 0;
    GLuint m_stencil = 0;
    bool m_withStencil = false;
};

class CaptureBufferGL3 final : public CaptureBuffer, public GLResource {
public:
    CaptureBufferGL3(RenderBackendGL& backend, int width, int height, bool offscreen);
    ~CaptureBufferGL3() override;
    // A constructor cannot return a result, so failure is kept in m_failed, and
    // CreateCaptureBuffer asks here before it hands the buffer out.
    bool IsReady() const override { return !m_failed; }
    bool Resize(int width, int height) override;
    bool ReadPixels(int x, int y, int width, int height, unsigned char* out) override;
    void Invalidate() override { m_framebuffer = m_colour = 0; }
    void Recreate() override { CreateResources(); }

    GLuint GetFramebuffer() const { return m_framebuffer; }

private:
    void CreateResources();
    bool UpdateStatus();

    GLuint m_framebuffer = 0;
    GLuint m_colour = 0;
    bool m_failed = false;
};

class ShaderObjectGL final : public ShaderObject, public GLResource {
public:
    ShaderObjectGL(RenderBackendGL& backend, const char* name, ShaderConstantType constants, const char* vertexSource,
        const char* fragmentSource);
    ~ShaderObjectGL() override;
    bool IsValid() const override { return m_program != 0; }
    void Use() override;
    void Submit(ShaderConstant& constants) override;
    void Invalidate() override { m_program = 0; }
    // A lost program stays lost until the programs are loaded again.
    void Recreate() override {}

    GLuint GetProgram() const { return m_program; }
    const std::vector<GLint>& GetLocations() const { return m_locations; }
    // The uniform names of a constant type, in submission order.
    static std::vector<const char*> UniformNames(ShaderConstantType type);
    // Must run before the program is linked, because GL applies bound attribute locations only at
    // link time. BindVertexAttributes relies on them when it uses a member's attribute number as
    // the location.
    static void BindStandardAttributeLocations(const GLFunctions& gl, GLuint program);

private:
    GLuint Compile(GLenum stage, const char* source);
    GLuint Link(GLuint vertex, GLuint fragment);
    void LoadLocations();

    // Signed, because GL reports an inactive uniform as -1 and ignores values sent to that
    // location.
    std::vector<GLint> m_locations;
    ShaderConstantType m_constantType;
    GLuint m_program = 0;
};

} // namespace kevra::render
