#pragma once

#include <platform/dispatch/lock.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/geometry.h>
#include <platform/ui/animation.h>
#include <platform/ui/layer.h>
#include <platform/ui/view.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The geometry and colours of a progress bar, so that a bar can be drawn anywhere. Paths
// follow the size and stroke width; colours do not touch them.
class QVProgressBarVisuals final {
public:
    static constexpr double kMinimumWidth = 8;
    QVProgressBarVisuals(platform::ui::Size size, double strokeWidth);
    // The width raised to the minimum, the height kept.
    static platform::ui::Size constrainedSizeFromSize(platform::ui::Size size);

    platform::ui::Color outlineColor() const { return m_outlineColor; }
    void setOutlineColor(const platform::ui::Color& color) { m_outlineColor = color; }
    platform::ui::Color progressColor() const { return m_progressColor; }
    void setProgressColor(const platform::ui::Color& color) { m_progressColor = color; }
    platform::ui::Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const platform::ui::Color& color) { m_backgroundColor = color; }
    double outlineStrokeWidth() const { return m_outlineStrokeWidth; }
    void setOutlineStrokeWidth(double width);
    platform::ui::Size size() const { return m_size; }
    void setSize(platform::ui::Size size);
    const platform::ui::BezierPath& outlinePath() const { return m_outlinePath; }
    const platform::ui::BezierPath& progressPath() const { return m_progressPath; }

    void calculatePath();

private:
    platform::ui::Color m_outlineColor = platform::ui::Color::white();
    platform::ui::Color m_progressColor = platform::ui::Color::white();
    platform::ui::Color m_backgroundColor = platform::ui::Color::clear();
    double m_outlineStrokeWidth = 0;
    platform::ui::BezierPath m_outlinePath;
    platform::ui::BezierPath m_progressPath;
    platform::ui::Size m_size;
};

class QVProgressBarRenderer final {
public:
    // Draws a bar into the current context with the visuals' origin at `point`; `progress` 0…1.
    static void drawAtPoint(platform::ui::Point point, const std::shared_ptr<QVProgressBarVisuals>& visuals, double progress);
};

// A progress bar as a view: at least 8 points wide.
class QVProgressBar : public platform::ui::View {
public:
    explicit QVProgressBar(platform::ui::Rect frame = {});
    static std::shared_ptr<QVProgressBar> create(platform::ui::Rect frame = {}) { return std::make_shared<QVProgressBar>(frame); }

    bool isFlipped() const override { return true; }
    void setFrame(const platform::ui::Rect& frame) override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;

    double progress() const { return m_progress; }
    // Kept within 0…1; redisplay is the caller's.
    void setProgress(double progress);
    const std::shared_ptr<QVProgressBarVisuals>& visuals() const { return m_visuals; }
    platform::ui::Color outlineColor() const { return m_visuals->outlineColor(); }
    void setOutlineColor(const std::optional<platform::ui::Color>& color);
    platform::ui::Color progressColor() const { return m_visuals->progressColor(); }
    void setProgressColor(const std::optional<platform::ui::Color>& color);
    platform::ui::Color backgroundColor() const { return m_visuals->backgroundColor(); }
    void setBackgroundColor(const std::optional<platform::ui::Color>& color);

private:
    double m_progress = 0;
    std::shared_ptr<QVProgressBarVisuals> m_visuals;
};

// A small ring filling clockwise from the top, or a turning spinner while the progress is not
// known. Style 0 is 20 × 20 points, any other 57 × 57.
class QVProgressPie : public platform::ui::View {
public:
    static constexpr double kSmallSide = 20;
    static constexpr double kLargeSide = 57;

    explicit QVProgressPie(unsigned style = 0);
    static std::shared_ptr<QVProgressPie> create(unsigned style = 0);
    // The large indeterminate pie centred in `view` with flexible margins; the caller adds it.
    static std::shared_ptr<QVProgressPie> progressPieForView(const platform::ui::View& view);
    // The circle every pie strokes round its ring.
    static const platform::ui::BezierPath& outlinePath();

    // Only the origin is taken; the pie keeps its size.
    void setFrame(const platform::ui::Rect& frame) override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;

    bool isIndeterminate() const { return m_isIndeterminate; }
    void setIsIndeterminate(bool indeterminate);
    double progress() const { return m_progress; }
    // 0 ≤ progress ≤ 1.
    void setProgress(double progress);
    unsigned style() const { return m_style; }
    const std::optional<platform::ui::BezierPath>& progressPath() const { return m_progressPath; }
    std::shared_ptr<platform::ui::Layer> spinnerLayer() const { return m_spinnerLayer; }

    void setUpSpinnerLayer();
    void updateProgressPath();
    static std::shared_ptr<platform::ui::BasicAnimation> spinningAnimation();

private:
    bool m_isIndeterminate = false;
    double m_progress = 0;
    unsigned m_style = 0;
    std::optional<platform::ui::BezierPath> m_progressPath;
    std::shared_ptr<platform::ui::Layer> m_spinnerLayer;
};

// Twelve fins round a centre whose brightness runs clockwise, ticked every 50 ms by one
// ticker shared by all spinners. Hidden and still when made; turns once shown.
class QVSpinner : public platform::ui::View {
public:
    static constexpr int kFinCount = 12;
    static constexpr double kTickInterval = 0.05;
    static constexpr double kFadeFactor = 0.85;
    static constexpr double kMinimumAlpha = 0.01;
    static constexpr double kStoppedAlpha = 0.15;

    explicit QVSpinner(platform::ui::Rect frame = {});
    static std::shared_ptr<QVSpinner> create(platform::ui::Rect frame = {});
    ~QVSpinner() override;

    void startAnimation();
    void stopAnimation();
    void setHidden(bool hidden) override;
    void setFrame(const platform::ui::Rect& frame) override;
    void viewDidMoveToWindow() override;
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;

    bool isAnimating() const { return m_isAnimating; }
    int position() const;
    std::array<platform::ui::Color, kFinCount> finColors() const;
    const platform::ui::BezierPath& path() const { return m_path; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);
    platform::ui::Color color() const { return m_color; }
    void setColor(const platform::ui::Color& color);
    platform::ui::Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const platform::ui::Color& color);

    // One tick: the brightest fin moves one index down and the others fade. Takes the shared lock.
    void updateFrame();
    void actuallyStartAnimation();
    void actuallyStopAnimation();
    void updateFinPath();

    // The spinners the ticker serves now.
    static std::size_t registeredCount();
    static bool isRegistered(const QVSpinner& spinner);

private:
    int m_position = 0;
    std::array<platform::ui::Color, kFinCount> m_finColors;
    bool m_isAnimating = false;
    platform::ui::BezierPath m_path;
    bool m_drawsBackground = false;
    platform::ui::Color m_color = platform::ui::Color::white(); // written under the shared lock
    platform::ui::Color m_backgroundColor = platform::ui::Color::black();
};
