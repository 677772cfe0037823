/*
 * Draws a framed group, a separator line or a custom filled panel, with an optional title, around
 * a single content view. titleRect() reserves a strip for the title, borderRect() is what remains,
 * and both layout() and drawRect() start from these two so that content and frame agree. The
 * content view is created with the box but joins the view tree later, once a shared_ptr owns the
 * box. Setters store a value and then request layout, drawing or both, depending on what it
 * influences.
 */
#include <platform/ui/box.h>

#include <platform/ui/attributed_string.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>

namespace platform::ui {

// The content view is only created here, because weak_from_this() is still empty inside a
// constructor.
Box::Box(Rect frame) : View(frame), m_content(std::make_shared<View>()) {}

void Box::installContentView() const
{
    if (m_contentInstalled || weak_from_this().expired())
        return;
    // Must be set before the calls below: layout() calls this method again and would otherwise
    // recurse without end.
    m_contentInstalled = true;
    auto self = const_cast<Box*>(this);
    // Beneath whatever was added to the box before it had an owner: an empty content view laid
    // over those would take their clicks.
    self->addSubview(m_content, WindowOrderingMode::Below, nullptr);
    self->layout();
}

void Box::viewDidMoveToSuperview()
{
    installContentView();
    View::viewDidMoveToSuperview();
}

void Box::setBoxType(BoxType type)
{
    m_type = type;
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void Box::setFillColor(const Color& color)
{
    m_fill = color;
    setNeedsDisplay(true);
}

void Box::setBorderColor(const Color& color)
{
    m_border = color;
    setNeedsDisplay(true);
}

void Box::setBorderWidth(double width)
{
    m_borderWidth = width;
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

// Needs no layout, as the content's frame doesn't depend on the radius.
void Box::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    setNeedsDisplay(true);
}

void Box::setTransparent(bool transparent)
{
    m_transparent = transparent;
    setNeedsDisplay(true);
}

void Box::setTitle(std::string title)
{
    m_title = std::move(title);
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void Box::setTitlePosition(TitlePosition position)
{
    m_titlePosition = position;
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void Box::setContentViewMargins(Size margins)
{
    m_margins = margins;
    setNeedsLayout(true);
}

void Box::setContentView(const std::shared_ptr<View>& view)
{
    // Marks installation as done, so the initial content view isn't added later on top of this
    // choice. A null view leaves the box without content, which layout() accepts.
    m_contentInstalled = true;
    if (m_content)
        m_content->removeFromSuperview();
    m_content = view;
    if (m_content)
        addSubview(m_content);
    layout();
}

Rect Box::titleRect() const
{
    if (m_title.empty() || m_titlePosition == TitlePosition::NoTitle)
        return {};
    double h = Font::systemFont(Font::smallSystemFontSize()).lineHeight();
    Rect b = bounds();
    // Relies on the enumerator order: the positions at the top must come no later than BelowTop.
    // With unflipped bounds of 200 by 100 and a line height of 14, a top title gets x = 8, y = 86
    // and width 184.
    bool top = m_titlePosition <= TitlePosition::BelowTop;
    double y = top ? (isFlipped() ? b.minY() : b.maxY() - h) : (isFlipped() ? b.maxY() - h : b.minY());
    return { b.minX() + 8, y, std::max(0.0, b.width() - 16), h };
}

Rect Box::borderRect() const
{
    Rect b = bounds();
    Rect title = titleRect();
    if (title.height() <= 0)
        return b;
    bool top = m_titlePosition <= TitlePosition::BelowTop;
    double cut = title.height();
    // The title lies at the large-y end in these two cases, so only the height shrinks; otherwise
    // the origin moves as well. In the example of 200 by 100 the border becomes 200 by 86 at y =
    // 0.
    if ((top && !isFlipped()) || (!top && isFlipped()))
        return { b.minX(), b.minY(), b.width(), b.height() - cut };
    return { b.minX(), b.minY() + cut, b.width(), b.height() - cut };
}

void Box::layout()
{
    installContentView();
    View::layout();
    if (!m_content)
        return;
    Rect border = borderRect();
    // Only Custom boxes use the configured width. With a border of 2 and margins of 5, the content
    // is inset by 7 on each side.
    double edge = m_type == BoxType::Custom ? m_borderWidth : 1;
    if (m_type == BoxType::Separator) {
        m_content->setFrame({});
        return;
    }
    m_content->setFrame(border.insetBy(edge + m_margins.width, edge + m_margins.height));
}

void Box::drawRect(GraphicsContext& context, const Rect&)
{
    if (m_transparent)
        return;
    Rect border = borderRect();
    if (m_type == BoxType::Separator) {
        m_border.setFill();
        // The longer side decides the direction, and a square counts as horizontal. The line is 1
        // thick and centred.
        bool horizontal = bounds().width() >= bounds().height();
        context.fillRect(horizontal ? Rect { border.minX(), border.midY() - 0.5, border.width(), 1 }
                                    : Rect { border.midX() - 0.5, border.minY(), 1, border.height() });
        return;
    }
    if (m_type == BoxType::Custom) {
        // A stroke extends half its width to both sides of the path, so insetting by half keeps it
        // within the border: width 4 means an inset of 2. The fill goes first, or it would cover
        // the inner half of the stroke.
        auto path = BezierPath::roundedRect(border.insetBy(m_borderWidth / 2, m_borderWidth / 2), m_cornerRadius, m_cornerRadius);
        m_fill.setFill();
        path.fill();
        if (m_borderWidth > 0) {
            m_border.setStroke();
            path.setLineWidth(m_borderWidth);
            path.stroke();
        }
    } else {
        auto path = BezierPath::roundedRect(border.insetBy(0.5, 0.5), 5, 5);
        Color::sRGB(0, 0, 0, 0.03).setFill();
        path.fill();
        Color::separatorColor().setStroke();
        path.stroke();
    }
    Rect title = titleRect();
    if (title.height() > 0) {
        TextAttributes attributes;
        attributes.font = Font::systemFont(Font::smallSystemFontSize());
        attributes.foregroundColor = Color::labelColor();
        AttributedString(m_title, attributes).drawInRect(title);
    }
}

} // namespace platform::ui
