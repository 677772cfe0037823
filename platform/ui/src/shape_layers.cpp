/*
 * Layers that draw a vector path, a colour gradient or a piece of text, with properties that can
 * animate. An animatable setter stores the new model value and hands the old and new ones to
 * implicitlyAnimate under a string key, and the key path methods answer to the same keys. Drawing
 * reads those properties back through presentationValueForKeyPath, so a frame in mid-animation
 * uses the value in flight instead of the stored one. Renaming a key therefore means changing the
 * setter, both key path methods and the drawing code together.
 */
#include <platform/ui/shape_layers.h>

#include <platform/ui/animation.h>
#include <platform/ui/gradient.h>
#include <platform/ui/graphics_context.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// An unset colour becomes clear, so an animation to or from no colour has a real colour at both
// ends.
AnimationValue colorValue(const std::optional<Color>& color) { return color ? AnimationValue(*color) : AnimationValue(Color::clear()); }

} // namespace

// --- shape

void ShapeLayer::setPath(const BezierPath& path)
{
    willChangeValueForKey("path");
    m_path = path;
    propertyChanged("path");
}

void ShapeLayer::setFillColor(const std::optional<Color>& color)
{
    willChangeValueForKey("fillColor");
    // Read before m_fill is overwritten, because the old colour is where the animation starts.
    auto old = colorValue(m_fill);
    m_fill = color;
    implicitlyAnimate("fillColor", old, colorValue(color));
    propertyChanged("fillColor");
}

void ShapeLayer::setStrokeColor(const std::optional<Color>& color)
{
    willChangeValueForKey("strokeColor");
    auto old = colorValue(m_stroke);
    m_stroke = color;
    implicitlyAnimate("strokeColor", old, colorValue(color));
    propertyChanged("strokeColor");
}

// Common route for the numeric setters. An equal value returns before any notification or
// animation starts. Since field refers to the member itself, its old number is saved before the
// store.
void ShapeLayer::changeNumber(const char* key, double& field, double value)
{
    if (field == value)
        return;
    willChangeValueForKey(key);
    double old = field;
    field = value;
    implicitlyAnimate(key, old, value);
    propertyChanged(key);
}

void ShapeLayer::setLineWidth(double width) { changeNumber("lineWidth", m_lineWidth, width); }
// Clamping happens before changeNumber compares: with strokeStart at 1, a request for 1.5 becomes
// 1 and counts as no change.
void ShapeLayer::setStrokeStart(double start) { changeNumber("strokeStart", m_strokeStart, std::clamp(start, 0.0, 1.0)); }
void ShapeLayer::setStrokeEnd(double end) { changeNumber("strokeEnd", m_strokeEnd, std::clamp(end, 0.0, 1.0)); }

void ShapeLayer::setLineCap(LineCapStyle cap)
{
    // Cap, join, fill rule and dash pattern hand nothing to implicitlyAnimate, so they switch in
    // one step.
    m_cap = cap;
    propertyChanged("lineCap");
}

void ShapeLayer::setLineJoin(LineJoinStyle join)
{
    m_join = join;
    propertyChanged("lineJoin");
}

void ShapeLayer::setFillRule(WindingRule rule)
{
    m_rule = rule;
    propertyChanged("fillRule");
}

void ShapeLayer::setLineDashPattern(std::vector<double> pattern)
{
    m_dash = std::move(pattern);
    propertyChanged("lineDashPattern");
}

// Gives the stored model values, not those in flight. Keys not handled here go on to the base
// layer.
AnimationValue ShapeLayer::valueForKeyPath(const std::string& k) const
{
    if (k == "strokeEnd")
        return m_strokeEnd;
    if (k == "strokeStart")
        return m_strokeStart;
    if (k == "lineWidth")
        return m_lineWidth;
    if (k == "fillColor")
        return colorValue(m_fill);
    if (k == "strokeColor")
        return colorValue(m_stroke);
    return Layer::valueForKeyPath(k);
}

void ShapeLayer::setValueForKeyPath(const std::string& k, const AnimationValue& v)
{
    // Opened first and alive until return, so the setters, which call implicitlyAnimate, and the
    // base call all run inside this scope.
    TransactionScope noActions(true);
    // The key decides which member of v is read, so the caller must supply a number or a colour to
    // match. Writing a colour key also makes the optional set, even when the colour is clear.
    if (k == "strokeEnd")
        setStrokeEnd(v.number);
    else if (k == "strokeStart")
        setStrokeStart(v.number);
    else if (k == "lineWidth")
        setLineWidth(v.number);
    else if (k == "fillColor")
        setFillColor(v.color);
    else if (k == "strokeColor")
        setStrokeColor(v.color);
    else
        Layer::setValueForKeyPath(k, v);
}

