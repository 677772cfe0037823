#pragma once

#include <platform/foundation/url.h>
#include <platform/ui/attributed_string.h>

#include <cstdint>
#include <optional>
#include <string>

// Hyperlinks and one-attribute restyling of attributed text. Ranges are byte ranges, as the
// platform's attributed strings keep them. Each returns a new string.

// A link always carries four attributes over its range: the URL's absolute string, the
// foreground colour, the font and a single underline.
platform::ui::AttributedString hyperlinkFromStringWithURLFontWithColor(const std::string& string, const platform::foundation::URL& url,
    const platform::ui::Font& font, const platform::ui::Color& color);
platform::ui::AttributedString hyperlinkFromStringToRangeWithURLFontWithColor(const std::string& string, platform::ui::Range range,
    const platform::foundation::URL& url, const platform::ui::Font& font, const platform::ui::Color& color);
// The same four attributes over a copy, so the string's other attributes stay.
platform::ui::AttributedString addHyperlinkAttributesToAttributedStringToRangeWithURLFontWithColor(
    const platform::ui::AttributedString& string, platform::ui::Range range, const platform::foundation::URL& url,
    const platform::ui::Font& font, const platform::ui::Color& color);

platform::ui::AttributedString withFontRange(const platform::ui::AttributedString& string, const platform::ui::Font& font,
    platform::ui::Range range);
platform::ui::AttributedString withFont(const platform::ui::AttributedString& string, const platform::ui::Font& font);
platform::ui::AttributedString withColorRange(const platform::ui::AttributedString& string, const platform::ui::Color& color,
    platform::ui::Range range);
platform::ui::AttributedString withColor(const platform::ui::AttributedString& string, const platform::ui::Color& color);
platform::ui::AttributedString underlinedWithRange(const platform::ui::AttributedString& string, std::int64_t style,
    platform::ui::Range range);
// The link, and the underline colour only when one is given.
platform::ui::AttributedString withLinkUnderlineColorRange(const platform::ui::AttributedString& string,
    const platform::foundation::URL& url, const std::optional<platform::ui::Color>& underlineColor, platform::ui::Range range);
