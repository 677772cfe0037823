#pragma once

#include <kevra/foundation/bounds.h>

#include <glm/vec2.hpp>

#include <utility>

// The choice of image and shape levels that the drawing code of each kind shares. The
// models are templates here so that any image or shape model with these operations fits:
//   image: GetNumLevels(), GetLevelSize(level) → ivec2, IsAreaLoaded(level, area, repeat),
//          LoadAreaAsync(level, area, repeat);
//   shape: IsLODCached(level), GenerateLOD(level, asynchronous), GetDrawMeshes(level).
namespace kevra::render {

// Image levels run from 0, the full resolution, to n − 1, the smallest: the smallest level
// at least as large as the on-screen size, else 0; −1 without levels.
template <typename ImageModel>
int BestImageLevel(const ImageModel& model, const glm::vec2& onScreen)
{
    int n = model.GetNumLevels();
    if (n < 2)
        return n - 1;
    for (int i = n - 1; i >= 1; --i) {
        glm::ivec2 size = model.GetLevelSize(i);
        if (static_cast<float>(size.x) >= onScreen.x && static_cast<float>(size.y) >= onScreen.y)
            return i;
    }
    return 0;
}

// The level to draw `area` (pixels of the full-resolution image) with now: the wanted one
// when loaded, else the nearest finer, else the nearest coarser loaded level; asks for what
// is missing one level at a time. −1 when nothing is loaded, and nothing is asked.
template <typename ImageModel>
int SelectImageLOD(ImageModel& model, const TBounds2D<float>& area, int level, bool repeat)
{
    if (model.IsAreaLoaded(level, area, repeat))
        return level;
    for (int k = level - 1; k >= 0; --k) {
        if (model.IsAreaLoaded(k, area, repeat)) {
            model.LoadAreaAsync(level, area, repeat);
            return k;
        }
    }
    for (int k = level + 1; k < model.GetNumLevels(); ++k) {
        if (model.IsAreaLoaded(k, area, repeat)) {
            model.LoadAreaAsync(k - 1, area, repeat);
            return k;
        }
    }
    return -1;
}

// Shape levels run from 0, the coarsest, to 4, the finest: the wanted level when cached,
// else the nearest finer, else the nearest coarser cached one, asking for the wanted one.
// The meshes are those of the level used, of level 0 when none is cached.
constexpr int kShapeLevels = 5;

template <typename ShapeModel>
auto GetDrawMeshesForShape(ShapeModel& shape, int level) -> std::pair<decltype(shape.GetDrawMeshes(0)), int>
{
    int used = -1;
    if (shape.IsLODCached(level)) {
        used = level;
    } else {
        for (int k = level + 1; k < kShapeLevels && used < 0; ++k) {
            if (shape.IsLODCached(k))
                used = k;
        }
        for (int k = level - 1; k >= 0 && used < 0; --k) {
            if (shape.IsLODCached(k))
                used = k;
        }
        shape.GenerateLOD(level, true);
    }
    return { shape.GetDrawMeshes(used < 0 ? 0 : used), used };
}

} // namespace kevra::render
