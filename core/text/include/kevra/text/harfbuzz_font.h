#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <hb.h>

namespace kevra {

// A HarfBuzz font over one FreeType face whose glyph callbacks answer from FreeType
// through a per-glyph metrics cache. It must not outlive the face.
class HarfbuzzFont final {
public:
    explicit HarfbuzzFont(FT_Face face);
    ~HarfbuzzFont();
    HarfbuzzFont(const HarfbuzzFont&) = delete;
    HarfbuzzFont& operator=(const HarfbuzzFont&) = delete;

    hb_font_t* GetFont() const { return m_font; }

    // The one immutable set of font functions every HarfbuzzFont uses.
    class FontFuncs final {
    public:
        FontFuncs();
        ~FontFuncs();
        FontFuncs(const FontFuncs&) = delete;
        FontFuncs& operator=(const FontFuncs&) = delete;
        hb_font_funcs_t* Get() const { return m_funcs; }

    private:
        hb_font_funcs_t* m_funcs;
    };
    static const FontFuncs hb_font_funcs_;

private:
    hb_font_t* m_font;
};

} // namespace kevra
