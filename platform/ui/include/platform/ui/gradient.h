#pragma once

#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>

#include <vector>

namespace platform::ui {

// A colour ramp with stops at locations 0…1 (spread evenly when none are given).
class Gradient final {
public:
    Gradient(Color start, Color end);
    explicit Gradient(std::vector<Color> colors, std::vector<double> locations = {});

    const std::vector<Color>& colors() const { return m_colors; }
    const std::vector<double>& locations() const { return m_locations; }
    Color interpolatedColorAtLocation(double location) const;

    // Linear, along `angle` degrees through the rectangle (0: left to right, 90: bottom to
    // top in unflipped coordinates).
    void drawInRect(const Rect& rect, double angle) const;
    void drawInBezierPath(const BezierPath& path, double angle) const;
    void drawFromPoint(Point start, Point end) const;
    void drawRadial(Point centre, double startRadius, double endRadius) const;

private:
    std::vector<Color> m_colors;
    std::vector<double> m_locations;
};

} // namespace platform::ui
