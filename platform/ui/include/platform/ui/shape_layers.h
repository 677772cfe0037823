#pragma once

#include <platform/ui/attributed_string.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/layer.h>

namespace platform::ui {

// A layer that fills and strokes a path in its bounds' coordinates. Stroke start and end
// (0…1 of the path's length) draw part of the stroke; they, the line width and the colours
// animate by key path ("strokeEnd", "lineWidth", "fillColor", "strokeColor").
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create() { return std::make_shared<ShapeLayer>(); }

    const BezierPath& path() const { return m_path; }
    void setPath(const BezierPath& path);
    std::optional<Color> fillColor() const { return m_fill; }
    void setFillColor(const std::optional<Color>& color);
    std::optional<Color> strokeColor() const { return m_stroke; }
    void setStrokeColor(const std::optional<Color>& color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    LineCapStyle lineCap() const { return m_cap; }
    void setLineCap(LineCapStyle cap);
    LineJoinStyle lineJoin() const { return m_join; }
    void setLineJoin(LineJoinStyle join);
    WindingRule fillRule() const { return m_rule; }
    void setFillRule(WindingRule rule);
    const std::vector<double>& lineDashPattern() const { return m_dash; }
    void setLineDashPattern(std::vector<double> pattern);
    double strokeStart() const { return m_strokeStart; }
    void setStrokeStart(double start);
    double strokeEnd() const { return m_strokeEnd; }
    void setStrokeEnd(double end);

    AnimationValue valueForKeyPath(const std::string& keyPath) const override;
    void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value) override;
    void drawInContext(GraphicsContext& context) override;

private:
    void changeNumber(const char* key, double& field, double value);

    BezierPath m_path;
    std::optional<Color> m_fill = Color::black();
    std::optional<Color> m_stroke;
    double m_lineWidth = 1;
    LineCapStyle m_cap = LineCapStyle::Butt;
    LineJoinStyle m_join = LineJoinStyle::Miter;
    WindingRule m_rule = WindingRule::NonZero;
    std::vector<double> m_dash;
    double m_strokeStart = 0;
    double m_strokeEnd = 1;
};

// A layer filled with a linear gradient from its start point to its end point, in unit
// coordinates of the bounds ((0.5, 0) → (0.5, 1) unless set).
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create() { return std::make_shared<GradientLayer>(); }

    const std::vector<Color>& colors() const { return m_colors; }
    void setColors(std::vector<Color> colors);
    // Empty: evenly spread.
    const std::vector<double>& locations() const { return m_locations; }
    void setLocations(std::vector<double> locations);
    Point startPoint() const { return m_start; }
    void setStartPoint(Point point);
    Point endPoint() const { return m_end; }
    void setEndPoint(Point point);
    // The colour the gradient has at a unit point of the bounds.
    Color colorAtUnitPoint(Point point) const;

    AnimationValue valueForKeyPath(const std::string& keyPath) const override;
    void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value) override;
    void drawInContext(GraphicsContext& context) override;

private:
    std::vector<Color> m_colors;
    std::vector<double> m_locations;
    Point m_start { 0.5, 0 };
    Point m_end { 0.5, 1 };
};

// A layer that draws a string (plain, in its font and colour, or attributed) in its bounds.
class TextLayer : public Layer {
public:
    static std::shared_ptr<TextLayer> create() { return std::make_shared<TextLayer>(); }

    const std::string& string() const { return m_string; }
    void setString(std::string string);
    std::optional<AttributedString> attributedString() const { return m_attributed; }
    void setAttributedString(const std::optional<AttributedString>& string);
    Font font() const { return m_font; }
    void setFont(const Font& font);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    Color foregroundColor() const { return m_foreground; }
    void setForegroundColor(const Color& color);
    // "natural", "left", "right", "center", "justified".
    const std::string& alignmentMode() const { return m_alignment; }
    void setAlignmentMode(std::string mode);
    bool isWrapped() const { return m_wrapped; }
    void setWrapped(bool wrapped);
    // "none", "start", "middle", "end".
    const std::string& truncationMode() const { return m_truncation; }
    void setTruncationMode(std::string mode);
    // What is drawn: the attributed string, or the string with the layer's attributes.
    AttributedString displayedString() const;

    AnimationValue valueForKeyPath(const std::string& keyPath) const override;
    void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value) override;
    void drawInContext(GraphicsContext& context) override;

private:
    std::string m_string;
    std::optional<AttributedString> m_attributed;
    Font m_font;
    double m_fontSize = 36;
    Color m_foreground = Color::white();
    std::string m_alignment = "natural";
    bool m_wrapped = false;
    std::string m_truncation = "none";
};

} // namespace platform::ui
