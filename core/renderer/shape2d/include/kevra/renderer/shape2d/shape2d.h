#pragma once

#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/fill_style.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kevra::render {

enum class PathCommandType : uint8_t { None = 0, MoveTo = 1, LineTo = 2, QuadraticCurveTo = 3, CubicCurveTo = 4, ArcTo = 5 };

inline constexpr Color kFillColorDefault { 0, 0, 0, 1 };
inline constexpr Color kStrokeColorDefault { 1, 0, 0, 0 };

// A width of 0 or less draws a hairline; the stroke builders treat it apart.
struct LineStyle {
    FillStyle fill;
    float width = 0;
    bool non_scaling = false;
    float miter_limit = 3.0f;
    LineCapType start_cap = kCapRound;
    LineCapType end_cap = kCapRound;
    LineJoinType join = kJoinRound;
    DashedLineStyleParams dash;
    bool operator==(const LineStyle& other) const = default;
};

// One path: commands and their points. An arc stores its centre, the pseudo-point
// (sweep in radians, 0) and its end point. Commands and points share one block, and a path
// that is still the lone move it starts with has none: a converted frame holds tens of
// thousands of paths, and their blocks were most of its allocations. A path may also read the
// start of another path's block (a line drawn along a fill): it copies the block before it
// writes, and the other path never writes over what it shares.
class Path2D final {
public:
    static constexpr int PATH_COMMAND_SIZE[6] = { 0, 1, 1, 2, 3, 3 };

    // One move to (0, 0), open, winding even-odd.
    Path2D(int32_t fillStyle, int32_t lineStyle);
    // The same, with room for this many more commands and points from the start.
    Path2D(int32_t fillStyle, int32_t lineStyle, std::size_t commands, std::size_t points);
    Path2D(const Path2D& other);
    Path2D(Path2D&& other) noexcept;
    Path2D& operator=(const Path2D& other);
    Path2D& operator=(Path2D&& other) noexcept;
    ~Path2D();

    void AddCommand(PathCommandType kind)
    {
        if (m_commandCount >= m_commandCapacity)
            Grow(1, 0);
        Commands()[m_commandCount++] = kind;
    }
    void AddPoint(const glm::dvec2& p)
    {
        if (m_pointCount >= m_pointCapacity)
            Grow(0, 1);
        m_points[m_pointCount++] = p;
    }
    // Room for this many more commands and points, counted as written: the caller fills
    // them through the pointers, which hold until the path next changes.
    std::pair<PathCommandType*, glm::dvec2*> Extend(std::size_t commands, std::size_t points)
    {
        if (m_commandCount + commands > m_commandCapacity || m_pointCount + points > m_pointCapacity)
            Grow(commands, points);
        std::pair<PathCommandType*, glm::dvec2*> at { Commands() + m_commandCount, m_points + m_pointCount };
        m_commandCount += static_cast<uint32_t>(commands);
        m_pointCount += static_cast<uint32_t>(points);
        return at;
    }
    // Replaces the last point; there must be one.
    void SetLastPoint(const glm::dvec2& p);
    // Becomes the first `commands` and `points` of the other path, reading its block.
    void Share(const Path2D& other, std::size_t commands, std::size_t points);
    // Replaces commands and points with copies of these.
    void Assign(std::span<const PathCommandType> commands, std::span<const glm::dvec2> points);
    // Room for this many more commands and points.
    void Reserve(std::size_t commands, std::size_t points);
    void Rewind() { m_commandPos = m_pointPos = 0; }
    // The command at the cursor, its first point and its point count; the caller stops
    // after the number of commands.
    const glm::dvec2* Next(PathCommandType* kind, int* count);
    Rectangle GetBounds() const;
    void Transform(double a, double b, double c, double d, double tx, double ty);
    // Fewer than 3 points are not collinear.
    static bool IsCollinear(const std::vector<glm::dvec2>& points);
    static int CommandSize(PathCommandType kind);

