#pragma once

#include <kevra/text/font_manager.h>

#include <hb.h>

namespace kevra {

// Shapes runs of text with HarfBuzz: one segment per script, each left to right, glyphs in
// font units. One buffer serves every call, so shaping stays on one thread.
class HarfbuzzShaper : public FontManager {
public:
    HarfbuzzShaper();
    ~HarfbuzzShaper() override;

    std::vector<text::Shape> GetShapes(const FontFaceId& face, const std::u32string& text) override;

private:
    hb_buffer_t* m_buffer;
};

} // namespace kevra
