/*
 * Holds a control's content, meaning its title, image and state, and measures and draws it for the
 * view that owns it. The title is plain text plus an optional attributed string that overrides it;
 * measuring and drawing both go through attributedTitle(), so they agree on font and color.
 * Drawing runs from drawWithFrame() to drawInteriorWithFrame(), which picks image or title and
 * asks the rect methods where it goes. The control view is held weakly, so a cell never keeps its
 * view alive.
 */
#include <platform/ui/cell.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/image.h>
#include <platform/ui/view.h>

#include <cmath>
#include <cstdlib>

namespace platform::ui {

Cell::Cell() = default;
Cell::Cell(std::string title) : m_title(std::move(title)) {}
Cell::~Cell() = default;

void Cell::copySettingsFrom(const Cell& o)
{
    m_state = o.m_state;
    m_enabled = o.m_enabled;
    m_font = o.m_font;
    m_alignment = o.m_alignment;
    m_title = o.m_title;
    m_image = o.m_image;
    m_imagePosition = o.m_imagePosition;
    m_imageScaling = o.m_imageScaling;
    m_bezelStyle = o.m_bezelStyle;
}

void Cell::controlViewNeedsDisplay() const
{
    if (auto view = m_controlView.lock())
        view->setNeedsDisplay(true);
}

void Cell::setState(long state)
{
    // A cell that does not allow Mixed stores On instead, so this setter cannot leave it in a
    // state nextState() would not reach.
    if (state == CellState::Mixed && !m_allowsMixed)
        state = CellState::On;
    changeShown(m_state, state);
}

long Cell::nextState() const
{
    // With Mixed allowed the cycle is Off, On, Mixed, Off; without it, Off and On alternate. Any
    // other value falls through to Off.
    if (m_state == CellState::Off)
        return CellState::On;
    if (m_state == CellState::On)
        return m_allowsMixed ? CellState::Mixed : CellState::Off;
    return CellState::Off;
}

void Cell::setTitle(const std::string& title)
{
    // An equal title still goes on while an attributed one is set, since that one must be dropped
    // for the plain text to show.
    if (m_title == title && !m_attributedTitle)
        return;
    m_title = title;
    m_attributedTitle.reset();
    controlViewNeedsDisplay();
}

AttributedString Cell::attributedTitle() const
{
    if (m_attributedTitle)
        return *m_attributedTitle;
    ParagraphStyle paragraph;
    paragraph.alignment = m_alignment;
    paragraph.lineBreakMode = m_lineBreakMode;
    TextAttributes attributes;
    attributes.font = m_font;
    attributes.foregroundColor = titleColor();
    attributes.paragraphStyle = paragraph;
    return AttributedString(m_title, attributes);
}

void Cell::setAttributedTitle(const AttributedString& title)
{
    m_attributedTitle = title;
    // Keeps the plain text in step, because doubleValue() and integerValue() parse m_title.
    m_title = title.string();
    controlViewNeedsDisplay();
}

// Reads a leading number and ignores what follows: "12 px" gives 12, and text that starts with no
// number gives 0.
double Cell::doubleValue() const { return std::strtod(m_title.c_str(), nullptr); }
long Cell::integerValue() const { return std::strtol(m_title.c_str(), nullptr, 10); }

Color Cell::titleColor() const
{
    return m_enabled ? Color::controlTextColor() : Color::disabledControlTextColor();
}

Rect Cell::standardTitleRect(const Rect& bounds, double padding) const
{
    // Measures at the width left inside the padding, with a height too large to limit the text.
    // For bounds 100 by 30, padding 2 and text 16 high, the result starts 2 in and 7 down and is
    // 96 by 16.
    double height = attributedTitle().boundingRect({ std::max(1.0, bounds.width() - 2 * padding), 1e6 }).height();
    if (height <= 0)
        height = m_font.lineHeight();
    height = std::min(height, bounds.height());
    return { bounds.minX() + padding, bounds.minY() + (bounds.height() - height) / 2, std::max(0.0, bounds.width() - 2 * padding), height };
}

Rect Cell::titleRectForBounds(const Rect& bounds) const
{
    return standardTitleRect(drawingRectForBounds(bounds), 2);
}

Rect Cell::imageRectForBounds(const Rect& bounds) const
{
    if (!m_image)
        return {};
    Size s = m_image->size();
    if (m_imageScaling == ImageScaling::AxesIndependently)
        return bounds;
    // Too large an image shrinks, but only ProportionallyUpOrDown also enlarges. A 100 by 50 image
    // in 50 by 50 bounds gets k = min(0.5, 1) and becomes 50 by 25. The 1e-9 floor avoids dividing
    // by zero for an empty image.
    if (m_imageScaling != ImageScaling::None && (s.width > bounds.width() || s.height > bounds.height() || m_imageScaling == ImageScaling::ProportionallyUpOrDown)) {
        double k = std::min(bounds.width() / std::max(s.width, 1e-9), bounds.height() / std::max(s.height, 1e-9));
        s = { s.width * k, s.height * k };
    }
    return { bounds.midX() - s.width / 2, bounds.midY() - s.height / 2, s.width, s.height };
}

Rect Cell::drawingRectForBounds(const Rect& bounds) const
{
    return bounds;
}

Size Cell::cellSize() const
{
    if (m_imageCell && m_image)
        return m_image->size();
    Size text = attributedTitle().size();
    // The 4 extra points of width make up for the 2 that titleRectForBounds() takes off each side.
    return { std::ceil(text.width) + 4, std::ceil(text.height) + 2 };
}

Size Cell::cellSizeForBounds(const Rect& bounds) const
{
    Size text = attributedTitle().boundingRect({ bounds.width(), bounds.height() }).size;
    return { std::ceil(text.width) + 4, std::ceil(text.height) + 2 };
}

void Cell::drawWithFrame(const Rect& frame, View& controlView)
{
    drawInteriorWithFrame(frame, controlView);
}

void Cell::drawInteriorWithFrame(const Rect& frame, View& controlView)
{
    (void)controlView;
    if (m_image && (m_imageCell || m_title.empty())) {
        Rect r = imageRectForBounds(frame);
        m_image->drawInRect(r, {}, CompositingOperation::SourceOver, m_enabled ? 1.0 : 0.5, true);
        return;
    }
    attributedTitle().drawInRect(titleRectForBounds(frame));
}

void Cell::highlight(bool flag, const Rect&, View& controlView)
{
    m_highlighted = flag;
    controlView.setNeedsDisplay(true);
}

void Cell::drawFocusRingMaskWithFrame(const Rect& frame, View&)
{
    BezierPath::fillRect(frame);
}

} // namespace platform::ui
