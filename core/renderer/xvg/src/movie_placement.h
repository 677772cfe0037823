#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/rectangle.h>

#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

// What the XVG and SWF entities share: where their content's centre lies and how their
// impostor bitmap is placed, and digests that keep cache names inside their folders.
namespace kevra::render::placement {

inline bool HasClip(const Rectangle& clip)
{
    return clip.width != 0 && clip.height != 0;
}

// The clip's centre when one is set, else that of the area shown.
inline glm::vec2 Center(const Rectangle& clip, const glm::vec2& origin, const glm::vec2& size)
{
    if (HasClip(clip))
        return { static_cast<float>(clip.x + clip.width * 0.5), static_cast<float>(clip.y + clip.height * 0.5) };
    return origin + size * 0.5f;
}

// Without a clip the bitmap follows the model's own centre, which differs from the shown
// area's once size or origin were changed.
inline glm::vec2 BitmapShift(const Rectangle& clip, const TBounds2D<float>& modelBounds, const glm::vec2& center)
{
    return HasClip(clip) ? glm::vec2(0.0f) : modelBounds.GetCenter() - center;
}

inline TBounds2D<float> ImpostorBounds(const glm::vec2& size, const Rectangle& clip, const TBounds2D<float>& modelBounds, const glm::vec2& center)
{
    glm::vec2 shift = BitmapShift(clip, modelBounds, center);
    return TBounds2D<float>(-size * 0.5f + shift, size * 0.5f + shift);
}

inline glm::dmat4 BitmapTransform(const glm::dmat4& transform, const Rectangle& clip, const TBounds2D<float>& modelBounds, const glm::vec2& center)
{
    if (HasClip(clip))
        return transform;
    return glm::translate(transform, glm::dvec3(glm::dvec2(BitmapShift(clip, modelBounds, center)), 0.0));
}

inline std::string Digest(const char* prefix, const std::string& text)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[40];
    std::snprintf(out, sizeof out, "%s-%016llx", prefix, static_cast<unsigned long long>(h));
    return out;
}

} // namespace kevra::render::placement
