#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/shape_export.h>
#include <xvg/swf/swf_stream.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace xvg::swf {

namespace {

// Coordinates come from the file: sums and products wrap rather than overflow.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

struct Edge {
    // Made in place in their lists; spelled out because not every compiler builds an aggregate
    // from parentheses.
    Edge() = default;
    Edge(int32_t kind, int32_t line, int32_t fill, Point from, Point to, Point control)
        : kind(kind), line(line), fill(fill), from(from), to(to), control(control)
    {
    }

    int32_t kind = 1; // 1 straight, 2 curved
    int32_t line = 0;
    int32_t fill = 0;
    Point from;
    Point to;
    Point control;
};

// One edge of a chain: its index in the layer store, and whether the chain runs it backwards.
struct Step {
    uint32_t edge;
    bool reversed;
};

// Leaves the elements a resize adds uninitialised: the chains grow their step list to the
// most they may append and write it through a pointer, so zeroing it first was wasted work.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Steps = std::vector<Step, UninitialisedAllocator<Step>>;

// Chains one style's edges into continuous paths; its storage is reused from style to style.
class ChainBuilder final {
public:
    // Appends the chained edges to `out`, as indexes from `base`, the first edge's, and
    // returns the range of `out` that holds them: the range of an earlier call's chain when
    // these are the very edges it chained.
    std::pair<size_t, size_t> Build(const Edge* edges, size_t count, uint32_t base, bool fillMap, Steps& out)
    {
        m_source = edges;
        m_base = base;
        if (m_simplePoints == edges && m_simpleCount == count && m_simpleKept > 0)
            return { m_simpleAt, m_simpleAt + m_simpleKept };
        // A simple chain goes straight into `out`; anything else is taken back and walked.
        size_t at = out.size();
        if (BuildSimpleChain(count, out)) {
            Filter(fillMap, out, at);
            if (m_simplePoints == m_source) {
                m_simpleAt = at;
                m_simpleKept = out.size() - at;
            }
            return { at, out.size() };
        }
        out.resize(at);
        Reset(count);
        for (size_t i = 0; i < count; ++i) {
            const Edge& e = edges[i];
            if (e.from == e.to)
                continue;
            m_links.push_back({ static_cast<int32_t>(i), VertexOf(e.from), VertexOf(e.to) });
        }
        BuildIncidence();
        m_taken.assign(m_links.size(), 0);
        for (size_t i = 0; i < m_links.size(); ++i) {
            if (m_taken[i])
                continue;
            m_chain.clear();
            Walk(static_cast<int32_t>(i), false);
            Emit(fillMap, out);
        }
        return { at, out.size() };
    }

    // The edges last found to be a simple chain are about to change.
    void Forget()
    {
        m_simplePoints = nullptr;
        m_simpleKept = 0;
    }

    size_t Capacity() const { return std::max({ m_links.capacity(), m_chain.capacity(), m_seen.size() / 8 }); }

private:
    struct Vertex {
        Point point;
        int32_t count = 0;
        int32_t start = 0;
    };
    // An edge of the style that has length, by its index in the source and its vertices.
    struct Link {
        int32_t edge;
        int32_t fromVertex;
        int32_t toVertex;
    };

    // Most outlines come as one path that never meets itself: each edge starts where the one
    // before it ended and no point but the last (which may close on the first) comes twice.
    // Every inner point then touches exactly two edges, so the walk below would take the
    // edges in their own order; that chain is appended to `out` here without the incidence
    // lists. False for any other set of edges, with what it appended left for the caller
    // to take back.
    bool BuildSimpleChain(size_t count, Steps& out)
    {
        // A shape's line usually runs along the same edges as its fill, just chained; often
        // they are the very edges the fill kept.
        if (m_simplePoints && m_simpleCount == count && (m_simplePoints == m_source || SamePoints(m_simplePoints, m_source, count))) {
            AppendLengthy(count, out);
            return true;
        }
        m_simpleKept = 0;
        if (!IsSimpleChain(count, out))
            return false;
        m_simplePoints = m_source;
        m_simpleCount = count;
        return true;
    }

    static bool SamePoints(const Edge* a, const Edge* b, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (!(a[i].from == b[i].from) || !(a[i].to == b[i].to))
                return false;
        return true;
    }

