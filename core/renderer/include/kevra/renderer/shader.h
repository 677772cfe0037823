/*
 * Each draw pairs a GPU program with a block of uniform values, and these types tie the two
 * together. An `AvailableShaders` number picks the row of the `ShaderTable` that holds a program's
 * sources and the constant type it takes. The drawing code fills the record of that type and
 * queues it in a draw command as a plain `ShaderConstant` pointer. `ShaderObject::Submit` then
 * reads it as the type its program was declared with, so program and record have to be chosen
 * together.
 */
#pragma once

#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace kevra::render {

// The renderer's programs, named by their number in the back end's shader table.
enum AvailableShaders : int32_t {
    // These numbers are table indices, so they run from 0 without gaps. A pipeline state's shader
    // of -1 lies outside them and means that no program is bound.
    kShaderGUI = 0,
    kShaderSimpleLinearGradient = 1,
    kShaderSimpleRadialGradient = 2,
    kShaderComplexGradient = 3,
    kShaderImage = 4,
    kShaderImageCxform = 5,
    kShaderTiledImage = 6,
    kShaderTiledImageCxform = 7,
    kShaderTiledBitmapFill = 8,
    kShaderTiledBitmapFillCxform = 9,
    kShaderBitmapFill = 10,
    kShaderBitmapFillCxform = 11,
    kShaderAlphaCutout = 12,
    kShaderAlphaCutoutCxform = 13,
    kShaderAlphaMask = 14,
    kShaderSolidFill = 15,
    kShaderFullscreenTexture = 16,
    kShaderTAA = 17,
    kShaderNonScalingStroke = 18,
    kShaderDashedLine = 19,
    kShaderNonScalingStrokeDashedLine = 20,
    kShaderDebugTools = 21,
};
// The last enumerator plus one: 21 + 1 = 22. It sizes both the name table and `ShaderTable`. An
// initializer with too few rows still compiles and leaves null names at the end, so a new program
// needs its enumerator, this count and both tables changed together.
inline constexpr int kNumShaders = 22;

// The program names in table order.
extern const std::array<const char*, kNumShaders> kShaderNames;

// Which constant record a program takes.
enum ShaderConstantType : int32_t {
    // There are fewer record types than programs, so some programs share one.
    kConstantsNone = 0,
    kConstantsGUI = 1,
    kConstantsSimpleLinearGradient = 2,
    kConstantsSimpleRadialGradient = 3,
    kConstantsGradient = 4,
    kConstantsTiledImage = 5,
    kConstantsBitmapFill = 6,
    kConstantsAlphaCutout = 7,
    kConstantsSolidFill = 8,
    kConstantsFSTexture = 9,
    kConstantsTAA = 10,
    kConstantsNonScalingStroke = 11,
    kConstantsDashedLine = 12,
    kConstantsDebugTools = 13,
};

// The common head of every constant record: its type and the model-view-projection
// matrix ("u_mvp_matrix"). Records queued for a frame live in the renderer's frame memory.
struct ShaderConstant {
    explicit ShaderConstant(ShaderConstantType t) : type(t) {}

    // The records have no virtual functions, so this tag is what tells which one a
    // `ShaderConstant` pointer leads to. Frame memory is handed out by size and alignment and
    // rewound without running destructors, so a record should hold plain values and own nothing.
    ShaderConstantType type;
    glm::mat4 mvp_matrix { 1 };
};

struct GUIShaderConstants final : ShaderConstant {
    GUIShaderConstants() : ShaderConstant(kConstantsGUI) {}
    // Matches the draw command, which binds its texture to unit 0.
    int32_t texture_unit = 0; // "u_texture"
};

struct SolidFillShaderConstants final : ShaderConstant {
    SolidFillShaderConstants() : ShaderConstant(kConstantsSolidFill) {}
    float color[4] = { 0, 0, 0, 0 }; // "u_color"
    // Kept apart from the colour so that `SetShaderInstanceParams` can set matrix and opacity
    // without touching the fill.
    float alpha = 1;                 // "u_alpha"
};

