/*
 * Models what is drawn behind the canvas: a fill and a stack of image or SWF layers built from the
 * parsed document. Background owns the layers, and each layer is a scene entity with its own
 * transform, media asset, depth and fade scale. Code that walks the layers reads the type tag to
 * learn which concrete class it holds.
 */
#pragma once

#include <kevra/foundation/list.h>
#include <kevra/viewer/common/background.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/scene_entity.h>

#include <core/kdom/model.h>

#include <memory>
#include <vector>

namespace kevra::viewer {

enum BackgroundType : int { BACKGROUND_UNSUPPORTED = 0, BACKGROUND_IMAGE = 1, BACKGROUND_SWF_GRAPHICS = 2 };

// One image or SWF layer behind the canvas, at its depth; always behind every object.
class BackgroundLayer : public SceneEntity {
public:
    // The concrete class passes its own type, which must match the class, because readers use it
    // to pick the cast.
    BackgroundLayer(const tinykdom2::BackgroundLayer& layer, BackgroundType type);

    // The transform is a direct member, so it exists for every layer and the references returned
    // below stay valid as long as the layer does.
    bool HasTransformedComponent() const override { return true; }
    TransformedComponent& GetTransformedComponent() override { return m_transformed; }
    const TransformedComponent& GetTransformedComponent() const override { return m_transformed; }
    const Transform2D& GetTransform() const override { return m_transformed.transform; }

    BackgroundType GetBackgroundType() const { return m_type; }
    const MediaAssetComponent& GetMediaAsset() const { return m_mediaAsset; }
    double GetDepth() const { return m_depth; }
    double GetFadeScale() const { return m_fadeScale; }

    // Link of the scene's background-layer list.
    ListNode layer_list_node_;

private:
    MediaAssetComponent m_mediaAsset;
    TransformedComponent m_transformed;
    BackgroundType m_type;
    double m_depth;
    double m_fadeScale;
};

class BackgroundImage final : public BackgroundLayer {
public:
    explicit BackgroundImage(const tinykdom2::BackgroundImage& layer);
    // Calculated from the image on each call and without the layer's transform, so a caller that
    // needs world bounds has to apply GetTransform.
    Rectangle GetModelBounds() const override { return m_image.CalcBounds(); }
    const ImageComponent& GetImage() const { return m_image; }

private:
    ImageComponent m_image;
};

class BackgroundSwfGraphics final : public BackgroundLayer {
public:
    explicit BackgroundSwfGraphics(const tinykdom2::BackgroundSwfGraphics& layer);
    Rectangle GetModelBounds() const override { return m_swf.CalcBounds(); }
    const SwfGraphicsComponent& GetSwfGraphics() const { return m_swf; }

private:
    SwfGraphicsComponent m_swf;
};

// The document's background: its fill, how its layers fade and the layers in document order.
class Background final {
public:
    Background(const tinykdom2::Background& background, const tinykdom2::CalculatedStyleBlock& style);

    const HasFillComponent& GetFill() const { return m_fill; }
    common_viewer::BackgroundLayerFadeMode GetFadeMode() const { return m_fadeMode; }
    // The vector is read-only but the layers it points to are not. Ownership stays here, so raw
    // pointers to layers end with this Background.
    const std::vector<std::unique_ptr<BackgroundLayer>>& GetLayers() const { return m_layers; }

private:
    HasFillComponent m_fill;
    common_viewer::BackgroundLayerFadeMode m_fadeMode;
    // Each layer is held through a pointer, so its address, and that of its list node, stays the
    // same when the vector grows.
    std::vector<std::unique_ptr<BackgroundLayer>> m_layers;
};

} // namespace kevra::viewer