    // The edges that have length, in their order.
    void AppendLengthy(size_t count, Steps& out)
    {
        size_t at = out.size();
        out.resize(at + count);
        Step* step = out.data() + at;
        for (size_t i = 0; i < count; ++i)
            if (!(m_source[i].from == m_source[i].to))
                *step++ = { m_base + static_cast<uint32_t>(i), false };
        out.resize(static_cast<size_t>(step - out.data()));
    }

    bool IsSimpleChain(size_t count, Steps& out)
    {
        const size_t at = out.size();
        out.resize(at + count);
        Step* chain = out.data() + at;
        size_t length = 0;
        const Edge* previous = nullptr;
        for (size_t i = 0; i < count; ++i) {
            const Edge& e = m_source[i];
            if (e.from == e.to)
                continue;
            if (previous && !(previous->to == e.from))
                return false;
            previous = &e;
            chain[length++] = { m_base + static_cast<uint32_t>(i), false };
        }
        out.resize(at + length);
        if (length < 2)
            return true;
        // The points must be distinct: a set stamped per call, so it is never cleared, and at
        // most an eighth full, so that a point seldom meets another one's slot.
        size_t slots = 16;
        while (slots < length * 8 + 8)
            slots *= 2;
        if (m_seen.size() < slots) {
            m_seen.assign(slots, {});
            m_stamp = 0;
        }
        if (++m_stamp == 0) {
            std::fill(m_seen.begin(), m_seen.end(), Seen {});
            m_stamp = 1;
        }
        const size_t mask = slots - 1;
        auto insert = [&](const Point& p) {
            uint64_t key = uint64_t { static_cast<uint32_t>(p.x) } << 32 | static_cast<uint32_t>(p.y);
            for (size_t slot = Point::Hash()(p) & mask;; slot = (slot + 1) & mask) {
                Seen& entry = m_seen[slot];
                if (entry.stamp != m_stamp) {
                    entry = { key, m_stamp };
                    return true;
                }
                if (entry.key == key)
                    return false;
            }
        };
        auto edge = [&](size_t k) -> const Edge& { return m_source[chain[k].edge - m_base]; };
        if (!insert(edge(0).from))
            return false;
        for (size_t k = 0; k + 1 < length; ++k)
            if (!insert(edge(k).to))
                return false;
        const Point& last = edge(length - 1).to;
        return last == edge(0).from || insert(last);
    }

    // An open-addressed table of vertex numbers, at most half full: no allocation per vertex.
    void Reset(size_t edges)
    {
        size_t slots = 16;
        while (slots < edges * 4)
            slots *= 2;
        m_table.assign(slots, -1);
        m_vertices.clear();
        m_links.clear();
        m_links.reserve(edges);
        m_incidence.clear();
    }

    int32_t VertexOf(const Point& p)
    {
        const size_t mask = m_table.size() - 1;
        for (size_t slot = Point::Hash()(p) & mask;; slot = (slot + 1) & mask) {
            int32_t& entry = m_table[slot];
            if (entry < 0) {
                entry = static_cast<int32_t>(m_vertices.size());
                m_vertices.push_back({ p, 0, 0 });
                return entry;
            }
            if (m_vertices[static_cast<size_t>(entry)].point == p)
                return entry;
        }
    }

    void BuildIncidence()
    {
        for (const Link& e : m_links) {
            ++m_vertices[static_cast<size_t>(e.fromVertex)].count;
            ++m_vertices[static_cast<size_t>(e.toVertex)].count;
        }
        int32_t offset = 0;
        for (Vertex& v : m_vertices) {
            v.start = offset;
            offset += v.count;
            v.count = 0;
        }
        m_incidence.assign(static_cast<size_t>(offset), -1);
        for (size_t i = 0; i < m_links.size(); ++i) {
            for (int32_t vertex : { m_links[i].fromVertex, m_links[i].toVertex }) {
                Vertex& v = m_vertices[static_cast<size_t>(vertex)];
                m_incidence[static_cast<size_t>(v.start + v.count++)] = static_cast<int32_t>(i);
            }
        }
    }

    void Unlist(int32_t edge, int32_t vertex)
    {
        const Vertex& v = m_vertices[static_cast<size_t>(vertex)];
        for (int32_t k = 0; k < v.count; ++k) {
            int32_t& slot = m_incidence[static_cast<size_t>(v.start + k)];
            if (slot == edge) {
                slot = -1;
                return;
            }
        }
    }

