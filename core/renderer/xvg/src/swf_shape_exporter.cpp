/*
 * Replays outlines and styles from SWF shape data onto a drawing shared with the caller's
 * ShapeDef, dividing coordinates by one divisor on the way. Moves, lines, curves and styles go on
 * to the drawing as they arrive, but the end of a path is held in m_ended until a later call shows
 * how the next path starts. DrawSteps records the extent of what it drew, so that DrawStepsAgain
 * can repeat the path without converting its points again. The free functions at the end convert
 * SWF matrices to glm and snap values to twentieths.
 */
#include <kevra/foundation/log.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kevra::xvg {

namespace {

// The most styles of each kind the vector shape makes room for before the exporter says
// how many groups it draws.
constexpr std::size_t kMaxStylesAhead = 16;

// What a fill the converter cannot draw shows instead: opaque magenta.
constexpr unsigned kFallbackColor = 0xFF00FFFF;
// The SWF gradient square spans -16384 to 16384 along its axes.
constexpr float kGradientHalfSize = 16384.0f;

render::GradientSpreadType Spread(uint8_t spread)
{
    if (spread == 0)
        return render::kSpreadPad;
    return spread == 1 ? render::kSpreadReflect : render::kSpreadRepeat;
}

// The fill and bitmap matrices: scale and skew over the divisor as well.
glm::mat3 ScaledTransform(const ::xvg::swf::MATRIX& matrix, double divisor)
{
    // Divisor 1 keeps the translation raw, so the loop divides it just once. The loop visits every
    // entry but m[2][2], which has to stay 1. With a divisor of 20, a scale of 20 becomes 1 and a
    // raw translation of 100 becomes 5.
    glm::mat3 m = TransformFromMatrix(matrix, 1);
    for (int i = 0; i < 8; ++i)
        m[i / 3][i % 3] = static_cast<float>(m[i / 3][i % 3] / divisor);
    return m;
}

} // namespace

// Each count is capped on its own: 40 fills and 3 lines ask for 16 + 3 = 19 groups, 16 fills and 3
// lines.
SWFShapeExporter::SWFShapeExporter(ShapeDef& def, const std::unordered_map<int32_t, ImageDef>& images, double divisor,
    std::size_t fills, std::size_t lines)
    : m_def(def)
    , m_drawing(render::CreateShape(std::min(fills, kMaxStylesAhead) + std::min(lines, kMaxStylesAhead),
          std::min(fills, kMaxStylesAhead), std::min(lines, kMaxStylesAhead)))
    , m_divisor(divisor)
    , m_images(images)
{
    m_def.shape = m_drawing;
}

void SWFShapeExporter::BeginPath()
{
    EndPending();
    m_drawing->BeginPath();
}

// Ending a path and stroking one both start the next path.
void SWFShapeExporter::EndPath()
{
    // An end already held goes out first, so at most one is waiting: EndPath followed by Stroke
    // sends one end on and holds the second.
    EndPending();
    m_ended = true;
}

void SWFShapeExporter::Stroke() { EndPath(); }

void SWFShapeExporter::EndHeldPath()
{
    m_ended = false;
    m_drawing->EndPath();
}

// With an end held, finishing the old path and opening the next become one CreatePath call that
// already knows the sizes; this is what holding the end makes possible. Otherwise the current path
// is given the room.
void SWFShapeExporter::ExpectPath(std::size_t moves, std::size_t lines, std::size_t curves)
{
    // No size: a path drawn again reads the storage of the path it repeats.
    if (moves == 0 && lines == 0 && curves == 0) {
        if (m_ended) {
            m_ended = false;
            m_drawing->CreatePath();
        }
        return;
    }
    // A filled path may close each sub-path with one more line, and once more at its end.
    std::size_t commands = 2 * moves + lines + curves + 1, points = 2 * moves + lines + 2 * curves + 1;
    // One move, three lines and one curve give 2 + 3 + 1 + 1 = 7 commands and 2 + 3 + 2 + 1 = 8
    // points, as a curve takes two points.
    if (m_ended) {
        m_ended = false;
        m_drawing->CreatePath(commands, points);
    } else {
        m_drawing->ReservePath(commands, points);
    }
}

void SWFShapeExporter::ExpectShape(std::size_t fills, std::size_t strokes)
{
    // Each group adds a path and may add a style; the path current now is drawn first.
    m_drawing->ReserveShape(fills + strokes, fills, strokes);
}

void SWFShapeExporter::SetFillStyle(const ::xvg::swf::FILLSTYLE& style)
{
    EndPending();
    m_drawing->SetFillStyle(GetFillStyle(style));
}

