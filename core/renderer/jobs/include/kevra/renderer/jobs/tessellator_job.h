#pragma once

#include <kevra/engine/job_system.h>
#include <kevra/foundation/stream.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape2d/tessellator.h>

#include <cstdint>
#include <vector>

namespace kevra::render {

// A copy of the shape, taken when the job is made, and how finely to tessellate it.
struct TessJobData {
    TessJobData() = default;
    TessJobData(Shape2D shape, float approximationScale, float angleTolerance)
        : shape(std::move(shape))
        , approximation_scale(approximationScale)
        , angle_tolerance(angleTolerance)
    {
    }
    bool GetData(Stream& stream) const;
    // The size is not consulted.
    static TessJobData Create(Stream& stream, int size);

    Shape2D shape;
    float approximation_scale = 1;
    float angle_tolerance = 0;
};

struct TessJobResult {
    TessJobResult() = default;
    explicit TessJobResult(std::vector<ShapeMesh>&& meshes) : meshes(std::move(meshes)) {}
    bool GetData(Stream& stream) const;
    static TessJobResult Create(Stream& stream, int size);

    std::vector<ShapeMesh> meshes;
};

// Tessellates one shape on the job thread; called directly with id 0 for an answer now.
// The renderer's start gives it job type number 6.
struct TessellatorJob final : Job<TessJobResult, TessJobData> {
    static TessJobResult Execute(int32_t id, TessJobData data);
};

} // namespace kevra::render
