#pragma once

#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/view.h>

#include <vector>

namespace kevra::common_viewer {

// How background layers fade with the camera's distance: 1 opaque (each layer but the
// nearest hidden outside its range, the nearer ones masked to the background's rectangle),
// 2 fading between transparent layers, 3 every layer at full alpha.
enum BackgroundLayerFadeMode : int { FADE_MODE_UNKNOWN = 0, FADE_MODE_OPAQUE = 1, FADE_MODE_FADE_BETWEEN = 2, FADE_MODE_FULL_ALPHA = 3 };

// Places one render entity per background layer at its depth and sets each one's alpha for
// the view about to be drawn. The entities belong to the render scene.
class Background final {
public:
    struct LayerDesc {
        render::Entity* entity;
        double depth;
        double fadeScale;
    };

    void InitLayers(render::Scene& scene, const std::vector<LayerDesc>& layers, const Rectangle& rect, BackgroundLayerFadeMode mode);
    void Update(const render::ViewDef& view);

    double GetDeepestDepth() const { return m_deepestDepth; }
    // Nearest first.
    std::vector<render::Entity*> GetLayerEntities() const;

private:
    struct Layer {
        render::Entity* entity;
        double fadeStart = 0;
        double fadeEnd = 0;
        float alphaBeforeFade = 0;
        float alphaAfterFade = 0;
        double visibleMin = 0;
        double visibleMax = 0;
        bool hideOutsideRange = false;
        bool fadeEnabled = false;
        double depth;
        double fadeDepth;
    };

    void InitInternalLayers(const std::vector<LayerDesc>& layers);
    void SetupEffects(BackgroundLayerFadeMode mode);
    void SetupEntityHierarchy(BackgroundLayerFadeMode mode, render::Scene& scene, const Rectangle& rect);

    std::vector<Layer> m_layers;
    double m_deepestDepth = 0;
};

} // namespace kevra::common_viewer
