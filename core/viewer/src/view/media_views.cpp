/*
 * Shows images and videos as render entities. An image view sizes and crops its entity once, then
 * fetches its model in Load. A video view starts with a black rectangle, swaps in a thumbnail when
 * that has loaded, and lays a spinner, a play button or the running picture over it as the load
 * status and the surface change. Its callbacks may come late, so model callbacks check m_alive
 * before they touch the view. Update must keep being called for the overlay and the video picture
 * to follow the object.
 */
#include <kevra/viewer/view/media_views.h>

#include <kevra/engine/media_player.h>
#include <kevra/foundation/file_system.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/scene.h>
#include <kevra/viewer/assets/media_asset.h>
#include <kevra/viewer/scene/background.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/model_maps.h>
#include <kevra/viewer/view/scene_view.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace kevra::viewer {

namespace {

const Color PLACEHOLDER_THUMBNAIL_COLOR { 0, 0, 0, 1 };

// Rounds up and keeps exact powers: 480 gives 512, 512 stays 512, and values of 1 or less give 1.
int NextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

} // namespace

// Cuts the mask down to the part that lies on the image and returns its size, its place as
// fractions of the image, and the shift of its centre from the mask's centre. For a 100 by 50
// image and a mask (60, 10, 80, 20), x runs from 60 to 100, so the size is 40 by 20, the clip
// (0.6, 0.2, 0.4, 0.4) and the offset (-20, 0).
ImageCrop ComputeImageCrop(const TransformedImageComponent& image)
{
    ImageCrop crop;
    const float width = float(image.width), height = float(image.height);
    crop.size = { width, height };
    if (!image.mask)
        return crop;
    const Rectangle& mask = *image.mask;
    const float maskX0 = float(mask.x), maskY0 = float(mask.y);
    const float maskX1 = float(mask.x + mask.width), maskY1 = float(mask.y + mask.height);
    const float x0 = std::max(0.0f, maskX0), y0 = std::max(0.0f, maskY0);
    const float x1 = std::min(width, maskX1), y1 = std::min(height, maskY1);
    // An image without width or height gets a factor of 0 here instead of a division by zero.
    const float iw = width > 0 ? 1 / width : 0, ih = height > 0 ? 1 / height : 0;
    // A mask wholly outside the image would give a negative size, which is raised to 0.
    crop.size = { std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f) };
    // A flipped image is mirrored when drawn, so the strip is measured from the other edge: in the
    // example above left becomes 100 - 100 = 0.
    const float left = image.isFlipped ? width - x1 : x0;
    crop.clip = { left * iw, y0 * ih, iw * crop.size.x, ih * crop.size.y };
    crop.offset = { double((x0 + x1) * 0.5f) - (mask.x + mask.width * 0.5), double((y0 + y1) * 0.5f) - (mask.y + mask.height * 0.5) };
    return crop;
}

ImageView::ImageView(std::shared_ptr<render::Scene>& scene, ZImage& image, ModelMaps& maps)
    : EntityView(image), m_mediaAsset(image), m_image(image), m_maps(maps)
{
    Init(image, scene);
}

ImageView::ImageView(std::shared_ptr<render::Scene>& scene, BackgroundImage& layer, ModelMaps& maps)
    : EntityView(layer), m_mediaAsset(layer.GetMediaAsset()), m_image(layer.GetImage()), m_maps(maps)
{
    Init(layer.GetImage(), scene);
}

void ImageView::Init(const TransformedImageComponent& image, std::shared_ptr<render::Scene>& scene)
{
    render::ImageEntity* entity = scene->CreateImageEntity();
    entity->SetSize(float(image.width), float(image.height));
    if (image.mask) {
        // With a mask the entity covers only the visible part, so the full size set above is
        // replaced.
        ImageCrop crop = ComputeImageCrop(image);
        entity->SetSize(crop.size.x, crop.size.y);
        entity->SetClipRect(crop.clip.x, crop.clip.y, crop.clip.z, crop.clip.w);
    }
    SetRenderEntity(entity);
    m_localBounds = image.CalcBounds();
}

