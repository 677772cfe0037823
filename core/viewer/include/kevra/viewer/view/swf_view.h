#pragma once

#include <kevra/foundation/path.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/view/entity_view.h>

#include <glm/vec2.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kevra::render {
class ImageEntity;
class XVGEntity;
struct XVGButton;
} // namespace kevra::render

namespace kevra::viewer {

class BackgroundSwfGraphics;
struct MediaAssetComponent;
class ModelMaps;
class ZChartPdf;
class ZPdf;
class ZSwfGraphics;
struct TransformedImageComponent;

// A SWF graphics object, a page of a PDF object or a SWF background layer, shown as the
// movie's converted first frame; or, after a fallback, as the impostor picture lying next
// to the movie file. Answers the link of a converted button under a point.
class SwfView final : public EntityView {
public:
    SwfView(std::shared_ptr<render::Scene>& scene, ZSwfGraphics& swf, ModelMaps& maps);
    SwfView(std::shared_ptr<render::Scene>& scene, BackgroundSwfGraphics& layer, ModelMaps& maps);
    SwfView(std::shared_ptr<render::Scene>& scene, ZPdf& pdf, ModelMaps& maps);
    SwfView(std::shared_ptr<render::Scene>& scene, ZChartPdf& pdf, ModelMaps& maps);
    ~SwfView() override;

    void Init(std::shared_ptr<render::Scene>& scene);
    void Load(AssetManager& assets) override;
    void LoadXVG(AssetManager& assets);
    void LoadXVGCallback(render::XVGEntity& entity);
    void LoadImpostorImage(AssetManager& assets);
    // For good: the view never returns to the converted movie.
    void FallbackToImpostor(AssetManager& assets);
    Path GetImpostorPath(const AssetManager& assets) const;
    void AfterLoadFinished() { m_scene.reset(); }

    std::string GetXVGName() const;
    render::XVGEntity* GetXVGEntity() const;
    render::ImageEntity* GetImpostorEntity() const;
    // Empty when no converted button lies under the world point.
    std::string GetLinkAtPoint(const glm::dvec2& point);
    std::optional<std::string> GetButtonAt(const std::vector<render::XVGButton>& buttons, const glm::dvec2& point) const;
    // The model bounds until the content has been placed.
    Rectangle GetLocalBounds() const override;

    bool IsLoaded() const { return m_loaded; }
    bool IsUsingImpostor() const { return m_usingImpostor; }

private:
    SwfView(SceneEntity& entity, const MediaAssetComponent& asset, const TransformedImageComponent& image, ModelMaps& maps, bool pdf, int page,
        std::optional<glm::dvec2> origin);
    void SetPlaceholder();

    const MediaAssetComponent& m_mediaAsset;
    const TransformedImageComponent& m_image;
    std::shared_ptr<render::Scene> m_scene;
    std::optional<glm::dvec2> m_contentOrigin;
    std::unique_ptr<AssetRequest> m_request;
    bool m_loaded = false;
    bool m_isPdfPage = false;
    int m_page = 0;
    ModelMaps* m_maps;
    bool m_usingImpostor = false;
    // Model callbacks hold this weakly, so none reaches a view that is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kevra::viewer
