#pragma once

#include <platform/ui/color.h>
#include <platform/ui/geometry.h>

#include <memory>
#include <optional>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform::ui {

class BezierPath;

// The platform's compositing operation values.
enum class CompositingOperation {
    Clear = 0,
    Copy = 1,
    SourceOver = 2,
    SourceIn = 3,
    SourceOut = 4,
    SourceAtop = 5,
    DestinationOver = 6,
    DestinationIn = 7,
    DestinationOut = 8,
    DestinationAtop = 9,
    XOR = 10,
    PlusDarker = 11,
    PlusLighter = 13,
};

struct Shadow {
    std::optional<Color> color; // none draws no shadow
    Size offset;
    double blurRadius = 0;
    bool operator==(const Shadow&) const = default;
};

// Drawing state over one Cairo context. A context is flipped when y grows downwards in its
// user space (a flipped view, an image drawn flipped); text and images drawn through this
// layer come out upright either way. Each thread has a stack of current contexts: views make
// theirs current while they draw, images while focus is locked on them.
class GraphicsContext final {
public:
    // Takes a reference on `cairo`. `scale` is the device pixels per point already applied.
    GraphicsContext(cairo_t* cairo, bool flipped, double scale = 1.0);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    static GraphicsContext* current();

    cairo_t* cairo() const { return m_cairo; }
    bool isFlipped() const { return m_state.back().flipped; }
    void setFlipped(bool flipped) { m_state.back().flipped = flipped; }
    double backingScale() const { return m_scale; }

    void saveGraphicsState();
    void restoreGraphicsState();

    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double radians);
    void rotateByDegrees(double degrees);
    void concat(const AffineTransform& transform);
    AffineTransform ctm() const;

    void clipToRect(const Rect& rect);
    void clip(const BezierPath& path);
    Rect clipBoundingBox() const;

    void setCompositingOperation(CompositingOperation operation);
    CompositingOperation compositingOperation() const { return m_state.back().operation; }
    // A fraction applied to everything drawn, on top of colour and image opacity.
    void setAlpha(double alpha);
    double alpha() const { return m_state.back().alpha; }

    void setFillColor(const Color& color) { m_state.back().fill = color; }
    void setStrokeColor(const Color& color) { m_state.back().stroke = color; }
    const Color& fillColor() const { return m_state.back().fill; }
    const Color& strokeColor() const { return m_state.back().stroke; }
    void setShadow(const std::optional<Shadow>& shadow) { m_state.back().shadow = shadow; }
    const std::optional<Shadow>& shadow() const { return m_state.back().shadow; }

    void fillRect(const Rect& rect);
    void fillRect(const Rect& rect, CompositingOperation operation);
    void strokeRect(const Rect& rect, double lineWidth = 1.0);
    void clearRect(const Rect& rect);

    void setShouldAntialias(bool antialias);
    bool shouldAntialias() const { return m_state.back().antialias; }
    void setShouldSmoothFonts(bool smooth) { m_state.back().smoothFonts = smooth; }
    bool shouldSmoothFonts() const { return m_state.back().smoothFonts; }
    void setAllowsFontSubpixelPositioning(bool allow) { m_state.back().subpixelPositioning = allow; }
    void setAllowsFontSubpixelQuantization(bool allow) { m_state.back().subpixelQuantization = allow; }

    // Applies the colour with the context's alpha as Cairo's source.
    void setSourceColor(const Color& color);
    // Cairo operator for the current compositing operation.
    void applyOperator();
    void applyOperator(CompositingOperation operation);

private:
    struct State {
        bool flipped = false;
        CompositingOperation operation = CompositingOperation::SourceOver;
        double alpha = 1.0;
        Color fill = Color::black();
        Color stroke = Color::black();
        std::optional<Shadow> shadow;
        bool antialias = true;
        bool smoothFonts = true;
        bool subpixelPositioning = true;
        bool subpixelQuantization = true;
    };
    cairo_t* m_cairo;
    double m_scale;
    std::vector<State> m_state;
};

// Makes a context the current one for the scope.
class CurrentContextScope final {
public:
    explicit CurrentContextScope(GraphicsContext& context);
    ~CurrentContextScope();
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;
};

} // namespace platform::ui