    void Walk(int32_t edge, bool reversed)
    {
        for (;;) {
            m_chain.emplace_back(edge, reversed);
            m_taken[static_cast<size_t>(edge)] = 1;
            const Link& e = m_links[static_cast<size_t>(edge)];
            Unlist(edge, e.fromVertex);
            Unlist(edge, e.toVertex);
            int32_t f = reversed ? e.fromVertex : e.toVertex;
            int32_t q = reversed ? e.toVertex : e.fromVertex;
            const Point& F = m_vertices[static_cast<size_t>(f)].point;
            const Point& Q = m_vertices[static_cast<size_t>(q)].point;

            const Vertex& at = m_vertices[static_cast<size_t>(f)];
            float best = std::numeric_limits<float>::max();
            int32_t next = -1;
            bool nextReversed = false;
            for (int32_t k = 0; k < at.count; ++k) {
                int32_t candidate = m_incidence[static_cast<size_t>(at.start + k)];
                if (candidate < 0)
                    continue;
                const Link& c = m_links[static_cast<size_t>(candidate)];
                bool walkReversed = c.toVertex == f;
                const Point& R = m_vertices[static_cast<size_t>(walkReversed ? c.fromVertex : c.toVertex)].point;
                int32_t j = Sub(Mul(Sub(R.y, F.y), Sub(Q.x, F.x)), Mul(Sub(R.x, F.x), Sub(Q.y, F.y)));
                float turn = static_cast<float>(j);
                if (turn < best) {
                    best = turn;
                    next = candidate;
                    nextReversed = walkReversed;
                }
            }
            if (next < 0)
                return;
            edge = next;
            reversed = nextReversed;
        }
    }

    // A fill needs at least two edges, and more than two straight ones, to enclose anything:
    // drops the chain appended to `out` from `at` otherwise.
    void Filter(bool fillMap, Steps& out, size_t at) const
    {
        if (!fillMap)
            return;
        size_t length = out.size() - at;
        if (length < 2 || (length == 2 && m_source[out[at].edge - m_base].kind == 1 && m_source[out[at + 1].edge - m_base].kind == 1))
            out.resize(at);
    }

    // Appends the walked chain, its entries indexing the links.
    void Emit(bool fillMap, Steps& out)
    {
        size_t at = out.size();
        out.resize(at + m_chain.size());
        for (auto [entry, reversed] : m_chain) {
            auto edge = static_cast<uint32_t>(m_links[static_cast<size_t>(entry)].edge);
            out[at++] = { m_base + edge, reversed };
        }
        Filter(fillMap, out, out.size() - m_chain.size());
    }

    const Edge* m_source = nullptr;
    uint32_t m_base = 0;
    std::vector<int32_t> m_table;
    std::vector<Vertex> m_vertices;
    std::vector<Link> m_links;
    std::vector<int32_t> m_incidence;
    std::vector<std::pair<int32_t, bool>> m_chain;
    std::vector<uint8_t> m_taken;
    struct Seen {
        uint64_t key = 0;
        uint32_t stamp = 0;
    };
    std::vector<Seen> m_seen;
    uint32_t m_stamp = 0;
    const Edge* m_simplePoints = nullptr;
    size_t m_simpleCount = 0;
    // Where in `out` that chain went, and how much of it a fill kept.
    size_t m_simpleAt = 0;
    size_t m_simpleKept = 0;
};

// One style's chained edges: a run of steps.
struct Group {
    int32_t style;
    uint32_t begin;
    uint32_t end;
};

// A layer's fill groups are [fills, lines) and its line groups [lines, end); the line
// groups' steps index the fill edges when every edge of the layer had both.
struct Layer {
    uint32_t fills;
    uint32_t lines;
    uint32_t end;
    bool linesOnFills;
};

// Everything one export needs, kept from shape to shape: converting a file then allocates
// only when a shape is larger than every one before it.
struct Scratch {
    std::vector<FILLSTYLE> fillStyles;
    std::vector<LINESTYLE2> lineStyles;
    SHAPE::RecordBuffer record;
    SHAPE::EdgeDeltas edgeDeltas[64];
    std::vector<Edge> subPath;
    // Every layer's edges by style, in the order they came; the steps index them.
    std::vector<Edge> fillEdges;
    std::vector<Edge> lineEdges;
    ChainBuilder chains;
    Steps steps;
    std::vector<Group> groups;
    std::vector<Layer> layers;
    std::vector<const FILLSTYLE*> usedFills;
    std::vector<const LINESTYLE2*> usedLines;
    // The path being handed to the sink.
    std::vector<PathStep> pathSteps;
    std::vector<Point> pathPoints;
    bool busy = false;

