#pragma once

#include <kevra/renderer/shader.h>

#include <array>
#include <memory>
#include <string>

namespace kevra::render {

// The renderer's 22 program slots.
class ShaderManager final {
public:
    // Builds the program through the current back end. A program that fails to build is
    // logged with its build log and leaves the slot as it was.
    bool LoadShader(AvailableShaders id, const ShadersResource::ShaderData& data, std::string* errors);
    // None for an empty slot or a number outside the table.
    ShaderObject* GetShader(AvailableShaders id) const;
    void Clear();

private:
    std::array<std::unique_ptr<ShaderObject>, kNumShaders> m_shaders;
};

} // namespace kevra::render
