#pragma once

#include <platform/foundation/regex.h>
#include <platform/foundation/url.h>

#include <string>
#include <string_view>
#include <vector>

// Finds the font files of "@font-face" rules and the images of "Logo" rules in style-sheet
// text by two fixed patterns; no general CSS parser. Safe to share between threads.
class QVCSSParser final {
public:
    QVCSSParser();

    std::vector<std::string> fontFileNamesFromCSS(std::string_view css) const;
    // References that do not parse as URLs are skipped.
    std::vector<platform::foundation::URL> mediaURLsFromCSS(std::string_view css) const;

    const platform::foundation::Regex& fontFaceRegex() const { return m_fontFaceRegex; }
    const platform::foundation::Regex& logoRegex() const { return m_logoRegex; }

private:
    std::vector<std::string> matchingSourceURLsInCSS(std::string_view css, const platform::foundation::Regex& regex) const;

    platform::foundation::Regex m_fontFaceRegex;
    platform::foundation::Regex m_logoRegex;
};
