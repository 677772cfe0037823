#pragma once

#include <kevra/renderer/renderer.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/view.h>

namespace kevra::render {

class SWFEntityImpl;
class XVGEntityImpl;

// How a movie-backed entity is drawn this pass: its impostor bitmap, its vectors or
// nothing, and whether that is less than it should be because something is not ready.
struct XVGRenderMode {
    enum Mode { kNone = 0, kImpostor = 1, kVector = 2 };
    Mode mode = kNone;
    bool complete = false;
};

// The impostor while it covers fewer pixels than it has in both directions, else the
// vectors; whichever is ready when the other is not.
template <typename E>
XVGRenderMode CalcXVGRenderMode(const Renderer& renderer, const E& entity, const View& view)
{
    bool ready = entity.IsRenderable();
    bool impostorReady = entity.IsImpostorRenderable();
    if (!renderer.ImpostorsEnabled() || !entity.HasImpostor())
        return { ready ? XVGRenderMode::kVector : XVGRenderMode::kNone, ready };
    if (!ready && !impostorReady)
        return { XVGRenderMode::kNone, false };
    glm::ivec2 resolution = entity.GetImpostorResolution();
    glm::vec2 onScreen = transform::LocalSizeToWindow(
        glm::vec2(entity.GetImpostorSize()), glm::mat4(view.view_projection * entity.GetTransform()), view.viewport);
    if (float(resolution.x) > onScreen.x && float(resolution.y) > onScreen.y)
        return impostorReady ? XVGRenderMode { XVGRenderMode::kImpostor, true } : XVGRenderMode { XVGRenderMode::kVector, false };
    return ready ? XVGRenderMode { XVGRenderMode::kVector, true } : XVGRenderMode { XVGRenderMode::kImpostor, false };
}

// A played movie: placed for this view and displayed by the kit in its place among the
// draw commands (masks do not clip it), or its impostor.
void RenderSWFEntity(Renderer& renderer, SWFEntityImpl& entity, const View& view);

// True when the scene walk is to draw the converted children; an impostor or a fallback
// movie is drawn here instead.
bool RenderXVGEntity(Renderer& renderer, XVGEntityImpl& entity, const View& view);

// Lets the renderer draw the kinds this library makes; the XVG models do it for as long as
// they live.
void InstallXVGEntityDrawing(Renderer& renderer);
void RemoveXVGEntityDrawing(Renderer& renderer);

} // namespace kevra::render
