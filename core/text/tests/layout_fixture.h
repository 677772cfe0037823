#pragma once

#include "font_fixtures.h"
#include "log_capture.h"

#include <kevra/text/freetype_font_manager.h>
#include <kevra/text/paragraph_view.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kevra::testfonts {

// A font manager with the fixed-pitch face registered as "Mono", and helpers that build
// paragraphs in it. One character of size 24 is W wide.
class LayoutTest : public ::testing::Test {
protected:
    static inline const FontFaceId MONO { "Mono", 0 };
    static constexpr double W = COUSINE_ADVANCE * 24.0 / 2048;

    LayoutTest() { manager.SetFontSource(Path(NONE, CousinePath()), MONO, "Cousine-Regular.ttf"); }

    static CharacterStyleContainer Mono(float size = 24, uint32_t colour = 0x000000FF)
    {
        CharacterStyleContainer style;
        style.SetFont(MONO);
        style.SetSize(size);
        style.SetColor(colour);
        return style;
    }
    static CharacterStyleContainer Underlined(CharacterStyleContainer style)
    {
        style.SetUnderline(true);
        return style;
    }

    // Keeps the paragraph alive as long as the test, since views refer to it.
    const Paragraph& Para(const std::u32string& text, const std::vector<CharacterStyleContainer>& styles, ParagraphStyleContainer attributes = {})
    {
        std::vector<CharacterStyleContainer> perCharacter = styles;
        while (perCharacter.size() < text.size())
            perCharacter.push_back(perCharacter.empty() ? Mono() : perCharacter.back());
        paragraphs.push_back(std::make_unique<Paragraph>(StyledString(text, perCharacter), attributes));
        return *paragraphs.back();
    }
    const Paragraph& Para(const std::u32string& text, ParagraphStyleContainer attributes = {}) { return Para(text, { Mono() }, attributes); }

    ParagraphView View(const Paragraph& paragraph, double wrapWidth)
    {
        return ParagraphView(manager, paragraph, wrapWidth, CharacterStyleContainer::DEFAULT_FALLBACK);
    }

    FontInfo MonoInfo() { return manager.GetInfo(MONO); }

    LogCapture log;
    FreetypeFontManager manager;
    std::vector<std::unique_ptr<Paragraph>> paragraphs;
};

} // namespace kevra::testfonts
