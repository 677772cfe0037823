/*
 * Renders an entity into an image file through render-to-texture, loads that file as a bitmap and
 * reports the outcome to the waiting callbacks. QueueRTTRequest starts the chain; OnRendered then
 * calls Load, whose image callback ends in ExecuteCallbacks. m_requestId and m_imageCallback are
 * nonzero while their step is pending, which tells the destructor what to cancel, as both handlers
 * capture this.
 */
#include <kevra/renderer/xvg/xvg_impostor.h>

#include <kevra/foundation/transform2d.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/render_to_texture.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/xvg/xvg_entity_impl.h>

#include <algorithm>
#include <cmath>

namespace kevra::render {

// The longer side gets n pixels and the shorter is rounded up, with at least one pixel. Then size
// grows on one axis to match the rounded aspect. If n were 256, 300 by 100 would give 256 by 86
// pixels and a size of 300 by about 100.8, so pixels stay square and nothing is cut off.
void XVGImpostor::ComputeLayout(const glm::vec2& s, glm::vec2& size, glm::ivec2& resolution)
{
    const int n = Renderer::RTT::kRTTSize;
    resolution = { n, n };
    float aspect = s.x / s.y;
    if (aspect > 1.0f)
        resolution.y = std::max(1, static_cast<int>(std::ceil(static_cast<float>(n) / aspect)));
    else
        resolution.x = std::max(1, static_cast<int>(std::ceil(aspect * static_cast<float>(n))));
    if (static_cast<float>(resolution.y) * s.x > static_cast<float>(resolution.x) * s.y)
        size = { s.x, static_cast<float>(resolution.y) * s.x / static_cast<float>(resolution.x) };
    else
        size = { static_cast<float>(resolution.x) * s.y / static_cast<float>(resolution.y), s.y };
}

XVGImpostor::XVGImpostor(XVGEntityImpl* entity, ImageModel* image) : m_entity(entity), m_image(image)
{
    ComputeLayout(entity ? entity->GetBounds().GetSize() : glm::vec2(1, 1), m_size, m_resolution);
}

XVGImpostor::~XVGImpostor()
{
    if (m_requestId != 0)
        GetRenderer()->CancelRTTRequest(m_requestId);
    if (m_image) {
        if (m_imageCallback != 0)
            m_image->RemoveLoadCallback(m_imageCallback);
        if (RendererInterface* renderer = RendererInterface::Get(); renderer && renderer->GetModelManager())
            renderer->GetModelManager()->ReleaseModel(m_image);
    }
}

RTTRequest XVGImpostor::CreateRTTRequest(const Path& path)
{
    Transform2D t = Transform2DFromMat4(m_entity->GetBitmapTransform());
    // Half extents of the padded size, not of the entity's bounds, so the view has the same aspect
    // as the viewport.
    double hw = m_size.x * t.scale * 0.5, hh = m_size.y * t.scale * 0.5;
    ViewDef view;
    view.camera.x = t.x;
    view.camera.y = t.y;
    view.camera.z = 0;
    view.camera.rotation = static_cast<float>(t.rotation * 57.29577951308232);
    view.camera.SetOrtho(-hw, hw, -hh, hh, -1, 1);
    view.viewport = { 0, 0, m_resolution.x, m_resolution.y };
    // The result flag is ignored here: OnRendered goes on to load the file, and that load decides
    // what the callbacks are told.
    return RTTRequest::ToFile(m_entity, view, path, [this](bool) { OnRendered(); });
}

void XVGImpostor::OnRendered()
{
    m_requestId = 0;
    Load();
}

void XVGImpostor::QueueRTTRequest(uint64_t key, const Callback& callback)
{
    RegisterLoadCallback(key, callback);
    if (!m_entity || !m_image)
        return;
    m_requestId = GetRenderer()->QueueRTTRequest(CreateRTTRequest(m_image->GetFilePath()));
}

// Replaces the content of a request still in the queue and keeps its ID; without a pending request
// it does nothing.
void XVGImpostor::UpdateRTTRequest()
{
    if (m_requestId == 0 || !m_entity || !m_image)
        return;
    GetRenderer()->UpdateRTTRequest(m_requestId, CreateRTTRequest(m_image->GetFilePath()));
}

void XVGImpostor::Load()
{
    if (!m_image)
        return;
    // One registration serves repeated Load calls; the handler clears the ID so that a later Load
    // can register again.
    if (m_imageCallback == 0) {
        m_imageCallback = m_image->AddLoadCallback([this](bool loaded) {
            m_imageCallback = 0;
            ExecuteCallbacks(loaded);
        });
    }
    m_image->Load();
}

// A failed load counts as finished too, so late registrants get an answer instead of waiting.
bool XVGImpostor::IsBitmapLoaded() const
{
    return m_image && (m_image->IsLoaded() || m_image->IsFailed());
}

void XVGImpostor::RegisterLoadCallback(uint64_t key, const Callback& callback)
{
    // emplace keeps the earlier callback if the key is already present. With a finished bitmap the
    // callbacks run before this method returns.
    m_callbacks.emplace(key, callback);
    if (IsBitmapLoaded())
        ExecuteCallbacks(m_image->IsLoaded());
}

// If the leaving entity is the one to be rendered, the waiting entity with the lowest address
// takes its place in the pending request; with none left, the request is cancelled.
void XVGImpostor::RemoveLoadCallback(uint64_t key)
{
    m_callbacks.erase(key);
    if (reinterpret_cast<uint64_t>(m_entity) != key)
        return;
    // Waiting entities register under their addresses.
    m_entity = m_callbacks.empty() ? nullptr : reinterpret_cast<XVGEntityImpl*>(m_callbacks.begin()->first);
    if (m_requestId == 0)
        return;
    if (m_entity) {
        UpdateRTTRequest();
    } else {
        GetRenderer()->CancelRTTRequest(m_requestId);
        m_requestId = 0;
    }
}

void XVGImpostor::ExecuteCallbacks(bool loaded)
{
    std::map<uint64_t, Callback> callbacks;
    // The swap empties the member first, so a callback may register or remove entries without
    // disturbing this loop, and none is called twice.
    callbacks.swap(m_callbacks);
    for (auto& [key, callback] : callbacks) {
        if (callback)
            callback(loaded);
    }
}

} // namespace kevra::render
