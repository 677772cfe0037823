#pragma once

#include <kevra/foundation/list.h>
#include <kevra/foundation/path.h>
#include <kevra/renderer/xvg/frame_def.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace kevra::render {

// Loads SWF files into merged frames on the job thread, one job per path however many
// callers wait for it. Everything here runs on the main thread.
class XVGLoader final {
public:
    enum Error : int32_t { LoadFailed = 0, UnsupportedFormat = 1 };

    // Owned by the caller; destroying it stops it from being called.
    struct Callbacks {
        std::function<void(const std::shared_ptr<xvg::FrameDef>&)> onLoaded;
        std::function<void(Error)> onError;
        ListNode node;
    };

    XVGLoader() = default;
    ~XVGLoader();
    XVGLoader(const XVGLoader&) = delete;
    XVGLoader& operator=(const XVGLoader&) = delete;

    void Load(const Path& swfPath, const Path& bitmapDir, Callbacks& callbacks);
    void PrioritizeLoad(const Path& swfPath);
    void CancelJobs();
    int32_t GetNumLoadJobs() const { return m_numLoadJobs; }
    // Called once per path on its first failure, whatever its kind.
    static void SetUnsupportedFormatCallback(std::function<void()> callback);

    // Starts through a file copy job first; the caller sets the request's state.
    void CopyAndLoad(const Path& swfPath, const Path& bitmapDir);

private:
    enum State : int32_t { kNew = 0, kLoading = 1, kLoaded = 2, kDelivered = 3, kUnsupported = 4, kFailed = 5 };

    struct Request {
        Path swfPath { NONE };
        Path bitmapDir { NONE };
        LinkedList<Callbacks, &Callbacks::node> callbacks;
        std::shared_ptr<xvg::FrameDef> result;
        int32_t jobId = 0;
        bool unsupportedNotified = false;
        int32_t state = kNew;
    };

    Request& GetRequest(const Path& swfPath, const Path& bitmapDir);
    void LoadAsync(Request& request);
    void LoadSwf(Request& request);
    void CopyAndLoadAsync(Request& request);
    void CallXVGLoaded(Request& request);
    void CallError(Request& request);

    // Node-based: a request keeps its address while jobs refer to it.
    std::unordered_map<Path, Request, Path::Hash> m_requests;
    int32_t m_numLoadJobs = 0;

    static std::function<void()> on_unsupported_;
};

} // namespace kevra::render
