#pragma once

#include <platform/ui/attributed_string.h>

#include <pango/pangocairo.h>

namespace platform::ui::text {

// This thread's Pango context for measuring (identity matrix, hinting off, so sizes do not
// depend on the scale text is later drawn at).
PangoContext* measuringContext();
// This thread's Pango context for drawing; update it from a Cairo context before each use.
PangoContext* drawingContext(cairo_t* cairo);

struct LayoutOptions {
    double width = -1;     // wrap or truncate width in points; -1 none
    bool singleLine = false; // paragraphs never wrap (size-with-attributes)
};

// A new layout of the string (unref with g_object_unref).
PangoLayout* createLayout(PangoContext* context, const AttributedString& string, const LayoutOptions& options);
// Logical size of a layout in points.
Size layoutSize(PangoLayout* layout);
// Horizontal offset that places a layout laid out without a width inside `width`.
double alignmentOffset(PangoLayout* layout, const AttributedString& string, double width);

} // namespace platform::ui::text
