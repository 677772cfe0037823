/*
 * Builds a GL program from two sources and feeds it the constants of one draw. The constructor
 * compiles, links and looks up uniform locations in the order UniformNames gives for the constant
 * type. Submit then addresses those locations by position, so the two switches form one contract:
 * entry i of a name list must be the value Submit sends to index i. Use has to come before Submit,
 * because uniforms go to the program in use. Compile and link failures leave no program and add
 * their logs to errors.
 */
#include <kevra/renderer/gl/resources_gl.h>

#include <kevra/renderer/renderer.h>

#include <glm/gtc/type_ptr.hpp>

namespace kevra::render {

namespace {

// The index of a name is its attribute location, so a_position is 0 and a_stroke_length is 6.
// Reordering the list would disconnect the vertex pointers, which are set by number.
constexpr const char* kAttributeNames[] = { "a_position", "a_color", "a_instance", "a_texcoord", "a_tangent1", "a_tangent2",
    "a_stroke_length" };

// An unchecked downcast: the record passed to Submit must be of the type that the program's
// m_constantType stands for, or the fields are read from the wrong layout.
template <typename T>
T& As(ShaderConstant& constants)
{
    return static_cast<T&>(constants);
}

} // namespace

// The order matters, not just the set of names. For kConstantsSolidFill, u_color is second, and
// Submit sends the colour to index 1. A name added in the middle shifts the later indices in
// Submit.
std::vector<const char*> ShaderObjectGL::UniformNames(ShaderConstantType type)
{
    switch (type) {
    case kConstantsNone:
        return {};
    case kConstantsGUI:
        return { "u_mvp_matrix", "u_texture" };
    case kConstantsSimpleLinearGradient:
        return { "u_mvp_matrix", "u_grad_inv_matrix", "u_grad_p0", "u_grad_p1", "u_grad_colors", "u_grad_steps", "u_alpha" };
    // Radius comes before alpha here, so alpha moves from index 6 in the linear gradient to 7.
    case kConstantsSimpleRadialGradient:
        return { "u_mvp_matrix", "u_grad_inv_matrix", "u_grad_p0", "u_grad_p1", "u_grad_colors", "u_grad_steps", "u_radius",
            "u_alpha" };
    case kConstantsGradient:
        return { "u_mvp_matrix", "u_grad_inv_matrix", "u_grad_p0", "u_grad_p1", "u_grad_colors", "u_grad_steps", "u_radius",
            "u_alpha", "u_grad_linear", "u_count", "u_spread_repeat", "u_spread_reflect" };
    case kConstantsTiledImage:
        return { "u_mvp_matrix", "u_clip_rect", "u_image_size", "u_num_tiles", "u_edge_uv_scale", "u_base_tile", "u_tile",
            "u_clamp_tex_coords", "u_alpha", "u_color_transform_mul", "u_color_transform_add", "u_texture" };
    case kConstantsBitmapFill:
        return { "u_mvp_matrix", "u_uv_matrix", "u_alpha", "u_color_transform_mul", "u_color_transform_add", "u_texture" };
    case kConstantsAlphaCutout:
        return { "u_mvp_matrix", "u_alpha", "u_color_transform_mul", "u_color_transform_add", "u_texture" };
    case kConstantsSolidFill:
        return { "u_mvp_matrix", "u_color", "u_alpha" };
    case kConstantsFSTexture:
        return { "u_alpha", "u_texture" };
    case kConstantsTAA:
        return { "u_current_color_tex", "u_previous_color_tex" };
    // Both stroke types begin with colour and alpha, which puts the matrix at index 2 instead of
    // 0.
    case kConstantsNonScalingStroke:
        return { "u_color", "u_alpha", "u_mvp_matrix", "u_stroke_width", "u_viewport_scale", "u_inv_viewport_scale",
            "u_dash_offset", "u_texture", "u_dash_scale", "u_inv_mvp" };
    case kConstantsDashedLine:
        return { "u_color", "u_alpha", "u_mvp_matrix", "u_dash_offset", "u_texture", "u_dash_scale" };
    case kConstantsDebugTools:
        return { "u_mvp_matrix" };
    }
    // Reached by a value outside the enumeration, which gets no uniforms.
    return {};
}

// Has to run before LinkProgram, since bindings take effect at the next link. Names that a program
// does not use are ignored, so one list suits different shaders.
void ShaderObjectGL::BindStandardAttributeLocations(const GLFunctions& functions, GLuint program)
{
    for (GLuint location = 0; location < std::size(kAttributeNames); ++location)
        functions.BindAttribLocation(program, location, kAttributeNames[location]);
}

ShaderObjectGL::ShaderObjectGL(RenderBackendGL& backend, const char* programName, ShaderConstantType constants,
    const char* vertexSource, const char* fragmentSource)
    : GLResource(backend)
    , m_constantType(constants)
{
    name = programName ? programName : "";
    GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource);
    GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    // Both stages are compiled before this test, so errors can hold the logs of both. m_program is
    // assigned only when both succeeded.
    if (vertex && fragment)
        m_program = Link(vertex, fragment);
    // A shader still attached to a program is only marked here and goes when the program does, so
    // deleting it does not affect a linked program.
    if (vertex)
        gl.DeleteShader(vertex);
    if (fragment)
        gl.DeleteShader(fragment);
    LoadLocations();
}

