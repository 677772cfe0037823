#pragma once

#include <kevra/foundation/path.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <map>

namespace kevra::render {

class ImageModel;
class XVGEntityImpl;
struct RTTRequest;

// A bitmap of a converted movie's whole group, rendered once into the model's cache and
// then loaded as an image. One per model and clip rectangle; several entities may wait on
// it, each registered under its own address.
class XVGImpostor {
public:
    using Callback = std::function<void(bool)>;

    XVGImpostor(XVGEntityImpl* entity, ImageModel* image);
    XVGImpostor(const XVGImpostor&) = delete;
    XVGImpostor& operator=(const XVGImpostor&) = delete;
    ~XVGImpostor();

    // The bitmap's pixel size (longer side 256) and the area it covers, widened to its aspect.
    static void ComputeLayout(const glm::vec2& bounds, glm::vec2& size, glm::ivec2& resolution);

    ImageModel* GetImageModel() const { return m_image; }
    const glm::vec2& GetSize() const { return m_size; }
    const glm::ivec2& GetResolution() const { return m_resolution; }
    int32_t GetRenderRequestId() const { return m_requestId; }
    XVGEntityImpl* GetEntity() const { return m_entity; }

    void QueueRTTRequest(uint64_t key, const Callback& callback);
    void UpdateRTTRequest();
    void Load();
    bool IsBitmapLoaded() const;
    void RegisterLoadCallback(uint64_t key, const Callback& callback);
    // An entity that goes away: a queued render is handed to another waiting entity, or
    // cancelled when none is left, so that it never draws a dead one.
    void RemoveLoadCallback(uint64_t key);
    void ExecuteCallbacks(bool loaded);

private:
    RTTRequest CreateRTTRequest(const Path& path);
    void OnRendered();

    XVGEntityImpl* m_entity;
    ImageModel* m_image;
    glm::vec2 m_size { 0.0f };
    glm::ivec2 m_resolution { 256, 256 };
    int32_t m_requestId = 0;
    int32_t m_imageCallback = 0;
    std::map<uint64_t, Callback> m_callbacks;
};

} // namespace kevra::render
