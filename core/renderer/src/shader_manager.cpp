/*
 * Compiles shaders through the render backend and keeps the working ones in a table indexed by
 * shader id. LoadShader fills a slot, GetShader lends out what is in it and Clear empties the
 * table. Loading needs a live backend, and a failed load leaves the slot as it was.
 */
#include <kevra/renderer/shader_manager.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/renderer.h>

namespace kevra::render {

// The length comes from kNumShaders, so a missing string still compiles and leaves a null pointer
// at the end.
const std::array<const char*, kNumShaders> kShaderNames = {
    "GUI GLSL 1.20",
    "Simple linear gradient GLSL 1.20",
    "Simple radial gradient GLSL 1.20",
    "Complex gradient GLSL 1.20",
    "Image GLSL 1.20",
    "Image cxform GLSL 1.20",
    "Tiled image GLSL 1.20",
    "Tiled image cxform GLSL 1.20",
    "Tiled bitmap fill GLSL 1.20",
    "Tiled bitmap fill cxform GLSL 1.20",
    "Bitmap fill GLSL 1.20",
    "Bitmap fill cxform GLSL 1.20",
    "Alpha cutout GLSL 1.20",
    "Alpha cutout cxform GLSL 1.20",
    "Alpha mask GLSL 1.20",
    "Solid fill GLSL 1.20",
    "Fullscreen texture GLSL 1.20",
    "TAA GLSL 1.20",
    "Non-scaling stroke GLSL 1.20",
    "Dashed line GLSL 1.20",
    "Non-scaling stroke dashed line GLSL 1.20",
    "Debug tools shader GLSL 1.20",
};

namespace {
bool InTable(AvailableShaders id)
{
    return id >= 0 && id < kNumShaders;
}
} // namespace

// A null backend or an id outside the table returns false without touching errors.
bool ShaderManager::LoadShader(AvailableShaders id, const ShadersResource::ShaderData& data, std::string* errors)
{
    RenderBackend* backend = GetRenderBackend();
    if (!InTable(id) || !backend)
        return false;
    std::unique_ptr<ShaderObject> shader
        = backend->CreateShaderObject(data.name, data.constant_type, data.vertex_source, data.fragment_source);
    if (shader && shader->IsValid()) {
        // Replacing the slot destroys the shader held there, so pointers from GetShader for this
        // id end here.
        m_shaders[static_cast<std::size_t>(id)] = std::move(shader);
        return true;
    }
    LogError("%s Shader failure (dumping logs)", data.name ? data.name : "");
    // With no shader object there is nothing to ask, and the log stays empty.
    std::string log = shader ? shader->GetErrors() : std::string();
    LogError("%s", log);
    if (errors)
        *errors = log;
    return false;
}

ShaderObject* ShaderManager::GetShader(AvailableShaders id) const
{
    return InTable(id) ? m_shaders[static_cast<std::size_t>(id)].get() : nullptr;
}

void ShaderManager::Clear()
{
    for (auto& shader : m_shaders)
        shader.reset();
}

} // namespace kevra::render
