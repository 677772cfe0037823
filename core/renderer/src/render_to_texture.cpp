/*
 * Renders entities into PNG files through a queue, and captures the current render target to
 * memory or a file. A request waits in m_pending until ProcessQueue can draw it, at most one per
 * call; its pixels are then read back and it moves to m_inFlight while a job writes the file, and
 * Complete answers it. Requests share one offscreen target and capture buffer, released when a
 * drawn request leaves the queue empty. Callbacks may change the queue, so a request is taken out
 * before its callback runs.
 */
#include <kevra/renderer/render_to_texture.h>

#include <kevra/engine/configuration.h>
#include <kevra/engine/job_system.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/image/image_jobs.h>
#include <kevra/image/image_ops.h>
#include <kevra/image/jpeg_loader.h>
#include <kevra/image/png_writer.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/offscreen.h>

#include <algorithm>

namespace kevra::render {

RTTRequest RTTRequest::ToFile(EntityImpl* entity, const ViewDef& view, const Path& path, const std::function<void(bool)>& callback)
{
    RTTRequest request;
    request.entity = entity;
    request.view = view;
    request.path = path;
    request.callback = callback;
    return request;
}

// The renderer clears the queue with the back end, before the job system goes.
Renderer::RTT::~RTT() = default;

// The returned id names the request in Cancel and Update; it is separate from the id of the job
// that writes the file.
int32_t Renderer::RTT::Queue(RTTRequest request)
{
    Request queued;
    queued.id = m_nextId++;
    queued.request = std::move(request);
    m_pending.push_back(std::move(queued));
    return m_pending.back().id;
}

Renderer::RTT::Requests::iterator Renderer::RTT::FindInQueue(int32_t id)
{
    return std::find_if(m_pending.begin(), m_pending.end(), [id](const Request& r) { return r.id == id; });
}

Renderer::RTT::Requests::const_iterator Renderer::RTT::FindInQueue(int32_t id) const
{
    return std::find_if(m_pending.begin(), m_pending.end(), [id](const Request& r) { return r.id == id; });
}

// The callback of a cancelled request is not called. If its job still reports back, Complete finds
// no match and ignores it.
void Renderer::RTT::Cancel(int32_t id)
{
    auto pending = FindInQueue(id);
    if (pending != m_pending.end()) {
        m_pending.erase(pending);
        return;
    }
    auto flying = std::find_if(m_inFlight.begin(), m_inFlight.end(), [id](const Request& r) { return r.id == id; });
    if (flying == m_inFlight.end())
        return;
    if (IJobSystem* jobs = GetJobSystem(); jobs && flying->job != 0)
        jobs->Cancel(flying->job);
    m_inFlight.erase(flying);
}

// Works only while the request is pending: once its picture is being written, or for an unknown
// id, the new request is dropped. Resetting waited gives the new content the full waiting time.
void Renderer::RTT::Update(int32_t id, RTTRequest request)
{
    auto pending = FindInQueue(id);
    if (pending != m_pending.end()) {
        pending->request = std::move(request);
        pending->waited = 0;
    }
}

// Drops all requests without calling their callbacks. It has to run before
// Renderer::DestroyOffscreenTargets, or m_target would point to a freed object when ReleaseTarget
// hands it to the renderer.
void Renderer::RTT::Clear(Renderer& renderer)
{
    IJobSystem* jobs = GetJobSystem();
    for (const Request& request : m_inFlight) {
        if (jobs && request.job != 0)
            jobs->Cancel(request.job);
    }
    ReleaseTarget(renderer);
    m_pending.clear();
    m_inFlight.clear();
}

void Renderer::RTT::ReleaseTarget(Renderer& renderer)
{
    if (m_target)
        renderer.DeleteOffscreenTarget(m_target);
    m_target = nullptr;
    m_capture.reset();
}

// Lists the mask first, then the children, then the entity itself: a group G with mask M and child
// C gives M, C, G. A disabled entity is left out along with its mask and everything below it.
void Renderer::RTT::CollectEntities(EntityImpl* entity, std::vector<EntityImpl*>& out)
{
    if (!entity || entity->IsDisabled())
        return;
    if (EntityImpl* mask = entity->GetMask())
        CollectEntities(mask, out);
    if (entity->IsGroup())
        static_cast<EntityGroupImpl*>(entity)->GetChildren().ForEach([&out](EntityImpl* child) { CollectEntities(child, out); });
    out.push_back(entity);
}

std::vector<float> Renderer::RTT::OverrideEntityAlphas(const std::vector<EntityImpl*>& entities, float alpha)
{
    std::vector<float> saved;
    saved.reserve(entities.size());
    for (EntityImpl* entity : entities) {
        saved.push_back(entity->GetAlpha());
        entity->SetAlpha(alpha);
    }
    return saved;
}

// Values are matched by position, so the entity list must not change between the two calls.
void Renderer::RTT::RestoreEntityAlphas(const std::vector<EntityImpl*>& entities, const std::vector<float>& alphas)
{
    for (std::size_t i = 0; i < entities.size() && i < alphas.size(); ++i)
        entities[i]->SetAlpha(alphas[i]);
}

// A request whose content is not ready is passed over, so it does not hold up those behind it.
void Renderer::RTT::ProcessQueue(Renderer& renderer)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        switch (TryRender(renderer, it)) {
        case Outcome::kDone:
        case Outcome::kStop:
            // TryRender may have erased the request, so the iterator must not be used again.
            return;
        case Outcome::kWaiting:
            // With kMaxWaitFrames at 3, the request would be given up on its fourth waiting frame
            // and answered with false.
            if (++it->waited > kMaxWaitFrames) {
                LogWarn("Renderer::RTT: gave up on %s, its content never became ready", it->request.path.GetString());
                std::function<void(bool)> callback = std::move(it->request.callback);
                it = m_pending.erase(it);
                if (callback)
                    callback(false);
                return; // the callback may have changed the queue
            }
            ++it;
            break;
        }
    }
}

