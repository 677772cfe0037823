/*
 * Builds styled attributed strings: links, fonts, colours and underlines laid over a range of
 * text. The ranged functions fill a TextAttributes with just the values they mean to change and
 * send it through one helper that works on a copy, so the string passed in stays as it was. The
 * whole-string forms work out the full range and hand over to the ranged ones.
 */
#include <app/foundation/ui/attributed_text.h>

using namespace platform::ui;
using platform::foundation::URL;

namespace {

// Shared by the hyperlink builders, so a new link and one added to existing text look the same:
// single underline, given font and colour.
TextAttributes hyperlinkAttributes(const URL& url, const Font& font, const Color& color)
{
    TextAttributes attributes;
    attributes.link = url.absoluteString();
    attributes.foregroundColor = color;
    attributes.font = font;
    attributes.underlineStyle = UnderlineStyle::Single;
    return attributes;
}

AttributedString adding(const AttributedString& string, const TextAttributes& attributes, Range range)
{
    auto copy = string;
    copy.addAttributes(attributes, range);
    return copy;
}

Range whole(const AttributedString& string)
{
    return { 0, string.length() };
}

} // namespace

AttributedString hyperlinkFromStringWithURLFontWithColor(const std::string& string, const URL& url, const Font& font, const Color& color)
{
    return hyperlinkFromStringToRangeWithURLFontWithColor(string, { 0, string.size() }, url, font, color);
}

AttributedString hyperlinkFromStringToRangeWithURLFontWithColor(const std::string& string, Range range, const URL& url, const Font& font,
    const Color& color)
{
    return adding(AttributedString(string), hyperlinkAttributes(url, font, color), range);
}

AttributedString addHyperlinkAttributesToAttributedStringToRangeWithURLFontWithColor(const AttributedString& string, Range range,
    const URL& url, const Font& font, const Color& color)
{
    return adding(string, hyperlinkAttributes(url, font, color), range);
}

AttributedString withFontRange(const AttributedString& string, const Font& font, Range range)
{
    TextAttributes attributes;
    attributes.font = font;
    return adding(string, attributes, range);
}

AttributedString withFont(const AttributedString& string, const Font& font)
{
    return withFontRange(string, font, whole(string));
}

AttributedString withColorRange(const AttributedString& string, const Color& color, Range range)
{
    TextAttributes attributes;
    attributes.foregroundColor = color;
    return adding(string, attributes, range);
}

AttributedString withColor(const AttributedString& string, const Color& color)
{
    return withColorRange(string, color, whole(string));
}

AttributedString underlinedWithRange(const AttributedString& string, std::int64_t style, Range range)
{
    TextAttributes attributes;
    // The style is narrowed from 64 bits to int here, so only values that fit an int arrive
    // unchanged.
    attributes.underlineStyle = static_cast<int>(style);
    return adding(string, attributes, range);
}

AttributedString withLinkUnderlineColorRange(const AttributedString& string, const URL& url, const std::optional<Color>& underlineColor,
    Range range)
{
    TextAttributes attributes;
    attributes.link = url.absoluteString();
    // Without a colour the attribute is left unset rather than given a default. No underline style
    // is set here either, so that has to come from the string or from underlinedWithRange.
    if (underlineColor)
        attributes.underlineColor = *underlineColor;
    return adding(string, attributes, range);
}
