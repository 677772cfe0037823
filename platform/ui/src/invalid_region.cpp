#include "invalid_region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::ui {

namespace {

double areaOf(const Rect& r) { return r.isEmpty() ? 0 : r.width() * r.height(); }

bool overlaps(const Rect& a, const Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// The parts of `r` outside `cut`: bands above and below it, then the pieces beside it.
std::vector<Rect> subtract(const Rect& r, const Rect& cut)
{
    std::vector<Rect> pieces;
    double top = std::max(r.minY(), cut.minY()), bottom = std::min(r.maxY(), cut.maxY());
    if (cut.minY() > r.minY())
        pieces.push_back({ r.minX(), r.minY(), r.width(), cut.minY() - r.minY() });
    if (cut.maxY() < r.maxY())
        pieces.push_back({ r.minX(), cut.maxY(), r.width(), r.maxY() - cut.maxY() });
    if (cut.minX() > r.minX())
        pieces.push_back({ r.minX(), top, cut.minX() - r.minX(), bottom - top });
    if (cut.maxX() < r.maxX())
        pieces.push_back({ cut.maxX(), top, r.maxX() - cut.maxX(), bottom - top });
    return pieces;
}

} // namespace

void InvalidRegion::add(const Rect& rect, const Rect& limit)
{
    if (rect.isEmpty() || !std::isfinite(rect.minX()) || !std::isfinite(rect.minY()))
        return;
    // Clamped first: a rectangle standing for "anywhere" is huge.
    Rect r = rect.standardized();
    double x0 = std::max(r.minX(), limit.minX()), y0 = std::max(r.minY(), limit.minY());
    double x1 = std::min(r.maxX(), limit.maxX()), y1 = std::min(r.maxY(), limit.maxY());
    if (x1 <= x0 || y1 <= y0)
        return;
    x0 = std::floor(x0), y0 = std::floor(y0), x1 = std::ceil(x1), y1 = std::ceil(y1);
    insert({ x0, y0, x1 - x0, y1 - y0 });
    // Each round takes two rectangles out and puts at most one back, so the loop ends.
    while (m_rects.size() > MaxRects) {
        std::size_t bestI = 0, bestJ = 1;
        double bestWaste = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < m_rects.size(); ++i)
            for (std::size_t j = i + 1; j < m_rects.size(); ++j) {
                double waste = areaOf(m_rects[i].unionWith(m_rects[j])) - areaOf(m_rects[i]) - areaOf(m_rects[j]);
                if (waste < bestWaste)
                    bestWaste = waste, bestI = i, bestJ = j;
            }
        Rect joined = m_rects[bestI].unionWith(m_rects[bestJ]);
        m_rects.erase(m_rects.begin() + static_cast<long>(bestJ));
        m_rects.erase(m_rects.begin() + static_cast<long>(bestI));
        absorb(joined);
    }
}

void InvalidRegion::absorb(Rect box)
{
    // A joined box grows over whatever it meets instead of being cut around it: cutting could
    // give back the very pieces that were joined.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < m_rects.size(); ++i)
            if (overlaps(m_rects[i], box)) {
                box = box.unionWith(m_rects[i]);
                m_rects.erase(m_rects.begin() + static_cast<long>(i));
                grew = true;
                break;
            }
    }
    m_rects.push_back(box);
}

void InvalidRegion::insert(Rect r)
{
    for (std::size_t i = 0; i < m_rects.size(); ++i) {
        const Rect& e = m_rects[i];
        if (e.contains(r))
            return;
        if (!overlaps(e, r))
            continue;
        if (r.contains(e)) {
            m_rects.erase(m_rects.begin() + static_cast<long>(i));
            insert(r);
            return;
        }
        // Overlapping rectangles that nearly fill their bounding box become it; others are
        // cut so that none overlap.
        Rect joined = e.unionWith(r);
        double covered = areaOf(e) + areaOf(r) - areaOf(e.intersection(r));
        if (areaOf(joined) <= covered * 1.25) {
            m_rects.erase(m_rects.begin() + static_cast<long>(i));
            absorb(joined);
            return;
        }
        // Only the new rectangle is cut, never what the region holds, and its pieces miss `e`
        // for good (the region's cover only grows), so each cut leaves less to place.
        Rect existing = e;
        for (const Rect& piece : subtract(r, existing))
            insert(piece);
        return;
    }
    m_rects.push_back(r);
}

bool InvalidRegion::intersects(const Rect& rect) const
{
    for (const Rect& r : m_rects)
        if (overlaps(r, rect))
            return true;
    return false;
}

double InvalidRegion::area() const
{
    double total = 0;
    for (const Rect& r : m_rects)
        total += areaOf(r);
    return total;
}

} // namespace platform::ui
