#pragma once

#include <platform/ui/color.h>
#include <platform/ui/view.h>

#include <platform/dispatch/timer.h>

namespace platform::ui {

enum class ProgressIndicatorStyle { Bar = 0, Spinning = 1 };

// A bar (determinate between min and max, 0 and 100 unless set, or indeterminate) or a
// spinning wheel. While animating in a window it turns once a second on the dispatch clock, so
// its phase at any virtual time is exact.
class ProgressIndicator : public View {
public:
    explicit ProgressIndicator(Rect frame = {});
    ~ProgressIndicator() override;
    static std::shared_ptr<ProgressIndicator> create(Rect frame = {}) { return std::make_shared<ProgressIndicator>(frame); }

    ProgressIndicatorStyle style() const { return m_style; }
    void setStyle(ProgressIndicatorStyle style);
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);
    double minValue() const { return m_min; }
    void setMinValue(double value);
    double maxValue() const { return m_max; }
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    // Clamped to min…max.
    void setDoubleValue(double value);
    void incrementBy(double delta) { setDoubleValue(m_value + delta); }
    // The share done, 0…1.
    double fractionComplete() const;
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);
    std::optional<Color> color() const { return m_color; }
    void setColor(const std::optional<Color>& color);

    void startAnimation(const std::shared_ptr<Object>& sender = nullptr);
    void stopAnimation(const std::shared_ptr<Object>& sender = nullptr);
    bool isAnimating() const { return m_animating; }
    // The wheel's turn, 0…1, or the indeterminate bar's stripe offset.
    double animationPhase() const;

    void sizeToFit();
    void viewDidMoveToWindow() override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    void updateTimer();

    ProgressIndicatorStyle m_style = ProgressIndicatorStyle::Bar;
    bool m_indeterminate = true;
    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    bool m_displayedWhenStopped = true;
    std::optional<Color> m_color;
    bool m_animating = false;
    double m_startedAt = 0;
    std::shared_ptr<platform::dispatch::Timer> m_timer;
};

} // namespace platform::ui
