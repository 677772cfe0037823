/*
 * Stacks background layers by depth and sets their opacity from the camera's distance. InitLayers
 * sorts the layers, then derives fade and visibility ranges from neighbours in that order, then
 * builds the entity tree, so its three steps cannot be swapped. Update then turns those ranges
 * into an alpha per layer for the current view.
 */
#include <kevra/viewer/common/background.h>

#include <kevra/renderer/drawing_interface.h>

#include <algorithm>
#include <cmath>

namespace kevra::common_viewer {

void Background::InitLayers(render::Scene& scene, const std::vector<LayerDesc>& layers, const Rectangle& rect, BackgroundLayerFadeMode mode)
{
    // An empty list leaves the earlier layers in place; the later steps rely on at least one layer
    // for front() and back().
    if (layers.empty())
        return;
    InitInternalLayers(layers);
    SetupEffects(mode);
    SetupEntityHierarchy(mode, scene, rect);
}

void Background::InitInternalLayers(const std::vector<LayerDesc>& layers)
{
    m_layers.clear();
    m_layers.reserve(layers.size());
    for (const LayerDesc& desc : layers) {
        Layer layer { desc.entity };
        layer.depth = desc.depth;
        // The fade scale is a reciprocal distance: depth 10 with a scale of 0.5 gives a fade depth
        // of 12.
        layer.fadeDepth = desc.depth + 1.0 / desc.fadeScale;
        m_layers.push_back(layer);
    }
    std::sort(m_layers.begin(), m_layers.end(), [](const Layer& a, const Layer& b) { return a.depth < b.depth; });
    m_deepestDepth = m_layers.back().depth;
}

void Background::SetupEffects(BackgroundLayerFadeMode mode)
{
    for (Layer& layer : m_layers) {
        glm::dvec3 position = layer.entity->GetPosition();
        layer.entity->SetPosition({ position.x, position.y, layer.depth });
    }
    if (mode == FADE_MODE_FULL_ALPHA)
        return;
    // The loop stops before the deepest layer, which has nothing behind it to reveal and so gets
    // no fade.
    for (std::size_t i = 0; i + 1 < m_layers.size(); ++i) {
        Layer& layer = m_layers[i];
        // A fade scale of 0 puts the fade at an infinite depth: such a layer does not fade.
        if (!std::isfinite(layer.fadeDepth))
            continue;
        layer.fadeStart = (layer.depth + layer.fadeDepth) / 2;
        layer.fadeEnd = layer.fadeDepth;
        layer.alphaBeforeFade = 0;
        layer.alphaAfterFade = 1;
        layer.fadeEnabled = true;
    }
    if (mode == FADE_MODE_OPAQUE && m_layers.size() >= 2) {
        for (std::size_t i = 1; i < m_layers.size(); ++i) {
            Layer& layer = m_layers[i];
            const Layer& previous = m_layers[i - 1];
            layer.visibleMin = 0;
            // Hides a layer just when the one in front has become fully opaque. With the previous
            // layer at 10 fading until 12 and this one at 20, the limit is 22: both are reached at
            // camera z = -2.
            layer.visibleMax = layer.depth - previous.depth + previous.fadeDepth;
            layer.hideOutsideRange = true;
        }
    }
}

void Background::SetupEntityHierarchy(BackgroundLayerFadeMode mode, render::Scene& scene, const Rectangle& rect)
{
    render::EntityGroup* root = scene.GetRootEntity();
    if (mode != FADE_MODE_OPAQUE) {
        for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it)
            root->AddChild(it->entity);
        return;
    }
    render::EntityGroup* group = scene.CreateEntityGroup();
    render::CanvasEntity* mask = scene.CreateCanvasEntity();
    std::shared_ptr<render::DrawingInterface> shape = render::DrawingInterface::Create();
    shape->BeginPath();
    shape->DrawRectangle(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
    shape->EndPath();
    mask->Insert(shape);
    mask->SetTransform(m_layers.front().entity->GetTransform());
    group->SetMask(mask);
    // Stopping at 1 leaves out the nearest layer and keeps the unsigned index from wrapping; with
    // a single layer the body does not run.
    for (std::size_t i = m_layers.size() - 1; i >= 1; --i)
        group->AddChild(m_layers[i].entity);
    root->AddChild(m_layers.front().entity);
}

void Background::Update(const render::ViewDef& view)
{
    for (Layer& layer : m_layers) {
        double d = layer.depth - view.camera.z;
        float alpha = 1.0f;
        if (layer.fadeEnabled) {
            if (d < layer.fadeStart)
                alpha = layer.alphaBeforeFade;
            else if (d > layer.fadeEnd)
                alpha = layer.alphaAfterFade;
            else
                alpha = static_cast<float>(std::log(2 - (layer.fadeEnd - d) / (layer.fadeEnd - layer.fadeStart)) * 1.44269504089);
        }
        // The range overrides the fade, so a layer the camera has passed (d below 0) is hidden
        // whatever its fade gives.
        if (layer.hideOutsideRange && (d < layer.visibleMin || d > layer.visibleMax))
            alpha = 0;
        layer.entity->SetAlpha(alpha);
    }
}

std::vector<render::Entity*> Background::GetLayerEntities() const
{
    std::vector<render::Entity*> entities;
    // The order is by ascending depth, which need not be the order given to InitLayers.
    for (const Layer& layer : m_layers)
        entities.push_back(layer.entity);
    return entities;
}

} // namespace kevra::common_viewer