void ShapeLayer::drawInContext(GraphicsContext& context)
{
    if (m_path.isEmpty())
        return;
    // Winding rule, width, caps and dash are applied to a local copy, which leaves m_path as the
    // caller set it.
    BezierPath path = m_path;
    path.setWindingRule(m_rule);
    // The stored optional decides whether to fill at all; the presentation value only supplies the
    // colour.
    if (m_fill) {
        context.setFillColor(presentationValueForKeyPath("fillColor").color);
        path.fill(context);
    }
    if (!m_stroke)
        return;
    // Clamped again because presentation values need not have passed through the setters.
    double start = std::clamp(presentationValueForKeyPath("strokeStart").number, 0.0, 1.0);
    double end = std::clamp(presentationValueForKeyPath("strokeEnd").number, 0.0, 1.0);
    if (end <= start)
        return;
    path.setLineWidth(presentationValueForKeyPath("lineWidth").number);
    path.setLineCapStyle(m_cap);
    path.setLineJoinStyle(m_join);
    // A partial stroke is one dash as long as the share of the path, starting at its start.
    if (start > 0 || end < 1) {
        // The gap is twice the path length, so a second dash can't appear. For length 100, start
        // 0.25 and end 0.75, on is 50, off is 200 and the phase is 250 - 25 = 225. The pattern
        // then begins with the last 25 of the gap, and the dash covers 25 to 75.
        double length = m_path.length();
        double on = length * (end - start), off = length * 2;
        path.setLineDash({ on, off }, on + off - length * start);
    } else if (!m_dash.empty()) {
        // The custom pattern applies only to a full stroke, as a partial one needs the dash for
        // itself.
        path.setLineDash(m_dash, 0);
    }
    context.setStrokeColor(presentationValueForKeyPath("strokeColor").color);
    path.stroke(context);
}

// --- gradient

void GradientLayer::setColors(std::vector<Color> colors)
{
    willChangeValueForKey("colors");
    m_colors = std::move(colors);
    propertyChanged("colors");
}

void GradientLayer::setLocations(std::vector<double> locations)
{
    willChangeValueForKey("locations");
    m_locations = std::move(locations);
    propertyChanged("locations");
}

void GradientLayer::setStartPoint(Point point)
{
    willChangeValueForKey("startPoint");
    auto old = m_start;
    m_start = point;
    implicitlyAnimate("startPoint", old, point);
    propertyChanged("startPoint");
}

void GradientLayer::setEndPoint(Point point)
{
    willChangeValueForKey("endPoint");
    auto old = m_end;
    m_end = point;
    implicitlyAnimate("endPoint", old, point);
    propertyChanged("endPoint");
}

// Projects p onto the line from start to end point, in unit coordinates, and looks up the colour
// there.
Color GradientLayer::colorAtUnitPoint(Point p) const
{
    if (m_colors.empty())
        return Color::clear();
    if (m_colors.size() == 1)
        return m_colors[0];
    Point a = presentationValueForKeyPath("startPoint").point, b = presentationValueForKeyPath("endPoint").point;
    double dx = b.x - a.x, dy = b.y - a.y, d2 = dx * dx + dy * dy;
    // From (0, 0) to (0, 1), the point (0.3, 0.25) gives t = 0.25, as the sideways offset drops
    // out. Points beyond either end take the end colour, and coinciding end points give t = 0
    // instead of a division by zero.
    double t = d2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / d2, 0.0, 1.0) : 0;
    return Gradient(m_colors, m_locations).interpolatedColorAtLocation(t);
}

AnimationValue GradientLayer::valueForKeyPath(const std::string& k) const
{
    if (k == "startPoint")
        return m_start;
    if (k == "endPoint")
        return m_end;
    return Layer::valueForKeyPath(k);
}

void GradientLayer::setValueForKeyPath(const std::string& k, const AnimationValue& v)
{
    TransactionScope noActions(true);
    if (k == "startPoint")
        setStartPoint(v.point);
    else if (k == "endPoint")
        setEndPoint(v.point);
    else
        Layer::setValueForKeyPath(k, v);
}

