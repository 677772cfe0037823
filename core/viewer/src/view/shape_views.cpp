/*
 * Builds vector drawings for the scene's shapes, centred on the local origin with y pointing down,
 * and answers hit tests for several of them. Filled figures pass their drawing to InitWithShape,
 * and those with a hit test here use plain arithmetic on sizes or bounds. Lines, arrows, markers
 * and pencil strokes go through StrokedShapeView::Init, which creates a shape model and, given a
 * hit tester, a contour target for HitTest. CurvedLineUtil supplies the arc geometry that lines
 * and arrows share.
 */
#include <kevra/viewer/view/shape_views.h>

#include <kevra/foundation/color.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/z_objects.h>

#include <algorithm>
#include <cmath>

namespace kevra::viewer {

namespace {

// How far a cubic's control points lie from its end points, in radii, to approximate a quarter
// circle: 4/3 * (sqrt(2) - 1).
constexpr double kCircleConstant = 0.5522847498308;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

// Ring and bar thickness: the document's thickness is a share of the smaller side.
double FrameThickness(double width, double height, double thickness) { return GetRectangleRatio(width, height) * thickness / 10; }

// Sets the border and fill styles but opens no path; the caller does that and hands the finished
// drawing on.
std::unique_ptr<render::DrawingInterface> FilledDrawing(const HasBorderComponent& border, const HasFillComponent& fill)
{
    auto drawing = render::DrawingInterface::Create();
    SetBorderStrokeStyle(*drawing, border);
    drawing->SetFillStyle(CreateFillStyle(fill));
    return drawing;
}

render::FillStyle StrokeColor(const HasFillComponent& fill) { return render::FillStyle(GetColor(fill.color, fill.alpha)); }

// The two-curve ellipse of radii (rx, ry) about the origin.
void EllipseContour(render::DrawingInterface& drawing, double rx, double ry)
{
    // Each cubic covers one half of the ellipse. Control points at 4/3 of rx make the curve's
    // middle land exactly on rx: for rx = 30 they sit at 40, and (3 * 40 + 3 * 40) / 8 = 30.
    drawing.MoveTo(0, -ry);
    drawing.CubicCurveTo(4.0 / 3 * rx, -ry, 4.0 / 3 * rx, ry, 0, ry);
    drawing.CubicCurveTo(-4.0 / 3 * rx, ry, -4.0 / 3 * rx, -ry, 0, -ry);
}

// The centre of the circle through three points; the origin when they are collinear.
glm::dvec2 CircleCentre(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& c)
{
    // Four times the signed area of the triangle, hence zero when the points lie on one line. The
    // test is exact, so nearly collinear points give a very distant centre instead.
    double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (d == 0)
        return { 0, 0 };
    double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    return { (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d, (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d };
}

// Draws from start to end on the circle through all three points. The point "through" only fixes
// the circle; the direction comes from sign and flag. When flag equals (sign > 0) the sweep is
// made positive, otherwise negative.
void DrawArc(render::DrawingInterface& drawing, const glm::dvec2& start, const glm::dvec2& end, const glm::dvec2& through, double sign, bool flag)
{
    glm::dvec2 centre = CircleCentre(start, through, end);
    double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
    double a1 = std::atan2(end.y - centre.y, end.x - centre.x);
    if (flag == (sign > 0)) {
        // atan2 stays within one turn, so a single correction is enough. From 170 to -170 degrees
        // with a positive sweep, a0 becomes -190 and the arc covers 20 degrees rather than -340.
        if (a0 > a1)
            a0 -= 2 * kPi;
    } else if (a0 < a1) {
        a0 += 2 * kPi;
    }
    drawing.ArcTo(centre, (a1 - a0) * kDegreesPerRadian);
}

glm::dvec2 Unit(const glm::dvec2& v)
{
    double length = std::hypot(v.x, v.y);
    // A zero vector comes back unchanged, which avoids dividing by zero.
    return length > 0 ? v / length : v;
}

} // namespace

// Line geometry.

double CurvedLineUtil::Signum(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Shifts a curved line so that chord and apex lie equally far from the origin: with arcHeight 20
// the chord is at y = -10 and the apex at y = 10. A straight line stays at 0.
double CurvedLineUtil::GetStartPointY(const CurvedLineComponent& line)
{
    return line.startEndDistance != 0 && line.arcHeight != 0 ? -line.arcHeight / 2 : 0;
}

glm::dvec2 CurvedLineUtil::GetStartPoint(const CurvedLineComponent& line) { return { -line.startEndDistance / 2, GetStartPointY(line) }; }
glm::dvec2 CurvedLineUtil::GetEndPoint(const CurvedLineComponent& line) { return { line.startEndDistance / 2, GetStartPointY(line) }; }
// This is the middle of the chord, not of the arc.
glm::dvec2 CurvedLineUtil::GetMidPoint(const CurvedLineComponent& line) { return { 0, GetStartPointY(line) }; }
bool CurvedLineUtil::IsStraight(const CurvedLineComponent& line) { return line.arcHeight == 0 || line.startEndDistance == 0; }
// Arc height as seen along the direction of travel: the sign flips when the end lies left of the
// start, that is, when startEndDistance is negative.
double CurvedLineUtil::GetBending(const CurvedLineComponent& line) { return line.startEndDistance > 0 ? line.arcHeight : -line.arcHeight; }

// Radius of the circle through both ends and the apex, from half-chord and height. For a distance
// of 80 and a height of 20: (6400 / 80 + 20) / 2 = 50. Straight lines return 0, which callers must
// not divide by.
double CurvedLineUtil::GetRadius(const CurvedLineComponent& line)
{
    double d = line.startEndDistance, h = std::abs(line.arcHeight);
    if (d == 0 || h == 0)
        return 0;
    return (d * d / (4 * h) + h) / 2;
}

// Same formula as GetRadius, except when the ends coincide: a nonzero height then gives half that
// height instead of 0.
double CurvedLineUtil::GetBendingRadius(const CurvedLineComponent& line)
{
    double d = line.startEndDistance, h = std::abs(GetBending(line));
    return h == 0 ? 0 : d * d / (8 * h) + h / 2;
}

double CurvedLineUtil::GetOriginX(const CurvedLineComponent&) { return 0; }

// The centre lies on the opposite side of the chord's apex for shallow arcs. With distance 80 and
// height 20 the radius is 50 and the result is -(50 - 10) = -40; adding the radius gives the apex
// at 10.
double CurvedLineUtil::GetOriginY(const CurvedLineComponent& line)
{
    if (IsStraight(line))
        return 0;
    return -(GetRadius(line) - std::abs(line.arcHeight) / 2) * Signum(line.arcHeight);
}

// Angle between the two ends as seen from the centre, signed for ArcTo. With radius 50 and height
// 20, acos(0.6) is about 53.13 degrees, so the sweep is 106.26, negative for positive bending. The
// radius is at least half the height, which keeps the acos argument between -1 and 1.
double CurvedLineUtil::GetSweepDegrees(const CurvedLineComponent& line)
{
    if (IsStraight(line))
        return 0;
    double theta = std::acos(1 - std::abs(line.arcHeight) / GetRadius(line));
    double sweep = 2 * theta * kDegreesPerRadian;
    return GetBending(line) > 0 ? -sweep : sweep;
}

// Rectangles.

double RectangleView::CornerRadius(double width, double height, double radius) { return radius * GetRectangleRatio(width, height) / 20; }

// Walks clockwise on screen from the left end of the top edge. For 100 by 60 with r = 10 it starts
// at (-40, -30), runs to (40, -30) and curves to (50, -20). With r = 0 the curves shrink to the
// corner points. Nothing is clamped here: r has to stay within half the shorter side, or the edges
// run backwards.
void RectangleView::DrawRoundedRectangle(render::DrawingInterface& d, double w, double h, double r)
{
    const double a = w / 2, b = h / 2, k = kCircleConstant;
    d.MoveTo(r - a, -b);
    d.LineTo(a - r, -b);
    d.CubicCurveTo(a - r + k * r, -b, a, -b + r - k * r, a, r - b);
    d.LineTo(a, b - r);
    d.CubicCurveTo(a, b - r + k * r, a - r + k * r, b, a - r, b);
    d.LineTo(r - a, b);
    d.CubicCurveTo(-a + r - k * r, b, -a, b - r + k * r, -a, b - r);
    d.LineTo(-a, r - b);
    d.CubicCurveTo(-a, -b + r - k * r, -a + r - k * r, -b, r - a, -b);
}

RectangleView::RectangleView(std::shared_ptr<render::Scene>& scene, ZRectangleFrame& frame) : EntityView(frame)
{
    Init(scene, frame.width, frame.height, CornerRadius(frame.width, frame.height, frame.radius), frame, frame);
}

RectangleView::RectangleView(std::shared_ptr<render::Scene>& scene, ZSquare& square) : EntityView(square)
{
    Init(scene, square.width, square.height, 0, square, square);
}

RectangleView::RectangleView(std::shared_ptr<render::Scene>& scene, ZShape& shape) : EntityView(shape)
{
    Init(scene, shape.width, shape.height, 0, shape, shape);
}

void RectangleView::Init(std::shared_ptr<render::Scene>& scene, double width, double height, double radius, const HasBorderComponent& border,
    const HasFillComponent& fill)
{
    auto drawing = FilledDrawing(border, fill);
    drawing->BeginPath(CreateFillStyle(fill));
    DrawRoundedRectangle(*drawing, width, height, radius);
    drawing->EndPath();
    InitWithShape(std::move(drawing), scene);
}

// Ellipses.

EllipseView::EllipseView(std::shared_ptr<render::Scene>& scene, ZCircleFrame& frame) : EntityView(frame)
{
    // A circle frame is round whatever its height.
    Init(scene, frame.width, frame.width, FrameThickness(frame.width, frame.height, frame.thickness), frame, frame);
}

EllipseView::EllipseView(std::shared_ptr<render::Scene>& scene, ZCircle& circle) : EntityView(circle)
{
    double size = 2 * circle.radius;
    Init(scene, size, size, FrameThickness(size, size, circle.thickness), circle, circle);
}

EllipseView::EllipseView(std::shared_ptr<render::Scene>& scene, ZShape& shape) : EntityView(shape)
{
    Init(scene, shape.width, shape.height, FrameThickness(shape.width, shape.height, shape.thickness), shape, shape);
}

// Draws a ring, a solid figure or a plain outline, depending on thickness. A 100 by 100 circle
// with thickness 10 gets contours of radius 50 and 40. Once the thickness reaches a radius, the
// inner contour is left out and the figure is solid.
void EllipseView::Init(std::shared_ptr<render::Scene>& scene, double width, double height, double thickness, const HasBorderComponent& border,
    const HasFillComponent& fill)
{
    // Kept for HitTest, which recomputes both ellipses from these values instead of asking the
    // drawing.
    m_width = width;
    m_height = height;
    m_thickness = thickness;
    // Written as a negation so that NaN is turned away together with zero and negative sizes. No
    // shape is created in that case.
    if (!(width > 0) || !(height > 0))
        return;
    const double rx = width / 2, ry = height / 2, t = thickness;
    auto drawing = FilledDrawing(border, fill);
    // Without a thickness there is no ring to fill, so the path is opened without passing a fill.
    if (t > 0)
        drawing->BeginPath(CreateFillStyle(fill));
    else
        drawing->BeginPath();
    // Equal sides allow true arcs; anything else uses the cubic approximation.
    if (width == height) {
        drawing->MoveTo(-rx, 0);
        drawing->ArcTo(0, 0, 360);
        if (t > 0 && t < rx) {
            drawing->MoveTo(t - rx, 0);
            drawing->ArcTo(0, 0, -360);
        }
    } else {
        EllipseContour(*drawing, rx, ry);
        if (t > 0 && t < rx && t < ry)
            EllipseContour(*drawing, rx - t, ry - t);
    }
    drawing->EndPath();
    InitWithShape(std::move(drawing), scene);
}

bool EllipseView::HitTest(const glm::dvec2& p) const
{
    const double rx = m_width / 2, ry = m_height / 2;
    // The ellipse equation multiplied out, so a zero radius causes no division. Points on the
    // outline count as inside.
    auto inside = [&p](double a, double b) { return a * a * b * b >= b * b * p.x * p.x + a * a * p.y * p.y; };
    if (!inside(rx, ry))
        return false;
    const double ix = rx - m_thickness, iy = ry - m_thickness;
    // The hole exists under the same condition as in Init. For 100 by 60 with thickness 10 the
    // inner radii are 40 and 20, so (45, 0) lies between the outlines and hits, while (30, 0) is
    // in the hole. With thickness 0 both ellipses coincide and no point hits.
    if (ix > 0 && iy > 0) {
        // Strictly outside the inner ellipse: its outline belongs to the hole.
        bool onOrInsideInner = ix * ix * iy * iy >= iy * iy * p.x * p.x + ix * ix * p.y * p.y;
        return !onOrInsideInner;
    }
    return true;
}

// Triangles.

TriangleView::TriangleView(std::shared_ptr<render::Scene>& scene, ZTriangle& triangle) : EntityView(triangle)
{
    Init(scene, triangle.width, triangle.height, triangle, triangle);
}

TriangleView::TriangleView(std::shared_ptr<render::Scene>& scene, ZShape& shape) : EntityView(shape)
{
    Init(scene, shape.width, shape.height, shape, shape);
}

void TriangleView::Init(std::shared_ptr<render::Scene>& scene, double w, double h, const HasBorderComponent& border, const HasFillComponent& fill)
{
    auto drawing = FilledDrawing(border, fill);
    drawing->BeginPath(CreateFillStyle(fill));
    drawing->MoveTo(0, -h / 2);
    drawing->LineTo(w / 2, h / 2);
    drawing->LineTo(-w / 2, h / 2);
    drawing->EndPath();
    InitWithShape(std::move(drawing), scene);
}

// Rebuilds the corners from the model bounds, assuming the layout drawn by Init: apex at the top
// middle, base along the bottom.
bool TriangleView::HitTest(const glm::dvec2& p) const
{
    Rectangle b = GetSceneEntity().GetModelBounds();
    const glm::dvec2 apex(b.x + b.width / 2, b.y), right(b.x + b.width, b.y + b.height), left(b.x, b.y + b.height);
    // Clockwise on screen (y down): the inside is on the same side of every edge.
    auto side = [&p](const glm::dvec2& from, const glm::dvec2& to) { return (to.x - from.x) * (p.y - from.y) - (to.y - from.y) * (p.x - from.x); };
    // Zero counts as inside, so the edges hit. With bounds from (-50, -30) to (50, 30), the origin
    // gives 1500, 3000 and 1500 and hits; (40, -20) gives -1900 for the first edge and misses.
    return side(apex, right) >= 0 && side(right, left) >= 0 && side(left, apex) >= 0;
}

// Brackets.

BracketView::BracketView(std::shared_ptr<render::Scene>& scene, ZBracketFrame& frame) : EntityView(frame)
{
    const double w = frame.width, h = frame.height;
    const double t = FrameThickness(w, h, frame.thickness), s = std::min(w / 4, h / 7);
    // Both values are stored for HitTest, which works from them and the model bounds.
    m_barThickness = t;
    m_armLength = s;
    const double a = w / 2, b = h / 2;
    auto drawing = FilledDrawing(frame, frame);
    for (double side : { -1.0, 1.0 }) {
        // The left bracket, and its mirror image for the right.
        const glm::dvec2 points[] = { { -a, -b }, { -a + t + s, -b }, { -a + t + s, t - b }, { t - a, t - b }, { t - a, b - t },
            { -a + t + s, b - t }, { -a + t + s, b }, { -a, b } };
        drawing->BeginPath(CreateFillStyle(frame));
        // For side -1 the factor is 1 and the points are used as listed; for side 1 the x values
        // change sign.
        drawing->MoveTo(-side * points[0].x, points[0].y);
        for (std::size_t i = 1; i < std::size(points); ++i)
            drawing->LineTo(-side * points[i].x, points[i].y);
        drawing->LineTo(-side * points[0].x, points[0].y);
        drawing->EndPath();
    }
    InitWithShape(std::move(drawing), scene);
}

// Three steps: reject points outside the bounds, reject the interior that is at least a bar
// thickness away from each edge, then accept only what lies within the arm length of the left or
// right edge. The middle of the top edge therefore misses.
bool BracketView::HitTest(const glm::dvec2& p) const
{
    Rectangle b = GetSceneEntity().GetModelBounds();
    if (!(b.x <= p.x && p.x <= b.x + b.width && b.y <= p.y && p.y <= b.y + b.height))
        return false;
    const double t = m_barThickness;
    if (b.x + t <= p.x && p.x <= b.x + b.width - t && b.y + t <= p.y && p.y <= b.y + b.height - t)
        return false;
    return p.x < b.x + m_armLength || p.x > b.x + b.width - m_armLength;
}

// Stroked figures.

StrokedShapeView::StrokedShapeView(SceneEntity& entity, render::hittest::IGeometryHitTest* hitTester) : EntityView(entity), m_hitTester(hitTester) {}

StrokedShapeView::~StrokedShapeView()
{
    // The target was created from the model, so it goes before the model is handed back to the
    // manager.
    m_target.reset();
    if (m_model)
        render::GetModelManager()->ReleaseModel(m_model);
}

// Takes ownership of the drawing. A null drawing or a failed model leaves the view without
// anything to show, and HitTest then misses everywhere.
void StrokedShapeView::Init(std::shared_ptr<render::Scene>& scene, std::unique_ptr<render::DrawingInterface> drawing)
{
    if (!drawing)
        return;
    m_model = render::GetModelManager()->CreateShapeModel(std::shared_ptr<render::DrawingInterface>(std::move(drawing)));
    if (!m_model)
        return;
    // The hit tester is optional; without one the figure is drawn but cannot be hit. The cast is
    // unchecked and relies on the manager creating a ShapeModelLocal.
    if (m_hitTester)
        m_target = m_hitTester->CreateContourBasedTarget(static_cast<const render::ShapeModelLocal&>(*m_model), 4);
    InitWithModel(m_model, scene);
}

bool StrokedShapeView::HitTest(const glm::dvec2& point) const
{
    return m_target && m_target->Hits(glm::vec2(float(point.x), float(point.y)), 0);
}

// Returns null when both ends coincide, which Init accepts. The stroke takes its colour from the
// fill component, not from a border.
std::unique_ptr<render::DrawingInterface> LineView::CreateDrawing(const CurvedLineComponent& line, double thickness, const HasFillComponent& fill)
{
    const glm::dvec2 start = CurvedLineUtil::GetStartPoint(line), end = CurvedLineUtil::GetEndPoint(line);
    if (start == end)
        return nullptr;
    auto drawing = render::DrawingInterface::Create();
    drawing->SetLineStyle(StrokeColor(fill), thickness, render::kCapRound, render::kJoinRound, 3.0f);
    drawing->MoveTo(start);
    if (CurvedLineUtil::IsStraight(line))
        drawing->LineTo(end);
    else
        drawing->ArcTo(0, CurvedLineUtil::GetOriginY(line), CurvedLineUtil::GetSweepDegrees(line));
    drawing->Stroke();
    return drawing;
}

LineView::LineView(std::shared_ptr<render::Scene>& scene, ZLine& line, render::hittest::IGeometryHitTest* hitTester)
    : StrokedShapeView(line, hitTester)
{
    Init(scene, CreateDrawing(line, line.thickness, line));
}

// Computes seven head and six tail points, first along a straight axis from 0 to len, then rotated
// at the matching end and moved so the line is centred. For a straight arrow of length 100 and
// thickness 4, w is 2: the tip is at (50, 0), the barbs reach (34, -8) and (34, 8), and the tail
// spans y from -2 to 2 at x = -50.
ArrowView::Outline ArrowView::ComputeOutline(const CurvedLineComponent& line, double thickness)
{
    const double w = thickness / 2;
    const glm::dvec2 S = CurvedLineUtil::GetStartPoint(line), E = CurvedLineUtil::GetEndPoint(line);
    const double len = std::hypot(E.x - S.x, E.y - S.y);
    const double B = CurvedLineUtil::GetBending(line), R = CurvedLineUtil::GetBendingRadius(line);
    glm::dvec2 dir = E - S;
    if (len > 2.220446049250313e-16)
        dir /= len;
    const glm::dvec2 mid = (S + E) / 2.0;
    // Centre of the arc, found by stepping from the chord's middle at right angles to it. With
    // distance 80 and bending 20 that is (0, -10) moved by 30 to (0, -40), as in GetOriginY. A
    // straight arrow uses the middle merely as a filler.
    const glm::dvec2 K = B == 0 ? mid : mid + CurvedLineUtil::Signum(B) * (R - std::abs(B)) * glm::dvec2(dir.y, -dir.x);
    const double b = B > 0 ? 1 : -1, d = E.x >= S.x ? 1 : -1;

    auto endAngle = [&](const glm::dvec2& point, double chord) {
        if (B == 0 || point == K)
            return 0.0;
        double beta = std::atan2(point.y - K.y, point.x - K.x);
        double r = std::hypot(point.x - K.x, point.y - K.y);
        // Half the angle the chord spans on the circle. Clamping keeps asin defined when a thick
        // arrow sits on an arc whose diameter is shorter than the chord.
        double q = std::asin(std::clamp(chord / (2 * r), -1.0, 1.0));
        double phi = beta + b * (q - kPi / 2);
        // A leftward arrow is computed as a mirror image, with x multiplied by d below, so its
        // angle is mirrored too.
        return d < 0 ? kPi - phi : phi;
    };
    Outline outline;
    const double phi = endAngle(E, 7.2 * w);
    for (glm::dvec2 h : { glm::dvec2(len - 7.2 * w, -w), glm::dvec2(len - 8 * w, -4 * w), glm::dvec2(len - 6 * w, -4 * w), glm::dvec2(len, 0),
             glm::dvec2(len - 6 * w, 4 * w), glm::dvec2(len - 8 * w, 4 * w), glm::dvec2(len - 7.2 * w, w) })
        outline.head.push_back({ d * (std::cos(phi) * (h.x - len) - std::sin(phi) * h.y + len / 2), std::sin(phi) * (h.x - len) + std::cos(phi) * h.y - d * B / 2 });
    const double psi = endAngle(S, 0.4 * w);
    for (glm::dvec2 t : { glm::dvec2(0.6 * w, w), glm::dvec2(0, w), glm::dvec2(0, 0.4 * w), glm::dvec2(0, -0.4 * w), glm::dvec2(0, -w), glm::dvec2(0.6 * w, -w) })
        outline.tail.push_back({ d * (std::cos(psi) * t.x - std::sin(psi) * t.y - len / 2), std::sin(psi) * t.x + std::cos(psi) * t.y - d * B / 2 });
    // Mirroring turns the point order around; reversing both lists restores it, so the constructor
    // can trace either direction the same way. The tip stays at index 3 of the head.
    if (d < 0) {
        std::reverse(outline.head.begin(), outline.head.end());
        std::reverse(outline.tail.begin(), outline.tail.end());
    }
    return outline;
}

// Traces one closed outline: around the head, back along one side of the shaft, around the tail
// and forward along the other side. ComputeOutline's point order is what joins these parts without
// crossing.
ArrowView::ArrowView(std::shared_ptr<render::Scene>& scene, ZArrow& arrow, render::hittest::IGeometryHitTest* hitTester)
    : StrokedShapeView(arrow, hitTester)
{
    const Outline outline = ComputeOutline(arrow, arrow.thickness);
    const auto& h = outline.head;
    const auto& t = outline.tail;
    const glm::dvec2 S = CurvedLineUtil::GetStartPoint(arrow), E = CurvedLineUtil::GetEndPoint(arrow);
    const double B = CurvedLineUtil::GetBending(arrow), R = CurvedLineUtil::GetBendingRadius(arrow), w = arrow.thickness / 2;
    const double b = B > 0 ? 1 : -1, dPrime = E.x > S.x ? 1 : -1;
    const double len = std::hypot(E.x - S.x, E.y - S.y);
    glm::dvec2 dir = E - S;
    if (len > 2.220446049250313e-16)
        dir /= len;
    const glm::dvec2 mid = (S + E) / 2.0;
    const glm::dvec2 K = B == 0 ? mid : mid + CurvedLineUtil::Signum(B) * (R - std::abs(B)) * glm::dvec2(dir.y, -dir.x);

    render::FillStyle fill = CreateFillStyle(arrow);
    if (auto* gradient = fill.GetIf<render::Gradient>()) {
        if (gradient->r == 0 && gradient->stops.size() >= 2) {
            std::swap(gradient->stops[0].color.a, gradient->stops[1].color.a);
            // The gradient box below runs left to right whichever way the arrow points, so a
            // leftward arrow exchanges its first two colours. Together with the alpha swap above,
            // each alpha ends up back at its own stop and only the colour channels have changed
            // places.
            if (dir.x < 0)
                std::swap(gradient->stops[0].color, gradient->stops[1].color);
        }
        gradient->SetGradientBox(float(std::min(S.x, E.x)), 0, float(std::max(S.x, E.x)), 0);
        gradient->unit = render::kUnitPoint;
    }
    auto drawing = render::DrawingInterface::Create();
    SetBorderStrokeStyle(*drawing, arrow);
    drawing->BeginPath(fill);
    drawing->MoveTo(h[0]);
    drawing->LineTo(h[1]);
    drawing->QuadraticCurveTo(h[2], h[3]);
    drawing->QuadraticCurveTo(h[4], h[5]);
    drawing->LineTo(h[6]);
    if (B == 0) {
        drawing->LineTo(t[0]);
    } else {
        // The shaft's sides lie on circles around K, offset by half the thickness. The third point
        // for DrawArc is taken on that circle, perpendicular to the chord: with R = 50 and
        // thickness 4, positive bending puts this side at radius 52 and negative bending at 48.
        glm::dvec2 v = Unit(dPrime * (h[6] - t[0]));
        DrawArc(*drawing, h[6], t[0], K + (b * R + w) * glm::dvec2(-v.y, v.x), b, true);
    }
    drawing->QuadraticCurveTo(t[1], t[2]);
    drawing->LineTo(t[3]);
    drawing->QuadraticCurveTo(t[4], t[5]);
    if (B == 0) {
        drawing->LineTo(h[0]);
    } else {
        // The other side, running back towards the head, gets the remaining radius: 48 for
        // positive bending in the same example. The flag is false because it sweeps the opposite
        // way.
        glm::dvec2 v = Unit(dPrime * (h[0] - t[5]));
        DrawArc(*drawing, t[5], h[0], K + (b * R - w) * glm::dvec2(-v.y, v.x), b, false);
    }
    drawing->EndPath();
    Init(scene, std::move(drawing));
}

// After the first point, the points are read in pairs of control point and end point. With five
// points two curves reach the last one and the closing line has no length; with four, one curve is
// drawn and the line covers the point left over. Two points give just a line.
void MarkerView::DrawPath(render::DrawingInterface& drawing, const std::vector<glm::dvec2>& p)
{
    const std::size_t n = p.size();
    if (n < 2)
        return;
    drawing.MoveTo(p[0]);
    for (std::size_t i = 1; i + 1 < n; i += 2)
        drawing.QuadraticCurveTo(p[i], p[i + 1]);
    drawing.LineTo(p[n - 1]);
}

MarkerView::MarkerView(std::shared_ptr<render::Scene>& scene, ZMarker& marker, render::hittest::IGeometryHitTest* hitTester)
    : StrokedShapeView(marker, hitTester)
{
    // With fewer than two points no model is made, so the marker is neither drawn nor hit.
    if (marker.points.size() < 2)
        return;
    auto drawing = render::DrawingInterface::Create();
    drawing->SetLineStyle(StrokeColor(marker), marker.thickness, render::kCapSquare, render::kJoinSquare, 3.0f);
    DrawPath(*drawing, marker.points);
    drawing->Stroke();
    Init(scene, std::move(drawing));
}

// Unlike a marker, a pencil stroke joins its points with straight segments, so each point lies on
// the path.
void PencilView::DrawPath(render::DrawingInterface& drawing, const std::vector<glm::dvec2>& p)
{
    if (p.size() < 2)
        return;
    drawing.MoveTo(p[0]);
    for (std::size_t i = 1; i < p.size(); ++i)
        drawing.LineTo(p[i]);
}

PencilView::PencilView(std::shared_ptr<render::Scene>& scene, ZPencil& pencil, render::hittest::IGeometryHitTest* hitTester)
    : StrokedShapeView(pencil, hitTester)
{
    if (pencil.points.size() < 2)
        return;
    auto drawing = render::DrawingInterface::Create();
    drawing->SetLineStyle(StrokeColor(pencil), pencil.thickness, render::kCapRound, render::kJoinRound, 3.0f);
    DrawPath(*drawing, pencil.points);
    drawing->Stroke();
    Init(scene, std::move(drawing));
}

} // namespace kevra::viewer
