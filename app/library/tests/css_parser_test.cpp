/*
 * Runs one table of CSS snippets through both lookups of the parser and compares the results in
 * order, so each row also shows what the other pattern must leave alone.
 */
#include <app/library/css_parser.h>

#include <gtest/gtest.h>

namespace {

struct CSSCase {
    const char* css;
    std::vector<std::string> fonts;
    std::vector<std::string> logos;
};

TEST(CSSParser, FindsFontFacesAndLogosByTheirTwoPatterns)
{
    // Matching is case-sensitive: @FONT-FACE and .logo find nothing, while mainLogo does. Of two
    // src entries in one block only the last counts, a.woff and not a.eot. A space is kept in a
    // font name but makes a logo URL drop out.
    const CSSCase cases[] = {
        { "", {}, {} },
        { "@font-face{src:url('a.ttf')}", { "a.ttf" }, {} },
        { "@font-face { src : url ( 'b.woff' ) }", { "b.woff" }, {} },
        { "@font-face{src:url(\"c.otf\")}\n@font-face {\n  font-family: X;\n  src: url(d.ttf);\n}", { "c.otf", "d.ttf" }, {} },
        { "@font-face{src: url(a.eot); src: url(a.woff)}", { "a.woff" }, {} },
        { "@FONT-FACE{src:url(a.ttf)}", {}, {} },
        { "@font-face{font-family: X}", {}, {} },
        { "@font-face{src: local(X); font-weight: bold}", {}, {} },
        { "@font-face{src:url('My Font.ttf')}", { "My Font.ttf" }, {} },
        { "Logo { src: url(logo.png) }", {}, { "logo.png" } },
        { ".mainLogo{src:url(x/logo.png)}", {}, { "x/logo.png" } },
        { ".logo{src:url(lower.png)}", {}, {} },
        { "Logo{src:url(https://media.test/l.png)} Logo{src:url('has space.png')}", {}, { "https://media.test/l.png" } },
    };
    QVCSSParser parser;
    for (const auto& c : cases) {
        EXPECT_EQ(parser.fontFileNamesFromCSS(c.css), c.fonts) << c.css;
        std::vector<std::string> logos;
        for (const auto& url : parser.mediaURLsFromCSS(c.css))
            logos.push_back(url.absoluteString());
        EXPECT_EQ(logos, c.logos) << c.css;
    }
}

} // namespace
