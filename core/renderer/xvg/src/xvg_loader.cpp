/*
 * Loads SWF files in background jobs and hands the results to callbacks linked to one request per
 * path. A request goes from new to loading, then to loaded and delivered, or to failed or
 * unsupported. Load starts a job, joins a running one or answers from a final state; CopyAndLoad
 * puts a file copy in front of the same load. Job handlers keep raw pointers to the loader and to
 * the map entry, so entries must not be erased while a job is pending.
 */
#include <kevra/engine/file_jobs.h>
#include <kevra/engine/job_system.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/xvg/xvg_loader.h>
#include <kevra/renderer/xvg/xvg_loader_job.h>

#include <utility>

namespace kevra::render {

// Static, so one callback serves all loaders.
std::function<void()> XVGLoader::on_unsupported_;

XVGLoader::~XVGLoader()
{
    // Comes first because the job handlers point to this loader and its requests. The callback
    // nodes belong to the callers and are merely unlinked below.
    CancelJobs();
    for (auto& [path, request] : m_requests) {
        request.result.reset();
        while (Callbacks* c = request.callbacks.Front())
            decltype(request.callbacks)::Remove(c);
    }
}

void XVGLoader::SetUnsupportedFormatCallback(std::function<void()> callback) { on_unsupported_.swap(callback); }

XVGLoader::Request& XVGLoader::GetRequest(const Path& swfPath, const Path& bitmapDir)
{
    // An existing request keeps the bitmap directory it was created with; a different one passed
    // later has no effect.
    auto [it, added] = m_requests.try_emplace(swfPath);
    if (added) {
        it->second.swfPath = swfPath;
        it->second.bitmapDir = bitmapDir;
    }
    return it->second;
}

// The callbacks object is linked, not copied, so it must stay alive until it is served or
// unlinked. An answer from a final state arrives before Load returns.
void XVGLoader::Load(const Path& swfPath, const Path& bitmapDir, Callbacks& callbacks)
{
    Request& request = GetRequest(swfPath, bitmapDir);
    request.callbacks.PushBack(&callbacks);
    switch (request.state) {
    case kNew:
    // A delivered request has already released its result, so it is loaded again. Failed and
    // unsupported ones are not retried here.
    case kDelivered:
        request.state = kLoading;
        LoadAsync(request);
        break;
    case kLoaded:
        CallXVGLoaded(request);
        break;
    case kUnsupported:
    case kFailed:
        CallError(request);
        break;
    default:
        break;
    }
}

void XVGLoader::LoadAsync(Request& request)
{
    ++m_numLoadJobs;
    Request* target = &request;
    request.jobId = GetJobSystem()->Add<XVGLoaderJob>(IJobSystem::kPriorityNormal, { request.swfPath, request.bitmapDir },
        [this, target](int32_t, const XVGLoaderJobResult& result) {
            // Cleared first, so that CancelJobs and PrioritizeLoad no longer touch a finished job.
            target->jobId = 0;
            --m_numLoadJobs;
            // An error status is tested before the supported flag, so a file that could not be
            // loaded is reported as failed and not as unsupported.
            if (result.status != 0) {
                LogError("XVGLoader::LoadAsync: Error %d while trying to load SWF '%s'", result.status, target->swfPath.GetString());
                target->state = kFailed;
                CallError(*target);
            } else if (result.supported) {
                target->state = kLoaded;
                // The holder hands its own result over once and drops it: taking the frame
                // saves copying every definition.
                auto& owned = const_cast<XVGLoaderJobResult&>(result);
                target->result = std::make_shared<xvg::FrameDef>(std::move(owned.frame));
                CallXVGLoaded(*target);
            } else {
                target->state = kUnsupported;
                CallError(*target);
            }
        });
}

void XVGLoader::LoadSwf(Request& request)
{
    request.state = kLoading;
    LoadAsync(request);
}

void XVGLoader::CopyAndLoad(const Path& swfPath, const Path& bitmapDir)
{
    Request& request = GetRequest(swfPath, bitmapDir);
    // Set before the copy starts, so a Load for the same path made meanwhile joins the list
    // instead of starting a second job.
    request.state = kLoading;
    CopyAndLoadAsync(request);
}

void XVGLoader::CopyAndLoadAsync(Request& request)
{
    FileCopyJobData data;
    // This failure is reported synchronously, before a job exists or is counted.
    if (!data.LoadFromFile(request.swfPath)) {
        LogError("XVGLoader::CopyLoadAsync: Couldn't load file %s", request.swfPath.GetString());
        request.state = kFailed;
        CallError(request);
        return;
    }
    ++m_numLoadJobs;
    Request* target = &request;
    request.jobId = GetJobSystem()->Add<FileCopyJob>(IJobSystem::kPriorityNormal, std::move(data), [this, target](int32_t, const bool& copied) {
        target->jobId = 0;
        --m_numLoadJobs;
        if (copied) {
            // The copy's job count is already given back; LoadAsync counts its own job and stores
            // the new ID, while the state stays kLoading.
            LoadAsync(*target);
            return;
        }
        LogError("XVGLoader::CopyLoadAsync: Couldn't copy %s", target->swfPath.GetString());
        target->state = kFailed;
        CallError(*target);
    });
}

void XVGLoader::CallXVGLoaded(Request& request)
{
    for (Callbacks* c = request.callbacks.Front(); c;) {
        // Read before the call, since the callback may unlink its own node.
        Callbacks* next = request.callbacks.Next(c);
        if (c->onLoaded)
            c->onLoaded(request.result);
        c = next;
    }
    while (Callbacks* c = request.callbacks.Front())
        decltype(request.callbacks)::Remove(c);
    // The loader drops its reference here; the frame lives on with receivers that kept the shared
    // pointer.
    request.state = kDelivered;
    request.result.reset();
}

void XVGLoader::CallError(Request& request)
{
    // Runs at most once per request, and for a failed load as well as for an unsupported format.
    if (!request.unsupportedNotified) {
        request.unsupportedNotified = true;
        if (on_unsupported_)
            on_unsupported_();
    }
    // Derived from the state, so callers must set kFailed or kUnsupported before calling.
    Error error = request.state == kUnsupported ? UnsupportedFormat : LoadFailed;
    for (Callbacks* c = request.callbacks.Front(); c;) {
        Callbacks* next = request.callbacks.Next(c);
        if (c->onError)
            c->onError(error);
        c = next;
    }
    while (Callbacks* c = request.callbacks.Front())
        decltype(request.callbacks)::Remove(c);
}

// Has an effect only while a job is pending; unknown paths and finished requests are ignored.
void XVGLoader::PrioritizeLoad(const Path& swfPath)
{
    auto it = m_requests.find(swfPath);
    if (it != m_requests.end() && it->second.state == kLoading && it->second.jobId != 0)
        GetJobSystem()->MoveToFront(it->second.jobId);
}

// Linked callbacks stay in their lists, so those of a cancelled request are served by the next
// load of that path.
void XVGLoader::CancelJobs()
{
    for (auto& [path, request] : m_requests) {
        if (request.jobId > 0) {
            GetJobSystem()->Cancel(request.jobId);
            request.jobId = 0;
            // Back to new, so the next load starts a job instead of waiting for one that
            // will never complete.
            if (request.state == kLoading)
                request.state = kNew;
        }
    }
    m_numLoadJobs = 0;
}

} // namespace kevra::render