    // A very large shape does not keep its storage on the thread.
    void Trim()
    {
        constexpr size_t kKeptEdges = 1 << 16;
        if (steps.capacity() > kKeptEdges || fillEdges.capacity() > kKeptEdges || lineEdges.capacity() > kKeptEdges
            || subPath.capacity() > kKeptEdges || chains.Capacity() > kKeptEdges || groups.capacity() > kKeptEdges
            || pathPoints.capacity() > 3 * kKeptEdges)
            *this = Scratch();
    }
};

// The thread's scratch, or a private one when a sink exports another shape from within.
class ScratchLease final {
public:
    ScratchLease()
    {
        static thread_local Scratch scratch;
        if (scratch.busy) {
            m_own = std::make_unique<Scratch>();
            m_scratch = m_own.get();
        } else {
            m_scratch = &scratch;
        }
        m_scratch->busy = true;
        m_scratch->subPath.clear();
        m_scratch->fillEdges.clear();
        m_scratch->lineEdges.clear();
        m_scratch->steps.clear();
        m_scratch->groups.clear();
        m_scratch->layers.clear();
    }
    ~ScratchLease()
    {
        m_scratch->busy = false;
        m_scratch->Trim();
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    Scratch& operator*() const { return *m_scratch; }

private:
    std::unique_ptr<Scratch> m_own;
    Scratch* m_scratch;
};

class Exporter final {
public:
    explicit Exporter(Scratch& scratch) : m(scratch) {}

    void Read(SHAPE& shape, SWFStream* stream)
    {
        for (;;) {
            // Runs of edges are decoded together; whatever else comes, one record at a time.
            size_t edges = shape.ReadBufferedEdges(stream, m.edgeDeltas, std::size(m.edgeDeltas));
            TakeRun(m.edgeDeltas, edges);
            if (edges == std::size(m.edgeDeltas))
                continue;
            switch (shape.ReadNextRecord(stream, m.record)) {
            case SHAPE::STRAIGHT_EDGE: {
                const STRAIGHT_EDGE_RECORD& r = m.record.straight;
                Take(1, { Add(m_position.x, r.delta_x), Add(m_position.y, r.delta_y) }, {});
                continue;
            }
            case SHAPE::CURVED_EDGE: {
                const CURVED_EDGE_RECORD& r = m.record.curved;
                Point control { Add(m_position.x, r.control_delta_x), Add(m_position.y, r.control_delta_y) };
                Take(2, { Add(control.x, r.anchor_delta_x), Add(control.y, r.anchor_delta_y) }, control);
                continue;
            }
            case SHAPE::STYLE:
                Style(m.record.style);
                continue;
            case SHAPE::END:
                continue;
            case SHAPE::NONE:
                break;
            }
            break;
        }
        ProcessSubPath();
        CloseLayer();
    }

