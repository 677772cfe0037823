/*
 * Wraps a cairo context with the drawing state that cairo does not hold in this form: fill and
 * stroke colours, alpha, operation, antialiasing and orientation. That state lives on a stack
 * which is saved and restored in step with cairo's own. Setters for operation, alpha and
 * antialiasing change just the stack; the values reach cairo when a drawing call applies them. A
 * separate stack per thread records which context is current.
 */
#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>

#include <cairo.h>

#include <cmath>
#include <vector>

namespace platform::ui {

namespace {
// Borrowed pointers, innermost last; a context must outlive the scope that put it here.
thread_local std::vector<GraphicsContext*> t_contexts;

cairo_operator_t cairoOperator(CompositingOperation op)
{
    switch (op) {
    case CompositingOperation::Clear: return CAIRO_OPERATOR_CLEAR;
    case CompositingOperation::Copy: return CAIRO_OPERATOR_SOURCE;
    case CompositingOperation::SourceOver: return CAIRO_OPERATOR_OVER;
    case CompositingOperation::SourceIn: return CAIRO_OPERATOR_IN;
    case CompositingOperation::SourceOut: return CAIRO_OPERATOR_OUT;
    case CompositingOperation::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case CompositingOperation::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case CompositingOperation::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case CompositingOperation::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case CompositingOperation::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case CompositingOperation::XOR: return CAIRO_OPERATOR_XOR;
    // Cairo has no darkening counterpart to its add operator, so multiply stands in.
    case CompositingOperation::PlusDarker: return CAIRO_OPERATOR_MULTIPLY;
    case CompositingOperation::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    // Reached when the value is not one of the listed enumerators.
    return CAIRO_OPERATOR_OVER;
}
} // namespace

// Takes its own reference to `cairo`, so the caller still releases the one it holds. `flipped` is
// just recorded; a caller who wants another orientation sets up the matrix itself.
GraphicsContext::GraphicsContext(cairo_t* cairo, bool flipped, double scale)
    : m_cairo(cairo_reference(cairo))
    , m_scale(scale)
{
    // This first entry is never popped, so reading the top of the stack is valid throughout the
    // object's life.
    m_state.push_back({});
    m_state.back().flipped = flipped;
}

GraphicsContext::~GraphicsContext()
{
    cairo_destroy(m_cairo);
}

GraphicsContext* GraphicsContext::current()
{
    return t_contexts.empty() ? nullptr : t_contexts.back();
}

// Scopes must end on their own thread and in reverse order, because the destructor pops whatever
// is on top.
CurrentContextScope::CurrentContextScope(GraphicsContext& context) { t_contexts.push_back(&context); }
CurrentContextScope::~CurrentContextScope() { t_contexts.pop_back(); }

void GraphicsContext::saveGraphicsState()
{
    cairo_save(m_cairo);
    m_state.push_back(m_state.back());
}

void GraphicsContext::restoreGraphicsState()
{
    // A restore without a matching save is ignored, which also keeps cairo from being restored
    // more often than it was saved.
    if (m_state.size() <= 1)
        return;
    cairo_restore(m_cairo);
    m_state.pop_back();
}

void GraphicsContext::translate(double x, double y) { cairo_translate(m_cairo, x, y); }
void GraphicsContext::scale(double sx, double sy) { cairo_scale(m_cairo, sx, sy); }
void GraphicsContext::rotate(double radians) { cairo_rotate(m_cairo, radians); }
void GraphicsContext::rotateByDegrees(double degrees) { cairo_rotate(m_cairo, degrees * M_PI / 180.0); }

// `t` acts on coordinates before the transform already in place, as with translate() and scale().
// The six members match cairo's order xx, yx, xy, yy, x0, y0, which ctm() reads back.
void GraphicsContext::concat(const AffineTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cairo, &m);
}

AffineTransform GraphicsContext::ctm() const
{
    cairo_matrix_t m;
    cairo_get_matrix(m_cairo, &m);
    return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 };
}

void GraphicsContext::clipToRect(const Rect& rect)
{
    cairo_new_path(m_cairo);
    cairo_rectangle(m_cairo, rect.minX(), rect.minY(), rect.width(), rect.height());
    // Cairo intersects the new clip with the old one, so clipping can just shrink the area;
    // restoring a saved state widens it again.
    cairo_clip(m_cairo);
}

void GraphicsContext::clip(const BezierPath& path)
{
    path.addClip(*this);
}

Rect GraphicsContext::clipBoundingBox() const
{
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cairo, &x0, &y0, &x1, &y1);
    return { x0, y0, x1 - x0, y1 - y0 };
}

void GraphicsContext::setCompositingOperation(CompositingOperation operation)
{
    m_state.back().operation = operation;
}

void GraphicsContext::setAlpha(double alpha)
{
    m_state.back().alpha = alpha;
}

// The alpha is multiplied in at this moment, so a later setAlpha() does not affect a colour
// already set: 0.5 under a context alpha of 0.5 gives 0.25.
void GraphicsContext::setSourceColor(const Color& color)
{
    cairo_set_source_rgba(m_cairo, color.red(), color.green(), color.blue(), color.alpha() * m_state.back().alpha);
}

// Call this right before drawing, inside a cairo save and restore if the operator should not
// linger.
void GraphicsContext::applyOperator()
{
    cairo_set_operator(m_cairo, cairoOperator(m_state.back().operation));
    cairo_set_antialias(m_cairo, m_state.back().antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void GraphicsContext::applyOperator(CompositingOperation operation)
{
    cairo_set_operator(m_cairo, cairoOperator(operation));
    cairo_set_antialias(m_cairo, m_state.back().antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void GraphicsContext::fillRect(const Rect& rect)
{
    fillRect(rect, m_state.back().operation);
}

void GraphicsContext::fillRect(const Rect& rect, CompositingOperation operation)
{
    cairo_save(m_cairo);
    cairo_new_path(m_cairo);
    cairo_rectangle(m_cairo, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_set_operator(m_cairo, cairoOperator(operation));
    // Inside the save, so the caller's own source colour returns afterwards.
    setSourceColor(m_state.back().fill);
    if (operation == CompositingOperation::Copy) {
        // Copy replaces only inside the rectangle, as the platform's rect fill does.
        cairo_clip(m_cairo);
        cairo_paint(m_cairo);
    } else {
        cairo_fill(m_cairo);
    }
    cairo_restore(m_cairo);
}

void GraphicsContext::strokeRect(const Rect& rect, double lineWidth)
{
    cairo_save(m_cairo);
    cairo_new_path(m_cairo);
    cairo_rectangle(m_cairo, rect.minX(), rect.minY(), rect.width(), rect.height());
    applyOperator();
    setSourceColor(m_state.back().stroke);
    // The stroke is centred on the edge: a width of 4 reaches 2 units to either side of the
    // rectangle.
    cairo_set_line_width(m_cairo, lineWidth);
    cairo_stroke(m_cairo);
    cairo_restore(m_cairo);
}

void GraphicsContext::clearRect(const Rect& rect)
{
    cairo_save(m_cairo);
    cairo_new_path(m_cairo);
    cairo_rectangle(m_cairo, rect.minX(), rect.minY(), rect.width(), rect.height());
    // Makes the area transparent whatever the fill colour, alpha or current operation may be.
    cairo_set_operator(m_cairo, CAIRO_OPERATOR_CLEAR);
    cairo_fill(m_cairo);
    cairo_restore(m_cairo);
}

void GraphicsContext::setShouldAntialias(bool antialias)
{
    m_state.back().antialias = antialias;
}

} // namespace platform::ui