struct FSTextureShaderConstants final : ShaderConstant {
    FSTextureShaderConstants() : ShaderConstant(kConstantsFSTexture) {}
    float alpha = 1;          // "u_alpha"
    int32_t texture_unit = 0; // "u_texture"
};

// Samples two textures at once, so the units must differ. A draw command's own texture covers unit
// 0 only.
struct TAAShaderConstants final : ShaderConstant {
    TAAShaderConstants() : ShaderConstant(kConstantsTAA) {}
    int32_t current_texture_unit = 0;  // "u_current_color_tex"
    int32_t previous_texture_unit = 1; // "u_previous_color_tex"
};

// Room for exactly two stops, `colors[i]` belonging to `steps[i]`; a gradient with more needs
// `GradientShaderConstants`.
struct SimpleLinearGradientShaderConstants final : ShaderConstant {
    SimpleLinearGradientShaderConstants() : ShaderConstant(kConstantsSimpleLinearGradient) {}
    glm::mat3 grad_inv_matrix { 1 }; // "u_grad_inv_matrix"
    float p0[2] = { 0, 0 };           // "u_grad_p0"
    float p1[2] = { 1, 0 };           // "u_grad_p1"
    float colors[2][4] = {};          // "u_grad_colors"
    float steps[2] = { 0, 1 };        // "u_grad_steps"
    float alpha = 1;                  // "u_alpha"
};

struct SimpleRadialGradientShaderConstants final : ShaderConstant {
    SimpleRadialGradientShaderConstants() : ShaderConstant(kConstantsSimpleRadialGradient) {}
    glm::mat3 grad_inv_matrix { 1 };
    float p0[2] = { 0, 0 }; // the focal point
    // Equal to `p0` by default, which puts the focal point on the centre.
    float p1[2] = { 0, 0 }; // the centre
    float colors[2][4] = {};
    float steps[2] = { 0, 1 };
    float radius = 1; // "u_radius"
    float alpha = 1;
};

// One record for linear and radial gradients of up to `kMaxStops` stops; `linear` tells them
// apart.
struct GradientShaderConstants final : ShaderConstant {
    static constexpr int kMaxStops = 15;
    GradientShaderConstants() : ShaderConstant(kConstantsGradient) {}
    glm::mat3 grad_inv_matrix { 1 };
    float p0[2] = { 0, 0 };
    float p1[2] = { 1, 0 };
    // With 4 stops, entries 0 to 3 hold them, entries 4 to 14 copy entry 3, and `count` is 4.
    float colors[kMaxStops][4] = {}; // entries past the stop count repeat the last stop
    float steps[kMaxStops] = {};
    float radius = 1;
    float alpha = 1;
    int32_t linear = 1;         // "u_grad_linear"
    int32_t count = 0;          // "u_count"
    int32_t spread_repeat = 0;  // "u_spread_repeat"
    int32_t spread_reflect = 0; // "u_spread_reflect"
};

// `RenderImageTile` takes this record by value, so the layout of a level is filled in once and
// each tile changes only its own copy.
struct TiledImageShaderConstants final : ShaderConstant {
    TiledImageShaderConstants() : ShaderConstant(kConstantsTiledImage) {}
    float clip_rect[4] = { 0, 0, 0, 0 };      // "u_clip_rect": min x, min y, max x, max y
    float image_size[2] = { 0, 0 };           // "u_image_size"
    float num_tiles[2] = { 1, 1 };            // "u_num_tiles"
    float edge_uv_scale[2] = { 1, 1 };        // "u_edge_uv_scale"
    float base_tile[2] = { 0, 0 };            // "u_base_tile"
    // Column 3 of row 2 gives 3 + 256 × 2 = 515. Columns must stay below 256: column 256 of row 0
    // would equal column 0 of row 1.
    int32_t tile = 0;                         // "u_tile": column + 256 × row
    bool clamp_tex_coords = false;            // "u_clamp_tex_coords"
    float alpha = 1;                          // "u_alpha"
    // Multiplying by 1 and adding 0 leaves colours unchanged, so an image without a colour
    // transform can keep both defaults.
    float color_mul[4] = { 1, 1, 1, 1 };      // "u_color_transform_mul"
    float color_add[4] = { 0, 0, 0, 0 };      // "u_color_transform_add"
    int32_t texture_unit = 0;                 // "u_texture"
};

