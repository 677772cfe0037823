#pragma once

#include <kevra/foundation/path.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/view.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kevra::render {

class CaptureBuffer;
class EntityImpl;
class OffscreenTarget;

// One entity and everything below it, drawn opaque into a small target and saved as a PNG.
struct RTTRequest {
    EntityImpl* entity = nullptr; // not owned
    ViewDef view;                 // the viewport, at the origin, gives the picture's size
    Path path { NONE };
    std::function<void(bool)> callback; // the outcome; may be empty

    static RTTRequest ToFile(EntityImpl* entity, const ViewDef& view, const Path& path, const std::function<void(bool)>& callback);
};

// The queue of render-to-texture requests. At most one request is drawn per frame, and only
// when everything it shows is at its best level; a request that is not ready yet lets the
// ready ones behind it go first, and one that waits too long answers false.
class Renderer::RTT final {
public:
    static constexpr int kRTTSize = 256;
    // Frames a request may wait for its content: about ten seconds at sixty frames.
    static constexpr int32_t kMaxWaitFrames = 600;

    struct Request {
        int32_t id = 0;
        RTTRequest request;
        bool rendered = false;
        int32_t job = 0;
        int32_t waited = 0; // frames its content was not ready
    };
    using Requests = std::deque<Request>;

    RTT() = default;
    RTT(const RTT&) = delete;
    RTT& operator=(const RTT&) = delete;
    ~RTT();

    int32_t Queue(RTTRequest request);
    // Pending or in flight; its callback is not called. Unknown identifiers are ignored.
    void Cancel(int32_t id);
    // A pending request only.
    void Update(int32_t id, RTTRequest request);
    Requests::iterator FindInQueue(int32_t id);
    Requests::const_iterator FindInQueue(int32_t id) const;
    // Drops everything without callbacks; the jobs in flight are cancelled.
    void Clear(Renderer& renderer);
    void ProcessQueue(Renderer& renderer);

    const Requests& GetPending() const { return m_pending; }
    const Requests& GetInFlight() const { return m_inFlight; }
    OffscreenTarget* GetTarget() const { return m_target; }
    CaptureBuffer* GetCaptureBuffer() const { return m_capture.get(); }

    // Depth first, disabled subtrees left out, masks before what they mask, the root last.
    static void CollectEntities(EntityImpl* entity, std::vector<EntityImpl*>& out);
    static std::vector<float> OverrideEntityAlphas(const std::vector<EntityImpl*>& entities, float alpha);
    static void RestoreEntityAlphas(const std::vector<EntityImpl*>& entities, const std::vector<float>& alphas);

private:
    // True when the request was drawn (or found done), false when it must wait.
    enum class Outcome { kDone, kWaiting, kStop };
    Outcome TryRender(Renderer& renderer, Requests::iterator it);
    void ReleaseTarget(Renderer& renderer);
    void Complete(int32_t job, bool ok);

    int32_t m_nextId = 1;
    Requests m_pending;
    Requests m_inFlight;
    OffscreenTarget* m_target = nullptr;
    std::unique_ptr<CaptureBuffer> m_capture;
};

} // namespace kevra::render
