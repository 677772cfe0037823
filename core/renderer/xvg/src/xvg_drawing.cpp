/*
 * Draws SWF and XVG entities through handlers installed on the renderer, one for each entity kind.
 * Both paths count the entity, ask CalcXVGRenderMode how to show it, and mark the pass as loading
 * when that mode is not complete. An impostor is drawn here for either kind; a vector SWF becomes
 * a movie draw command, while a vector XVG is left to the caller.
 */
#include <kevra/renderer/xvg/xvg_drawing.h>

#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/render_backend.h>
#include <kevra/renderer/scaleform/swf_object.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/xvg/swf_entity_impl.h>
#include <kevra/renderer/xvg/xvg_entity_impl.h>

namespace kevra::render {

void RenderSWFEntity(Renderer& renderer, SWFEntityImpl& entity, const View& view)
{
    Statistics& statistics = renderer.GetCurrentStatistics();
    ++statistics.swf_entities;
    XVGRenderMode mode = CalcXVGRenderMode(renderer, entity, view);
    if (!mode.complete) {
        renderer.SetPassLoading();
        ++statistics.incomplete_xvg;
    }
    if (mode.mode == XVGRenderMode::kVector) {
        SWFObject* movie = entity.GetSWFObject();
        RenderBackend* backend = renderer.GetBackend();
        if (!movie || !backend)
            return;
        // The movie is brought up to date for this view and target size before the command that
        // draws it is issued.
        entity.UpdateVectorGfx(backend->GetRenderTargetWidth(), backend->GetRenderTargetHeight(), view);
        Renderer::DrawCommand command;
        command.kind = 1;
        command.movie = movie;
        command.state = RenderState::kDefaultRenderState;
        // These changes have to follow the assignment of the default state, which would overwrite
        // them.
        command.state.stencil_enable = false;
        command.state.color_writes_off = false;
        renderer.Render(command);
    } else if (mode.mode == XVGRenderMode::kImpostor) {
        if (auto* image = dynamic_cast<ImageModelLocal*>(entity.GetImpostor()))
            renderer.RenderImpostor(entity, *image, entity.GetImpostorBounds(), view);
    }
}

// Returns true only in vector mode, where nothing has been drawn here. An entity using Scaleform
// is drawn through its fallback and so counts in both the XVG and the SWF statistics.
bool RenderXVGEntity(Renderer& renderer, XVGEntityImpl& entity, const View& view)
{
    Statistics& statistics = renderer.GetCurrentStatistics();
    ++statistics.xvg_entities;
    if (entity.IsUsingScaleform()) {
        if (SWFEntityImpl* fallback = entity.GetScaleformEntity())
            RenderSWFEntity(renderer, *fallback, view);
        return false;
    }
    // Conversion starts when the entity is first drawn.
    if (entity.IsLoading() && entity.GetModel())
        entity.GetModel()->Load();
    XVGRenderMode mode = CalcXVGRenderMode(renderer, entity, view);
    if (!mode.complete) {
        renderer.SetPassLoading();
        ++statistics.incomplete_xvg;
    }
    if (mode.mode == XVGRenderMode::kVector)
        return true;
    if (mode.mode == XVGRenderMode::kImpostor) {
        if (auto* image = dynamic_cast<ImageModelLocal*>(entity.GetImpostor()))
            renderer.RenderImpostor(entity, *image, entity.GetImpostorBounds(), view);
    }
    return false;
}

// The handlers hold the renderer by reference, so it has to outlive them. The static casts rely on
// each handler being registered under the matching entity kind.
void InstallXVGEntityDrawing(Renderer& renderer)
{
    renderer.SetEntityDraw(Entity::kXVG, [&renderer](EntityImpl& entity, const View& view) {
        return RenderXVGEntity(renderer, static_cast<XVGEntityImpl&>(entity), view);
    });
    renderer.SetEntityDraw(Entity::kSWF, [&renderer](EntityImpl& entity, const View& view) {
        RenderSWFEntity(renderer, static_cast<SWFEntityImpl&>(entity), view);
        return false;
    });
}

void RemoveXVGEntityDrawing(Renderer& renderer)
{
    renderer.SetEntityDraw(Entity::kSWF, {});
    renderer.SetEntityDraw(Entity::kXVG, {});
}

} // namespace kevra::render
