/*
 * Holds UTF-8 text next to a list of attribute runs and turns the pair into Pango layouts for
 * measuring and cairo drawing. Ranges and indices are byte offsets throughout, which lets runs
 * pass straight to Pango. Editing methods clamp the range they receive, rebuild the run list and
 * finish in normalize(), which restores the ordered, merged form that lookups rely on. Measuring
 * and drawing both go through text::createLayout, so a string is wrapped by the same rules in
 * either case. Each layout is created for one call and released before that call returns.
 */
#include <platform/ui/attributed_string.h>

#include "text_engine.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

// Fields set in o win and unset ones keep the value from this object. UnderlineStyle::None counts
// as unset, so merging can add or change an underline but cannot remove one; setAttributes can.
TextAttributes TextAttributes::mergedWith(const TextAttributes& o) const
{
    TextAttributes r = *this;
    if (o.font)
        r.font = o.font;
    if (o.foregroundColor)
        r.foregroundColor = o.foregroundColor;
    if (o.backgroundColor)
        r.backgroundColor = o.backgroundColor;
    if (o.underlineStyle != UnderlineStyle::None)
        r.underlineStyle = o.underlineStyle;
    if (o.underlineColor)
        r.underlineColor = o.underlineColor;
    if (o.paragraphStyle)
        r.paragraphStyle = o.paragraphStyle;
    if (o.link)
        r.link = o.link;
    if (o.shadow)
        r.shadow = o.shadow;
    if (o.kern)
        r.kern = o.kern;
    return r;
}

AttributedString::AttributedString(std::string text, const TextAttributes& attributes) : m_text(std::move(text))
{
    // With an explicit length, g_utf8_validate also rejects embedded NUL bytes, so those go
    // through the repair as well.
    if (!g_utf8_validate(m_text.data(), static_cast<gssize>(m_text.size()), nullptr)) {
        // Repair can change the byte count, since one bad byte becomes a three-byte U+FFFD. The
        // first run must therefore be measured from m_text after this step, not from the argument.
        gchar* valid = g_utf8_make_valid(m_text.data(), static_cast<gssize>(m_text.size()));
        m_text = valid;
        g_free(valid);
    }
    // Empty text still gets one zero-length run, a placeholder that remembers the attributes for
    // text inserted later.
    if (!m_text.empty())
        m_runs.push_back({ { 0, m_text.size() }, attributes });
    else
        m_runs.push_back({ { 0, 0 }, attributes });
}

// Joins neighbours that touch and have equal attributes: {0,3} and {3,2} with the same attributes
// become {0,5}. It does not sort, so callers must build m_runs in text order.
void AttributedString::normalize()
{
    std::vector<Run> merged;
    for (auto& run : m_runs) {
        // Zero-length runs are dropped once there is text, which clears away placeholders and the
        // empty run that a deletion produces.
        if (run.range.length == 0 && !m_text.empty())
            continue;
        if (!merged.empty() && merged.back().attributes == run.attributes && merged.back().range.end() == run.range.location)
            merged.back().range.length += run.range.length;
        else
            merged.push_back(run);
    }
    // Keeps the list from ever ending up empty, reusing the first old run's attributes where there
    // is one. This must happen before m_runs is overwritten below.
    if (merged.empty())
        merged.push_back({ { 0, 0 }, m_runs.empty() ? TextAttributes {} : m_runs.front().attributes });
    m_runs = std::move(merged);
}

// An index at or past the end yields the last run, so asking at the caret position after the final
// character still gives usable attributes. effectiveRange may be null.
TextAttributes AttributedString::attributesAt(std::size_t index, Range* effectiveRange) const
{
    for (auto& run : m_runs) {
        // A zero-length run has no index below its end, so the second condition is what lets the
        // placeholder of an empty string match index 0.
        if (index >= run.range.location && (index < run.range.end() || (run.range.length == 0 && index == run.range.location))) {
            if (effectiveRange)
                *effectiveRange = run.range;
            return run.attributes;
        }
    }
    if (!m_runs.empty()) {
        if (effectiveRange)
            *effectiveRange = m_runs.back().range;
        return m_runs.back().attributes;
    }
    return {};
}