void ImageView::Load(AssetManager& assets)
{
    auto* entity = static_cast<render::ImageEntity*>(GetRenderEntity());
    // Without a path generator the entity is left without a model, and Load may be called again
    // later.
    if (!entity || !assets.GetPathGenerator())
        return;
    std::string url = assets.GetAssetUrl(m_mediaAsset);
    Path path = assets.GetPathGenerator()->GetImagePath(m_mediaAsset);
    entity->SetModel(m_maps.GetImageModel(GetMediaAssetStringId(m_mediaAsset), url, path));
}

void ImageView::UpdateTransform()
{
    render::Entity* entity = GetRenderEntity();
    if (!entity)
        return;
    const SceneEntity& object = GetSceneEntity();
    const Transform2D& t = object.GetTransform();
    glm::dvec2 position(t.x, t.y);
    if (object.GetEntityKind() == ENTITY_KIND_OBJECT && m_image.mask)
        position += ComputeImageCrop(m_image).offset * t.scale;
    entity->SetTransform(position, glm::dvec2(object.IsFlipped() ? -t.scale : t.scale, t.scale), t.rotation);
}

VideoView::VideoView(std::shared_ptr<render::Scene>& scene, ZVideo& video, ModelMaps& maps) : EntityView(video), m_scene(scene), m_maps(&maps)
{
    // The play button's entity exists from the start but stays disabled until ShowPlayButton.
    m_overlay = m_scene->CreateImageEntity();
    m_overlay->SetDisabled(true);
    Rectangle bounds = video.GetModelBounds();
    const double w = bounds.width, h = bounds.height;
    auto drawing = render::DrawingInterface::Create();
    drawing->BeginPath(render::FillStyle(PLACEHOLDER_THUMBNAIL_COLOR));
    drawing->MoveTo(-w / 2, -h / 2);
    drawing->LineTo(w / 2, -h / 2);
    drawing->LineTo(w / 2, h / 2);
    drawing->LineTo(-w / 2, h / 2);
    drawing->LineTo(-w / 2, -h / 2);
    drawing->EndPath();
    InitWithShape(std::move(drawing), m_scene);
}

// The video entity goes first, while scene and model are still there. Dropping m_alive then makes
// model callbacks that arrive later return before they use this view.
VideoView::~VideoView()
{
    HideVideo();
    m_alive.reset();
    m_thumbnailRequest.reset();
    m_videoRequest.reset();
    m_spinner.reset();
}

ZVideo& VideoView::GetZVideo() { return static_cast<ZVideo&>(GetSceneEntity()); }
const ZVideo& VideoView::GetZVideo() const { return static_cast<const ZVideo&>(GetSceneEntity()); }
VideoType VideoView::GetVideoType() const { return GetZVideo().videoType; }
bool VideoView::IsPlayButtonVisible() const { return m_overlay && !m_overlay->IsDisabled(); }

void VideoView::Load(AssetManager& assets)
{
    // Once a status has been set, further calls do nothing.
    if (m_status != kNotStarted)
        return;
    LoadThumbnail(assets);
    // Online videos need no download and are ready at once, with the online asset id standing in
    // m_videoUrl; a local one is fetched only if downloading is enabled.
    if (GetVideoType() != VideoType::Local) {
        SetVideoLoadStatus(kReady);
        if (!GetZVideo().GetOnlineAssetId().empty())
            m_videoUrl = GetZVideo().GetOnlineAssetId();
    } else if (GetZVideo().IsVideoDownloadEnabled()) {
        DownloadVideo(assets);
    }
}

