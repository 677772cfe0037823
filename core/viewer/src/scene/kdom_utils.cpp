/*
 * Translates values of the document model into the viewer's own types through a family of
 * FromKdomType overloads. Simple values map one to one or fall back to a default. Rich text is
 * assembled from the inside out: span styles become character styles, spans join into a styled
 * string, each string becomes a paragraph, and the paragraphs form the text.
 */
#include <kevra/viewer/scene/kdom_utils.h>

#include <kevra/text/paragraph.h>
#include <kevra/text/styled_string.h>

#include <memory>

namespace kevra::viewer {

std::string FromKdomTypeToString(const std::optional<tinykdom2::String>& text) { return text ? text->str() : std::string(); }

int FromKdomType(const tinykdom2::FillType& fill)
{
    switch (fill.GetValue()) {
    case tinykdom2::FillType::kLinear:
        return FILL_LINEAR_GRADIENT;
    case tinykdom2::FillType::kRadial:
        return FILL_RADIAL_GRADIENT;
    // Any other value, including one this viewer does not know, is drawn as solid.
    default:
        return FILL_SOLID;
    }
}

Transform2D FromKdomType(const tinykdom2::Transform& transform)
{
    return Transform2D(transform.x, transform.y, transform.scale, transform.rotation);
}

Color FromKdomType(const tinykdom2::Color& color)
{
    // Channels go from 0..255 to 0..1, so 51 becomes 0.2. The source has no alpha, hence the fixed
    // 1.
    return Color { color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f, 1.0f };
}

Rectangle FromKdomType(const tinykdom2::Rectangle& rectangle)
{
    return Rectangle(rectangle.x, rectangle.y, rectangle.width, rectangle.height);
}

Alignment FromKdomType(tinykdom2::Text::Alignment alignment)
{
    switch (alignment) {
    case tinykdom2::Text::Alignment::Left:
        return ALIGNMENT_LEFT;
    case tinykdom2::Text::Alignment::Right:
        return ALIGNMENT_RIGHT;
    case tinykdom2::Text::Alignment::Center:
        return ALIGNMENT_CENTER;
    case tinykdom2::Text::Alignment::Justify:
        return ALIGNMENT_JUSTIFY;
    }
    // Reached only by a value outside the named ones, which is passed on by its number.
    return static_cast<Alignment>(alignment);
}

ListType FromKdomType(tinykdom2::Text::ListType listType)
{
    // Every list type except None ends up as a bullet list.
    return listType == tinykdom2::Text::ListType::None ? LIST_TYPE_NONE : LIST_TYPE_BULLET;
}

FontWeightType FromKdomType(tinykdom2::Text::FontWeight weight)
{
    return weight == tinykdom2::Text::FontWeight::Normal ? FONT_WEIGHT_NORMAL : FONT_WEIGHT_BOLD;
}

FontStyleType FromKdomType(tinykdom2::Text::FontStyle style)
{
    return style == tinykdom2::Text::FontStyle::Normal ? FONT_STYLE_NORMAL : FONT_STYLE_ITALIC;
}

// Copies only the properties the span marks as present; the others stay as the new container has
// them.
CharacterStyleContainer FromKdomType(const tinykdom2::Text::SpanStyle& style)
{
    CharacterStyleContainer out;
    if (style.hasColor) {
        // Packs red, green, blue and a full alpha from the top byte down: (255, 128, 0) gives
        // 0xFF8000FF. The casts come first because shifting a promoted int by 24 could run into
        // its sign bit.
        out.SetColor(uint32_t(style.color.red) << 24 | uint32_t(style.color.green) << 16 | uint32_t(style.color.blue) << 8 | 0xFFu);
        // Each setter here is paired with this call, so no hash taken before the change lives on.
        // Keep the pair when adding a property.
        out.InvalidateHash();
    }
    if (style.hasFont) {
        out.SetFontFamily(style.font);
        out.InvalidateHash();
    }
    if (style.hasSize) {
        out.SetSize(static_cast<float>(style.size));
        out.InvalidateHash();
    }
    if (style.hasWeight) {
        out.SetWeight(FromKdomType(style.weight));
        out.InvalidateHash();
    }
    if (style.hasStyle) {
        out.SetStyle(FromKdomType(style.style));
        out.InvalidateHash();
    }
    if (style.hasUnderline) {
        out.SetUnderline(style.underline);
        out.InvalidateHash();
    }
    return out;
}

Text FromKdomType(const tinykdom2::Text& text)
{
    std::vector<Text::ParagraphPtr> paragraphs;
    paragraphs.reserve(text.paragraphs.size());
    for (const tinykdom2::Text::Paragraph& paragraph : text.paragraphs) {
        ParagraphStyleContainer paragraphStyle(FromKdomType(paragraph.alignment), paragraph.indent, FromKdomType(paragraph.listType));
        StyledString styled;
        // Inserting at the current length appends, which keeps the spans in order. A paragraph
        // without spans still yields an empty paragraph, so blank lines survive.
        for (const tinykdom2::Text::Span& span : paragraph.spans)
            styled.Insert(styled.GetLength(), StyledString(span.text, FromKdomType(span.style)));
        paragraphs.push_back(std::make_shared<const Paragraph>(std::move(styled), paragraphStyle));
    }
    Text out(std::move(paragraphs), text.width);
    // Runs last because it works on the finished text with all its paragraphs.
    out.ApplyURLStyle();
    return out;
}

FontWeightType FromKdomType(const tinykdom2::FontWeight& weight)
{
    // Here only an explicit bold counts as bold, whereas the overload for text spans treats
    // everything but Normal as bold.
    return weight.GetValue() == tinykdom2::FontWeight::kBold ? FONT_WEIGHT_BOLD : FONT_WEIGHT_NORMAL;
}

FontStyleType FromKdomType(const tinykdom2::FontStyle& style)
{
    return style.GetValue() == tinykdom2::FontStyle::kItalic ? FONT_STYLE_ITALIC : FONT_STYLE_NORMAL;
}

} // namespace kevra::viewer