void SWFShapeExporter::SetLineStyle(const ::xvg::swf::LINESTYLE2& style)
{
    EndPending();
    render::FillStyle fill = style.has_fill ? GetFillStyle(style.fill) : render::FillStyle(GetColor(style.color.ToInt()));
    // Cap numbers 0 to 2 are cast directly, so LineCapType has to keep matching them; larger ones
    // become 0.
    auto cap = [](uint8_t c) { return static_cast<render::LineCapType>(c < 3 ? c : 0); };
    render::LineJoinType join = style.join == 0 ? render::kJoinRound
        : style.join == 1                       ? render::kJoinSquare
                                                : render::kJoinMiter;
    m_drawing->SetLineStyle2(fill, style.width / m_divisor, cap(style.start_cap), cap(style.end_cap), join,
        static_cast<float>(style.miter_limit) / 256.0f);
}

void SWFShapeExporter::MoveTo(const ::xvg::Point& p)
{
    EndPending();
    m_drawn.reset();
    m_drawing->MoveTo(static_cast<double>(p.x) / m_divisor, static_cast<double>(p.y) / m_divisor);
}

void SWFShapeExporter::LineTo(const ::xvg::Point& p)
{
    EndPending();
    m_drawn.reset();
    m_drawing->LineTo(static_cast<double>(p.x) / m_divisor, static_cast<double>(p.y) / m_divisor);
}

void SWFShapeExporter::CurveTo(const ::xvg::Point& c, const ::xvg::Point& a)
{
    EndPending();
    m_drawn.reset();
    m_drawing->QuadraticCurveTo(static_cast<double>(c.x) / m_divisor, static_cast<double>(c.y) / m_divisor,
        static_cast<double>(a.x) / m_divisor, static_cast<double>(a.y) / m_divisor);
}

// The steps alone drive the loop, so points has to hold one point for each move or line and two
// for each curve, control point first.
void SWFShapeExporter::DrawSteps(std::span<const ::xvg::PathStep> steps, std::span<const ::xvg::Point> points)
{
    EndPending();
    m_drawn.reset();
    const render::Path2D& path = m_drawing->GetPaths().back();
    // This has to be read before anything is added: only a path holding just its opening move can
    // be recorded for a repeat.
    bool lone = path.GetCommands().size() == 1 && path.GetCommands()[0] == render::PathCommandType::MoveTo && path.GetPoints().size() == 1;
    std::size_t moves = 0;
    const ::xvg::PathStep* step = steps.data();
    const ::xvg::PathStep* end = step + steps.size();
    const ::xvg::Point* p = points.data();
    const double divisor = m_divisor;
    while (step != end) {
        if (*step == ::xvg::PathStep::Move) {
            m_drawing->MoveTo(static_cast<double>(p->x) / divisor, static_cast<double>(p->y) / divisor);
            // A move in first place counts 1 and a later one 2, so moves <= 1 below means no move
            // after the first step. Move, line, line gives 1; line, move, line gives 2 and is not
            // recorded.
            moves += step == steps.data() ? 1 : 2;
            ++step;
            ++p;
            continue;
        }
        // The lines and curves up to the next move go into the path in one piece.
        const ::xvg::PathStep* runEnd = step;
        std::size_t runPoints = 0;
        for (; runEnd != end && *runEnd != ::xvg::PathStep::Move; ++runEnd)
            runPoints += *runEnd == ::xvg::PathStep::Curve ? 2 : 1;
        auto commands = static_cast<std::size_t>(runEnd - step);
        m_drawing->AddSegments(commands, runPoints, [&](render::PathCommandType* kinds, glm::dvec2* out) {
            // The callback has to write exactly the commands and points counted above. It also
            // advances step and p, so the outer loop resumes at the next move.
            for (; step != runEnd; ++step) {
                bool curve = *step == ::xvg::PathStep::Curve;
                *kinds++ = curve ? render::PathCommandType::QuadraticCurveTo : render::PathCommandType::LineTo;
                if (curve) {
                    *out++ = glm::dvec2(static_cast<double>(p->x) / divisor, static_cast<double>(p->y) / divisor);
                    ++p;
                }
                *out++ = glm::dvec2(static_cast<double>(p->x) / divisor, static_cast<double>(p->y) / divisor);
                ++p;
            }
        });
    }
    if (lone && moves <= 1) {
        const render::Path2D& drawn = m_drawing->GetPaths().back();
        // The path is recorded by index, because the vector of paths may reallocate as it grows.
        m_drawn = Drawn { m_drawing->GetPaths().size() - 1, drawn.GetCommands().size(), drawn.GetPoints().size(), moves == 1 };
    }
}

