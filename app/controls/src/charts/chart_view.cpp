#include <app/controls/charts/chart_view.h>

namespace ui = platform::ui;

void ChartView::setNeedsRebuild()
{
    m_needsRebuild = true;
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void ChartView::markBuilt()
{
    m_needsRebuild = false;
    m_builtBounds = bounds();
}

void ChartView::layout()
{
    ui::View::layout();
    if (m_needsRebuild || bounds() != m_builtBounds)
        displayPass();
}

void ChartView::viewDidMoveToWindow()
{
    ui::View::viewDidMoveToWindow();
    // The labels take the window's scale, and are left out without one.
    setNeedsRebuild();
}

void ChartView::viewDidChangeBackingProperties()
{
    ui::View::viewDidChangeBackingProperties();
    setNeedsRebuild();
}

void ChartView::drawRect(ui::GraphicsContext& context, const ui::Rect& dirtyRect)
{
    ui::View::drawRect(context, dirtyRect);
    // Drawn on its own, without a window's layout first.
    if (m_needsRebuild)
        displayPass();
}
