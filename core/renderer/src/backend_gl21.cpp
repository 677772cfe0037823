#include <kevra/renderer/render_backend.h>

namespace kevra::render {

// The OpenGL 2.1 back end is not built in yet; without it the renderer stays without a
// graphics half and its frames draw nothing.
std::unique_ptr<RenderBackend> CreateBackendGL21()
{
    return nullptr;
}

} // namespace kevra::render