// The lists are not compared with those DrawSteps recorded, so the caller has to pass the same
// steps and points again. Where the record does not fit the current path, they are drawn in full.
void SWFShapeExporter::DrawStepsAgain(std::span<const ::xvg::PathStep> steps, std::span<const ::xvg::Point> points)
{
    EndPending();
    const std::vector<render::Path2D>& paths = m_drawing->GetPaths();
    if (m_drawn && m_drawn->path + 1 < paths.size()) {
        const render::Path2D& path = paths.back();
        const render::Path2D& source = paths[m_drawn->path];
        // Drawn again onto a lone move, the steps give the same commands and points, but for
        // the lone move's point when they do not begin with a move.
        if (path.GetCommands().size() == 1 && path.GetCommands()[0] == render::PathCommandType::MoveTo && path.GetPoints().size() == 1
            && (m_drawn->moved || path.GetPoints()[0] == source.GetPoints()[0])) {
            m_drawing->RepeatPath(m_drawn->path, m_drawn->commands, m_drawn->points);
            return;
        }
    }
    DrawSteps(steps, points);
}

render::FillStyle SWFShapeExporter::GetFillStyle(const ::xvg::swf::FILLSTYLE& style) const
{
    switch (style.fill_type) {
    case 0x00:
        return GetColor(style.color.ToInt());
    case 0x10:
    case 0x12:
    case 0x13: {
        const auto& g = style.gradient;
        std::vector<render::ColorStop> stops;
        for (int i = 0; i < g.count && i < g.kMaxRecords; ++i)
            stops.push_back({ GetColor(g.records[i].color.ToInt()), static_cast<float>(g.records[i].ratio / 255.0) });
        if (style.fill_type == 0x10) {
            // The axis ends (-16384, 0) and (16384, 0) are put through the matrix by hand; as y is
            // 0, its second column drops out. With a = 0.0625, tx = 2000 and a divisor of 20, x
            // runs from (-1024 + 2000) / 20 = 48.8 to (1024 + 2000) / 20 = 151.2.
            glm::mat3 m = TransformFromMatrix(style.matrix, 1);
            float a = m[0][0], b = m[0][1], tx = m[2][0], ty = m[2][1];
            auto d = static_cast<float>(m_divisor);
            return render::CreateLinearGradient((-kGradientHalfSize * a + tx) / d, (-kGradientHalfSize * b + ty) / d,
                (kGradientHalfSize * a + tx) / d, (kGradientHalfSize * b + ty) / d, stops, Spread(g.spread), render::kUnitPoint);
        }
        return render::CreateTransformedRadialGradient(0, 0, kGradientHalfSize, g.focus_point.ToFloat() * kGradientHalfSize, 0,
            ScaledTransform(style.matrix, m_divisor), stops, Spread(g.spread), render::kUnitPoint);
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43: {
        if (!m_images.count(style.bitmap_id)) {
            LogWarn("Fill image with id: %d is missing", static_cast<int>(style.bitmap_id));
            return GetColor(kFallbackColor);
        }
        bool clipped = style.fill_type == 0x41 || style.fill_type == 0x43;
        return render::CreateBitmapFill(style.bitmap_id, nullptr, clipped ? render::kFillClamp : render::kFillRepeat,
            ScaledTransform(style.matrix, m_divisor));
    }
    default:
        return GetColor(kFallbackColor);
    }
}

// Columns come first in glm, so x' = x * x_scale + y * rotate_skew1 + translate_x. Only the
// translation is divided: a raw 200 over 20 gives 10.
glm::mat3 TransformFromMatrix(const ::xvg::swf::MATRIX& m, float divisor)
{
    glm::mat3 out(1);
    out[0][0] = m.x_scale.ToFloat();
    out[0][1] = m.rotate_skew0.ToFloat();
    out[1][0] = m.rotate_skew1.ToFloat();
    out[1][1] = m.y_scale.ToFloat();
    out[2][0] = static_cast<float>(m.translate_x.Raw()) / divisor;
    out[2][1] = static_cast<float>(m.translate_y.Raw()) / divisor;
    return out;
}

glm::mat3 TwipsMatrix(const glm::mat3& m)
{
    glm::mat3 out = m;
    out[2][0] *= 20.0f;
    out[2][1] *= 20.0f;
    return out;
}

// Accepts a rotation with equal scale on both axes: a quarter turn has 0 and 0 on the diagonal, 1
// and -1 off it. The comparison is exact, so rounding in a composed matrix can make it false.
bool HasUniformScaling(const glm::dmat4& m)
{
    return std::abs(m[0][0]) == std::abs(m[1][1]) && -m[0][1] == m[1][0];
}

// Cuts toward zero: 1.09 gives 21.8, then 21, then 1.05, where RoundToTwips gives 22 / 20 = 1.1.
float TruncToTwips(float x) { return std::trunc(20.0f * x) / 20.0f; }
float RoundToTwips(float x) { return std::round(20.0f * x) / 20.0f; }
float Untwips(float x) { return x / 20.0f; }

} // namespace kevra::xvg