    void Output(IShape* sink, const ShapeStylesCallback& callback)
    {
        for (const Layer& layer : m.layers) {
            m_drawn.reset();
            m.usedFills.clear();
            m.usedLines.clear();
            sink->BeginShape();
            sink->ExpectShape(layer.lines - layer.fills, layer.end - layer.lines);
            if (layer.fills != layer.lines) {
                sink->BeginFill();
                Walk(sink, layer.fills, layer.lines, true, m.fillEdges.data());
                sink->EndFill();
            }
            if (layer.lines != layer.end)
                Walk(sink, layer.lines, layer.end, false, layer.linesOnFills ? m.fillEdges.data() : m.lineEdges.data());
            sink->EndShape();
            if (callback)
                callback(m.usedFills, m.usedLines);
        }
    }

private:
    void Style(const STYLE_RECORD& r)
    {
        if (r.state_fill_style0 || r.state_fill_style1 || r.state_line_style) {
            ProcessSubPath();
            m.subPath.clear();
        }
        if (r.state_move_to)
            m_position = { r.move_x, r.move_y };
        if (r.state_new_styles) {
            m_fillOffset = static_cast<int32_t>(m.fillStyles.size());
            m_lineOffset = static_cast<int32_t>(m.lineStyles.size());
            m.fillStyles.insert(m.fillStyles.end(), r.fill_styles.begin(), r.fill_styles.end());
            m.lineStyles.insert(m.lineStyles.end(), r.line_styles.begin(), r.line_styles.end());
        }
        if (r.state_fill_style0)
            m_fill0 = r.fillstyle0 == 0 ? 0 : static_cast<int32_t>(r.fillstyle0) + m_fillOffset;
        if (r.state_fill_style1)
            m_fill1 = r.fillstyle1 == 0 ? 0 : static_cast<int32_t>(r.fillstyle1) + m_fillOffset;
        if (r.state_line_style)
            m_line = r.linestyle == 0 ? 0 : static_cast<int32_t>(r.linestyle) + m_lineOffset;
        if (r.state_line_style && r.linestyle == 0 && r.state_fill_style0 && r.fillstyle0 == 0 && r.state_fill_style1
            && r.fillstyle1 == 0) {
            CloseLayer();
            m_fill0 = m_fill1 = m_line = 0;
        }
    }

    // An edge goes to its styles at once, unless it has a fill on its left: then its whole
    // sub-path waits, as the left fill's copies run backwards ahead of the others. It is
    // written field by field where it is kept: copying one built on the stack reads back in
    // wide pieces what was just stored in narrow ones, and waits for the stores. Flattened,
    // as the vectors' appends are otherwise called out of line for every edge.
    __attribute__((flatten)) void Take(int32_t kind, Point to, Point control)
    {
        if (m_fill0 != 0) {
            m.subPath.emplace_back(kind, m_line, m_fill1, m_position, to, control);
        } else if (m_shared && m_fill1 != 0 && m_line != 0) {
            // The line list would be a copy of the fill list: it is made only if they part.
            m.fillEdges.emplace_back(kind, m_line, m_fill1, m_position, to, control);
        } else {
            Unshare();
            if (m_fill1 != 0)
                m.fillEdges.emplace_back(kind, m_line, m_fill1, m_position, to, control);
            if (m_line != 0)
                m.lineEdges.emplace_back(kind, m_line, m_fill1, m_position, to, control);
        }
        m_position = to;
    }

    // A run of edges, between which no style changes: most often all of them filled on their
    // right and lined, which go straight into the fill list.
    __attribute__((flatten)) void TakeRun(const SHAPE::EdgeDeltas* run, size_t count)
    {
        auto end = [&](const SHAPE::EdgeDeltas& r, Point& control) {
            control = { Add(m_position.x, r.control_x), Add(m_position.y, r.control_y) };
            return Point { Add(control.x, r.anchor_x), Add(control.y, r.anchor_y) };
        };
        if (m_fill0 == 0 && m_shared && m_fill1 != 0 && m_line != 0) {
            std::vector<Edge>& fills = m.fillEdges;
            for (size_t i = 0; i < count; ++i) {
                Point control;
                Point to = end(run[i], control);
                if (run[i].curved)
                    fills.emplace_back(2, m_line, m_fill1, m_position, to, control);
                else
                    fills.emplace_back(1, m_line, m_fill1, m_position, to, Point {});
                m_position = to;
            }
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            Point control;
            Point to = end(run[i], control);
            if (run[i].curved)
                Take(2, to, control);
            else
                Take(1, to, {});
        }
    }

    // Every edge of the sub-path carries the fill on its right and the line in force, as
    // both change only after the sub-path went out.
    void ProcessSubPath()
    {
        if (m_fill0 == 0)
            return; // its edges went out as they came
        Unshare();
        if (m_fill0 != 0) {
            for (auto it = m.subPath.rbegin(); it != m.subPath.rend(); ++it) {
                Edge& e = m.fillEdges.emplace_back(*it);
                std::swap(e.from, e.to);
                e.fill = m_fill0;
            }
        }
        if (m_fill1 != 0)
            m.fillEdges.insert(m.fillEdges.end(), m.subPath.begin(), m.subPath.end());
        if (m_line != 0)
            m.lineEdges.insert(m.lineEdges.end(), m.subPath.begin(), m.subPath.end());
    }