void GradientLayer::drawInContext(GraphicsContext& context)
{
    if (m_colors.empty())
        return;
    Rect b = presentationBounds();
    // Confines the clip below to this layer's drawing, so an early return added after this point
    // must restore the state too.
    context.saveGraphicsState();
    // The gradient fills the layer's rounded shape, as its background would.
    double radius = presentationValueForKeyPath("cornerRadius").number;
    if (radius > 0)
        BezierPath::roundedRect(b, radius, radius).addClip(context);
    else
        context.clipToRect(b);
    if (m_colors.size() == 1) {
        context.setFillColor(m_colors[0]);
        context.fillRect(b);
    } else {
        // Unit points are scaled to the bounds: with minX 10 and width 200, an x of 0.5 lands at
        // 110.
        Point a = presentationValueForKeyPath("startPoint").point, e = presentationValueForKeyPath("endPoint").point;
        Gradient(m_colors, m_locations)
            .drawFromPoint({ b.minX() + a.x * b.width(), b.minY() + a.y * b.height() }, { b.minX() + e.x * b.width(), b.minY() + e.y * b.height() });
    }
    context.restoreGraphicsState();
}

// --- text

void TextLayer::setString(std::string string)
{
    willChangeValueForKey("string");
    m_string = std::move(string);
    // displayedString prefers the attributed text, so a leftover one would hide the new plain
    // string.
    m_attributed.reset();
    propertyChanged("string");
}

void TextLayer::setAttributedString(const std::optional<AttributedString>& string)
{
    willChangeValueForKey("string");
    m_attributed = string;
    // Keeps m_string in step, since drawInContext tests it for emptiness. Passing no value leaves
    // the last text in place, to be drawn with the layer's own font and colour.
    if (string)
        m_string = string->string();
    propertyChanged("string");
}

void TextLayer::setFont(const Font& font)
{
    m_font = font;
    propertyChanged("font");
}

void TextLayer::setFontSize(double size)
{
    willChangeValueForKey("fontSize");
    double old = m_fontSize;
    m_fontSize = size;
    implicitlyAnimate("fontSize", old, size);
    propertyChanged("fontSize");
}

void TextLayer::setForegroundColor(const Color& color)
{
    willChangeValueForKey("foregroundColor");
    auto old = m_foreground;
    m_foreground = color;
    implicitlyAnimate("foregroundColor", old, color);
    propertyChanged("foregroundColor");
}

void TextLayer::setAlignmentMode(std::string mode)
{
    m_alignment = std::move(mode);
    propertyChanged("alignmentMode");
}

void TextLayer::setWrapped(bool wrapped)
{
    m_wrapped = wrapped;
    propertyChanged("wrapped");
}

void TextLayer::setTruncationMode(std::string mode)
{
    m_truncation = std::move(mode);
    propertyChanged("truncationMode");
}

// Attributed text is returned untouched, so the layer's font, colour, alignment, wrapping and
// truncation settings affect plain text only.
AttributedString TextLayer::displayedString() const
{
    if (m_attributed)
        return *m_attributed;
    TextAttributes attributes;
    // The animated fontSize replaces whatever size m_font carries.
    attributes.font = m_font.withSize(presentationValueForKeyPath("fontSize").number);
    attributes.foregroundColor = presentationValueForKeyPath("foregroundColor").color;
    ParagraphStyle paragraph;
    paragraph.alignment = m_alignment == "left" ? TextAlignment::Left
        : m_alignment == "right"                ? TextAlignment::Right
        : m_alignment == "center"               ? TextAlignment::Center
        : m_alignment == "justified"            ? TextAlignment::Justified
                                                : TextAlignment::Natural;
    // Truncation is tested before wrapping, so "end" on a wrapped layer still gives
    // TruncatingTail. Unmatched modes fall through to wrapping or clipping.
    paragraph.lineBreakMode = m_truncation == "start" ? LineBreakMode::TruncatingHead
        : m_truncation == "middle"                    ? LineBreakMode::TruncatingMiddle
        : m_truncation == "end"                       ? LineBreakMode::TruncatingTail
        : m_wrapped                                   ? LineBreakMode::WordWrapping
                                                      : LineBreakMode::Clipping;
    attributes.paragraphStyle = paragraph;
    return AttributedString(m_string, attributes);
}

AnimationValue TextLayer::valueForKeyPath(const std::string& k) const
{
    if (k == "fontSize")
        return m_fontSize;
    if (k == "foregroundColor")
        return m_foreground;
    return Layer::valueForKeyPath(k);
}

void TextLayer::setValueForKeyPath(const std::string& k, const AnimationValue& v)
{
    TransactionScope noActions(true);
    if (k == "fontSize")
        setFontSize(v.number);
    else if (k == "foregroundColor")
        setForegroundColor(v.color);
    else
        Layer::setValueForKeyPath(k, v);
}

void TextLayer::drawInContext(GraphicsContext& context)
{
    if (m_string.empty())
        return;
    displayedString().drawInRect(context, presentationBounds());
}

} // namespace platform::ui