namespace {
// Rebuilds the list by cutting each run into at most three pieces: before, inside and after the
// range. For run {0,10} and range {3,4} the result is {0,3}, {3,4} with changed attributes, and
// {7,3}. The pieces stay in order, as normalize() needs.
template <typename F>
void applyToRange(std::vector<AttributedString::Run>& runs, Range range, F change)
{
    std::vector<AttributedString::Run> out;
    for (auto& run : runs) {
        std::size_t s = run.range.location, e = run.range.end();
        std::size_t is = std::max(s, range.location), ie = std::min(e, range.end());
        // No overlap, so the run is copied as it is. A zero-length run always takes this path, and
        // its attributes stay unchanged.
        if (is >= ie) {
            out.push_back(run);
            continue;
        }
        if (s < is)
            out.push_back({ { s, is - s }, run.attributes });
        out.push_back({ { is, ie - is }, change(run.attributes) });
        if (ie < e)
            out.push_back({ { ie, e - ie }, run.attributes });
    }
    runs = std::move(out);
}
} // namespace

void AttributedString::setAttributes(const TextAttributes& attributes, Range range)
{
    // The inner min keeps the unsigned subtraction from wrapping when the location lies past the
    // end. With 10 bytes of text, location 8 and length 5 gives length 2, and location 12 gives
    // length 0.
    range.length = std::min(range.length, m_text.size() - std::min(range.location, m_text.size()));
    applyToRange(m_runs, range, [&](const TextAttributes&) { return attributes; });
    normalize();
}

// Overlays the given attributes on what each run already has, whereas setAttributes discards the
// old ones.
void AttributedString::addAttributes(const TextAttributes& attributes, Range range)
{
    range.length = std::min(range.length, m_text.size() - std::min(range.location, m_text.size()));
    applyToRange(m_runs, range, [&](const TextAttributes& a) { return a.mergedWith(attributes); });
    normalize();
}

void AttributedString::append(const AttributedString& other)
{
    if (other.m_text.empty())
        return;
    // Taken before the text grows, because the appended runs are shifted by the old length.
    std::size_t offset = m_text.size();
    // Removes the placeholder run, so the result takes its attributes from the appended string
    // alone.
    if (m_text.empty())
        m_runs.clear();
    m_text += other.m_text;
    for (auto run : other.m_runs) {
        run.range.location += offset;
        m_runs.push_back(run);
    }
    normalize();
}

// The new text gets a single run of its own; runs before it stay put, and those after it move by
// the change in length. For run {0,10}, range {4,3} and 5 new bytes, the pieces are {0,4}, {4,5}
// and {9,3}, 12 bytes in total.
void AttributedString::replaceCharacters(Range range, const std::string& text)
{
    range.location = std::min(range.location, m_text.size());
    range.length = std::min(range.length, m_text.size() - range.location);
    // A pure insertion inherits from the byte before it, so typing at the end of a bold word stays
    // bold. A replacement, or an insertion at 0, uses the attributes at the location itself. They
    // are read while m_runs still describes the old text.
    TextAttributes attributes = attributesAt(range.location > 0 && range.length == 0 ? range.location - 1 : range.location);
    m_text.replace(range.location, range.length, text);
    std::vector<Run> out;
    // Signed because the text may shrink: replacing 4 bytes with 1 gives -3.
    long delta = static_cast<long>(text.size()) - static_cast<long>(range.length);
    bool inserted = false;
    for (auto& run : m_runs) {
        std::size_t s = run.range.location, e = run.range.end();
        // Runs that end at or before the edit are untouched. A zero-length placeholder is let
        // through to the code below, where the new run takes its place.
        if (e <= range.location && !(run.range.length == 0)) {
            out.push_back(run);
            continue;
        }
        // The first run reaching past the location supplies the head piece, and the new run
        // follows it directly. The flag stops later runs that overlap the range from adding it
        // again.
        if (!inserted) {
            if (s < range.location)
                out.push_back({ { s, range.location - s }, run.attributes });
            out.push_back({ { range.location, text.size() }, attributes });
            inserted = true;
        }
        if (e > range.end()) {
            // Skips the part of the run that was replaced, then shifts what is left by delta.
            std::size_t ns = std::max(s, range.end());
            out.push_back({ { static_cast<std::size_t>(static_cast<long>(ns) + delta), e - ns }, run.attributes });
        }
    }
    // Reached when every run ended at or before the location, as when inserting at the very end.
    if (!inserted)
        out.push_back({ { range.location, text.size() }, attributes });
    m_runs = std::move(out);
    normalize();
}

