#include <kevra/foundation/quad_tree.h>

#include <algorithm>
#include <cmath>

namespace kevra::detail {

namespace {
constexpr int MAX_DEPTH = 15;

// cellsPerSide ÷ the root's extent truncated to an integer; a root narrower than 1 maps
// everything to the first column or row instead of dividing by zero.
double GridScale(int cellsPerSide, double extent)
{
    double whole = std::trunc(extent);
    return whole >= 1 ? cellsPerSide / whole : 0.0;
}

// Truncates toward zero, keeping values that are not numbers or do not fit an int in range.
int64_t ToCell(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}
} // namespace

QuadTreeBase::QuadTreeBase(const Rectangle& root, int depth)
    : m_root(root)
    , m_depth(std::clamp(depth, 1, MAX_DEPTH))
    , m_cellsPerSide(1 << (m_depth - 1))
    , m_scaleX(GridScale(m_cellsPerSide, root.width))
    , m_scaleY(GridScale(m_cellsPerSide, root.height))
    , m_offset(-root.x, -root.y)
{
    m_levelOffsets.push_back(-1);
    for (int k = 1; k <= m_depth; ++k)
        m_levelOffsets.push_back(static_cast<int>(((int64_t(1) << (2 * (k - 1))) - 1) / 3));
}

QuadTreeBase::GridRect QuadTreeBase::ToGrid(const Rectangle& r) const
{
    int64_t x0 = ToCell((r.x + m_offset.x) * m_scaleX);
    int64_t y0 = ToCell((r.y + m_offset.y) * m_scaleY);
    int64_t x1 = ToCell((r.x + r.width + m_offset.x) * m_scaleX);
    int64_t y1 = ToCell((r.y + r.height + m_offset.y) * m_scaleY);
    int64_t last = m_cellsPerSide - 1;
    GridRect g {};
    g.lowX = x0 < 0;
    g.lowY = y0 < 0;
    g.highX = x1 > last;
    g.highY = y1 > last;
    g.x0 = static_cast<int>(std::clamp<int64_t>(x0, 0, last));
    g.y0 = static_cast<int>(std::clamp<int64_t>(y0, 0, last));
    g.x1 = static_cast<int>(std::clamp<int64_t>(x1, 0, last));
    g.y1 = static_cast<int>(std::clamp<int64_t>(y1, 0, last));
    return g;
}

int QuadTreeBase::CommonLevel(const GridRect& g) const
{
    int level = m_depth;
    int dx = g.x0 ^ g.x1, dy = g.y0 ^ g.y1;
    while (dx + dy != 0) {
        dx >>= 1;
        dy >>= 1;
        --level;
    }
    return level;
}

bool QuadTreeBase::Overlaps(const Rectangle& q, const Rectangle& e)
{
    return q.x <= e.x + e.width && e.x <= q.x + q.width && q.y <= e.y + e.height && e.y <= q.y + q.height;
}

bool QuadTreeBase::Within(const Rectangle& q, const Rectangle& e)
{
    return q.x <= e.x && e.x + e.width <= q.x + q.width && q.y <= e.y && e.y + e.height <= q.y + q.height;
}

} // namespace kevra::detail
