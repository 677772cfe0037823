#pragma once

#include <kevra/foundation/path.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/view/entity_view.h>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace kevra {
class VideoSurface;
}

namespace kevra::render {
class ImageEntity;
class ImageModelLocal;
}

namespace kevra::viewer {

class BackgroundImage;
class LoadingSpinner;
struct MediaAssetComponent;
class ModelMaps;
class ZImage;
class ZVideo;
struct TransformedImageComponent;

// Where an image's mask cuts it: the visible part's size, its clip rectangle in normalised
// texture coordinates and how far its centre lies from the mask's.
struct ImageCrop {
    glm::vec2 size { 0, 0 };
    glm::vec4 clip { 0, 0, 1, 1 }; // x, y, width, height
    glm::dvec2 offset { 0, 0 };
};
ImageCrop ComputeImageCrop(const TransformedImageComponent& image);

// An image object or background image layer, cropped by its mask.
class ImageView final : public EntityView {
public:
    ImageView(std::shared_ptr<render::Scene>& scene, ZImage& image, ModelMaps& maps);
    ImageView(std::shared_ptr<render::Scene>& scene, BackgroundImage& layer, ModelMaps& maps);

    void Init(const TransformedImageComponent& image, std::shared_ptr<render::Scene>& scene);
    void Load(AssetManager& assets) override;
    Rectangle GetLocalBounds() const override { return m_localBounds; }
    void UpdateTransform() override;

private:
    const MediaAssetComponent& m_mediaAsset;
    const TransformedImageComponent& m_image;
    Rectangle m_localBounds;
    ModelMaps& m_maps;
};

// A video object as a still: a black box, then its thumbnail, with a play button and a
// spinner while an uploaded video downloads. Knows what to play once it can be played.
class VideoView final : public EntityView {
public:
    enum LoadStatus : int { kNotStarted = 0, kDownloading = 1, kReady = 2, kFailed = 3 };

    VideoView(std::shared_ptr<render::Scene>& scene, ZVideo& video, ModelMaps& maps);
    ~VideoView() override;

    // Once; a second call does nothing.
    void Load(AssetManager& assets) override;
    void Update() override;

    void LoadThumbnail(AssetManager& assets);
    void DownloadVideo(AssetManager& assets);
    void SetVideoLoadStatus(LoadStatus status);
    void ShowLoadingSpinner();
    void ShowPlayButton();
    bool ShouldPlayButtonBeShown() const;
    void ReplacePlaceholderWithThumbnail(const Path& path);
    void ChangeRenderEntity(render::Entity* entity);
    void OnThumbnailReady(const Path& path) { ReplacePlaceholderWithThumbnail(path); }
    void OnVideoReady(const std::string& url) { m_videoUrl = url; }
    void UpdateOverlayAlpha();
    void UpdateOverlayTransform();
    // Draws the pictures of a playing video over the still, at the object's place, for as
    // long as its player lives and shows itself.
    void ShowVideo(std::weak_ptr<VideoSurface> surface);
    bool IsShowingVideo() const { return m_videoEntity != nullptr; }
    render::ImageEntity* GetVideoEntity() const { return m_videoEntity; }

    bool IsPlayButtonVisible() const;
    LoadStatus GetLoadStatus() const { return m_status; }
    VideoType GetVideoType() const;
    // Empty while nothing can be played.
    const std::string& GetVideoUrl() const { return m_videoUrl; }
    const LoadingSpinner* GetSpinner() const { return m_spinner.get(); }
    render::ImageEntity* GetOverlay() const { return m_overlay; }
    ZVideo& GetZVideo();
    const ZVideo& GetZVideo() const;

    // The thumbnail's size: its own aspect at the object's height, unless it is under 2 × 2
    // pixels or a Vimeo still, which keep the object's size.
    static glm::vec2 ThumbnailSize(glm::ivec2 resolution, const Rectangle& bounds, VideoType type);
    // One third of the video's width wide, with the image's aspect; a failed or empty image
    // takes the video box's aspect instead, so the overlay never has a zero or NaN size.
    static glm::vec2 PlayButtonSize(glm::ivec2 resolution, const Rectangle& videoBounds);

private:
    std::shared_ptr<render::Scene>& m_scene;
    LoadStatus m_status = kNotStarted;
    std::string m_videoUrl;
    render::ImageEntity* m_overlay = nullptr;
    std::unique_ptr<LoadingSpinner> m_spinner;
    std::unique_ptr<AssetRequest> m_videoRequest;
    std::unique_ptr<AssetRequest> m_thumbnailRequest;
    ModelMaps* m_maps;
    void UpdateVideo();
    void HideVideo();
    void RemoveVideoPicture();
    std::weak_ptr<VideoSurface> m_surface;
    render::ImageEntity* m_videoEntity = nullptr;
    std::unique_ptr<render::ImageModelLocal> m_videoModel;
    glm::ivec2 m_videoSize { 0, 0 };
    uint64_t m_videoSerial = 0;
    bool m_overlayHidden = false; // the play button, put away while the video shows
    // Model callbacks hold this weakly, so none reaches a view that is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kevra::viewer
