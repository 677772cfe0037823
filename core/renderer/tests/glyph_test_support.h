#pragma once

#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape_model.h>

#include <memory>

// Glyphs of an embedded face are the shapes registered for them, so a box of w × h em units
// becomes a glyph image of exactly w × h × (size / 24) pixels: packing can be checked to the pixel.
inline const kevra::FontFaceId kEmbeddedFace { "embedded", kevra::render::kEmbeddedFontFlag };

inline void RegisterBox(kevra::render::RendererFontManager& fonts, int glyph, double width, double height, double x = 0,
    double y = 0)
{
    auto shape = std::make_shared<kevra::render::Shape2D>();
    if (width > 0 && height > 0) {
        shape->BeginPath();
        shape->DrawRectangle(x, y, x + width, y + height);
        shape->EndPath();
    }
    fonts.GetShapeCache().Set({ kEmbeddedFace, glyph }, std::make_shared<kevra::render::ShapeModelLocal>(shape, false));
}
