#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/view.h>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec2.hpp>

#include <utility>

// The choice of image and shape levels that the drawing code of each kind shares. The
// models are templates here so that any image or shape model with these operations fits:
//   image: GetNumLevels(), GetLevelSize(level) → ivec2, IsAreaLoaded(level, area, repeat),
//          LoadAreaAsync(level, area, repeat); for preloading also IsLoaded(), HasFailed(),
//          GetWidth(), GetHeight();
//   shape: IsLODCached(level), GenerateLOD(level, asynchronous), GetDrawMeshes(level).
namespace kevra::render {

class EntityImpl;

// The world rectangle the view shows, in the local space of `matrix`; a perspective view
// shows it at the depth of the entity's translation.
TBounds2D<float> GetLocalViewBounds(const EntityImpl& entity, const glm::dmat4& matrix, const View& view);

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

// The level an image entity wants: the size in pixels at which the whole image would
// appear, the unit square of normalized image coordinates through `modelMatrix`.
template <typename ImageModel>
int BestImageEntityLOD(const ImageModel& model, const glm::dmat4& modelMatrix, const View& view)
{
    glm::vec2 onScreen = transform::LocalSizeToWindow(glm::vec2(1, 1), glm::mat4(view.view_projection * modelMatrix), view.viewport);
    return BestImageLevel(model, onScreen);
}

// Whether an image entity can be drawn at its best level now; asks for what is missing.
// `clip` is in normalized image coordinates. A model that failed has nothing to wait for.
template <typename ImageModel>
bool PreloadImageLOD(const EntityImpl& entity, ImageModel& model, const glm::dmat4& modelMatrix, const TBounds2D<float>& clip, const View& view)
{
    if (!model.IsLoaded())
        return model.HasFailed();
    int best = BestImageEntityLOD(model, modelMatrix, view);
    TBounds2D<float> area = GetLocalViewBounds(entity, modelMatrix, view)
                                .Intersect(clip)
                                .Scale(glm::vec2(static_cast<float>(model.GetWidth()), static_cast<float>(model.GetHeight())));
    return SelectImageLOD(model, area, best, false) == best;
}

// The same for the image of a bitmap fill: `fill` maps the image's pixels into the
// entity's local space, `submesh` is the local area the fill covers.
template <typename ImageModel>
bool PreloadBitmapFillLOD(const EntityImpl& entity, ImageModel& model, const glm::dmat4& entityTransform, const glm::mat3& fill,
    const TBounds2D<float>& submesh, bool repeat, const View& view)
{
    if (!model.IsLoaded())
        return model.HasFailed();
    glm::mat4 mvp = glm::mat4(view.view_projection * entityTransform) * transform::Mat3ToMat4(fill);
    glm::vec2 size(static_cast<float>(model.GetWidth()), static_cast<float>(model.GetHeight()));
    int best = BestImageLevel(model, transform::LocalSizeToWindow(size, mvp, view.viewport));
    TBounds2D<float> local = GetLocalViewBounds(entity, entityTransform, view).Intersect(submesh);
    TBounds2D<float> area = transform::TransformBounds(local, glm::inverse(fill));
    return SelectImageLOD(model, area, best, repeat) == best;
}

// Whether every shape has the level wanted cached; asks for the levels that are not.
template <typename Shapes>
bool PreloadShapeLODs(const Shapes& shapes, int level)
{
    bool ready = true;
    for (auto* shape : shapes) {
        if (GetDrawMeshesForShape(*shape, level).second != level)
            ready = false;
    }
    return ready;
}

} // namespace kevra::render