// Tries to draw one request and tells ProcessQueue how to go on. kDone means this call's turn is
// used, even if the request failed; kStop means the back end or a shared buffer is missing, so no
// other request could be drawn either; kWaiting leaves the request queued for a later frame.
Renderer::RTT::Outcome Renderer::RTT::TryRender(Renderer& renderer, Requests::iterator it)
{
    // An existing file counts as success and nothing is drawn, so a second request for the same
    // path is answered this way once the first has been written.
    if (FileSystem::Get().Exists(it->request.path)) {
        std::function<void(bool)> callback = std::move(it->request.callback);
        m_pending.erase(it);
        if (callback)
            callback(true);
        return Outcome::kDone;
    }
    std::vector<EntityImpl*> entities;
    entities.reserve(256);
    CollectEntities(it->request.entity, entities);

    RenderBackend* backend = renderer.GetBackend();
    if (!backend)
        return Outcome::kStop;
    if (!m_target) {
        m_target = renderer.CreateOffscreenTarget(kRTTSize, kRTTSize, true);
        if (!m_target)
            return Outcome::kStop;
    }
    if (!m_capture) {
        m_capture = backend->CreateCaptureBuffer(kRTTSize, kRTTSize, false);
        if (!m_capture)
            return Outcome::kStop;
    }

    // The drawing target may be larger than the output, so the viewport grows with it: at point
    // size 2, a 256 by 256 viewport is drawn at 512 by 512. The request keeps its own size, which
    // is used for reading back.
    int32_t pointSize = m_target->Impl().GetPointSize();
    ViewDef def = it->request.view;
    def.viewport.x *= pointSize;
    def.viewport.y *= pointSize;
    def.viewport.width *= pointSize;
    def.viewport.height *= pointSize;
    View view(def, static_cast<float>(pointSize) * renderer.GetPointSize());

    // Checked before the offscreen render begins, so that a waiting request leaves no render open.
    if (!renderer.PreloadLODs(entities, view))
        return Outcome::kWaiting;

    // Every way out from here on must call EndOffscreenRender, or the next begin is refused as
    // nested.
    renderer.BeginOffscreenRender(m_target);
    renderer.ClearFramebuffer();
    std::vector<float> alphas = OverrideEntityAlphas(entities, 1.0f);
    renderer.EnableImpostors(false);
    RenderPassFlags flags = renderer.RenderViewEntities(it->request.entity, entities, view);
    renderer.EnableImpostors(true);
    RestoreEntityAlphas(entities, alphas);
    // The recorded commands have not run yet; discarding them keeps them out of whatever is drawn
    // next.
    if (flags.loading || flags.incomplete) {
        renderer.DiscardDrawCommands();
        renderer.EndOffscreenRender();
        // Drawn but not kept: that was this frame's one render.
        ++it->waited;
        return Outcome::kDone;
    }

    renderer.ExecuteDrawCommands(view.viewport);
    // Copies the enlarged picture into the output and leaves the output bound, so ReadPixels sees
    // it at its final size. Reading has to come before EndOffscreenRender, which binds the earlier
    // target again.
    m_target->RunPostprocessing();
    // The capture buffer is kRTTSize on each side, so a larger request is cut down to that.
    int width = std::clamp(it->request.view.viewport.width, 0, kRTTSize);
    int height = std::clamp(it->request.view.viewport.height, 0, kRTTSize);
    UniqueImageData image = image::AllocImageData(width, height, ImageType::RGBA, ImageAllocPadding::None);
    bool read = image && m_capture->ReadPixels(0, 0, width, height, image->Pixels());
    renderer.EndOffscreenRender();

    // Moved out first, because the erase below invalidates the iterator and destroys the element.
    Request request = std::move(*it);
    m_pending.erase(it);
    if (!read) {
        LogError("Renderer::RTT: could not read the picture for %s", request.request.path.GetString());
        // Tested before the callback, which may queue a new request.
        if (m_pending.empty())
            ReleaseTarget(renderer);
        if (request.request.callback)
            request.request.callback(false);
        return Outcome::kDone;
    }
    // The back end gives the bottom row first; files are read top row first.
    image::VerticalFlip(image->Pixels(), width, height);
    request.rendered = true;
    BackgroundPngWriterJobData data;
    data.filePath = request.request.path;
    data.image = std::move(image);
    // The callback holds this, so the job must be cancelled through Clear before the RTT goes
    // away.
    request.job = GetJobSystem()->Add<BackgroundPngWriterJob>(
        IJobSystem::kPriorityNormal, std::move(data), [this](int32_t job, const bool& ok) { Complete(job, ok); });
    m_inFlight.push_back(std::move(request));
    if (m_pending.empty())
        ReleaseTarget(renderer);
    return Outcome::kDone;
}