void VideoView::LoadThumbnail(AssetManager& assets)
{
    m_thumbnailRequest = std::make_unique<AssetRequest>([this](const AssetInfo& info, bool success) {
        // On failure the black rectangle simply stays.
        if (!success)
            return;
        ReplacePlaceholderWithThumbnail(info.localPath);
        GetSceneEntity().SetBoundsChanged(true);
    });
    assets.GetVideoThumbnail(GetZVideo(), GetVideoType(), *m_thumbnailRequest);
}

void VideoView::DownloadVideo(AssetManager& assets)
{
    m_videoRequest = std::make_unique<AssetRequest>([this](const AssetInfo& info, bool success) {
        if (success) {
            // A streamed video keeps its remote address; a downloaded one is opened through its
            // path in the operating system's form.
            m_videoUrl = info.streaming ? info.url : FileSystem::Get().BuildOSPath(info.localPath);
            SetVideoLoadStatus(kReady);
        } else if (m_status != kFailed) {
            m_status = kFailed;
            m_spinner.reset();
        }
    });
    // Status and spinner are set before the request goes out. If the callback ran straight away,
    // setting them afterwards would overwrite kReady and leave the spinner standing.
    if (m_status != kDownloading) {
        m_status = kDownloading;
        ShowLoadingSpinner();
    }
    assets.GetLocalVideo(GetZVideo(), *m_videoRequest);
}

void VideoView::SetVideoLoadStatus(LoadStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    switch (status) {
    case kDownloading:
        ShowLoadingSpinner();
        break;
    case kReady:
        m_spinner.reset();
        if (ShouldPlayButtonBeShown())
            ShowPlayButton();
        break;
    case kFailed:
        m_spinner.reset();
        break;
    default:
        break;
    }
}

// A local video also needs its own play button setting; an online one shows the button whenever
// downloading is enabled.
bool VideoView::ShouldPlayButtonBeShown() const
{
    const ZVideo& video = GetZVideo();
    return video.IsVideoDownloadEnabled() && (video.IsPlayButtonVisible() || GetVideoType() != VideoType::Local);
}

void VideoView::ShowLoadingSpinner()
{
    if (m_spinner || !GetZVideo().IsVideoDownloadEnabled() || !m_maps)
        return;
    const Transform2D& t = GetSceneEntity().GetTransform();
    Rectangle bounds = GetLocalBounds();
    m_spinner = std::make_unique<LoadingSpinner>(m_scene, *m_maps);
    m_spinner->SetPosition({ t.x, t.y });
    // The bounds are local, so the scale is applied by hand. The smaller of a third of the width
    // and half the height wins: 480 by 270 at scale 1 gives 135, not 160.
    m_spinner->SetSize(float(std::min(bounds.width * t.scale * 0.3333333432674408, bounds.height * t.scale * 0.5)));
    m_spinner->SetDepthRelativeTo(GetRenderEntity());
}

// The button is a third of the video's width and keeps its picture's proportions: on a 480 wide
// video a 200 by 100 picture gives 160 by 80. With no resolution the video's own proportions are
// used, 160 by 90 for 480 by 270, and a box without height gives a square.
glm::vec2 VideoView::PlayButtonSize(glm::ivec2 resolution, const Rectangle& videoBounds)
{
    float x = float(videoBounds.width) * 0.33333334f;
    float aspect = resolution.x > 0 && resolution.y > 0 ? float(resolution.x) / float(resolution.y) : 0;
    if (!(aspect > 0))
        aspect = videoBounds.height > 0 ? float(videoBounds.width / videoBounds.height) : 1;
    return { x, x / aspect };
}