    // A lone move: every consumer skips it.
    bool IsEmpty() const { return m_commandCount == 0 || (m_commandCount == 1 && Commands()[0] == PathCommandType::MoveTo); }
    bool IsClosed() const { return m_closed; }
    void SetClosed(bool closed) { m_closed = closed; }
    PathWindingType GetWinding() const { return m_winding; }
    void SetWinding(PathWindingType winding) { m_winding = winding; }
    int32_t GetFillStyleIndex() const { return m_fillStyle; }
    void SetFillStyleIndex(int32_t index) { m_fillStyle = index; }
    int32_t GetLineStyleIndex() const { return m_lineStyle; }
    void SetLineStyleIndex(int32_t index) { m_lineStyle = index; }
    std::span<const PathCommandType> GetCommands() const { return { Commands(), m_commandCount }; }
    std::span<const glm::dvec2> GetPoints() const { return { m_points, m_pointCount }; }

private:
    // The commands follow the block's room for points.
    PathCommandType* Commands() const
    {
        return m_block ? reinterpret_cast<PathCommandType*>(m_points + m_blockPoints) : LoneMoveCommand();
    }
    static PathCommandType* LoneMoveCommand();
    // Whether another path reads this one's block.
    bool Shared() const;
    // A block with room for this many more commands and points than there are.
    void Grow(std::size_t commands, std::size_t points);
    void Reallocate(std::size_t commandCapacity, std::size_t pointCapacity);
    void Release();

    // Without a block of its own (capacity 0) a path reads the shared lone move, never
    // writing to it: every write grows first. A path reading another's block has no room
    // beyond what it reads, so that its appends copy first too.
    glm::dvec2* m_points;
    void* m_block = nullptr;
    uint32_t m_blockPoints = 0;
    uint32_t m_commandCount = 1;
    uint32_t m_pointCount = 1;
    uint32_t m_commandCapacity = 0;
    uint32_t m_pointCapacity = 0;
    uint32_t m_commandPos = 0;
    uint32_t m_pointPos = 0;
    int32_t m_fillStyle;
    int32_t m_lineStyle;
    PathWindingType m_winding = kWindingEvenOdd;
    bool m_closed = false;
};

// Exact bounds of path segments.
struct PathBounds final {
    static Rectangle GetLineBounds(const glm::dvec2& p0, const glm::dvec2& p1);
    static Rectangle GetBezierBounds(const glm::dvec2& p0, const glm::dvec2& c1, const glm::dvec2& c2, const glm::dvec2& p3);
    static Rectangle GetArcBounds(const glm::dvec2& start, const glm::dvec2& centre, double angle);
    // points[0] is the current point before the command, points[1 …] its own points.
    static Rectangle GetBounds(PathCommandType kind, const glm::dvec2* points);
};

// The renderer's vector drawing: paths that refer by 1-based index to fill and line style
// tables; index 0 is no fill, respectively no stroke. The last path is the one every
// drawing call edits.
class Shape2D final : public DrawingInterface {
public:
    Shape2D();
    // With room for this many more paths, fill styles and line styles from the outset, so
    // a producer that knows them does not reallocate the one path and fill every shape
    // starts with.
    Shape2D(std::size_t paths, std::size_t fills, std::size_t lines);
    Shape2D(const Shape2D& other) = default;
    Shape2D& operator=(const Shape2D& other) = default;
    Shape2D(Shape2D&& other) noexcept = default;
    Shape2D& operator=(Shape2D&& other) noexcept = default;
    ~Shape2D() override = default;

    void BeginPath() override;
    void BeginPath(const FillStyle& fill) override;
    void EndPath() override;
    void MoveTo(double x, double y) override;
    // Inline: converters draw a shape's every edge through these.
    void LineTo(double x, double y) override
    {
        Path2D& path = Current();
        path.AddCommand(PathCommandType::LineTo);
        path.AddPoint(glm::dvec2(x, y));
        m_boundsValid = false;
    }
    void QuadraticCurveTo(double cx, double cy, double x, double y) override
    {
        Path2D& path = Current();
        path.AddCommand(PathCommandType::QuadraticCurveTo);
        path.AddPoint(glm::dvec2(cx, cy));
        path.AddPoint(glm::dvec2(x, y));
        m_boundsValid = false;
    }
    // Lines and quadratic curves added to the current path at once, as LineTo and
    // QuadraticCurveTo add them one by one: `write` fills the commands and points.
    template <typename Write>
    void AddSegments(std::size_t commands, std::size_t points, Write&& write)
    {
        auto [kinds, at] = Current().Extend(commands, points);
        write(kinds, at);
        m_boundsValid = false;
    }
    // Draws into the current path, a lone move, the first `commands` and `points` of the
    // earlier path at `index`, whose only move is its first command: the same as MoveTo,
    // LineTo and QuadraticCurveTo drawing them again. Does nothing to any other path. The two
    // paths share storage until one of them is changed.
    void RepeatPath(std::size_t index, std::size_t commands, std::size_t points);
    void CubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override;
    void Stroke() override;
    void ArcTo(double cx, double cy, double degrees) override;
    void DrawRectangle(double x0, double y0, double x1, double y1) override;
    void DrawLine(double x0, double y0, double x1, double y1) override;
    FillStyle GetFillStyle() const override;
    PathWindingType GetWinding() const override;
    void SetFillStyle(const FillStyle& fill) override;
    void SetLineStyle2(const FillStyle& fill, double width, LineCapType startCap, LineCapType endCap, LineJoinType join,
        float miterLimit) override;
    void SetLineNonScaling(bool nonScaling) override;
    void SetLineDashParams(const DashedLineStyleParams& params) override;
    void SetWinding(PathWindingType winding) override;
    void ResetStyles() override;
    Rectangle GetBounds() const override;
    void Transform(float a, float b, float c, float d) override;
    void Transform(float a, float b, float c, float d, float tx, float ty) override;
    bool IsStroked() const override;
    bool IsEmpty() const override { return m_paths.empty(); }
    int Size() const override;