    // The line edges taken so far become a list of their own, as the next edge or a sort
    // would part them from the fill edges.
    void Unshare()
    {
        if (!m_shared)
            return;
        m_shared = false;
        m.lineEdges.insert(m.lineEdges.end(), m.fillEdges.begin() + static_cast<std::ptrdiff_t>(m_fillLayerStart), m.fillEdges.end());
    }

    void CloseLayer()
    {
        if (m_shared) {
            // Chained in place, the shared edges must already be in order of both styles.
            const Edge* e = m.fillEdges.data();
            for (size_t i = m_fillLayerStart + 1; i < m.fillEdges.size(); ++i) {
                if (e[i].fill < e[i - 1].fill || e[i].line < e[i - 1].line) {
                    Unshare();
                    break;
                }
            }
        }
        Layer layer {};
        layer.linesOnFills = m_shared;
        layer.fills = static_cast<uint32_t>(m.groups.size());
        Chain<&Edge::fill>(m.fillEdges, m_fillLayerStart, true);
        layer.lines = static_cast<uint32_t>(m.groups.size());
        if (m_shared)
            Chain<&Edge::line>(m.fillEdges, m_fillLayerStart, false);
        else
            Chain<&Edge::line>(m.lineEdges, m_lineLayerStart, false);
        layer.end = static_cast<uint32_t>(m.groups.size());
        m.layers.push_back(layer);
        m.chains.Forget();
        m_fillLayerStart = m.fillEdges.size();
        m_lineLayerStart = m.lineEdges.size();
        m_shared = true;
    }

    // Chains each style's edges; a group for every style left with edges.
    template <int32_t Edge::*Style>
    void Chain(std::vector<Edge>& edges, size_t layerStart, bool fillMap)
    {
        // Ascending style index, as the groups are drawn; equal styles keep their order.
        auto byStyle = [](const Edge& x, const Edge& y) { return x.*Style < y.*Style; };
        auto layerBegin = edges.begin() + static_cast<std::ptrdiff_t>(layerStart);
        if (!std::is_sorted(layerBegin, edges.end(), byStyle))
            std::stable_sort(layerBegin, edges.end(), byStyle);
        for (size_t begin = layerStart; begin < edges.size();) {
            int32_t style = edges[begin].*Style;
            size_t end = begin + 1;
            while (end < edges.size() && edges[end].*Style == style)
                ++end;
            auto [first, last] = m.chains.Build(edges.data() + begin, end - begin, static_cast<uint32_t>(begin), fillMap, m.steps);
            if (last > first)
                m.groups.push_back({ style, static_cast<uint32_t>(first), static_cast<uint32_t>(last) });
            begin = end;
        }
    }

    // Each group as one path, in increasing style index.
    void Walk(IShape* sink, uint32_t first, uint32_t last, bool fills, const Edge* edges)
    {
        size_t count = fills ? m.fillStyles.size() : m.lineStyles.size();
        for (uint32_t g = first; g < last; ++g) {
            const Group& group = m.groups[g];
            if (group.style < 1 || static_cast<size_t>(group.style) > count)
                continue;
            const Step* begin = m.steps.data() + group.begin;
            const Step* end = m.steps.data() + group.end;
            auto edgeCount = static_cast<size_t>(end - begin);
            if (SameAsDrawn(edges, begin, end)) {
                // A line along the outline just filled: the sink may copy what it drew.
                // Sized as nothing: a sink that copies what it drew needs no storage of its own.
                const Drawn& d = *m_drawn;
                sink->ExpectPath(0, 0, 0);
                Begin(sink, fills, group.style);
                sink->DrawStepsAgain({ m.pathSteps.data(), d.steps }, { m.pathPoints.data(), d.points });
                fills ? sink->EndPath() : sink->Stroke();
                continue;
            }
            // At most a move and a curve per edge; written through raw pointers, then cut.
            if (m.pathSteps.size() < 2 * edgeCount) {
                m.pathSteps.resize(2 * edgeCount);
                m.pathPoints.resize(3 * edgeCount);
            }
            PathStep* steps = m.pathSteps.data();
            Point* points = m.pathPoints.data();
            size_t moves = 0, curves = 0;
            Point last;
            for (const Step* step = begin; step != end; ++step) {
                const Edge& e = edges[step->edge];
                const Point& from = step->reversed ? e.to : e.from;
                const Point& to = step->reversed ? e.from : e.to;
                if (!(from == last)) {
                    *steps++ = PathStep::Move;
                    *points++ = from;
                    ++moves;
                }
                // Without a branch on the kind: the control point is written either way and
                // kept only for a curve.
                bool curve = e.kind == 2;
                *steps++ = curve ? PathStep::Curve : PathStep::Line;
                *points = e.control;
                points += curve;
                curves += curve;
                *points++ = to;
                last = to;
            }
            sink->ExpectPath(moves, edgeCount - curves, curves);
            Begin(sink, fills, group.style);
            sink->DrawSteps({ m.pathSteps.data(), steps }, { m.pathPoints.data(), points });
            m_drawn = Drawn { edges, group.begin, group.end, static_cast<size_t>(steps - m.pathSteps.data()),
                static_cast<size_t>(points - m.pathPoints.data()) };
            fills ? sink->EndPath() : sink->Stroke();
        }
    }

