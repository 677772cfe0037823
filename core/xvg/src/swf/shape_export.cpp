#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/shape_export.h>
#include <xvg/swf/swf_stream.h>

#include <cstdint>
#include <limits>
#include <map>
#include <utility>

namespace xvg::swf {

namespace {

// Coordinates come from the file: sums and products wrap rather than overflow.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

struct Edge {
    int32_t kind = 1; // 1 straight, 2 curved
    int32_t line = 0;
    int32_t fill = 0;
    Point from;
    Point to;
    Point control;
    int32_t fromVertex = 0;
    int32_t toVertex = 0;
};

using EdgeMap = std::map<int32_t, std::vector<Edge>>;

struct Layer {
    EdgeMap fills;
    EdgeMap lines;
};

// Chains one style's edges into continuous paths; its storage is reused from style to style.
class ChainBuilder final {
public:
    void Build(std::vector<Edge>& edges, bool fillMap)
    {
        Reset(edges.size());
        for (const Edge& e : edges) {
            if (e.from == e.to)
                continue;
            Edge stored = e;
            stored.fromVertex = VertexOf(e.from);
            stored.toVertex = VertexOf(e.to);
            m_edges.push_back(stored);
        }
        BuildIncidence();
        m_taken.assign(m_edges.size(), false);
        for (size_t i = 0; i < m_edges.size(); ++i) {
            if (m_taken[i])
                continue;
            m_chain.clear();
            Walk(static_cast<int32_t>(i), false);
            Emit(fillMap);
        }
        edges.swap(m_out);
    }

    // A very large shape does not keep its storage on the thread.
    void Trim()
    {
        if (m_edges.capacity() > kKeptEdges)
            *this = ChainBuilder();
    }

private:
    static constexpr size_t kKeptEdges = 1 << 16;

    struct Vertex {
        Point point;
        int32_t count = 0;
        int32_t start = 0;
    };

