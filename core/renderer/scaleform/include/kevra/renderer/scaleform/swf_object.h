#pragma once

#include <kevra/foundation/rectangle.h>

#include <platform/scaleform/gl_hal.h>
#include <platform/scaleform/kit.h>

#include <glm/vec2.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace kevra::render {

// The Scaleform kit's OpenGL layer, through which movies draw.
using ScaleformHAL = ::platform::scaleform::HAL;

// One instantiated movie: it measures its first frame, places the shown area through the
// root clip's display matrix, applies alpha and a clip rectangle, and draws by real time.
class SWFObject {
public:
    SWFObject() = default;
    SWFObject(const SWFObject&) = delete;
    SWFObject& operator=(const SWFObject&) = delete;
    virtual ~SWFObject();

    bool Load(std::shared_ptr<::platform::scaleform::Movie> movie);
    bool GetMovieRoot(::platform::scaleform::Value& out);
    // x0, y0, x1, y1 in stage pixels; zero when nothing has bounds.
    std::array<float, 4> GetMovieBounds();

    virtual void Display(ScaleformHAL* hal);
    void SetViewport(int bufferWidth, int bufferHeight, int x, int y, int width, int height);
    void SetTransform(const ::platform::scaleform::Matrix2x4& m, const glm::vec2& unused);
    void SetAlpha(float alpha);
    // r in stage pixels.
    void SetClipRect(const Rectangle& r);
    void SetCacheAsBitmap(bool on);

    ::platform::scaleform::Movie* GetMovie() const { return m_movie.get(); }
    bool IsAnimated() const;
    bool CanRenderToTexture() const;

    const std::array<float, 4>& GetBounds() const { return m_bounds; }
    const glm::vec2& GetSize() const { return m_size; }
    void SetSize(const glm::vec2& size) { m_size = size; }
    const glm::vec2& GetOrigin() const { return m_origin; }
    void SetOrigin(const glm::vec2& origin) { m_origin = origin; }
    float GetAlpha() const { return m_alpha; }
    bool IsMasked() const { return m_masked; }
    const Rectangle& GetClipRect() const { return m_clipRect; }

private:
    ::platform::scaleform::Sprite* GetRootClip() const { return m_root.GetObject(); }

    std::shared_ptr<::platform::scaleform::Movie> m_movie;
    uint64_t m_lastAdvance = 0; // milliseconds
    ::platform::scaleform::Value m_root;
    float m_alpha = 1.0f;
    float m_stageWidth = 0;
    float m_stageHeight = 0;
    std::array<float, 4> m_bounds {};
    glm::vec2 m_size { 0.0f };
    glm::vec2 m_origin { 0.0f };
    bool m_masked = false;
    Rectangle m_clipRect;
};

} // namespace kevra::render