    void Begin(IShape* sink, bool fills, int32_t style)
    {
        if (fills) {
            const FILLSTYLE* s = &m.fillStyles[static_cast<size_t>(style - 1)];
            sink->BeginPath();
            sink->SetFillStyle(*s);
            Note(m.usedFills, s);
        } else {
            const LINESTYLE2* s = &m.lineStyles[static_cast<size_t>(style - 1)];
            sink->SetLineStyle(*s);
            Note(m.usedLines, s);
        }
    }

    // Whether these steps are those of the path last drawn, whose steps and points are still
    // in the scratch.
    bool SameAsDrawn(const Edge* edges, const Step* begin, const Step* end) const
    {
        if (!m_drawn || m_drawn->edges != edges || m_drawn->end - m_drawn->begin != static_cast<size_t>(end - begin))
            return false;
        const Step* drawn = m.steps.data() + m_drawn->begin;
        if (drawn == begin)
            return true;
        for (; begin != end; ++begin, ++drawn)
            if (begin->edge != drawn->edge || begin->reversed != drawn->reversed)
                return false;
        return true;
    }

    template <typename T>
    static void Note(std::vector<const T*>& used, const T* style)
    {
        for (const T* s : used)
            if (s == style)
                return;
        used.push_back(style);
    }

    // The path last handed to the sink, by its steps and what the scratch holds of it.
    struct Drawn {
        const Edge* edges;
        uint32_t begin;
        uint32_t end;
        size_t steps;
        size_t points;
    };

    Scratch& m;
    std::optional<Drawn> m_drawn;
    bool m_shared = true; // the layer's line edges are its fill edges so far
    size_t m_fillLayerStart = 0;
    size_t m_lineLayerStart = 0;
    Point m_position;
    int32_t m_fill0 = 0;
    int32_t m_fill1 = 0;
    int32_t m_line = 0;
    int32_t m_fillOffset = 0;
    int32_t m_lineOffset = 0;
};

} // namespace

void ExportShape(IShape* sink, SHAPEWITHSTYLE& shape, SWFStream* stream, const ShapeStylesCallback& callback)
{
    ScratchLease scratch;
    (*scratch).fillStyles.assign(shape.fill_styles.styles.begin(), shape.fill_styles.styles.end());
    (*scratch).lineStyles.assign(shape.line_styles.styles.begin(), shape.line_styles.styles.end());
    Exporter exporter(*scratch);
    exporter.Read(shape, stream);
    exporter.Output(sink, callback);
}

void ExportGlyph(IShape* sink, const std::vector<uint8_t>& glyph)
{
    InputMemoryStream memory(glyph.data(), glyph.size());
    SWFStream stream(&memory, glyph.size());
    SHAPE shape(&stream, 3, static_cast<int>(glyph.size()));
    ScratchLease scratch;
    (*scratch).fillStyles.assign(1, FILLSTYLE());
    (*scratch).lineStyles.clear();
    Exporter exporter(*scratch);
    exporter.Read(shape, &stream);
    exporter.Output(sink, {});
}

} // namespace xvg::swf
