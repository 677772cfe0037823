/*
 * Records vector drawing as paths of commands and points with the fill and line styles they use,
 * and works out their bounds. Drawing calls on Shape2D extend the last path; styles live in tables
 * that the paths refer to by 1-based index, with 0 for none. Path2D keeps points and commands in
 * one counted block that several paths may read, so changing a shared point first takes a block of
 * its own. The shape's box is put together from the segment boxes of PathBounds and cached until
 * m_boundsValid is cleared.
 */
#include <kevra/renderer/shape2d/shape2d.h>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

namespace kevra::render {

namespace {
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kQuarterTurn = 1.570796326795;
constexpr double kRootTwo = 1.4142135623730951;

Rectangle At(const glm::dvec2& p)
{
    return Rectangle(p.x, p.y, 0, 0);
}

// A positive angle turns the x axis towards the y axis: (1, 0) by a quarter turn gives (0, 1).
glm::dvec2 Rotate(const glm::dvec2& d, double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    return glm::dvec2(c * d.x - s * d.y, s * d.x + c * d.y);
}

// M·T⁻¹ in single precision, for gradients and bitmap fills; colours stay.
void TransformFill(FillStyle& fill, const glm::mat3& inverse)
{
    // Once the geometry has moved by T, the inverse takes a moved point back to where it was
    // before M applies, so the fill stays fixed to the shape.
    if (auto* gradient = fill.GetIf<Gradient>())
        gradient->matrix = gradient->matrix * inverse;
    else if (auto* bitmap = fill.GetIf<BitmapFillDef>())
        bitmap->matrix = bitmap->matrix * inverse;
}

// Extends [lo, hi] by the value of the cubic at every root of its derivative inside (0, 1).
void AddCubicExtremes(double p0, double c1, double c2, double p3, double& lo, double& hi)
{
    // A cubic stays within the hull of its four points. The range already holds both ends, so
    // control points inside it mean the curve can't leave it.
    if (c1 >= lo && c1 <= hi && c2 >= lo && c2 <= hi)
        return;
    // The derivative is a·t² + b·t + c. For the values 0, 4, 4, 0, a is 0, b is -24 and c is 12;
    // the linear case gives t = 0.5, where the curve reaches 3.
    double a = 3 * (p3 - 3 * c2 + 3 * c1 - p0);
    double b = 6 * (p0 - 2 * c1 + c2);
    double c = 3 * (c1 - p0);
    double roots[2];
    int count = 0;
    if (std::fabs(a) >= 1e-12) {
        double disc = b * b - 4 * a * c;
        if (disc >= 0) {
            double root = std::sqrt(disc);
            roots[count++] = (root - b) / (2 * a);
            roots[count++] = (-b - root) / (2 * a);
        }
    } else if (std::fabs(b) >= 1e-12) {
        roots[count++] = -c / b;
    }
    for (int i = 0; i < count; ++i) {
        double t = roots[i];
        // The ends are in the range already, and roots outside (0, 1) belong to parts of the cubic
        // that aren't drawn.
        if (t <= 0 || t >= 1)
            continue;
        double u = 1 - t;
        double v = u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}
} // namespace

// Path2D

namespace {
// What every path without a block of its own reads: the move to (0, 0) it starts with.
const glm::dvec2 kLoneMovePoint(0, 0);
const PathCommandType kLoneMoveCommand = PathCommandType::MoveTo;

// Heads every path block: how many paths read it, the last to let go frees it.
struct alignas(alignof(glm::dvec2)) BlockHeader {
    std::atomic<uint32_t> readers;
};
// The points start right behind the header, so its size must keep them aligned.
static_assert(sizeof(BlockHeader) % alignof(glm::dvec2) == 0);

BlockHeader& HeaderOf(void* block) { return *static_cast<BlockHeader*>(block); }
} // namespace

// The const is cast away only to fit the pointer type. The lone move is a constant shared by all
// paths without a block, so nothing may write through this pointer.
PathCommandType* Path2D::LoneMoveCommand()
{
    return const_cast<PathCommandType*>(&kLoneMoveCommand);
}

Path2D::Path2D(int32_t fillStyle, int32_t lineStyle)
    : m_points(const_cast<glm::dvec2*>(&kLoneMovePoint))
    , m_fillStyle(fillStyle)
    , m_lineStyle(lineStyle)
{
}

Path2D::Path2D(int32_t fillStyle, int32_t lineStyle, std::size_t commands, std::size_t points)
    : Path2D(fillStyle, lineStyle)
{
    // With both sizes zero the path stays on the shared lone move and allocates nothing.
    if (commands != 0 || points != 0)
        Reserve(commands, points);
}

Path2D::Path2D(const Path2D& other)
    : m_points(const_cast<glm::dvec2*>(&kLoneMovePoint))
    , m_commandPos(other.m_commandPos)
    , m_pointPos(other.m_pointPos)
    , m_fillStyle(other.m_fillStyle)
    , m_lineStyle(other.m_lineStyle)
    , m_winding(other.m_winding)
    , m_closed(other.m_closed)
{
    // A copy gets a block of its own rather than a share. Without a block the counts still matter:
    // they tell a path with its lone move from a moved-from one, which holds nothing.
    if (other.m_block)
        Assign(other.GetCommands(), other.GetPoints());
    else
        m_commandCount = other.m_commandCount, m_pointCount = other.m_pointCount;
}

Path2D::Path2D(Path2D&& other) noexcept
    : m_points(other.m_points)
    , m_block(other.m_block)
    , m_blockPoints(other.m_blockPoints)
    , m_commandCount(other.m_commandCount)
    , m_pointCount(other.m_pointCount)
    , m_commandCapacity(other.m_commandCapacity)
    , m_pointCapacity(other.m_pointCapacity)
    , m_commandPos(other.m_commandPos)
    , m_pointPos(other.m_pointPos)
    , m_fillStyle(other.m_fillStyle)
    , m_lineStyle(other.m_lineStyle)
    , m_winding(other.m_winding)
    , m_closed(other.m_closed)
{
    // The source gives up its block without touching the reader count, as the reader has only
    // changed hands. It is left with no commands or points, and m_points still aims at something
    // that exists.
    other.m_block = nullptr;
    other.m_points = const_cast<glm::dvec2*>(&kLoneMovePoint);
    other.m_commandCount = other.m_pointCount = 0;
    other.m_commandCapacity = other.m_pointCapacity = 0;
}

Path2D& Path2D::operator=(const Path2D& other)
{
    // The copy is made in full before this path lets go of its own block, so a failed allocation
    // leaves the target as it was.
    if (this != &other)
        *this = Path2D(other);
    return *this;
}

Path2D& Path2D::operator=(Path2D&& other) noexcept
{
    // Without this test Release could free the very block that is taken over below.
    if (this == &other)
        return *this;
    Release();
    m_points = other.m_points;
    m_block = other.m_block;
    m_blockPoints = other.m_blockPoints;
    m_commandCount = other.m_commandCount;
    m_pointCount = other.m_pointCount;
    m_commandCapacity = other.m_commandCapacity;
    m_pointCapacity = other.m_pointCapacity;
    m_commandPos = other.m_commandPos;
    m_pointPos = other.m_pointPos;
    m_fillStyle = other.m_fillStyle;
    m_lineStyle = other.m_lineStyle;
    m_winding = other.m_winding;
    m_closed = other.m_closed;
    other.m_block = nullptr;
    other.m_points = const_cast<glm::dvec2*>(&kLoneMovePoint);
    other.m_commandCount = other.m_pointCount = 0;
    other.m_commandCapacity = other.m_pointCapacity = 0;
    return *this;
}

Path2D::~Path2D() { Release(); }

// Drops this path's hold on its block and frees it if no other path reads it. m_points is left
// aiming into the old block, so a caller that goes on using the path must set it anew.
void Path2D::Release()
{
    // Each path releases its accesses as it lets go, and the last one acquires them, so the block
    // is freed only after all of them are done.
    if (m_block && HeaderOf(m_block).readers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        HeaderOf(m_block).~BlockHeader();
        ::operator delete(m_block);
    }
    m_block = nullptr;
}

// The acquire pairs with the release in Release: a path that finds itself the only reader may
// write in place after the others have finished reading.
bool Path2D::Shared() const { return m_block && HeaderOf(m_block).readers.load(std::memory_order_acquire) > 1; }

// Moves the path into a new block of its own, laid out as header, point slots, then commands. The
// capacities must not be below the current counts, as that many entries are copied over.
void Path2D::Reallocate(std::size_t commandCapacity, std::size_t pointCapacity)
{
    if (commandCapacity > UINT32_MAX || pointCapacity > UINT32_MAX)
        throw std::length_error("path too long");
    void* block = ::operator new(sizeof(BlockHeader) + pointCapacity * sizeof(glm::dvec2) + commandCapacity * sizeof(PathCommandType));
    new (block) BlockHeader { 1 };
    auto* points = reinterpret_cast<glm::dvec2*>(static_cast<BlockHeader*>(block) + 1);
    auto* commands = reinterpret_cast<PathCommandType*>(points + pointCapacity);
    // Copied before Release, which may free the block these are read from. A path without a block
    // copies the constant lone move here, and can be written to from then on.
    std::copy_n(m_points, m_pointCount, points);
    std::copy_n(Commands(), m_commandCount, commands);
    Release();
    m_block = block;
    m_points = points;
    m_blockPoints = static_cast<uint32_t>(pointCapacity);
    m_commandCapacity = static_cast<uint32_t>(commandCapacity);
    m_pointCapacity = static_cast<uint32_t>(pointCapacity);
}

// Makes this path read the first `commands` and `points` entries of the other's block without
// copying them. Styles, winding and the closed flag stay its own. If the other has no block or
// holds fewer entries, nothing changes.
void Path2D::Share(const Path2D& other, std::size_t commands, std::size_t points)
{
    if (&other == this || !other.m_block || commands > other.m_commandCount || points > other.m_pointCount)
        return;
    // Relaxed order is enough, as `other` holds the block throughout and the count can't reach
    // zero meanwhile.
    HeaderOf(other.m_block).readers.fetch_add(1, std::memory_order_relaxed);
    Release();
    m_block = other.m_block;
    m_points = other.m_points;
    // The commands lie behind all point slots the block was made with, so this number is taken
    // over unchanged even though the point capacity is cut below.
    m_blockPoints = other.m_blockPoints;
    // Capacity equal to count leaves no spare room, so Reserve for further entries moves to a new
    // block instead of using the slots behind the shared part.
    m_commandCount = m_commandCapacity = static_cast<uint32_t>(commands);
    m_pointCount = m_pointCapacity = static_cast<uint32_t>(points);
}

void Path2D::Grow(std::size_t commands, std::size_t points)
{
    // Doubling, as the vectors did before, for paths drawn without a size.
    std::size_t commandCapacity = m_commandCapacity, pointCapacity = m_pointCapacity;
    // An array that still has room keeps its capacity. A full one of 4 that needs one more goes to
    // 8, and one that needs 10 more goes straight to 14.
    if (m_commandCount + commands > commandCapacity)
        commandCapacity = std::max<std::size_t>(m_commandCount + commands, 2 * std::max<std::size_t>(commandCapacity, 1));
    if (m_pointCount + points > pointCapacity)
        pointCapacity = std::max<std::size_t>(m_pointCount + points, 2 * std::max<std::size_t>(pointCapacity, 1));
    Reallocate(commandCapacity, pointCapacity);
}

// The sizes come on top of what the path holds, and no doubling is applied. A path without a block
// gets one here even if nothing is added.
void Path2D::Reserve(std::size_t commands, std::size_t points)
{
    if (m_block && m_commandCount + commands <= m_commandCapacity && m_pointCount + points <= m_pointCapacity)
        return;
    Reallocate(std::max<std::size_t>(m_commandCount + commands, m_commandCapacity),
        std::max<std::size_t>(m_pointCount + points, m_pointCapacity));
}

// The path must hold a point, as the index below is the count less one.
void Path2D::SetLastPoint(const glm::dvec2& p)
{
    // A path without a block may have a count above its capacity, because the lone move takes no
    // room of its own; the larger of the two covers the copy.
    if (!m_block || Shared())
        Reallocate(std::max(m_commandCapacity, m_commandCount), std::max(m_pointCapacity, m_pointCount));
    m_points[m_pointCount - 1] = p;
}

// Replaces all the path holds. The spans must not view this path's own block, since Reallocate may
// free it before they are read.
void Path2D::Assign(std::span<const PathCommandType> commands, std::span<const glm::dvec2> points)
{
    if (commands.size() > UINT32_MAX || points.size() > UINT32_MAX)
        throw std::length_error("path too long");
    // Cleared first so that Reallocate doesn't carry over old entries, which might not even fit
    // the new capacities.
    m_commandCount = m_pointCount = 0;
    if (!m_block || Shared() || commands.size() > m_commandCapacity || points.size() > m_pointCapacity)
        Reallocate(std::max<std::size_t>(commands.size(), 1), std::max<std::size_t>(points.size(), 1));
    std::copy(points.begin(), points.end(), m_points);
    std::copy(commands.begin(), commands.end(), Commands());
    m_commandCount = static_cast<uint32_t>(commands.size());
    m_pointCount = static_cast<uint32_t>(points.size());
}

// How many point slots a command takes; a kind beyond the table takes none.
int Path2D::CommandSize(PathCommandType kind)
{
    auto k = static_cast<std::size_t>(kind);
    return k < std::size(PATH_COMMAND_SIZE) ? PATH_COMMAND_SIZE[k] : 0;
}

// Steps the path's read cursor past one command and returns its first point. There is no end
// check, so the caller must stop when the commands run out.
const glm::dvec2* Path2D::Next(PathCommandType* kind, int* count)
{
    *kind = Commands()[m_commandPos++];
    *count = CommandSize(*kind);
    const glm::dvec2* first = m_points + m_pointPos;
    m_pointPos += static_cast<uint32_t>(*count);
    return first;
}

Rectangle Path2D::GetBounds() const
{
    if (m_pointCount == 0)
        return Rectangle();
    std::span<const glm::dvec2> points = GetPoints();
    Rectangle bounds = At(points.front());
    std::size_t at = 0;
    glm::dvec2 segment[4];
    for (PathCommandType kind : GetCommands()) {
        int n = CommandSize(kind);
        // Commands that ask for more points than are left end the walk; what was gathered so far
        // is the result.
        if (at + static_cast<std::size_t>(n) > points.size())
            break;
        // A later move adds nothing by itself; its point counts once a segment starts there.
        if (kind != PathCommandType::MoveTo && kind != PathCommandType::None) {
            // A segment starts where the one before it ended, and each kind stores its end point
            // last. The four slots hold that start and the three entries of a cubic or an arc.
            segment[0] = at > 0 ? points[at - 1] : points.front();
            for (int i = 0; i < n; ++i)
                segment[i + 1] = points[at + static_cast<std::size_t>(i)];
            bounds.Include(PathBounds::GetBounds(kind, segment));
        }
        at += static_cast<std::size_t>(n);
    }
    return bounds;
}

void Path2D::Transform(double a, double b, double c, double d, double tx, double ty)
{
    if ((!m_block && m_pointCount != 0) || Shared())
        Reallocate(std::max(m_commandCapacity, m_commandCount), std::max(m_pointCapacity, m_pointCount)); // what is shared is read only
    std::size_t at = 0;
    // The commands are fetched only now, as Reallocate above may have moved them to another block.
    for (PathCommandType kind : GetCommands()) {
        int n = CommandSize(kind);
        for (int i = 0; i < n && at < m_pointCount; ++i, ++at) {
            if (kind == PathCommandType::ArcTo && i == 1)
                continue; // the sweep angle is no point
            glm::dvec2& p = m_points[at];
            p = glm::dvec2(a * p.x + b * p.y + tx, c * p.x + d * p.y + ty);
        }
    }
}

// True if each three neighbouring points span a triangle of practically no area: (0, 0), (1, 1),
// (3, 3) gives 3·1 - 1·3 = 0. Fewer than three points yield false.
bool Path2D::IsCollinear(const std::vector<glm::dvec2>& points)
{
    if (points.size() < 3)
        return false;
    for (std::size_t i = 0; i + 2 < points.size(); ++i) {
        const glm::dvec2& p0 = points[i];
        const glm::dvec2& p1 = points[i + 1];
        const glm::dvec2& p2 = points[i + 2];
        if (std::fabs((p2.y - p0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (p2.x - p0.x)) >= 1e-30)
            return false;
    }
    return true;
}

// PathBounds

Rectangle PathBounds::GetLineBounds(const glm::dvec2& p0, const glm::dvec2& p1)
{
    glm::dvec2 lo = glm::min(p0, p1), hi = glm::max(p0, p1);
    return Rectangle(lo, hi.x - lo.x, hi.y - lo.y);
}

Rectangle PathBounds::GetBezierBounds(const glm::dvec2& p0, const glm::dvec2& c1, const glm::dvec2& c2, const glm::dvec2& p3)
{
    double x0 = std::min(p0.x, p3.x), x1 = std::max(p0.x, p3.x);
    double y0 = std::min(p0.y, p3.y), y1 = std::max(p0.y, p3.y);
    // The axes are handled apart, each starting from the range of its two end values.
    AddCubicExtremes(p0.x, c1.x, c2.x, p3.x, x0, x1);
    AddCubicExtremes(p0.y, c1.y, c2.y, p3.y, y0, y1);
    return Rectangle(x0, y0, x1 - x0, y1 - y0);
}

// The angle is in radians and its sign gives the direction of the sweep. Beyond the two ends, an
// arc can only reach further where it crosses an axis direction from the centre.
Rectangle PathBounds::GetArcBounds(const glm::dvec2& start, const glm::dvec2& centre, double angle)
{
    double degrees = angle * kRadiansToDegrees;
    glm::dvec2 d = start - centre;
    if (std::fabs(degrees) >= 360) {
        double r = glm::length(d);
        return Rectangle(centre.x - r, centre.y - r, 2 * r, 2 * r);
    }
    double theta = degrees * kDegreesToRadians;
    glm::dvec2 end = centre + Rotate(d, theta);
    Rectangle bounds = GetLineBounds(start, end);
    double u = std::atan2(d.y, d.x);
    double lo = std::min(u, u + theta), hi = std::max(u, u + theta);
    // The walk goes upwards from the lower angle. That is the start for a positive sweep and the
    // end for a negative one.
    glm::dvec2 from = (theta >= 0 ? start : end) - centre;
    // The first multiple of a quarter turn at or above `lo`. An arc from 30 to 120 degrees finds
    // 90 and includes that point; the next, 180, lies past `hi` and ends the loop.
    double at = std::ceil(lo / kQuarterTurn) * kQuarterTurn;
    if (at > hi)
        return bounds;
    glm::dvec2 p = Rotate(from, at - lo);
    for (; at <= hi; at += kQuarterTurn) {
        bounds.Include(centre + p);
        // Swapping the coordinates and negating one is an exact quarter turn, with no need for
        // sine and cosine.
        p = glm::dvec2(-p.y, p.x);
    }
    return bounds;
}

// p[0] is the point the segment starts from; the command's own entries follow.
Rectangle PathBounds::GetBounds(PathCommandType kind, const glm::dvec2* p)
{
    switch (kind) {
    case PathCommandType::LineTo:
        return GetLineBounds(p[0], p[1]);
    case PathCommandType::QuadraticCurveTo: {
        constexpr double kTwoThirds = 0.6666666666666666;
        // The same curve raised to a cubic: for the values 0, 3, 0 both control values become 2,
        // and either form peaks at 1.5.
        return GetBezierBounds(p[0], p[0] + (p[1] - p[0]) * kTwoThirds, p[2] + (p[1] - p[2]) * kTwoThirds, p[2]);
    }
    case PathCommandType::CubicCurveTo:
        return GetBezierBounds(p[0], p[1], p[2], p[3]);
    case PathCommandType::ArcTo:
        // The second entry of an arc carries the sweep in x. The stored end in p[3] isn't read, as
        // GetArcBounds works it out from the sweep.
        return GetArcBounds(p[0], p[1], p[2].x);
    default:
        return Rectangle();
    }
}

// Shape2D

const FillStyle& Shape2D::EmptyFill()
{
    static const FillStyle empty = FillStyle();
    return empty;
}

const LineStyle& Shape2D::DefaultStyle()
{
    // Stands in for a path with line index 0. The width of -1 adds nothing to bounds, and the dash
    // index of -1 means no dashes.
    static const LineStyle style { FillStyle(kStrokeColorDefault), -1.0f, false, 3.0f, kCapRound, kCapRound, kJoinRound,
        DashedLineStyleParams { -1, 0.0f, 1.0f } };
    return style;
}

Shape2D::Shape2D()
    : Shape2D(0, 0, 0)
{
}

// The extra one in each reserve is for the path and the fill that a shape starts with. The path's
// fill index 1 refers to that first fill.
Shape2D::Shape2D(std::size_t paths, std::size_t fills, std::size_t lines)
{
    m_paths.reserve(1 + paths);
    m_fillStyles.reserve(1 + fills);
    m_lineStyles.reserve(lines);
    m_paths.emplace_back(1, 0);
    m_fillStyles.emplace_back(kFillColorDefault);
}

void Shape2D::Reset()
{
    m_paths.clear();
    // Keeps the first fill, which the new path's index 1 refers to.
    ResetStyles();
    m_paths.emplace_back(1, 0);
    m_subPathStart = 0;
    m_boundsValid = false;
}

void Shape2D::CreatePath() { CreatePath(0, 0); }

void Shape2D::CreatePath(std::size_t commands, std::size_t points)
{
    // An empty path is reused with the styles and flags it already has; a new one starts with fill
    // 1 and no line.
    if (Current().IsEmpty()) {
        ReservePath(commands, points);
        return;
    }
    // Must come before the new path is added, since ClosePath works on the current one.
    ClosePath();
    m_paths.emplace_back(1, 0, commands, points);
    m_subPathStart = 0;
}

void Shape2D::ClosePath()
{
    m_boundsValid = false;
    Path2D& path = Current();
    // Only a path marked as closed gets a closing line; others stay open.
    if (!path.IsClosed() || path.GetPoints().empty())
        return;
    std::span<const glm::dvec2> points = path.GetPoints();
    // The start is kept within the path's points even after paths were appended.
    glm::dvec2 start = points[std::min<std::size_t>(m_subPathStart, points.size() - 1)];
    if (points.back() != start) {
        path.AddCommand(PathCommandType::LineTo);
        path.AddPoint(start);
    }
}

void Shape2D::ReservePath(std::size_t commands, std::size_t points)
{
    Path2D& path = Current();
    path.Reserve(commands, points);
}

void Shape2D::ReserveShape(std::size_t paths, std::size_t fills, std::size_t lines)
{
    m_paths.reserve(m_paths.size() + paths);
    m_fillStyles.reserve(m_fillStyles.size() + fills);
    m_lineStyles.reserve(m_lineStyles.size() + lines);
}

// Finds the point of the last move after a path was filled in one go, without MoveTo keeping
// track. For move, line, move, line it is point 2.
void Shape2D::RefreshSubPathStart()
{
    const Path2D& path = Current();
    std::size_t at = 0;
    m_subPathStart = 0;
    for (PathCommandType kind : path.GetCommands()) {
        if (kind == PathCommandType::MoveTo)
            m_subPathStart = static_cast<uint32_t>(at);
        at += static_cast<std::size_t>(Path2D::CommandSize(kind));
    }
    if (m_subPathStart >= path.GetPoints().size())
        m_subPathStart = 0;
}

void Shape2D::BeginPath()
{
    CreatePath();
    // The mark makes a later ClosePath draw the line back to the start of the subpath.
    Current().SetClosed(true);
}

void Shape2D::BeginPath(const FillStyle& fill)
{
    BeginPath();
    SetFillStyle(fill);
}

void Shape2D::EndPath()
{
    CreatePath();
}

void Shape2D::Stroke()
{
    // Nothing is painted here; the styles on the path say how it is drawn. The call finishes the
    // path just as EndPath does.
    CreatePath();
}

void Shape2D::MoveTo(double x, double y)
{
    Path2D& path = Current();
    // Of several moves in a row only the last counts, so its point is overwritten. A new path
    // begins with such a move, which the first MoveTo thus replaces.
    if (!path.GetCommands().empty() && path.GetCommands().back() == PathCommandType::MoveTo && !path.GetPoints().empty()) {
        path.SetLastPoint(glm::dvec2(x, y));
        m_subPathStart = static_cast<uint32_t>(path.GetPoints().size() - 1);
        return;
    }
    // Closes the subpath before this one, and must run while m_subPathStart still refers to it.
    ClosePath();
    path.AddCommand(PathCommandType::MoveTo);
    m_subPathStart = static_cast<uint32_t>(path.GetPoints().size());
    path.AddPoint(glm::dvec2(x, y));
}

// Lets a fresh path reuse the leading part of an earlier one. The index must be valid; the call is
// ignored unless the current path holds just its lone move and the source has that many entries.
void Shape2D::RepeatPath(std::size_t index, std::size_t commands, std::size_t points)
{
    const Path2D& source = m_paths[index];
    Path2D& path = Current();
    if (&source == &path || commands < 1 || points < 1 || commands > source.GetCommands().size() || points > source.GetPoints().size()
        || path.GetCommands().size() != 1 || path.GetCommands()[0] != PathCommandType::MoveTo || path.GetPoints().size() != 1)
        return;
    // As MoveTo onto a lone move does; a path that does not move keeps its lone move.
    if (!(path.GetPoints()[0] == source.GetPoints()[0]))
        m_subPathStart = 0;
    // The drawn path reads the source's block until either of them changes what it holds.
    path.Share(source, commands, points);
    m_boundsValid = false;
}

void Shape2D::CubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    Path2D& path = Current();
    path.AddCommand(PathCommandType::CubicCurveTo);
    path.AddPoint(glm::dvec2(c1x, c1y));
    path.AddPoint(glm::dvec2(c2x, c2y));
    path.AddPoint(glm::dvec2(x, y));
    m_boundsValid = false;
}

// Sweeps from the current point around the centre, so their distance is the radius. A zero sweep
// or zero radius adds nothing.
void Shape2D::ArcTo(double cx, double cy, double degrees)
{
    Path2D& path = Current();
    glm::dvec2 centre(cx, cy);
    glm::dvec2 current = path.GetPoints().empty() ? glm::dvec2(0) : path.GetPoints().back();
    if (degrees == 0 || centre == current)
        return;
    double theta = degrees * kDegreesToRadians;
    path.AddCommand(PathCommandType::ArcTo);
    path.AddPoint(centre);
    // An arc fills three slots: centre, sweep in radians with an unused y, and end point. From (1,
    // 0) around (0, 0) by 90 degrees the end is (0, 1), stored last so that the next command
    // starts there.
    path.AddPoint(glm::dvec2(theta, 0));
    path.AddPoint(centre + Rotate(current - centre, theta));
    m_boundsValid = false;
}

void Shape2D::DrawRectangle(double x0, double y0, double x1, double y1)
{
    MoveTo(x0, y0);
    LineTo(x1, y0);
    LineTo(x1, y1);
    LineTo(x0, y1);
    // Drawn explicitly, so the outline is complete even on a path that isn't marked as closed.
    LineTo(x0, y0);
}

void Shape2D::DrawLine(double x0, double y0, double x1, double y1)
{
    MoveTo(x0, y0);
    LineTo(x1, y1);
}

FillStyle Shape2D::GetFillStyle() const
{
    int32_t index = Current().GetFillStyleIndex();
    return index == 0 ? EmptyFill() : GetFillStyle(index);
}

PathWindingType Shape2D::GetWinding() const
{
    return Current().GetWinding();
}

void Shape2D::SetFillStyle(const FillStyle& fill)
{
    Current().SetFillStyleIndex(AddFillStyle(fill));
}

void Shape2D::SetLineStyle2(const FillStyle& fill, double width, LineCapType startCap, LineCapType endCap, LineJoinType join,
    float miterLimit)
{
    SetLineStyle(LineStyle { fill, static_cast<float>(width), false, miterLimit, startCap, endCap, join, DashedLineStyleParams { -1, 0.0f, 1.0f } });
}

void Shape2D::SetLineNonScaling(bool nonScaling)
{
    // Edits a copy, because other paths may use the same table entry; SetLineStyle then finds or
    // adds the changed one. A path without a line starts from the default style and so becomes
    // stroked.
    LineStyle style = GetLineStyle();
    style.non_scaling = nonScaling;
    SetLineStyle(style);
}

void Shape2D::SetLineDashParams(const DashedLineStyleParams& params)
{
    LineStyle style = GetLineStyle();
    style.dash = params;
    SetLineStyle(style);
}

void Shape2D::SetWinding(PathWindingType winding)
{
    Current().SetWinding(winding);
}

void Shape2D::SetLineStyle(const LineStyle& style)
{
    Current().SetLineStyleIndex(AddLineStyle(style));
    // The line width is part of the cached box, unlike the fill.
    m_boundsValid = false;
}

// The reference may point into the style table, so it must not be kept across a call that adds a
// line style.
const LineStyle& Shape2D::GetLineStyle() const
{
    int32_t index = Current().GetLineStyleIndex();
    return index == 0 ? DefaultStyle() : GetLineStyle(index);
}

// Equal fills share one entry. The result is the position plus one, as 0 stands for no fill: a new
// fill added to a table of two returns 3.
int32_t Shape2D::AddFillStyle(const FillStyle& fill)
{
    auto it = std::find(m_fillStyles.begin(), m_fillStyles.end(), fill);
    if (it != m_fillStyles.end())
        return static_cast<int32_t>(it - m_fillStyles.begin()) + 1;
    m_fillStyles.push_back(fill);
    return static_cast<int32_t>(m_fillStyles.size());
}

int32_t Shape2D::AddLineStyle(const LineStyle& style)
{
    auto it = std::find(m_lineStyles.begin(), m_lineStyles.end(), style);
    if (it != m_lineStyles.end())
        return static_cast<int32_t>(it - m_lineStyles.begin()) + 1;
    m_lineStyles.push_back(style);
    return static_cast<int32_t>(m_lineStyles.size());
}

void Shape2D::ResetStyles()
{
    // The paths are renumbered first, so that none refers to an entry that is dropped below.
    for (Path2D& path : m_paths) {
        path.SetFillStyleIndex(1);
        path.SetLineStyleIndex(0);
    }
    if (m_fillStyles.empty())
        m_fillStyles.emplace_back();
    else
        m_fillStyles.resize(1);
    m_lineStyles.clear();
    m_boundsValid = false;
}

Rectangle Shape2D::GetBounds() const
{
    if (m_boundsValid)
        return m_bounds;
    bool first = true;
    for (const Path2D& path : m_paths) {
        if (path.IsEmpty())
            continue;
        Rectangle bounds = path.GetBounds();
        int32_t line = path.GetLineStyleIndex();
        if (line != 0) {
            const LineStyle& style = GetLineStyle(line);
            // A non-scaling width is not in the shape's units, so it doesn't widen the box.
            if (!style.non_scaling) {
                // A hairline's width below 0 never makes the path's own box smaller.
                double w = std::max(static_cast<double>(style.width), 0.0);
                // Half the width goes on each side: a 10 by 10 box at (0, 0) with a width of 4
                // becomes 14 by 14 at (-2, -2).
                bounds = Rectangle(bounds.x - w / 2, bounds.y - w / 2, bounds.width + w, bounds.height + w);
            }
        }
        if (first)
            m_bounds = bounds;
        else
            m_bounds.Include(bounds);
        first = false;
    }
    m_boundsValid = true;
    return m_bounds;
}

void Shape2D::Transform(float a, float b, float c, float d)
{
    Transform(a, b, c, d, 0, 0);
}

void Shape2D::Transform(float a, float b, float c, float d, float tx, float ty)
{
    for (Path2D& path : m_paths)
        path.Transform(a, b, c, d, tx, ty);
    glm::mat3 t(1.0f);
    // glm stores columns, so a and c form the first one; this matches the formula in
    // Path2D::Transform.
    t[0] = glm::vec3(a, c, 0);
    t[1] = glm::vec3(b, d, 0);
    t[2] = glm::vec3(tx, ty, 1);
    glm::mat3 inverse = glm::inverse(t);
    for (FillStyle& fill : m_fillStyles)
        TransformFill(fill, inverse);
    for (LineStyle& style : m_lineStyles) {
        if (!(style.width > 0))
            continue;
        // Transforms a diagonal vector as long as the width and takes its new length. Scaling by 2
        // turns a width of 3 into 6, and a rotation leaves it unchanged.
        float v = style.width / static_cast<float>(kRootTwo);
        float x = (a + b) * v, y = (c + d) * v;
        style.width = std::sqrt(x * x + y * y);
        TransformFill(style.fill, inverse);
    }
    m_boundsValid = false;
}

bool Shape2D::IsStroked() const
{
    return std::any_of(m_paths.begin(), m_paths.end(), [](const Path2D& path) { return path.GetLineStyleIndex() != 0; });
}

// Counts commands, not paths; a path with nothing drawn still counts its lone move.
int Shape2D::Size() const
{
    std::size_t total = 0;
    for (const Path2D& path : m_paths)
        total += path.GetCommands().size();
    return static_cast<int>(total);
}

// Both indices are 1-based positions in this shape's tables, with 0 for none, and are stored
// unchecked.
void Shape2D::AddPath(const std::vector<PathCommandType>& commands, const std::vector<glm::dvec2>& points, int32_t lineStyle, int32_t fillStyle,
    PathWindingType winding, bool closed)
{
    if (!Current().IsEmpty())
        m_paths.emplace_back(1, 0);
    SetWinding(winding);
    Path2D& path = Current();
    path.SetFillStyleIndex(fillStyle);
    path.SetLineStyleIndex(lineStyle);
    path.Assign(commands, points);
    path.SetClosed(closed);
    // The commands didn't pass through MoveTo, so the subpath start must be found again.
    RefreshSubPathStart();
    m_boundsValid = false;
}

void Shape2D::Append(Shape2D&& other)
{
    // A trailing empty path would otherwise be left between the two sets of paths.
    if (!m_paths.empty() && Current().IsEmpty())
        m_paths.pop_back();
    // The maps lead from the other shape's indices to this one's, with 0 staying 0. If its first
    // fill equals the third one here, the map is {0, 3} and index 1 becomes 3.
    std::vector<int32_t> fills { 0 };
    for (const FillStyle& fill : other.m_fillStyles)
        fills.push_back(AddFillStyle(fill));
    std::vector<int32_t> lines { 0 };
    for (const LineStyle& line : other.m_lineStyles)
        lines.push_back(AddLineStyle(line));
    auto renumber = [](const std::vector<int32_t>& map, int32_t index) {
        // An index outside the map becomes 0, so no path refers to a missing style.
        return index >= 0 && static_cast<std::size_t>(index) < map.size() ? map[static_cast<std::size_t>(index)] : 0;
    };
    for (Path2D& path : other.m_paths) {
        path.SetFillStyleIndex(renumber(fills, path.GetFillStyleIndex()));
        path.SetLineStyleIndex(renumber(lines, path.GetLineStyleIndex()));
        m_paths.push_back(std::move(path));
    }
    // The other shape is left without a path and needs a Reset before it is drawn into again.
    other.m_paths.clear();
    if (m_paths.empty())
        m_paths.emplace_back(1, 0);
    // Drawing now goes on in the last path taken over, so the start must be that path's own.
    RefreshSubPathStart();
    m_boundsValid = false;
}

bool Shape2D::ContainsNonScalingDashedStroke() const
{
    for (const Path2D& path : m_paths) {
        int32_t line = path.GetLineStyleIndex();
        if (line != 0) {
            const LineStyle& style = GetLineStyle(line);
            if (style.non_scaling && style.dash.dash_pattern_index >= 0)
                return true;
        }
    }
    return false;
}

std::shared_ptr<Shape2D> CreateShape()
{
    return std::make_shared<Shape2D>();
}

std::shared_ptr<Shape2D> CreateShape(std::size_t paths, std::size_t fills, std::size_t lines)
{
    return std::make_shared<Shape2D>(paths, fills, lines);
}

std::unique_ptr<DrawingInterface> DrawingInterface::Create()
{
    return std::make_unique<Shape2D>();
}

std::unique_ptr<DrawingInterface> DrawingInterface::Clone() const
{
    // The cast relies on the object being a Shape2D. Copied paths get blocks of their own, so
    // changing the clone leaves this shape alone.
    return std::make_unique<Shape2D>(static_cast<const Shape2D&>(*this));
}

void DrawingInterface::Append(DrawingInterface&& other)
{
    // Both sides must be Shape2D objects; the other one's paths are moved out.
    static_cast<Shape2D&>(*this).Append(std::move(static_cast<Shape2D&>(other)));
}

} // namespace kevra::render