struct BitmapFillShaderConstants final : ShaderConstant {
    BitmapFillShaderConstants() : ShaderConstant(kConstantsBitmapFill) {}
    glm::mat3 uv_matrix { 1 }; // "u_uv_matrix"
    float alpha = 1;
    float color_mul[4] = { 1, 1, 1, 1 };
    float color_add[4] = { 0, 0, 0, 0 };
    int32_t texture_unit = 0;
};

struct AlphaCutoutShaderConstants final : ShaderConstant {
    AlphaCutoutShaderConstants() : ShaderConstant(kConstantsAlphaCutout) {}
    float alpha = 1;
    float color_mul[4] = { 1, 1, 1, 1 };
    float color_add[4] = { 0, 0, 0, 0 };
    int32_t texture_unit = 0;
};

struct NonScalingStrokeShaderConstants final : ShaderConstant {
    NonScalingStrokeShaderConstants() : ShaderConstant(kConstantsNonScalingStroke) {}
    float color[4] = { 0, 0, 0, 0 };
    float alpha = 1;
    float stroke_width = 1;                    // "u_stroke_width"
    float viewport_scale[2] = { 1, 1 };        // "u_viewport_scale"
    // The reciprocal of `viewport_scale`, to be set along with it: a scale of 4 goes with 0.25.
    float inv_viewport_scale[2] = { 1, 1 };    // "u_inv_viewport_scale"
    float dash_offset = 0;                     // "u_dash_offset"
    int32_t texture_unit = 0;
    float dash_scale = 1;                      // "u_dash_scale"
    // Being 2×2, it holds no translation, so it can convert directions and offsets but not
    // positions.
    glm::mat2 inv_mvp { 1 };                   // "u_inv_mvp"
};

struct DashedLineShaderConstants final : ShaderConstant {
    DashedLineShaderConstants() : ShaderConstant(kConstantsDashedLine) {}
    float color[4] = { 0, 0, 0, 0 };
    float alpha = 1;
    float dash_offset = 0;
    float dash_scale = 1;
    int32_t texture_unit = 0;
};

// Adds no uniforms beyond the matrix; the type exists for its own tag.
struct DebugToolsShaderConstants final : ShaderConstant {
    DebugToolsShaderConstants() : ShaderConstant(kConstantsDebugTools) {}
};

// One compiled and linked program.
class ShaderObject {
public:
    virtual ~ShaderObject() = default;
    virtual bool IsValid() const = 0;
    // Makes the program current.
    virtual void Use() = 0;
    // Uploads the record's uniforms as the program's own constant type says.
    virtual void Submit(ShaderConstant& constants) = 0;

    const std::string& GetName() const { return name; }
    const std::string& GetErrors() const { return errors; }

protected:
    // Set by the back end's subclass; other code can only read both strings.
    std::string name;
    std::string errors; // compiler and linker logs
};

struct ShadersResource {
    struct ShaderData {
        const char* name = "";
        const char* vertex_source = "";
        const char* fragment_source = "";
        // `Submit` goes by this value, so it must name the record type that callers build for the
        // program.
        ShaderConstantType constant_type = kConstantsNone;
    };
};
using ShaderTable = std::array<ShadersResource::ShaderData, kNumShaders>;

} // namespace kevra::render