AttributedString AttributedString::substring(Range range) const
{
    range.location = std::min(range.location, m_text.size());
    range.length = std::min(range.length, m_text.size() - range.location);
    AttributedString result;
    result.m_text = m_text.substr(range.location, range.length);
    // Drops the runs the fresh object starts with, so that just the slices copied below describe
    // the text.
    result.m_runs.clear();
    for (auto& run : m_runs) {
        // Intersects the run with the range; subtracting range.location then rebases the slice, so
        // a substring's runs start at 0 again.
        std::size_t s = std::max(run.range.location, range.location), e = std::min(run.range.end(), range.end());
        if (s < e)
            result.m_runs.push_back({ { s - range.location, e - s }, run.attributes });
    }
    // An empty slice still carries the attributes found at its location, in the same placeholder
    // form the constructor uses.
    if (result.m_runs.empty())
        result.m_runs.push_back({ { 0, 0 }, attributesAt(range.location) });
    result.normalize();
    return result;
}

namespace text {

namespace {
// Maps 0..1 to Pango's 16-bit colour scale, with out-of-range values clamped first so the cast
// cannot wrap. 0.5 becomes 32768.
guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// The style at the first byte governs the whole string, so paragraph styles set on later runs have
// no effect on layout.
ParagraphStyle paragraphOf(const AttributedString& string)
{
    auto attributes = string.attributesAt(0);
    return attributes.paragraphStyle.value_or(ParagraphStyle {});
}
} // namespace

// The caller owns the returned layout and must release it with g_object_unref. The width limit and
// wrapping are set just when options.width is positive and singleLine is false; otherwise the
// width stays at Pango's default of -1, the state that alignmentOffset tests for.
PangoLayout* createLayout(PangoContext* context, const AttributedString& string, const LayoutOptions& options)
{
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, string.string().data(), static_cast<int>(string.length()));
    PangoAttrList* list = pango_attr_list_new();
    Font defaultFont = Font::systemFont(12);
    for (auto& run : string.runs()) {
        auto start = static_cast<guint>(run.range.location), end = static_cast<guint>(run.range.end());
        // The indices must be set before insertion, since the list is ordered by start_index.
        // Inserting also hands the attribute over to the list, so it is not freed here.
        auto add = [&](PangoAttribute* attribute) {
            attribute->start_index = start;
            attribute->end_index = end;
            pango_attr_list_insert(list, attribute);
        };
        PangoFontDescription* description = run.attributes.font.value_or(defaultFont).createDescription();
        add(pango_attr_font_desc_new(description));
        // The attribute made above holds its own copy of the description, so this one can go at
        // once.
        pango_font_description_free(description);
        Color fg = run.attributes.foregroundColor.value_or(Color::black());
        add(pango_attr_foreground_new(channel(fg.red()), channel(fg.green()), channel(fg.blue())));
        // Pango treats an alpha of 0 as not set, which would draw a fully transparent colour as
        // opaque. The smallest nonzero value avoids that.
        add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(fg.alpha()))));
        if (run.attributes.backgroundColor) {
            auto& bg = *run.attributes.backgroundColor;
            add(pango_attr_background_new(channel(bg.red()), channel(bg.green()), channel(bg.blue())));
            add(pango_attr_background_alpha_new(std::max<guint16>(1, channel(bg.alpha()))));
        }
        if (run.attributes.underlineStyle != UnderlineStyle::None) {
            add(pango_attr_underline_new(run.attributes.underlineStyle == UnderlineStyle::Double ? PANGO_UNDERLINE_DOUBLE
                    : run.attributes.underlineStyle == UnderlineStyle::Thick                     ? PANGO_UNDERLINE_SINGLE_LINE
                                                                                                 : PANGO_UNDERLINE_SINGLE));
            if (run.attributes.underlineColor) {
                auto& uc = *run.attributes.underlineColor;
                add(pango_attr_underline_color_new(channel(uc.red()), channel(uc.green()), channel(uc.blue())));
            }
        }
        if (run.attributes.kern)
            add(pango_attr_letter_spacing_new(static_cast<int>(*run.attributes.kern * PANGO_SCALE)));
    }
    pango_layout_set_attributes(layout, list);
    // The layout holds its own reference to the list, so this releases just the local one.
    pango_attr_list_unref(list);

    ParagraphStyle paragraph = paragraphOf(string);
    switch (paragraph.alignment) {
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    // Justification stretches wrapped lines; the last line of a paragraph is not stretched and
    // follows the left alignment.
    case TextAlignment::Justified:
        pango_layout_set_justify(layout, TRUE);
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    if (paragraph.lineSpacing > 0)
        pango_layout_set_spacing(layout, static_cast<int>(paragraph.lineSpacing * PANGO_SCALE));

    if (options.width > 0 && !options.singleLine) {
        // Converts to Pango units and rounds down, so wrapped lines do not exceed the requested
        // width by a fraction.
        int width = static_cast<int>(std::floor(options.width * PANGO_SCALE));
        switch (paragraph.lineBreakMode) {
        case LineBreakMode::WordWrapping:
            pango_layout_set_width(layout, width);
            // Breaks between words, but falls back to breaking inside a word that is wider than a
            // whole line.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            break;
        case LineBreakMode::CharWrapping:
            pango_layout_set_width(layout, width);
            pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
            break;
        case LineBreakMode::Clipping: break; // one line per paragraph, aligned by hand
        case LineBreakMode::TruncatingHead:
        case LineBreakMode::TruncatingTail:
        case LineBreakMode::TruncatingMiddle:
            pango_layout_set_width(layout, width);
            // A negative height counts lines per paragraph, so -1 keeps one line of each and
            // ellipsizes the rest.
            pango_layout_set_height(layout, -1);
            pango_layout_set_ellipsize(layout, paragraph.lineBreakMode == LineBreakMode::TruncatingHead ? PANGO_ELLIPSIZE_START
                    : paragraph.lineBreakMode == LineBreakMode::TruncatingTail                              ? PANGO_ELLIPSIZE_END
                                                                                                            : PANGO_ELLIPSIZE_MIDDLE);
            break;
        }
    }
    return layout;
}