ShaderObjectGL::~ShaderObjectGL()
{
    if (Renderer::resource_clean && m_program && !IsOrphaned())
        gl.DeleteProgram(m_program);
}

GLuint ShaderObjectGL::Compile(GLenum stage, const char* source)
{
    GLuint shader = gl.CreateShader(stage);
    // ShaderSource would read through a null pointer; an empty text goes to the compiler instead.
    const char* text = source ? source : "";
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled)
        return shader;
    GLint length = 0;
    gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminating null, while written does not. A log of 10
    // characters reports 11 and writes 10, so the later resize drops the null. With no log both
    // are 0 and the string stays empty.
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    GLsizei written = 0;
    if (length > 0)
        gl.GetShaderInfoLog(shader, length, &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    // Appended, not assigned, so the log of one stage does not replace the other's.
    errors += log;
    gl.DeleteShader(shader);
    return 0;
}

// Attribute locations are bound between creating and linking the program. On failure the program
// is deleted and 0 returned; the shaders remain the constructor's to delete.
GLuint ShaderObjectGL::Link(GLuint vertex, GLuint fragment)
{
    GLuint program = gl.CreateProgram();
    BindStandardAttributeLocations(gl, program);
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    gl.LinkProgram(program);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked)
        return program;
    GLint length = 0;
    gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    GLsizei written = 0;
    if (length > 0)
        gl.GetProgramInfoLog(program, length, &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    errors += log;
    gl.DeleteProgram(program);
    return 0;
}

void ShaderObjectGL::LoadLocations()
{
    std::vector<const char*> names = UniformNames(m_constantType);
    // Sized even without a program, so that the indices Submit uses stay in range. GL ignores
    // uploads to location -1, which also covers a uniform the linker has removed.
    m_locations.assign(names.size(), -1);
    if (!m_program)
        return;
    for (std::size_t i = 0; i < names.size(); ++i)
        m_locations[i] = gl.GetUniformLocation(m_program, names[i]);
}

// Binds and counts on each call, with no check for the program already being in use.
void ShaderObjectGL::Use()
{
    gl.UseProgram(m_program);
    ++m_backend.GetFrameStatistics().program_binds;
}

