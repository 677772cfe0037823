/*
 * Builds a scene's background from its document model: a fill, a fade mode and an ordered list of
 * layers. The Background constructor visits each model layer, and the visitor creates the matching
 * image or SWF layer object. Both kinds share a base that takes the media asset, transform, depth
 * and fade scale from the same model layer.
 */
#include <kevra/viewer/scene/background.h>

namespace kevra::viewer {

namespace {

// Translates the document's layer type into the viewer's fade mode; a value not listed here
// becomes FADE_MODE_UNKNOWN instead of failing.
common_viewer::BackgroundLayerFadeMode FadeModeOf(const tinykdom2::BackgroundLayerType& type)
{
    switch (type.GetValue()) {
    case tinykdom2::BackgroundLayerType::kAllLayersFullAlpha:
        return common_viewer::FADE_MODE_FULL_ALPHA;
    case tinykdom2::BackgroundLayerType::kFadeBetweenTransparentLayers:
        return common_viewer::FADE_MODE_FADE_BETWEEN;
    case tinykdom2::BackgroundLayerType::kOpaque:
        return common_viewer::FADE_MODE_OPAQUE;
    default:
        return common_viewer::FADE_MODE_UNKNOWN;
    }
}

// One overload per layer kind, picked by the model's visitor. A new kind needs its own overload
// here, along with a BackgroundLayer subclass to create.
struct CreateBackgroundLayerVisitor final {
    std::unique_ptr<BackgroundLayer> operator()(const tinykdom2::BackgroundImage& layer) const { return std::make_unique<BackgroundImage>(layer); }
    std::unique_ptr<BackgroundLayer> operator()(const tinykdom2::BackgroundSwfGraphics& layer) const
    {
        return std::make_unique<BackgroundSwfGraphics>(layer);
    }
    // Null tells the Background constructor to leave the layer out.
    std::unique_ptr<BackgroundLayer> operator()(const tinykdom2::UnknownBackgroundLayer&) const { return nullptr; }
};

} // namespace

BackgroundLayer::BackgroundLayer(const tinykdom2::BackgroundLayer& layer, BackgroundType type)
    : SceneEntity(ENTITY_KIND_BACKGROUND_LAYER)
    , m_mediaAsset(layer)
    , m_transformed(layer)
    , m_type(type)
    , m_depth(layer.GetDepth())
    , m_fadeScale(layer.GetFadeScale())
{
}

BackgroundImage::BackgroundImage(const tinykdom2::BackgroundImage& layer) : BackgroundLayer(layer, BACKGROUND_IMAGE), m_image(layer) {}

BackgroundSwfGraphics::BackgroundSwfGraphics(const tinykdom2::BackgroundSwfGraphics& layer)
    : BackgroundLayer(layer, BACKGROUND_SWF_GRAPHICS), m_swf(layer)
{
}

Background::Background(const tinykdom2::Background& background, const tinykdom2::CalculatedStyleBlock& style)
    : m_fill(style), m_fadeMode(FadeModeOf(background.GetLayerType()))
{
    CreateBackgroundLayerVisitor create;
    for (const auto& layer : background.GetLayers()) {
        if (!layer)
            continue;
        std::unique_ptr<BackgroundLayer> created;
        // The visitor writes the result of the matching overload through the pointer to created,
        // which is declared inside the loop so that each layer starts from null.
        tinykdom2::BackgroundLayer::ConstSumVisitor<CreateBackgroundLayerVisitor> visitor(create, &created);
        layer->AcceptSumVisitor(visitor);
        // The reader refuses unknown layer kinds, so no empty entry is ever kept.
        if (created)
            m_layers.push_back(std::move(created));
    }
}

} // namespace kevra::viewer
