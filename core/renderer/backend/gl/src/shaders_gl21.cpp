/*
 * Pairs name, vertex source, fragment source and constant type for the GL 2.1 programs by their
 * shared index, in a table built on first use.
 */
#include <kevra/renderer/gl/render_backend_gl.h>

namespace kevra::render {

// Vertex and fragment source of each program, in table order (generated).
extern const char* const kShaderSourcesGL21[][2];

namespace {

// Entry i must suit the program at index i in kShaderNames and kShaderSourcesGL21. Too few entries
// would still compile, leaving the rest zero.
constexpr ShaderConstantType kConstantTypes[kNumShaders] = {
    kConstantsGUI,
    kConstantsSimpleLinearGradient,
    kConstantsSimpleRadialGradient,
    kConstantsGradient,
    kConstantsTiledImage,
    kConstantsTiledImage,
    kConstantsTiledImage,
    kConstantsTiledImage,
    kConstantsTiledImage,
    kConstantsTiledImage,
    kConstantsBitmapFill,
    kConstantsBitmapFill,
    kConstantsAlphaCutout,
    kConstantsAlphaCutout,
    kConstantsAlphaCutout,
    kConstantsSolidFill,
    kConstantsFSTexture,
    kConstantsTAA,
    kConstantsNonScalingStroke,
    kConstantsDashedLine,
    kConstantsNonScalingStroke,
    kConstantsDebugTools,
};

} // namespace

const ShaderTable& GetShadersGL21()
{
    // A local static is initialised once, even with concurrent first calls, so the returned
    // reference stays valid for later callers.
    static const ShaderTable table = [] {
        ShaderTable shaders;
        for (std::size_t i = 0; i < shaders.size(); ++i)
            shaders[i] = { kShaderNames[i], kShaderSourcesGL21[i][0], kShaderSourcesGL21[i][1], kConstantTypes[i] };
        return shaders;
    }();
    return table;
}

} // namespace kevra::render