void Renderer::RTT::Complete(int32_t job, bool ok)
{
    // Matched by job: a cancelled request's place must not pass its answer to the next one.
    auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(), [job](const Request& r) { return r.job == job; });
    if (it == m_inFlight.end())
        return;
    // Taken out of the list before it is called, as it may queue or cancel requests itself.
    std::function<void(bool)> callback = std::move(it->request.callback);
    m_inFlight.erase(it);
    if (callback)
        callback(ok);
}

// The renderer's side.

Renderer::RTT& Renderer::GetRTT()
{
    if (!m_rtt)
        m_rtt = std::make_unique<RTT>();
    return *m_rtt;
}

int32_t Renderer::QueueRTTRequest(RTTRequest request)
{
    return GetRTT().Queue(std::move(request));
}

void Renderer::CancelRTTRequest(int32_t id)
{
    GetRTT().Cancel(id);
}

void Renderer::UpdateRTTRequest(int32_t id, RTTRequest request)
{
    GetRTT().Update(id, std::move(request));
}

// Checks m_rtt directly, so frames without any request do not create the queue.
void Renderer::ProcessRTTQueue()
{
    if (m_rtt)
        m_rtt->ProcessQueue(*this);
}

void Renderer::ClearRTT()
{
    if (m_rtt)
        m_rtt->Clear(*this);
}

// Creates the buffer on first use and resizes it when the render target has changed, say from 1280
// by 720 to 1920 by 1080. The multisample setting is read only at creation.
bool Renderer::InitCaptureBuffer()
{
    if (!m_ready)
        return false;
    int w = m_backend->GetRenderTargetWidth();
    int h = m_backend->GetRenderTargetHeight();
    if (m_captureBuffer) {
        if (m_captureBuffer->GetWidth() != w || m_captureBuffer->GetHeight() != h)
            m_captureBuffer->Resize(w, h);
    } else {
        bool multisampled = RendererConfig::Get().multisamples > 0;
        m_captureBuffer = m_backend->CreateCaptureBuffer(w, h, multisampled);
    }
    return m_captureBuffer && m_captureBuffer->IsReady();
}

// Writes the rows top first into out, which must have room for the whole viewport;
// CaptureRenderToFile passes an RGBA image. When this returns false, the content of out must not
// be used.
bool Renderer::CaptureToBuffer(const Viewport& viewport, unsigned char* out)
{
    if (!InitCaptureBuffer()) {
        LogError("Renderer::CaptureRenderToClientBuffer: failed to initialize capture buffer");
        return false;
    }
    if (!m_captureBuffer->ReadPixels(viewport.x, viewport.y, viewport.width, viewport.height, out))
        return false;
    image::VerticalFlip(out, viewport.width, viewport.height);
    return true;
}

// The result is dropped, so a caller that must know about failure needs another way in.
void Renderer::CaptureRenderToClientBuffer(const Viewport& viewport, unsigned char* out)
{
    CaptureToBuffer(viewport, out);
}

bool Renderer::CaptureRenderToFile(const Viewport& viewport, const Path& path)
{
    if (viewport.width <= 0 || viewport.height <= 0) {
        LogError("Renderer::CaptureRenderToFile: empty viewport");
        return false;
    }
    UniqueImageData image = image::AllocImageData(viewport.width, viewport.height, ImageType::RGBA, ImageAllocPadding::None);
    if (!image || !CaptureToBuffer(viewport, image->Pixels()))
        return false;
    // Only the extension jpg selects JPEG; any other, or none, is written as PNG.
    bool written = path.ExtractFileExtension() == "jpg"
        ? image::WriteJPEG(path, viewport.width, viewport.height, image->stride, image->Pixels(), ImageType::RGB, kCaptureJpegQuality)
        : image::WritePNG(path, viewport.width, viewport.height, image->stride, image->Pixels(), ImageType::RGB, false);
    if (!written)
        LogError("Renderer::CaptureRenderToFile: could not write %s", path.GetString());
    return written;
}

} // namespace kevra::render
