/*
 * Shows converted vector content, either SWF media or a single PDF page, through one render
 * entity. Four constructors delegate to a common one and then call Init, which creates an empty
 * vector entity; Load requests the asset, sets the model and, once that is converted,
 * LoadXVGCallback sizes and places it. FallbackToImpostor replaces the entity with an image and
 * runs Load again along the raster path. m_usingImpostor decides which type the stored render
 * entity is cast to, so flag and entity must change together.
 */
#include <kevra/viewer/view/swf_view.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>
#include <kevra/renderer/xvg/xvg_entity_impl.h>
#include <kevra/viewer/assets/media_asset.h>
#include <kevra/viewer/playback/telemetry.h>
#include <kevra/viewer/scene/background.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/model_maps.h>

#include <platform/foundation/json_text.h>

#include <json/reader.h>

#include <glm/mat4x4.hpp>

namespace kevra::viewer {

namespace {

const Path kPlaceholder(DEFAULT, "placeholder.png");

// An absent origin stays distinct from an origin at (0, 0).
std::optional<glm::dvec2> SwfOrigin(const SwfGraphicsComponent& swf)
{
    if (!swf.swfBoundsOrigin)
        return std::nullopt;
    return glm::dvec2(swf.swfBoundsOrigin->first, swf.swfBoundsOrigin->second);
}

} // namespace

// Most scene objects are their own asset and image component and are passed three times; a
// background layer hands these parts over separately. No render entity exists yet, so each
// delegating constructor must run Init. The maps are kept as a plain pointer and have to stay
// valid while load callbacks can run.
SwfView::SwfView(SceneEntity& entity, const MediaAssetComponent& asset, const TransformedImageComponent& image, ModelMaps& maps, bool pdf,
    int page, std::optional<glm::dvec2> origin)
    : EntityView(entity), m_mediaAsset(asset), m_image(image), m_contentOrigin(origin), m_isPdfPage(pdf), m_page(page), m_maps(&maps)
{
}

SwfView::SwfView(std::shared_ptr<render::Scene>& scene, ZSwfGraphics& swf, ModelMaps& maps)
    : SwfView(swf, swf, swf, maps, false, 0, SwfOrigin(swf))
{
    Init(scene);
}

SwfView::SwfView(std::shared_ptr<render::Scene>& scene, BackgroundSwfGraphics& layer, ModelMaps& maps)
    : SwfView(layer, layer.GetMediaAsset(), layer.GetSwfGraphics(), maps, false, 0, SwfOrigin(layer.GetSwfGraphics()))
{
    Init(scene);
}

SwfView::SwfView(std::shared_ptr<render::Scene>& scene, ZPdf& pdf, ModelMaps& maps)
    : SwfView(pdf, pdf, pdf, maps, true, pdf.pageNumber, glm::dvec2(pdf.pdfBoundsLeft, pdf.pdfBoundsTop))
{
    Init(scene);
}

SwfView::SwfView(std::shared_ptr<render::Scene>& scene, ZChartPdf& pdf, ModelMaps& maps)
    : SwfView(pdf, pdf, pdf, maps, true, pdf.pageNumber, glm::dvec2(pdf.pdfBoundsLeft, pdf.pdfBoundsTop))
{
    Init(scene);
}

SwfView::~SwfView()
{
    // Expiring the token first makes the callbacks that check it return without touching the view,
    // even if one runs while the other members are released.
    m_alive.reset();
    m_request.reset();
    m_contentOrigin.reset();
    m_scene.reset();
}

void SwfView::Init(std::shared_ptr<render::Scene>& scene)
{
    m_usingImpostor = false;
    // Kept so that FallbackToImpostor can create and delete entities later.
    m_scene = scene;
    render::XVGEntity* entity = scene->GetImpl().CreateEntity<render::XVGEntityImpl>()->GetXVGInterface();
    if (m_image.mask)
        entity->SetClipRect(*m_image.mask);
    entity->SetTransform(GetSceneEntity().GetTransform());
    SetRenderEntity(entity);
}

void SwfView::Load(AssetManager& assets)
{
    if (m_usingImpostor)
        LoadImpostorImage(assets);
    else
        LoadXVG(assets);
}

// Loading has two asynchronous stages: fetching the file through m_request, then converting it
// inside the entity's SetModel. Layout waits for the second, because the model bounds are needed
// to compute it.
void SwfView::LoadXVG(AssetManager& assets)
{
    std::weak_ptr<bool> alive = m_alive;
    m_request = std::make_unique<AssetRequest>([this, alive](const AssetInfo& info, bool success) {
        render::XVGEntity* entity = GetXVGEntity();
        // The entity is also null once the view has switched to the impostor, so a late vector
        // result cannot be applied to the image.
        if (!success || !entity || !m_maps)
            return;
        entity->SetModel(m_maps->GetXVGModel(GetXVGName(), info.localPath), [this, alive](render::XVGEntity& converted) {
            // This callback is handed to the render entity, not to m_request, so dropping the
            // request does not withdraw it; the token tells whether the view still exists.
            if (!alive.expired())
                LoadXVGCallback(converted);
        });
    });
    if (m_isPdfPage)
        assets.GetPdfPage(m_mediaAsset, m_page, *m_request);
    else
        assets.GetSwf(m_mediaAsset, *m_request);
}

void SwfView::LoadXVGCallback(render::XVGEntity& entity)
{
    SendSwfSupportStatus(entity.IsSupported(), m_mediaAsset.GetOnlineAssetUrl());
    // Only the exact lower-case extension marks a converted PDF document.
    const bool pdfSource = Path(NONE, m_mediaAsset.GetAssetSourceFilename()).ExtractFileExtension() == "pdf";
    entity.SetForceRTT(m_isPdfPage || pdfSource);

    const TBounds2D<float> bounds = entity.GetModelBounds();
    const glm::vec2 boundsSize = bounds.GetSize();
    // Only PDF pages use the stored origin; other content starts at the minimum corner of its own
    // model bounds.
    glm::vec2 origin = (!m_isPdfPage || !m_contentOrigin) ? bounds.Mins() : glm::vec2(*m_contentOrigin);
    glm::vec2 size;
    // There are three sources of size: a mask gives its own extent unscaled, SWF content scales
    // the model bounds, and a page scales the image's declared size. Bounds of 200 by 100 at scale
    // 0.5 give 100 by 50.
    if (m_image.mask) {
        size = { float(m_image.mask->width), float(m_image.mask->height) };
    } else if (!m_isPdfPage) {
        size = { float(m_image.imageScaleX) * boundsSize.x, float(m_image.imageScaleY) * boundsSize.y };
        // The centre on a whole twip keeps the converted shapes on the movie's own grid.
        const float cx = size.x * 0.5f + origin.x, cy = size.y * 0.5f + origin.y;
        // Only the origin moves, the size stays. With twips of a twentieth of a pixel, a centre at
        // 10.07 truncates to 10.05 and the origin shifts by -0.02.
        origin += glm::vec2(xvg::TruncToTwips(cx) - cx, xvg::TruncToTwips(cy) - cy);
    } else {
        size = { float(m_image.imageScaleX * m_image.width), float(m_image.imageScaleY * m_image.height) };
    }
    entity.SetSize(size);
    entity.SetOrigin(origin);
    if (m_image.mask)
        entity.SetClipRect(*m_image.mask);

    // Set before the bounds are reported as changed, so that GetLocalBounds already answers from
    // the render entity when it is asked again.
    m_loaded = true;
    GetSceneEntity().SetBoundsChanged(true);
    AfterLoadFinished();
}

void SwfView::FallbackToImpostor(AssetManager& assets)
{
    // The scene goes once the content is placed; a view without it has nothing to swap in.
    if (m_usingImpostor || !m_scene)
        return;
    // Set before Load, which branches on it. Until SetRenderEntity runs below, GetImpostorEntity
    // would cast the old vector entity to an image, so nothing in between may call it.
    m_usingImpostor = true;
    std::shared_ptr<render::Scene> scene = m_scene;
    render::ImageEntity* image = scene->CreateImageEntity();
    const Rectangle bounds = m_image.CalcBounds();
    image->SetSize(float(bounds.width), float(bounds.height));
    // The image goes in directly before the old entity, which must still be in its parent for
    // that; deleting comes last. This keeps the drawing position among the siblings.
    if (render::Entity* old = GetRenderEntity()) {
        if (render::EntityGroup* parent = old->GetParent())
            parent->AddChildBefore(old, image);
        scene->DeleteEntity(old);
    }
    SetRenderEntity(image);
    Load(assets);
}

void SwfView::SetPlaceholder()
{
    if (render::ImageEntity* image = GetImpostorEntity(); image && m_maps)
        image->SetModel(m_maps->GetImageModel("__placeholder", kPlaceholder));
}

// Needs the impostor file on disk already. Both placeholder exits leave m_loaded as it was and
// skip AfterLoadFinished.
void SwfView::LoadImpostorImage(AssetManager& assets)
{
    const Path impostor = GetImpostorPath(assets);
    FileSystem& files = FileSystem::Get();
    if (!files.Exists(impostor)) {
        LogError("Could not load swf impostor %s", impostor.GetString().c_str());
        SetPlaceholder();
        return;
    }
    float w = float(m_image.width), h = float(m_image.height);
    float x = m_contentOrigin ? float(m_contentOrigin->x) : 0.0f, y = m_contentOrigin ? float(m_contentOrigin->y) : 0.0f;
    // Pages take size and origin from the scene object; SWF content reads them from a JSON file
    // beside the image.
    if (!m_isPdfPage) {
        Path placement = impostor;
        placement.StripFileExtension().SetFileExtension("converted.png.json");
        int length = 0;
        std::unique_ptr<unsigned char[]> bytes = files.LoadFile(placement, length);
        Json::Value json;
        const char* text = reinterpret_cast<const char*>(bytes.get());
        // The order of the tests matters: the view over the text is built only once the buffer
        // exists and the length is not negative, since a negative length would turn into a huge
        // size.
        if (!bytes || length < 0 || !::platform::foundation::readJSONText(std::string_view(text, static_cast<std::size_t>(length)), json) || !json.isObject()) {
            LogError("Could not load json %s", files.BuildOSPath(placement).c_str());
            SetPlaceholder();
            return;
        }
        // A missing or non-numeric member counts as 0. Looking up by name requires an object,
        // which the check above ensured.
        auto member = [&json](const char* name) { return json[name].isNumeric() ? json[name].asFloat() : 0.0f; };
        w = member("width");
        h = member("height");
        x = member("x");
        y = member("y");
    }
    render::ImageEntity* image = GetImpostorEntity();
    if (image) {
        if (m_image.mask) {
            const Rectangle& mask = *m_image.mask;
            // The clip rectangle is in fractions of the image, and an empty side gives 0 instead
            // of a division by zero. For an image 200 wide at x 10, a mask at x 60 with width 50
            // clips from 0.25 over 0.25.
            const float iw = w > 0 ? 1 / w : 0, ih = h > 0 ? 1 / h : 0;
            image->SetClipRect((float(mask.x) - x) * iw, (float(mask.y) - y) * ih, iw * float(mask.width), ih * float(mask.height));
            image->SetSize(float(mask.width), float(mask.height));
        } else {
            image->SetSize(w, h);
        }
    }
    m_loaded = true;

    std::weak_ptr<bool> alive = m_alive;
    // The result of the request is not consulted: the impostor file was found above and is shown
    // either way.
    m_request = std::make_unique<AssetRequest>([this, alive, impostor](const AssetInfo&, bool) {
        if (alive.expired())
            return;
        if (render::ImageEntity* entity = GetImpostorEntity(); entity && m_maps)
            entity->SetModel(m_maps->GetImageModel(GetXVGName(), impostor));
        GetSceneEntity().SetBoundsChanged(true);
    });
    assets.GetSwf(m_mediaAsset, *m_request);
    AfterLoadFinished();
}

Path SwfView::GetImpostorPath(const AssetManager& assets) const
{
    const IAssetPathGenerator* paths = assets.GetPathGenerator();
    if (!paths)
        return Path(DEFAULT);
    Path path = m_isPdfPage ? paths->GetPdfPath(m_mediaAsset, m_page) : paths->GetSwfPath(m_mediaAsset);
    path.SetFileExtension("converted.png");
    return path;
}

std::string SwfView::GetXVGName() const
{
    return m_isPdfPage ? GetPdfMediaAssetStringId(m_mediaAsset, m_page) : GetMediaAssetStringId(m_mediaAsset);
}

// The cast is unchecked and relies on the flag alone. At most one of this and GetImpostorEntity
// returns an entity.
render::XVGEntity* SwfView::GetXVGEntity() const
{
    return m_usingImpostor ? nullptr : static_cast<render::XVGEntity*>(GetRenderEntity());
}

render::ImageEntity* SwfView::GetImpostorEntity() const
{
    return m_usingImpostor ? static_cast<render::ImageEntity*>(GetRenderEntity()) : nullptr;
}

std::string SwfView::GetLinkAtPoint(const glm::dvec2& point)
{
    render::XVGEntity* entity = GetXVGEntity();
    if (!entity)
        return "";
    return GetButtonAt(entity->GetButtons(), point).value_or("");
}

// The first hit in list order wins where buttons overlap, and the edges count as inside. Each part
// is tested in its own space: for a part moved by (100, 50), the point (110, 55) becomes (10, 5)
// before it is compared with the bounds.
std::optional<std::string> SwfView::GetButtonAt(const std::vector<render::XVGButton>& buttons, const glm::dvec2& point) const
{
    for (const render::XVGButton& button : buttons) {
        for (const render::Entity* part : button.entities) {
            if (!part)
                continue;
            const glm::dvec4 local = glm::inverse(part->GetTransform()) * glm::dvec4(point, 0.0, 1.0);
            const TBounds2D<float> bounds = part->GetBounds();
            if (bounds.Mins().x <= local.x && local.x <= bounds.Maxs().x && bounds.Mins().y <= local.y && local.y <= bounds.Maxs().y)
                return button.url;
        }
    }
    return std::nullopt;
}

Rectangle SwfView::GetLocalBounds() const
{
    return m_loaded ? EntityView::GetLocalBounds() : GetSceneEntity().GetModelBounds();
}

} // namespace kevra::viewer
