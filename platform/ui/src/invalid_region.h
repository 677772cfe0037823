#pragma once

#include <platform/ui/geometry.h>

#include <vector>

namespace platform::ui {

// The part of a window's pixels that has to be drawn again: whole-pixel rectangles that never
// overlap, so each is drawn and sent once. A few rectangles at most: when more come, the two
// whose joint bounding box wastes least become one.
class InvalidRegion {
public:
    static constexpr std::size_t MaxRects = 16;

    // Rounds out to whole pixels and limits to `limit` (the image's pixels).
    void add(const Rect& rect, const Rect& limit);
    void clear() { m_rects.clear(); }
    bool isEmpty() const { return m_rects.empty(); }
    bool intersects(const Rect& rect) const;
    const std::vector<Rect>& rects() const { return m_rects; }
    double area() const;

private:
    void insert(Rect rect);
    void absorb(Rect box);
    std::vector<Rect> m_rects;
};

} // namespace platform::ui