// Uses the logical extents, which cover full line height and advance widths, not just the inked
// pixels.
Size layoutSize(PangoLayout* layout)
{
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return { logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE) };
}

// Without a width Pango cannot know the area to align in, so the whole block is shifted here
// instead. With width 200 and 120 used, right gives 80 and centre 40. Text wider than the area
// gives a negative offset: 260 used in 200 centres at -30 and overhangs both sides.
double alignmentOffset(PangoLayout* layout, const AttributedString& string, double width)
{
    if (pango_layout_get_width(layout) >= 0 || width <= 0)
        return 0;
    double used = layoutSize(layout).width;
    switch (paragraphOf(string).alignment) {
    case TextAlignment::Right: return width - used;
    case TextAlignment::Center: return (width - used) / 2;
    default: return 0;
    }
}

} // namespace text

Size AttributedString::size() const
{
    PangoLayout* layout = text::createLayout(text::measuringContext(), *this, { -1, true });
    Size s = text::layoutSize(layout);
    g_object_unref(layout);
    return s;
}

// Without UsesLineFragmentOrigin the given size is ignored and the unwrapped size is returned.
// Otherwise the width sets the wrapping, while the given height is not consulted.
Rect AttributedString::boundingRect(Size size, unsigned options) const
{
    if (!(options & StringDrawingOptions::UsesLineFragmentOrigin))
        return { {}, this->size() };
    PangoLayout* layout = text::createLayout(text::measuringContext(), *this, { size.width, false });
    Size s = text::layoutSize(layout);
    g_object_unref(layout);
    // Unwrapped lines, as in Clipping mode, can measure wider than the area, so the reported width
    // is capped.
    if (size.width > 0)
        s.width = std::min(s.width, size.width);
    return { {}, s };
}

namespace {

// Expects the origin at the text's top left with y growing downwards, which both callers set up
// first. The shadow at the start of the string applies to all of it, with the context's shadow as
// fallback.
void showLayout(GraphicsContext& context, PangoLayout* layout, const AttributedString& string, double dx)
{
    cairo_t* cr = context.cairo();
    auto shadow = string.attributesAt(0).shadow;
    if (!shadow)
        shadow = context.shadow();
    // The shadow is painted first so that the text covers it. It is filled as a path in one
    // colour, so the context alpha is multiplied in directly.
    if (shadow && shadow->color && shadow->color->alpha() > 0) {
        cairo_save(cr);
        // Shadow offsets point up in base coordinates; this space grows downwards.
        cairo_move_to(cr, dx + shadow->offset.width, -shadow->offset.height);
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgba(cr, shadow->color->red(), shadow->color->green(), shadow->color->blue(), shadow->color->alpha() * context.alpha());
        cairo_fill(cr);
        cairo_restore(cr);
    }
    // Needed even after the shadow branch: filling clears the path and its current point, and
    // cairo_restore does not bring them back.
    cairo_move_to(cr, dx, 0);
    if (context.alpha() < 1) {
        // Renders the text opaque into a group and fades the result once, so overlapping glyphs
        // and backgrounds do not show through each other.
        cairo_push_group(cr);
        pango_cairo_show_layout(cr, layout);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, context.alpha());
    } else {
        pango_cairo_show_layout(cr, layout);
    }
}

} // namespace

