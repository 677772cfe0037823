#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>

namespace kevra::render {

// Every OpenGL entry point the back end calls, by name without the "gl" prefix.
#define KEVRA_GL_FUNCTIONS(X)                                                                                          \
    X(GetString) X(GetIntegerv) X(Enable) X(Disable) X(Finish) X(ActiveTexture) X(BindTexture) X(BlendFunc)           \
    X(BlendColor) X(StencilFunc) X(StencilOp) X(StencilMask) X(ColorMask) X(DepthMask) X(ClearColor) X(ClearStencil)  \
    X(Clear) X(Viewport) X(Scissor) X(BindFramebuffer) X(BindBuffer) X(EnableVertexAttribArray)                       \
    X(DisableVertexAttribArray) X(VertexAttribPointer) X(DrawArrays) X(DrawElements) X(DrawElementsBaseVertex)        \
    X(ReadPixels) X(PixelStorei) X(ReadBuffer) X(PolygonMode) X(GenBuffers) X(DeleteBuffers) X(BufferData)            \
    X(BufferSubData) X(GenTextures) X(DeleteTextures) X(TexParameteri) X(TexImage2D) X(TexSubImage2D)                 \
    X(CopyTexSubImage2D) X(GenFramebuffers) X(DeleteFramebuffers) X(FramebufferTexture2D) X(GenRenderbuffers)         \
    X(DeleteRenderbuffers) X(BindRenderbuffer) X(RenderbufferStorage) X(FramebufferRenderbuffer)                      \
    X(CheckFramebufferStatus) X(BlitFramebuffer) X(CreateShader) X(ShaderSource) X(CompileShader) X(GetShaderiv)      \
    X(GetShaderInfoLog) X(DeleteShader) X(CreateProgram) X(BindAttribLocation) X(AttachShader) X(LinkProgram)         \
    X(GetProgramiv) X(GetProgramInfoLog) X(DeleteProgram) X(UseProgram) X(GetUniformLocation) X(Uniform1f)            \
    X(Uniform1i) X(Uniform1fv) X(Uniform2fv) X(Uniform4fv) X(UniformMatrix2fv) X(UniformMatrix3fv)                   \
    X(UniformMatrix4fv)

// The back end's function table. It is filled from the context's loader, so a test can
// put recording functions in its place.
struct GLFunctions {
#define KEVRA_GL_MEMBER(name) decltype(&::gl##name) name = nullptr;
    KEVRA_GL_FUNCTIONS(KEVRA_GL_MEMBER)
#undef KEVRA_GL_MEMBER

    using Loader = std::function<void*(const char* name)>;
    // Looks every entry point up by its GL name; false when one the back end cannot do
    // without is missing (the base-vertex draw is optional).
    bool Load(const Loader& loader);
};

} // namespace kevra::render