// Sends the whole record to the program in use, with the indices following UniformNames for the
// same type.
void ShaderObjectGL::Submit(ShaderConstant& constants)
{
    const std::vector<GLint>& at = m_locations;
    // glm stores matrices by column as GL expects, hence no transposing.
    auto matrix4 = [&](std::size_t i, const glm::mat4& m) { gl.UniformMatrix4fv(at[i], 1, GL_FALSE, glm::value_ptr(m)); };
    auto matrix3 = [&](std::size_t i, const glm::mat3& m) { gl.UniformMatrix3fv(at[i], 1, GL_FALSE, glm::value_ptr(m)); };
    auto vec2 = [&](std::size_t i, const float* v) { gl.Uniform2fv(at[i], 1, v); };
    auto vec4 = [&](std::size_t i, const float* v) { gl.Uniform4fv(at[i], 1, v); };
    auto scalar = [&](std::size_t i, float v) { gl.Uniform1f(at[i], v); };
    auto integer = [&](std::size_t i, int32_t v) { gl.Uniform1i(at[i], v); };
    // The gradient records begin alike: matrices, axis, then as many colours and stops as they hold.
    auto gradient = [&](auto& c, int stops) {
        matrix4(0, c.mvp_matrix);
        matrix3(1, c.grad_inv_matrix);
        vec2(2, c.p0);
        vec2(3, c.p1);
        // Colours are read as one run of floats, four per stop, so 2 stops take 8. The record must
        // hold at least that many stops.
        gl.Uniform4fv(at[4], stops, &c.colors[0][0]);
        gl.Uniform1fv(at[5], stops, c.steps);
    };

    switch (m_constantType) {
    case kConstantsNone:
        return;
    case kConstantsGUI: {
        auto& c = As<GUIShaderConstants>(constants);
        matrix4(0, c.mvp_matrix);
        // A sampler takes the number of a texture unit, not a texture name, so the texture has to
        // be bound to that unit.
        integer(1, c.texture_unit);
        return;
    }
    case kConstantsSimpleLinearGradient: {
        auto& c = As<SimpleLinearGradientShaderConstants>(constants);
        gradient(c, 2);
        scalar(6, c.alpha);
        return;
    }
    case kConstantsSimpleRadialGradient: {
        auto& c = As<SimpleRadialGradientShaderConstants>(constants);
        gradient(c, 2);
        scalar(6, c.radius);
        scalar(7, c.alpha);
        return;
    }
    case kConstantsGradient: {
        auto& c = As<GradientShaderConstants>(constants);
        // The full arrays are sent whatever c.count says; the count goes up separately at index 9.
        gradient(c, GradientShaderConstants::kMaxStops);
        scalar(6, c.radius);
        scalar(7, c.alpha);
        integer(8, c.linear);
        integer(9, c.count);
        integer(10, c.spread_repeat);
        integer(11, c.spread_reflect);
        return;
    }
    case kConstantsTiledImage: {
        auto& c = As<TiledImageShaderConstants>(constants);
        matrix4(0, c.mvp_matrix);
        vec4(1, c.clip_rect);
        vec2(2, c.image_size);
        vec2(3, c.num_tiles);
        vec2(4, c.edge_uv_scale);
        vec2(5, c.base_tile);
        integer(6, c.tile);
        integer(7, c.clamp_tex_coords ? 1 : 0);
        scalar(8, c.alpha);
        vec4(9, c.color_mul);
        vec4(10, c.color_add);
        integer(11, c.texture_unit);
        return;
    }
    case kConstantsBitmapFill: {
        auto& c = As<BitmapFillShaderConstants>(constants);
        matrix4(0, c.mvp_matrix);
        matrix3(1, c.uv_matrix);
        scalar(2, c.alpha);
        vec4(3, c.color_mul);
        vec4(4, c.color_add);
        integer(5, c.texture_unit);
        return;
    }
    case kConstantsAlphaCutout: {
        auto& c = As<AlphaCutoutShaderConstants>(constants);
        matrix4(0, c.mvp_matrix);
        scalar(1, c.alpha);
        vec4(2, c.color_mul);
        vec4(3, c.color_add);
        integer(4, c.texture_unit);
        return;
    }
    case kConstantsSolidFill: {
        auto& c = As<SolidFillShaderConstants>(constants);
        matrix4(0, c.mvp_matrix);
        vec4(1, c.color);
        scalar(2, c.alpha);
        return;
    }
    case kConstantsFSTexture: {
        auto& c = As<FSTextureShaderConstants>(constants);
        // This type has no matrix, so alpha takes index 0.
        scalar(0, c.alpha);
        integer(1, c.texture_unit);
        return;
    }
    case kConstantsTAA: {
        auto& c = As<TAAShaderConstants>(constants);
        integer(0, c.current_texture_unit);
        integer(1, c.previous_texture_unit);
        return;
    }
    case kConstantsNonScalingStroke: {
        auto& c = As<NonScalingStrokeShaderConstants>(constants);
        vec4(0, c.color);
        scalar(1, c.alpha);
        matrix4(2, c.mvp_matrix);
        scalar(3, c.stroke_width);
        vec2(4, c.viewport_scale);
        vec2(5, c.inv_viewport_scale);
        scalar(6, c.dash_offset);
        integer(7, c.texture_unit);
        scalar(8, c.dash_scale);
        gl.UniformMatrix2fv(at[9], 1, GL_FALSE, glm::value_ptr(c.inv_mvp));
        return;
    }
    case kConstantsDashedLine: {
        auto& c = As<DashedLineShaderConstants>(constants);
        vec4(0, c.color);
        scalar(1, c.alpha);
        matrix4(2, c.mvp_matrix);
        scalar(3, c.dash_offset);
        integer(4, c.texture_unit);
        scalar(5, c.dash_scale);
        return;
    }
    case kConstantsDebugTools:
        // Only the matrix is needed, and the base record already has it, so no cast is made.
        matrix4(0, constants.mvp_matrix);
        return;
    }
}

} // namespace kevra::render