void AttributedString::drawInRect(GraphicsContext& context, const Rect& rect, unsigned options) const
{
    if (m_text.empty() || rect.width() <= 0)
        return;
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    // The current path is not part of what cairo_save keeps, so a path left by earlier drawing
    // would otherwise be added to the clip.
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    if (context.isFlipped()) {
        cairo_translate(cr, rect.minX(), rect.minY());
    } else {
        // Moves to the top edge and mirrors y, because Pango lays lines out downwards. For a rect
        // from y 100 to 140, layout position 10 lands at 130.
        cairo_translate(cr, rect.minX(), rect.maxY());
        cairo_scale(cr, 1, -1);
    }
    context.applyOperator();
    // Without this flag the text is laid out without wrapping, and alignmentOffset places it
    // within the rect.
    bool lineFragments = options & StringDrawingOptions::UsesLineFragmentOrigin;
    PangoLayout* layout = text::createLayout(text::drawingContext(cr), *this, { rect.width(), !lineFragments });
    showLayout(context, layout, *this, text::alignmentOffset(layout, *this, rect.width()));
    g_object_unref(layout);
    cairo_restore(cr);
}

// Does nothing when there is no current context.
void AttributedString::drawInRect(const Rect& rect, unsigned options) const
{
    if (auto* context = GraphicsContext::current())
        drawInRect(*context, rect, options);
}

// The point is the text's top left corner in a flipped context and its bottom left otherwise. Text
// 20 high at y 50 in an unflipped context has its origin moved to 70 and fills 50 to 70.
void AttributedString::drawAtPoint(GraphicsContext& context, Point point) const
{
    if (m_text.empty())
        return;
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    // This first layout serves for its height, which the unflipped branch needs before the matrix
    // can be set.
    PangoLayout* layout = text::createLayout(text::drawingContext(cr), *this, { -1, true });
    if (context.isFlipped()) {
        cairo_translate(cr, point.x, point.y);
    } else {
        cairo_translate(cr, point.x, point.y + text::layoutSize(layout).height);
        cairo_scale(cr, 1, -1);
    }
    // Rebuild after the matrix change so glyph metrics follow the final scale.
    g_object_unref(layout);
    layout = text::createLayout(text::drawingContext(cr), *this, { -1, true });
    context.applyOperator();
    showLayout(context, layout, *this, 0);
    g_object_unref(layout);
    cairo_restore(cr);
}

void AttributedString::drawAtPoint(Point point) const
{
    if (auto* context = GraphicsContext::current())
        drawAtPoint(*context, point);
}

Size sizeOfString(const std::string& text, const TextAttributes& attributes)
{
    return AttributedString(text, attributes).size();
}

void drawString(const std::string& text, const Rect& rect, const TextAttributes& attributes)
{
    AttributedString(text, attributes).drawInRect(rect);
}

void drawString(const std::string& text, Point point, const TextAttributes& attributes)
{
    AttributedString(text, attributes).drawAtPoint(point);
}

// Steps back by one code point, not one visible character, so a letter with a separate combining
// accent takes two steps. An index inside a sequence moves to the start of that sequence: in "aé",
// both 3 and 2 give 1.
std::size_t previousCharacterBoundary(const std::string& text, std::size_t index)
{
    if (index == 0 || text.empty())
        return 0;
    index = std::min(index, text.size());
    const char* start = text.c_str();
    const char* prev = g_utf8_find_prev_char(start, start + index);
    return prev ? static_cast<std::size_t>(prev - start) : 0;
}

std::size_t nextCharacterBoundary(const std::string& text, std::size_t index)
{
    if (index >= text.size())
        return text.size();
    const char* start = text.c_str();
    const char* next = g_utf8_find_next_char(start + index, start + text.size());
    // GLib returns null when the next boundary is the end of the text, so null means text.size()
    // here. In "aé", index 1 gives 3.
    return next ? static_cast<std::size_t>(next - start) : text.size();
}

} // namespace platform::ui
