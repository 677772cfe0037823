/*
 * Builds the shared default render state in a lambda that is called at once; SSAA starts from a
 * copy.
 */
#include <kevra/renderer/render_state.h>

namespace kevra::render {

const RenderState RenderState::kDefaultRenderState = [] {
    RenderState state;
    state.blend_enable = true;
    state.src_factor = kBlendOne;
    state.dst_factor = kBlendOneMinusSrcAlpha; // premultiplied alpha
    state.color_writes_off = false;
    state.scissor_enable = true;
    return state;
}();

} // namespace kevra::render