    // An open-addressed table of vertex numbers, at most half full: no allocation per vertex.
    void Reset(size_t edges)
    {
        size_t slots = 16;
        while (slots < edges * 4)
            slots *= 2;
        m_table.assign(slots, -1);
        m_vertices.clear();
        m_edges.clear();
        m_edges.reserve(edges);
        m_incidence.clear();
        m_out.clear();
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
        for (const Edge& e : m_edges) {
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
        for (size_t i = 0; i < m_edges.size(); ++i) {
            for (int32_t vertex : { m_edges[i].fromVertex, m_edges[i].toVertex }) {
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
            m_taken[static_cast<size_t>(edge)] = true;
            const Edge& e = m_edges[static_cast<size_t>(edge)];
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
                const Edge& c = m_edges[static_cast<size_t>(candidate)];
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

    void Emit(bool fillMap)
    {
        if (fillMap) {
            if (m_chain.size() < 2)
                return;
            if (m_chain.size() == 2 && m_edges[static_cast<size_t>(m_chain[0].first)].kind == 1
                && m_edges[static_cast<size_t>(m_chain[1].first)].kind == 1)
                return;
        }
        for (auto [index, reversed] : m_chain) {
            Edge e = m_edges[static_cast<size_t>(index)];
            if (reversed)
                std::swap(e.from, e.to);
            m_out.push_back(e);
        }
    }

    std::vector<int32_t> m_table;
    std::vector<Vertex> m_vertices;
    std::vector<Edge> m_edges;
    std::vector<int32_t> m_incidence;
    std::vector<std::pair<int32_t, bool>> m_chain;
    std::vector<bool> m_taken;
    std::vector<Edge> m_out;
};

// One per thread, so its storage also carries over from one shape to the next.
ChainBuilder& ThreadChainBuilder()
{
    static thread_local ChainBuilder builder;
    return builder;
}

class Exporter final {
public:
    Exporter(std::vector<FILLSTYLE> fills, std::vector<LINESTYLE2> lines)
        : m_fillStyles(std::move(fills))
        , m_lineStyles(std::move(lines))
        , m_chains(ThreadChainBuilder())
    {
    }
    ~Exporter() { m_chains.Trim(); }

    void Read(SHAPE& shape, SWFStream* stream)
    {
        while (auto record = shape.ReadNextRecord(stream)) {
            switch (record->type) {
            case SHAPE::STRAIGHT_EDGE: {
                auto& r = static_cast<STRAIGHT_EDGE_RECORD&>(*record);
                Edge e;
                e.kind = 1;
                e.line = m_line;
                e.fill = m_fill1;
                e.from = m_position;
                e.to = { Add(m_position.x, r.delta_x), Add(m_position.y, r.delta_y) };
                m_position = e.to;
                m_subPath.push_back(e);
                break;
            }
            case SHAPE::CURVED_EDGE: {
                auto& r = static_cast<CURVED_EDGE_RECORD&>(*record);
                Edge e;
                e.kind = 2;
                e.line = m_line;
                e.fill = m_fill1;
                e.from = m_position;
                e.control = { Add(m_position.x, r.control_delta_x), Add(m_position.y, r.control_delta_y) };
                e.to = { Add(e.control.x, r.anchor_delta_x), Add(e.control.y, r.anchor_delta_y) };
                m_position = e.to;
                m_subPath.push_back(e);
                break;
            }
            case SHAPE::STYLE:
                Style(static_cast<STYLE_RECORD&>(*record));
                break;
            default:
                break;
            }
        }
        ProcessSubPath();
        CloseLayer();
    }

    void Output(IShape* sink, const ShapeStylesCallback& callback)
    {
        for (Layer& layer : m_layers) {
            std::vector<const FILLSTYLE*> usedFills;
            std::vector<const LINESTYLE2*> usedLines;
            sink->BeginShape();
            if (!IsEmpty(layer.fills)) {
                sink->BeginFill();
                Walk(sink, layer.fills, true, usedFills, usedLines);
                sink->EndFill();
            }
            if (!IsEmpty(layer.lines))
                Walk(sink, layer.lines, false, usedFills, usedLines);
            sink->EndShape();
            if (callback)
                callback(usedFills, usedLines);
        }
    }

private:
    void Style(const STYLE_RECORD& r)
    {
        if (r.state_fill_style0 || r.state_fill_style1 || r.state_line_style) {
            ProcessSubPath();
            m_subPath.clear();
        }
        if (r.state_move_to)
            m_position = { r.move_x, r.move_y };
        if (r.state_new_styles) {
            m_fillOffset = static_cast<int32_t>(m_fillStyles.size());
            m_lineOffset = static_cast<int32_t>(m_lineStyles.size());
            m_fillStyles.insert(m_fillStyles.end(), r.fill_styles.begin(), r.fill_styles.end());
            m_lineStyles.insert(m_lineStyles.end(), r.line_styles.begin(), r.line_styles.end());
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

    void ProcessSubPath()
    {
        if (m_fill0 != 0) {
            auto& target = m_fills[m_fill0];
            for (auto it = m_subPath.rbegin(); it != m_subPath.rend(); ++it) {
                Edge e = *it;
                std::swap(e.from, e.to);
                e.fill = m_fill0;
                target.push_back(e);
            }
        }
        if (m_fill1 != 0) {
            auto& target = m_fills[m_fill1];
            target.insert(target.end(), m_subPath.begin(), m_subPath.end());
        }
        if (m_line != 0) {
            auto& target = m_lines[m_line];
            target.insert(target.end(), m_subPath.begin(), m_subPath.end());
        }
    }

    void CloseLayer()
    {
        for (auto& [style, edges] : m_fills)
            m_chains.Build(edges, true);
        for (auto& [style, edges] : m_lines)
            m_chains.Build(edges, false);
        m_layers.push_back({ std::move(m_fills), std::move(m_lines) });
        m_fills.clear();
        m_lines.clear();
    }

    static bool IsEmpty(const EdgeMap& map)
    {
        for (const auto& [style, edges] : map)
            if (!edges.empty())
                return false;
        return true;
    }

    // The map's entries in increasing style index, as one path.
    void Walk(IShape* sink, const EdgeMap& map, bool fills, std::vector<const FILLSTYLE*>& usedFills,
        std::vector<const LINESTYLE2*>& usedLines)
    {
        bool haveGroup = false;
        bool open = false;
        int32_t group = 0;
        Point last;
        for (const auto& [entry, edges] : map) {
            for (const Edge& e : edges) {
                int32_t style = fills ? e.fill : e.line;
                if (!haveGroup || style != group) {
                    if (open)
                        fills ? sink->EndPath() : sink->Stroke();
                    haveGroup = true;
                    group = style;
                    size_t count = fills ? m_fillStyles.size() : m_lineStyles.size();
                    open = style >= 1 && static_cast<size_t>(style) <= count;
                    if (open) {
                        if (fills) {
                            const FILLSTYLE* s = &m_fillStyles[static_cast<size_t>(style - 1)];
                            sink->BeginPath();
                            sink->SetFillStyle(*s);
                            Note(usedFills, s);
                        } else {
                            const LINESTYLE2* s = &m_lineStyles[static_cast<size_t>(style - 1)];
                            sink->SetLineStyle(*s);
                            Note(usedLines, s);
                        }
                        last = {};
                    }
                }
                if (!open)
                    continue;
                if (!(e.from == last))
                    sink->MoveTo(e.from);
                if (e.kind == 2)
                    sink->CurveTo(e.control, e.to);
                else
                    sink->LineTo(e.to);
                last = e.to;
            }
        }
        if (open)
            fills ? sink->EndPath() : sink->Stroke();
    }

    template <typename T>
    static void Note(std::vector<const T*>& used, const T* style)
    {
        for (const T* s : used)
            if (s == style)
                return;
        used.push_back(style);
    }

    std::vector<FILLSTYLE> m_fillStyles;
    std::vector<LINESTYLE2> m_lineStyles;
    std::vector<Layer> m_layers;
    std::vector<Edge> m_subPath;
    EdgeMap m_fills;
    EdgeMap m_lines;
    ChainBuilder& m_chains;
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
    Exporter exporter(shape.fill_styles.styles, shape.line_styles.styles);
    exporter.Read(shape, stream);
    exporter.Output(sink, callback);
}

void ExportGlyph(IShape* sink, const std::vector<uint8_t>& glyph)
{
    InputMemoryStream memory(glyph.data(), glyph.size());
    SWFStream stream(&memory, glyph.size());
    SHAPE shape(&stream, 3, static_cast<int>(glyph.size()));
    Exporter exporter({ FILLSTYLE() }, {});
    exporter.Read(shape, &stream);
    exporter.Output(sink, {});
}

} // namespace xvg::swf
