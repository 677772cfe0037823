#pragma once

#include <kevra/renderer/hittest/geometry_hit_test.h>
#include <kevra/viewer/view/entity_view.h>

#include <glm/vec2.hpp>

#include <memory>
#include <vector>

namespace kevra::render {
class ShapeModel;
}

namespace kevra::viewer {

struct CurvedLineComponent;
struct HasBorderComponent;
struct HasFillComponent;
class ZArrow;
class ZBracketFrame;
class ZCircle;
class ZCircleFrame;
class ZLine;
class ZMarker;
class ZPencil;
class ZRectangleFrame;
class ZShape;
class ZSquare;
class ZTriangle;

// The geometry of a line bent into a circular arc: D the signed start-end distance, H the
// signed arc height; the arc's bounding box is centred on the origin.
struct CurvedLineUtil final {
    static glm::dvec2 GetStartPoint(const CurvedLineComponent& line);
    static glm::dvec2 GetEndPoint(const CurvedLineComponent& line);
    static double GetStartPointY(const CurvedLineComponent& line);
    static glm::dvec2 GetMidPoint(const CurvedLineComponent& line);
    static bool IsStraight(const CurvedLineComponent& line);
    static double GetBending(const CurvedLineComponent& line);
    // The radius of the circle through both end points whose sagitta is |H|; 0 when straight.
    static double GetRadius(const CurvedLineComponent& line);
    static double GetBendingRadius(const CurvedLineComponent& line);
    static double GetOriginX(const CurvedLineComponent& line);
    // The centre of the arc's circle.
    static double GetOriginY(const CurvedLineComponent& line);
    static double Signum(double x);
    // The line's arc in degrees, negative when it bends one way; 0 when straight.
    static double GetSweepDegrees(const CurvedLineComponent& line);
};

// Frames, squares and rectangle-type shapes: a rectangle with rounded corners.
class RectangleView final : public EntityView {
public:
    RectangleView(std::shared_ptr<render::Scene>& scene, ZRectangleFrame& frame);
    RectangleView(std::shared_ptr<render::Scene>& scene, ZSquare& square);
    RectangleView(std::shared_ptr<render::Scene>& scene, ZShape& shape);

    // The corner radius of a frame of that size and document radius.
    static double CornerRadius(double width, double height, double radius);
    static void DrawRoundedRectangle(render::DrawingInterface& drawing, double width, double height, double radius);

private:
    void Init(std::shared_ptr<render::Scene>& scene, double width, double height, double radius, const HasBorderComponent& border,
        const HasFillComponent& fill);
};

// Circles, circle frames and oval shapes: a disc, or a ring of the given thickness.
class EllipseView final : public EntityView {
public:
    EllipseView(std::shared_ptr<render::Scene>& scene, ZCircleFrame& frame);
    EllipseView(std::shared_ptr<render::Scene>& scene, ZCircle& circle);
    EllipseView(std::shared_ptr<render::Scene>& scene, ZShape& shape);

    bool HitTest(const glm::dvec2& point) const override;
    double GetRingThickness() const { return m_thickness; }

private:
    void Init(std::shared_ptr<render::Scene>& scene, double width, double height, double thickness, const HasBorderComponent& border,
        const HasFillComponent& fill);

    double m_width = 0;
    double m_height = 0;
    double m_thickness = 0;
};

class TriangleView final : public EntityView {
public:
    TriangleView(std::shared_ptr<render::Scene>& scene, ZTriangle& triangle);
    TriangleView(std::shared_ptr<render::Scene>& scene, ZShape& shape);

    bool HitTest(const glm::dvec2& point) const override;

private:
    void Init(std::shared_ptr<render::Scene>& scene, double width, double height, const HasBorderComponent& border, const HasFillComponent& fill);
};

// Two square brackets facing each other.
class BracketView final : public EntityView {
public:
    BracketView(std::shared_ptr<render::Scene>& scene, ZBracketFrame& frame);

    bool HitTest(const glm::dvec2& point) const override;
    double GetBarThickness() const { return m_barThickness; }
    double GetArmLength() const { return m_armLength; }

private:
    double m_barThickness = 0;
    double m_armLength = 0;
};

// The stroked figures: a shape model shared with a contour hit target.
class StrokedShapeView : public EntityView {
public:
    ~StrokedShapeView() override;
    bool HitTest(const glm::dvec2& point) const override;

protected:
    StrokedShapeView(SceneEntity& entity, render::hittest::IGeometryHitTest* hitTester);
    // Takes the drawing into a model of the renderer and a canvas entity of the scene.
    void Init(std::shared_ptr<render::Scene>& scene, std::unique_ptr<render::DrawingInterface> drawing);

private:
    render::hittest::IGeometryHitTest* m_hitTester;
    render::ShapeModel* m_model = nullptr;
    std::unique_ptr<render::hittest::IGeometryHitTest::Target> m_target;
};

class LineView final : public StrokedShapeView {
public:
    LineView(std::shared_ptr<render::Scene>& scene, ZLine& line, render::hittest::IGeometryHitTest* hitTester);
    // Empty when both ends coincide.
    static std::unique_ptr<render::DrawingInterface> CreateDrawing(const CurvedLineComponent& line, double thickness, const HasFillComponent& fill);
};

class ArrowView final : public StrokedShapeView {
public:
    ArrowView(std::shared_ptr<render::Scene>& scene, ZArrow& arrow, render::hittest::IGeometryHitTest* hitTester);
    // The head's seven points (tip third) and the tail's six, in the object's coordinates.
    struct Outline {
        std::vector<glm::dvec2> head;
        std::vector<glm::dvec2> tail;
    };
    static Outline ComputeOutline(const CurvedLineComponent& line, double thickness);
};

class MarkerView final : public StrokedShapeView {
public:
    MarkerView(std::shared_ptr<render::Scene>& scene, ZMarker& marker, render::hittest::IGeometryHitTest* hitTester);
    static void DrawPath(render::DrawingInterface& drawing, const std::vector<glm::dvec2>& points);
};

class PencilView final : public StrokedShapeView {
public:
    PencilView(std::shared_ptr<render::Scene>& scene, ZPencil& pencil, render::hittest::IGeometryHitTest* hitTester);
    // Through every recorded point, in order.
    static void DrawPath(render::DrawingInterface& drawing, const std::vector<glm::dvec2>& points);
};

} // namespace kevra::viewer
