#pragma once

#include <platform/ui/geometry.h>

#include <functional>

// The drawing rules the styled fields share: a 3-point text inset and a rounded 1-point
// border in the placeholder colour, drawn inside a clip of the same shape so that only its
// inner half shows.
namespace QVTextFieldTrait {

platform::ui::Rect drawingRectForBoundsWithInset(const platform::ui::Rect& rect);
platform::ui::Rect drawingRectForBoundsWithInset(const platform::ui::Rect& rect, platform::ui::Point inset);
void drawRoundedBorder(const platform::ui::Rect& rect, const std::function<void()>& superDrawing);
void drawRoundedBorder(const platform::ui::Rect& rect, double radius, const std::function<void()>& superDrawing);

} // namespace QVTextFieldTrait