void VideoView::ShowPlayButton()
{
    if (!m_overlay || !m_maps)
        return;
    m_overlay->SetDisabled(false);
    std::weak_ptr<bool> alive = m_alive;
    m_overlay->SetModel(m_maps->GetImageModel("__play_button", Path(RESOURCES, "images/youtubestyleplay.png")),
        [this, alive](render::ImageEntity& overlay, bool loaded) {
            // The model can arrive after the view is gone, so this test must come before any
            // member is used.
            if (alive.expired())
                return;
            glm::vec2 size = PlayButtonSize(loaded ? overlay.GetImageResolution() : glm::ivec2(0, 0), GetLocalBounds());
            overlay.SetSize(size.x, size.y);
            // Placed right behind the video's current entity in the parent's child list.
            if (render::Entity* entity = GetRenderEntity(); entity && entity->GetParent())
                entity->GetParent()->AddChildAfter(entity, &overlay);
            // Update refreshes the overlay's transform only when the object moves, so it has to be
            // set once here.
            UpdateOverlayTransform();
            UpdateOverlayAlpha();
        });
}

// The height is fixed and the width follows the picture: 640 by 480 in a box 270 high gives 360 by
// 270. Vimeo thumbnails, and pictures under 2 pixels on a side, fill the whole box.
glm::vec2 VideoView::ThumbnailSize(glm::ivec2 resolution, const Rectangle& bounds, VideoType type)
{
    const float height = float(bounds.height);
    if (type == VideoType::Vimeo || resolution.x < 2 || resolution.y < 2)
        return { float(bounds.width), height };
    float aspect = float(resolution.x) / float(resolution.y);
    return { aspect * height, height };
}

void VideoView::ReplacePlaceholderWithThumbnail(const Path& path)
{
    if (!m_maps)
        return;
    Rectangle bounds = GetSceneEntity().GetModelBounds();
    render::ImageEntity* thumbnail = m_scene->CreateImageEntity();
    thumbnail->SetSize(float(bounds.width), float(bounds.height));
    std::weak_ptr<bool> alive = m_alive;
    // The placeholder is replaced only once the thumbnail has loaded, so a failed load leaves it
    // in place. The bounds are captured by value because they are a local variable.
    thumbnail->SetModel(m_maps->GetImageModel(GetMediaAssetStringId(GetZVideo()), path), [this, alive, bounds](render::ImageEntity& image, bool loaded) {
        if (alive.expired() || !loaded)
            return;
        ChangeRenderEntity(&image);
        glm::vec2 size = ThumbnailSize(image.GetImageResolution(), bounds, GetVideoType());
        image.SetSize(size.x, size.y);
    });
}

void VideoView::ChangeRenderEntity(render::Entity* entity)
{
    render::Entity* old = GetRenderEntity();
    if (old == entity)
        return;
    // The new entity takes the place next to the old one before the old one is deleted, since
    // afterwards neither its parent nor its position could be asked for. The view is switched over
    // in between, so it never points to a deleted entity.
    if (old && old->GetParent())
        old->GetParent()->AddChildAfter(old, entity);
    SetRenderEntity(entity);
    if (old)
        m_scene->DeleteEntity(old);
}

void VideoView::UpdateOverlayAlpha()
{
    if (m_overlay)
        m_overlay->SetAlpha(GetSceneEntity().GetAlpha());
}

void VideoView::UpdateOverlayTransform()
{
    if (m_overlay)
        m_overlay->SetTransform(GetSceneEntity().GetTransform());
}

void VideoView::Update()
{
    // Read before EntityView::Update, which clears the flag; read afterwards, the play button
    // would never follow the object.
    bool moved = GetSceneEntity().HasTransformedComponent() && GetSceneEntity().GetTransformedComponent().transformChanged;
    EntityView::Update();
    UpdateOverlayAlpha();
    if (moved)
        UpdateOverlayTransform();
    UpdateVideo();
}

// Any earlier picture is removed first. Only a weak pointer is kept, so the view does not hold the
// surface alive.
void VideoView::ShowVideo(std::weak_ptr<VideoSurface> surface)
{
    HideVideo();
    m_surface = std::move(surface);
    UpdateVideo();
}

