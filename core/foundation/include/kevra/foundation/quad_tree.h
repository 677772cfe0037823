#pragma once

#include <kevra/foundation/rectangle.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kevra {

namespace detail {

// The grid arithmetic of a fixed-depth quad tree: level 1 is one cell over the root, level
// k has 2^(k-1) × 2^(k-1) cells, all levels stored one after another.
class QuadTreeBase {
public:
    QuadTreeBase(const Rectangle& root, int depth);

    const Rectangle& Root() const { return m_root; }
    int Depth() const { return m_depth; }
    int CellsPerSide() const { return m_cellsPerSide; }
    int CellCount() const { return m_levelOffsets[static_cast<std::size_t>(m_depth)] + m_cellsPerSide * m_cellsPerSide; }

protected:
    struct GridRect {
        int x0, y0, x1, y1;
        bool lowX = false, lowY = false, highX = false, highY = false;
    };
    // Finest-level cells of a rectangle's corners, clamped into the grid; the flags tell
    // which sides of the root it reaches beyond.
    GridRect ToGrid(const Rectangle& r) const;
    // The deepest level whose one cell holds both corners.
    int CommonLevel(const GridRect& g) const;
    int CellIndex(int level, int cx, int cy) const { return m_levelOffsets[static_cast<std::size_t>(level)] + cx + (cy << (level - 1)); }
    static bool Overlaps(const Rectangle& q, const Rectangle& e);
    static bool Within(const Rectangle& q, const Rectangle& e);

    Rectangle m_root;
    int m_depth;
    int m_cellsPerSide;
    double m_scaleX;
    double m_scaleY;
    glm::dvec2 m_offset;
    std::vector<int> m_levelOffsets;
};

template <typename T>
struct ObjectMapElement {
    std::vector<T*>* list = nullptr;
    std::size_t index = 0;
};

} // namespace detail

// Element pointers (not owned) kept in the deepest cell that holds both corners of their
// bounds. An element whose bounds change is removed and inserted again; one that leaves
// the root is still filed at the clamped edge cells.
template <typename T>
class QuadTree final : public detail::QuadTreeBase {
public:
    using BoundsFunction = Rectangle (*)(const T*);

    // Depths from 1 to 15.
    QuadTree(const Rectangle& root, int depth, BoundsFunction bounds)
        : QuadTreeBase(root, depth)
        , m_cells(static_cast<std::size_t>(CellCount()))
        , m_bounds(bounds)
    {
        m_elements.max_load_factor(1.0f);
    }

    void Insert(T* element)
    {
        GridRect g = ToGrid(m_bounds(element));
        int level = CommonLevel(g);
        int shift = m_depth - level;
        std::vector<T*>& cell = m_cells[static_cast<std::size_t>(CellIndex(level, g.x0 >> shift, g.y0 >> shift))];
        cell.push_back(element);
        m_elements[element] = { &cell, cell.size() - 1 };
    }

    // Constant time: the cell's last element takes the removed one's place. Elements the
    // tree does not hold are ignored.
    void Remove(T* element)
    {
        auto found = m_elements.find(element);
        if (found == m_elements.end())
            return;
        std::vector<T*>& cell = *found->second.list;
        std::size_t index = found->second.index;
        if (index + 1 != cell.size()) {
            cell[index] = cell.back();
            m_elements[cell[index]].index = index;
        }
        cell.pop_back();
        m_elements.erase(found);
    }

    // Files an element again after its bounds changed.
    void Refile(T* element)
    {
        Remove(element);
        Insert(element);
    }

    bool Contains(const T* element) const { return m_elements.count(const_cast<T*>(element)) != 0; }
    std::size_t Size() const { return m_elements.size(); }

    // Appends the elements that may overlap `q` (touching counts); elements of cells that
    // lie wholly inside it, or along a side where it reaches beyond the root, are not tested.
    void QueryRect(const Rectangle& q, std::vector<T*>& out) const
    {
        GridRect g = ToGrid(q);
        int common = CommonLevel(g);
        for (int k = common; k <= m_depth; ++k) {
            int s = m_depth - k;
            int cx0 = g.x0 >> s, cx1 = g.x1 >> s, cy0 = g.y0 >> s, cy1 = g.y1 >> s;
            for (int cx = cx0; cx <= cx1; ++cx)
                CollectElements(Cell(k, cx, cy0), q, g.lowY, out);
            if (cy1 - cy0 >= 2) {
                for (int cy = cy0 + 1; cy < cy1; ++cy) {
                    CollectElements(Cell(k, cx0, cy), q, g.lowX, out);
                    for (int cx = cx0 + 1; cx < cx1; ++cx)
                        CollectElements(Cell(k, cx, cy), q, true, out);
                    if (cx1 > cx0)
                        CollectElements(Cell(k, cx1, cy), q, g.highX, out);
                }
            }
            if (cy1 > cy0) {
                for (int cx = cx0; cx <= cx1; ++cx)
                    CollectElements(Cell(k, cx, cy1), q, g.highY, out);
            }
        }
        int shift = m_depth - common;
        int cx = g.x0 >> shift, cy = g.y0 >> shift;
        for (int k = common - 1; k >= 1; --k) {
            cx >>= 1;
            cy >>= 1;
            CollectElements(Cell(k, cx, cy), q, false, out);
        }
    }

    // The elements whose bounds lie within `q`, in no particular order.
    std::vector<T*> QueryContains(const Rectangle& q) const
    {
        std::vector<T*> found;
        QueryRect(q, found);
        std::size_t end = found.size();
        for (std::size_t i = 0; i < end;) {
            if (Within(q, m_bounds(found[i]))) {
                ++i;
                continue;
            }
            std::swap(found[i], found[end - 1]);
            --end;
        }
        found.resize(end);
        return found;
    }

    void CollectElements(const std::vector<T*>& cell, const Rectangle& q, bool takeAll, std::vector<T*>& out) const
    {
        for (T* element : cell) {
            if (takeAll || Overlaps(q, m_bounds(element)))
                out.push_back(element);
        }
    }

    // The elements of one cell, by its index over all levels.
    const std::vector<T*>& CellAt(int index) const { return m_cells[static_cast<std::size_t>(index)]; }

private:
    const std::vector<T*>& Cell(int level, int cx, int cy) const { return m_cells[static_cast<std::size_t>(CellIndex(level, cx, cy))]; }

    std::vector<std::vector<T*>> m_cells;
    std::unordered_map<T*, detail::ObjectMapElement<T>> m_elements;
    BoundsFunction m_bounds;
};

} // namespace kevra
