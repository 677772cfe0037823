#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kevra::render {

enum BlendFactor : uint8_t { kBlendZero = 0, kBlendOne = 1, kBlendSrcAlpha = 2, kBlendOneMinusSrcAlpha = 3, kBlendConstantColor = 4 };
enum StencilFunction : uint8_t {
    kStencilNever = 0,
    kStencilLess = 1,
    kStencilLessEqual = 2,
    kStencilGreater = 3,
    kStencilGreaterEqual = 4,
    kStencilEqual = 5,
    kStencilNotEqual = 6,
    kStencilAlways = 7,
};
enum StencilOp : uint8_t {
    kStencilKeep = 0,
    kStencilZero = 1,
    kStencilReplace = 2,
    kStencilIncrement = 3,
    kStencilIncrementWrap = 4,
    kStencilDecrement = 5,
    kStencilDecrementWrap = 6,
    kStencilInvert = 7,
};

// The blend, stencil, colour-write and scissor state of one draw. States are compared and
// copied as raw bytes, so the padding is spelled out and always zero. Depth testing is
// always off.
struct RenderState final {
    bool blend_enable = false;
    uint8_t src_factor = kBlendZero;
    uint8_t dst_factor = kBlendZero;
    uint8_t padding0 = 0;
    float blend_color[4] = { 0, 0, 0, 0 }; // used when either factor is kBlendConstantColor
    bool stencil_enable = false;
    uint8_t stencil_read_mask = 0;
    uint8_t stencil_write_mask = 0;
    uint8_t stencil_ref = 0;
    uint8_t stencil_func = kStencilNever;
    uint8_t stencil_fail_op = kStencilKeep;
    uint8_t stencil_depth_fail_op = kStencilKeep;
    uint8_t stencil_pass_op = kStencilKeep;
    bool color_writes_off = false; // turns depth writes off too
    bool scissor_enable = false;
    uint8_t padding1[2] = { 0, 0 };

    // Blending with premultiplied alpha, stencil off, colour writes and scissor on.
    static const RenderState kDefaultRenderState;

    bool SameBytes(const RenderState& other) const { return std::memcmp(this, &other, sizeof(RenderState)) == 0; }
};
static_assert(sizeof(RenderState) == 32 && offsetof(RenderState, blend_color) == 4 && offsetof(RenderState, stencil_enable) == 20
        && offsetof(RenderState, padding1) == 30,
    "a render state has no hidden padding");

enum ClearFlags : int32_t { kClearColor = 1, kClearDepth = 2, kClearStencil = 4 };

// What to clear and to what.
struct ClearState final {
    int32_t flags = 0;
    float color[4] = { 0, 0, 0, 0 };
    uint8_t stencil_value = 0;
    uint8_t stencil_mask = 0;
    uint8_t padding[2] = { 0, 0 };
};
static_assert(sizeof(ClearState) == 24, "a clear state has no hidden padding");

} // namespace kevra::render
