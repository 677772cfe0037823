#pragma once

#include <platform/ui/color.h>
#include <platform/ui/font.h>
#include <platform/ui/geometry.h>
#include <platform/ui/graphics_context.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// The platform's values.
enum class TextAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode { WordWrapping = 0, CharWrapping = 1, Clipping = 2, TruncatingHead = 3, TruncatingTail = 4, TruncatingMiddle = 5 };
namespace UnderlineStyle {
inline constexpr int None = 0, Single = 1, Thick = 2, Double = 9;
}
namespace StringDrawingOptions {
inline constexpr unsigned UsesLineFragmentOrigin = 1 << 0, UsesFontLeading = 1 << 1, UsesDeviceMetrics = 1 << 3,
                          TruncatesLastVisibleLine = 1 << 5;
}

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
    double lineSpacing = 0;
    double paragraphSpacing = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double tighteningFactorForTruncation = 0.05;
    bool operator==(const ParagraphStyle&) const = default;
};

// The attribute dictionary of a run. Unset entries take the defaults: the system font of 12
// points (the platform's Helvetica 12 default), black, no underline, natural alignment.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    int underlineStyle = UnderlineStyle::None;
    std::optional<Color> underlineColor;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<std::string> link;
    std::optional<Shadow> shadow;
    std::optional<double> kern;

    // Entries set in `other` replace ours.
    TextAttributes mergedWith(const TextAttributes& other) const;
    bool operator==(const TextAttributes&) const = default;
};

// A byte range into UTF-8 text.
struct Range {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const Range&) const = default;
};
inline constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

// UTF-8 text with attribute runs, measured and drawn with Pango. Indices are byte offsets.
class AttributedString final {
public:
    AttributedString() = default;
    AttributedString(std::string text, const TextAttributes& attributes = {});

    const std::string& string() const { return m_text; }
    std::size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }

    struct Run {
        Range range;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };
    const std::vector<Run>& runs() const { return m_runs; }
    TextAttributes attributesAt(std::size_t index, Range* effectiveRange = nullptr) const;
    void setAttributes(const TextAttributes& attributes, Range range);
    // Merges: entries set in `attributes` replace those of the range.
    void addAttributes(const TextAttributes& attributes, Range range);
    void append(const AttributedString& other);
    void replaceCharacters(Range range, const std::string& text);
    AttributedString substring(Range range) const;

    // One line per paragraph, no wrapping: the platform's size-with-attributes.
    Size size() const;
    // Wrapped to `size.width` with UsesLineFragmentOrigin, else one line. Origin (0, 0).
    Rect boundingRect(Size size, unsigned options = StringDrawingOptions::UsesLineFragmentOrigin) const;
    // Wraps (or truncates, per the paragraph's line break mode) to the rectangle's width and
    // clips to it. The text's top is at the rectangle's top, whichever way the context is flipped.
    void drawInRect(const Rect& rect, unsigned options = StringDrawingOptions::UsesLineFragmentOrigin) const;
    void drawInRect(GraphicsContext& context, const Rect& rect, unsigned options = StringDrawingOptions::UsesLineFragmentOrigin) const;
    // One line per paragraph from the point (the text's top-left when flipped, bottom-left otherwise).
    void drawAtPoint(Point point) const;
    void drawAtPoint(GraphicsContext& context, Point point) const;

    bool operator==(const AttributedString&) const = default;

private:
    void normalize();
    std::string m_text;
    std::vector<Run> m_runs;
};

// Plain strings with one attribute set, as the platform's string drawing additions.
Size sizeOfString(const std::string& text, const TextAttributes& attributes);
void drawString(const std::string& text, const Rect& rect, const TextAttributes& attributes);
void drawString(const std::string& text, Point point, const TextAttributes& attributes);

// Index of the character boundary before / after `index` (UTF-8 aware).
std::size_t previousCharacterBoundary(const std::string& text, std::size_t index);
std::size_t nextCharacterBoundary(const std::string& text, std::size_t index);

} // namespace platform::ui