void VideoView::UpdateVideo()
{
    // Holds the surface for the rest of this call. Once its owner has released it, the picture is
    // removed and the pointer dropped.
    std::shared_ptr<VideoSurface> surface = m_surface.lock();
    if (!surface) {
        HideVideo();
        return;
    }
    if (!surface->IsShown()) {
        RemoveVideoPicture(); // it may show itself again
        return;
    }
    const VideoPicture* picture = surface->AcquirePicture();
    // With no new usable picture the last one stays on screen, without taking the transform or
    // alpha on this call.
    if (!picture || !picture->pixels || picture->width <= 0 || picture->height <= 0)
        return;
    // Entity, model and texture are built once and used again until the picture size changes.
    if (!m_videoEntity || m_videoSize != glm::ivec2(picture->width, picture->height)) {
        render::ImageManager* images = render::GetImageManager();
        if (!images)
            return;
        // The entity was given a bare pointer to the model, so it must go before the model is
        // freed.
        if (m_videoEntity) {
            m_scene->DeleteEntity(m_videoEntity);
            m_videoEntity = nullptr;
        }
        m_videoModel.reset();
        // The model frees its image, so the name is free again for the next picture size.
        render::Image* image = images->CreateImage("__video_picture_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        // No entity exists at this point, so the next call tries again.
        if (!image)
            return;
        // The image shader reads textures of powers of two, the picture in their corner.
        image->UploadImage(NextPowerOfTwo(picture->width), NextPowerOfTwo(picture->height), nullptr, render::kTextureRGBA);
        // The model is told the real picture size: 480 by 270 sits in a 512 by 512 texture, and
        // only that part belongs to the picture.
        m_videoModel = std::make_unique<render::ImageModelLocal>(image, picture->width, picture->height);
        m_videoSize = { picture->width, picture->height };
        m_videoEntity = m_scene->CreateImageEntity();
        m_videoEntity->SetModel(m_videoModel.get());
        // Passing Local skips the Vimeo rule, so the running picture keeps its own proportions for
        // every video type.
        glm::vec2 size = ThumbnailSize(m_videoSize, GetZVideo().GetModelBounds(), VideoType::Local);
        m_videoEntity->SetSize(size.x, size.y);
        if (render::Entity* entity = GetRenderEntity(); entity && entity->GetParent())
            entity->GetParent()->AddChildAfter(entity, m_videoEntity);
        // Forgets the last serial, so that the picture is uploaded again into the new, still
        // unfilled texture.
        m_videoSerial = 0;
        // Only a visible play button is hidden and noted. After a size change it is already
        // disabled, and the earlier note stays valid.
        if (m_overlay && !m_overlay->IsDisabled()) {
            m_overlay->SetDisabled(true);
            m_overlayHidden = true;
        }
    }
    // Pixels are copied only when the serial changes, while transform and alpha below are
    // refreshed for each usable picture.
    if (picture->serial != m_videoSerial) {
        if (render::Image* image = m_videoModel->GetTileImage(0))
            image->UploadSubImage(0, 0, picture->width, picture->height, picture->pixels);
        m_videoSerial = picture->serial;
    }
    m_videoEntity->SetTransform(GetSceneEntity().GetTransform());
    m_videoEntity->SetAlpha(GetSceneEntity().GetAlpha());
}

// Lets go of the surface as well; RemoveVideoPicture alone keeps it, so a hidden surface can show
// its picture again later.
void VideoView::HideVideo()
{
    m_surface.reset();
    RemoveVideoPicture();
}

void VideoView::RemoveVideoPicture()
{
    if (m_videoEntity && m_scene) {
        m_scene->DeleteEntity(m_videoEntity);
        m_videoEntity = nullptr;
    }
    m_videoModel.reset();
    m_videoSize = { 0, 0 };
    // Brings the play button back only if the video had hidden it; one that was never shown stays
    // disabled.
    if (m_overlayHidden && m_overlay)
        m_overlay->SetDisabled(false);
    m_overlayHidden = false;
}

} // namespace kevra::viewer