    using DrawingInterface::ArcTo;
    using DrawingInterface::CubicCurveTo;
    using DrawingInterface::DrawLine;
    using DrawingInterface::DrawRectangle;
    using DrawingInterface::LineTo;
    using DrawingInterface::MoveTo;
    using DrawingInterface::QuadraticCurveTo;
    using DrawingInterface::SetLineStyle;

    void Reset();
    void Clear() { Reset(); }
    void InvalidateBounds() { m_boundsValid = false; }
    int32_t AddFillStyle(const FillStyle& fill);
    int32_t AddLineStyle(const LineStyle& style);
    void SetLineStyle(const LineStyle& style);
    const LineStyle& GetLineStyle() const;
    // 1-based, unchecked: indices come from paths.
    const LineStyle& GetLineStyle(int index) const { return m_lineStyles[static_cast<std::size_t>(index - 1)]; }
    const FillStyle& GetFillStyle(int index) const { return m_fillStyles[static_cast<std::size_t>(index - 1)]; }
    const std::vector<Path2D>& GetPaths() const { return m_paths; }
    const std::vector<FillStyle>& GetFillStyles() const { return m_fillStyles; }
    std::vector<FillStyle>& GetFillStyles() { return m_fillStyles; }
    const std::vector<LineStyle>& GetLineStyles() const { return m_lineStyles; }
    uint32_t GetSubPathStart() const { return m_subPathStart; }

    void CreatePath();
    // CreatePath, with room for this many more commands and points in the path that is
    // current after it, so a producer that knows the next path's size allocates it once.
    void CreatePath(std::size_t commands, std::size_t points);
    void ClosePath();
    // Room for this many more commands and points in the current path, so a producer that
    // knows a path's size grows its storage once.
    void ReservePath(std::size_t commands, std::size_t points);
    // Room for this many more paths, fill styles and line styles.
    void ReserveShape(std::size_t paths, std::size_t fills, std::size_t lines);
    // Rebuilds a path read back from bytes; a new path unless the current one is empty.
    void AddPath(const std::vector<PathCommandType>& commands, const std::vector<glm::dvec2>& points, int32_t lineStyle, int32_t fillStyle,
        PathWindingType winding, bool closed);
    // Moves the other's paths to the end, sharing equal styles; the other keeps no usable path.
    void Append(Shape2D&& other);
    bool ContainsNonScalingDashedStroke() const;

    static const FillStyle& EmptyFill();
    static const LineStyle& DefaultStyle();

private:
    Path2D& Current() { return m_paths.back(); }
    const Path2D& Current() const { return m_paths.back(); }
    // The sub-path start of the current path: its last move's point.
    void RefreshSubPathStart();

    std::vector<Path2D> m_paths;
    std::vector<FillStyle> m_fillStyles;
    std::vector<LineStyle> m_lineStyles;
    mutable Rectangle m_bounds;
    mutable bool m_boundsValid = false;
    uint32_t m_subPathStart = 0;
};

std::shared_ptr<Shape2D> CreateShape();
std::shared_ptr<Shape2D> CreateShape(std::size_t paths, std::size_t fills, std::size_t lines);

} // namespace kevra::render
