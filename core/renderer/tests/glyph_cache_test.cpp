/*
 * Checks how glyphs get from outlines to texture atlases, and what each cache on the way keeps or
 * drops. GetGlyph is the main path: on a miss it takes a bitmap from the font manager, packs it
 * into an atlas of the asked size level and remembers the place. Bitmaps come from FreeType or,
 * for the embedded face, from shapes that a test has to register first. Registered boxes have
 * exact pixel sizes, so atlas positions can be worked out by hand. Shapes, bounds and packed
 * glyphs sit in separate caches with their own limits, and the later tests show which events empty
 * which.
 */
#include "content_fixture.h"
#include "glyph_test_support.h"

#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/text/freetype_font_manager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

using namespace kevra;
using namespace kevra::render;

namespace {

// Gives the tests the renderer's own font manager and atlas cache, so frame ends, context loss and
// resets of the renderer act on what a test has packed.
class GlyphCaches : public ContentFixture {
protected:
    RendererFontManager& fonts = renderer.GetGlyphManager();
    // Initialised from `fonts`, so it has to stay declared after it.
    GlyphTextureCache& cache = fonts.GetTextureCache();
};

TEST(GlyphTextureCacheLevels, PixelSizesMapToTheFiveLevels)
{
    // The upper ends 6, 12, 24 and 48 belong to their level, and anything larger goes to level 4.
    // NaN fails every comparison with a bound and so ends up in the last level too.
    for (auto [size, level] : { std::tuple { 0.0f, 0 }, { 6.0f, 0 }, { 6.01f, 1 }, { 12.0f, 1 }, { 24.0f, 2 }, { 48.0f, 3 },
             { 48.5f, 4 }, { 1e6f, 4 }, { std::numeric_limits<float>::quiet_NaN(), 4 } })
        EXPECT_EQ(GlyphTextureCache::GetLevel(size), level) << size;
}

TEST_F(GlyphCaches, AtlasSidesAreCappedByTheLargestTexture)
{
    EXPECT_EQ(GlyphTextureCache::GetTextureSizeForLevel(0), 128u);
    EXPECT_EQ(GlyphTextureCache::GetTextureSizeForLevel(2), 512u);
    EXPECT_EQ(GlyphTextureCache::GetTextureSizeForLevel(3), 1024u);
    EXPECT_EQ(GlyphTextureCache::GetTextureSizeForLevel(4), 1024u) << "4096 allowed, 1024 at most";

    // The renderer has to be down before its back end is exchanged. The new one has no failing
    // programs and a largest texture of 512, which leaves level 2 as it was and cuts levels 3 and
    // 4.
    renderer.Shutdown();
    UseBackends({ {}, 512 });
    StartFrame();
    EXPECT_EQ(GlyphTextureCache::GetTextureSizeForLevel(2), 512u);
    EXPECT_EQ(GlyphTextureCache::GetTextureSizeForLevel(3), 512u);
    EXPECT_EQ(GlyphTextureCache::GetTextureSizeForLevel(4), 512u);
}

TEST_F(GlyphCaches, GlyphsArePackedOnShelvesWithATwoPixelGutter)
{
    // 40 × 48 em units at level 0 (6 pixels to the em) are 10 × 12 pixels.
    for (int glyph = 1; glyph <= 12; ++glyph)
        RegisterBox(fonts, glyph, 40, 48);
    RegisterBox(fonts, 100, 0, 0); // a space: no outline, no pixels
    // Names count every atlas this renderer has made.
    std::string counter = std::to_string(cache.GetAtlasCounter());
    std::string next = std::to_string(cache.GetAtlasCounter() + 1);

    for (int glyph = 1; glyph <= 10; ++glyph) {
        const GlyphTextureCache::Value& value = cache.GetGlyph(kEmbeddedFace, glyph, 0);
        // Each glyph moves the cursor by its 10 pixels and a gutter of 2: the third sits at 2 + 12
        // × 2 = 26, the tenth at 110.
        EXPECT_EQ(value.x, 2.0f + 12.0f * float(glyph - 1)) << glyph;
        EXPECT_EQ(value.y, 2.0f) << glyph;
        EXPECT_EQ(value.width, 10.0f);
        EXPECT_EQ(value.height, 12.0f);
        ASSERT_NE(value.atlas, nullptr);
    }
    Image* atlas = cache.GetGlyph(kEmbeddedFace, 1, 0).atlas;
    EXPECT_EQ(atlas->GetName(), counter + "_atlas_0");
    EXPECT_EQ(atlas->GetWidth(), 128);

    // A glyph without pixels gets an entry with no atlas, so code that draws glyphs has to allow
    // for a null atlas.
    const GlyphTextureCache::Value& space = cache.GetGlyph(kEmbeddedFace, 100, 0);
    EXPECT_EQ(space.atlas, nullptr);
    EXPECT_EQ(space.width, 0.0f);

    // 122 + 10 + 2 > 128: the eleventh starts a row below the tallest of the first.
    const GlyphTextureCache::Value& eleventh = cache.GetGlyph(kEmbeddedFace, 11, 0);
    EXPECT_EQ(eleventh.x, 2.0f) << "the space did not move the cursor";
    // The new row starts below the first one's 12 pixels with a gutter on either side: 2 + 12 + 2
    // = 16.
    EXPECT_EQ(eleventh.y, 16.0f);
    EXPECT_EQ(eleventh.atlas, atlas);
    EXPECT_EQ(cache.GetGlyph(kEmbeddedFace, 12, 0).x, 14.0f);

    // A cached glyph is not placed again; another level packs into an atlas of its own.
    EXPECT_EQ(cache.GetGlyph(kEmbeddedFace, 3, 0).x, 26.0f);
    // Level 2 has 24 pixels to the em, the same as the em's 24 units, so 40 units are 40 pixels
    // here.
    const GlyphTextureCache::Value& larger = cache.GetGlyph(kEmbeddedFace, 1, 2);
    EXPECT_EQ(larger.width, 40.0f);
    ASSERT_NE(larger.atlas, nullptr);
    EXPECT_EQ(larger.atlas->GetName(), next + "_atlas_2");
    EXPECT_EQ(larger.atlas->GetWidth(), 512);
    // An atlas takes one byte per pixel: 16384 + 262144 = 278528.
    EXPECT_EQ(cache.GetAtlasBytes(), 128u * 128u + 512u * 512u);
}

TEST_F(GlyphCaches, AGlyphThatFitsNoRowStartsANewAtlas)
{
    // 100 × 100 pixels at level 0: one a row, one row below the other does not fit 128.
    RegisterBox(fonts, 1, 400, 400);
    RegisterBox(fonts, 2, 400, 400);
    Image* first = cache.GetGlyph(kEmbeddedFace, 1, 0).atlas;
    // The next column would start at x = 104 and the next row at y = 104, and either way 104 + 100
    // + 2 = 206 exceeds 128. The full atlas stays in use beside the new one.
    const GlyphTextureCache::Value& second = cache.GetGlyph(kEmbeddedFace, 2, 0);
    ASSERT_NE(second.atlas, nullptr);
    EXPECT_NE(second.atlas, first);
    EXPECT_EQ(second.x, 2.0f);
    EXPECT_EQ(second.y, 2.0f);
    EXPECT_EQ(cache.GetAtlases().size(), 2u);
}

TEST_F(GlyphCaches, FreetypeGlyphsArePackedFromTheFontBackEnd)
{
    auto* freetype = dynamic_cast<FreetypeFontManager*>(renderer.GetFontManager());
    ASSERT_NE(freetype, nullptr) << "Init makes a FreeType font manager";
    FT_Face face = freetype->GetFace(FontFaceId::DEFAULT);
    ASSERT_NE(face, nullptr);
    // Glyph indices differ from font to font, so the index is looked up in the very face the cache
    // will use.
    int glyph = int(FT_Get_Char_Index(face, 'H'));
    const GlyphTextureCache::Value& value = cache.GetGlyph(FontFaceId::DEFAULT, glyph, 2);
    ASSERT_NE(value.atlas, nullptr);
    EXPECT_GT(value.width, 5.0f);
    EXPECT_GT(value.glyph_rect.y, 10.0f) << "the top of an H is well above the baseline at 24 pixels";
    EXPECT_EQ(value.width, value.glyph_rect.width);
    // The space has no pixels at all.
    const GlyphTextureCache::Value& space = cache.GetGlyph(FontFaceId::DEFAULT, int(FT_Get_Char_Index(face, ' ')), 2);
    EXPECT_EQ(space.atlas, nullptr);
}

TEST_F(GlyphCaches, InvalidationFreesTheAtlasesAndPacksAgainOnUse)
{
    RegisterBox(fonts, 1, 40, 48);
    Image* atlas = cache.GetGlyph(kEmbeddedFace, 1, 0).atlas;
    ASSERT_TRUE(cache.HasImage(atlas));
    // The name is read while the image exists. After Invalidate the pointer serves only to ask
    // whether the cache still knows it.
    std::string name = atlas->GetName();
    std::string next = std::to_string(cache.GetAtlasCounter()) + "_atlas_0";
    cache.Invalidate();
    EXPECT_FALSE(cache.HasImage(atlas));
    EXPECT_EQ(GetImageManager()->GetImage(name), nullptr) << "freed";
    EXPECT_EQ(cache.GetNumGlyphs(), 1u) << "entries stay";
    // The entry survived without an atlas, so this lookup has to notice that and pack again rather
    // than return the old place.
    const GlyphTextureCache::Value& again = cache.GetGlyph(kEmbeddedFace, 1, 0);
    ASSERT_NE(again.atlas, nullptr);
    // The atlas counter isn't rewound by Invalidate, so the new atlas can't be confused by name
    // with the freed one.
    EXPECT_EQ(again.atlas->GetName(), next);
    EXPECT_EQ(again.x, 2.0f);

    // Unlike Invalidate, Reset drops the entries along with the atlases.
    cache.Reset();
    EXPECT_EQ(cache.GetNumGlyphs(), 0u);
    EXPECT_EQ(cache.GetAtlasBytes(), 0u);
}

TEST_F(GlyphCaches, ConsolidationDropsTheOldestAtlasesAboveTheLimitAndFreesThemAtFrameEnd)
{
    // 600 × 600 pixels at level 4 take a 1024 atlas each: 22 of them are exactly the limit.
    for (int glyph = 0; glyph < 22; ++glyph)
        RegisterBox(fonts, glyph, 150, 150);
    // Two such glyphs never share an atlas, as 2 + 600 + 2 + 600 + 2 = 1206 exceeds 1024. The 22
    // atlases come to 23068672 bytes, and since only a total above the limit counts, nothing is
    // dropped yet.
    for (int glyph = 0; glyph < 22; ++glyph)
        cache.GetGlyph(kEmbeddedFace, glyph, 4);
    ASSERT_EQ(cache.GetAtlasBytes(), GlyphTextureCache::kConsolidationLimit);
    EXPECT_FALSE(cache.Consolidate());
    EXPECT_EQ(cache.GetAtlases().size(), 22u);

    Image* oldest = cache.GetAtlases().front();
    std::string oldestName = oldest->GetName();
    RegisterBox(fonts, 99, 40, 48);
    // The small atlas adds 16384 bytes and so crosses the limit. Dropping the single oldest atlas
    // is enough to get below it, and the newest one stays.
    cache.GetGlyph(kEmbeddedFace, 99, 0); // one 128 atlas more
    EXPECT_TRUE(cache.Consolidate());
    EXPECT_EQ(cache.GetAtlasBytes(), 21u * 1024u * 1024u + 128u * 128u);
    EXPECT_FALSE(cache.HasImage(oldest));
    EXPECT_NE(GetImageManager()->GetImage(oldestName), nullptr) << "still a texture for this frame's draws";
    EXPECT_FALSE(cache.Consolidate()) << "below the limit now";

    // The dropped glyph is packed anew, into a fresh atlas, and the dropped image goes at frame end.
    Image* repacked = cache.GetGlyph(kEmbeddedFace, 0, 4).atlas;
    EXPECT_NE(repacked, nullptr);
    EXPECT_TRUE(cache.HasImage(repacked));
    renderer.EndFrame();
    EXPECT_EQ(GetImageManager()->GetImage(oldestName), nullptr);
    EXPECT_EQ(cache.GetNumDroppedAtlases(), 0u);
}

TEST_F(GlyphCaches, GlyphBoundsKeepTheNewestTenThousandTwoHundredForty)
{
    auto* freetype = dynamic_cast<FreetypeFontManager*>(renderer.GetFontManager());
    ASSERT_NE(freetype, nullptr);
    int h = int(FT_Get_Char_Index(freetype->GetFace(FontFaceId::DEFAULT), 'H'));
    text::Rectangle bounds = fonts.GetGlyphBounds(FontFaceId::DEFAULT, h);
    EXPECT_EQ(bounds, freetype->Bounds(FontFaceId::DEFAULT, h));
    EXPECT_GT(bounds.height, 10.0f);

    // Keys of a made-up family: the fallback face answers, and only the count matters.
    FontFaceId other("no such family", 0);
    fonts.GetGlyphBounds(other, 0);
    // H and glyph 0 hold two places and this loop adds 10238 more, which makes exactly 10240, so
    // nothing has been evicted before the next check.
    for (int glyph = 1; glyph < int(RendererFontManager::kMaxGlyphBounds) - 1; ++glyph)
        fonts.GetGlyphBounds(other, glyph);
    EXPECT_EQ(fonts.GetNumCachedBounds(), RendererFontManager::kMaxGlyphBounds);
    EXPECT_TRUE(fonts.HasCachedBounds(FontFaceId::DEFAULT, h));
    // One key over the limit pushes out a single entry, the oldest. Asking HasCachedBounds for H
    // just before didn't renew its place.
    fonts.GetGlyphBounds(other, 20000);
    EXPECT_EQ(fonts.GetNumCachedBounds(), RendererFontManager::kMaxGlyphBounds);
    EXPECT_FALSE(fonts.HasCachedBounds(FontFaceId::DEFAULT, h)) << "the first in is the first out";
    EXPECT_TRUE(fonts.HasCachedBounds(other, 0));
    EXPECT_EQ(fonts.GetGlyphBounds(FontFaceId::DEFAULT, h), bounds) << "computed anew";
}

TEST_F(GlyphCaches, EmbeddedGlyphsTakeBoundsAndBitmapsFromTheirShapes)
{
    // y down in the shape: the box from y = -30 to -10 lies 10 to 30 above the baseline.
    RegisterBox(fonts, 7, 20, 20, 4, -30);
    text::Rectangle bounds = fonts.GetGlyphBounds(kEmbeddedFace, 7);
    EXPECT_EQ(bounds, (text::Rectangle { 4, 30, 20, 20 }));
    EXPECT_EQ(fonts.GetNumCachedBounds(), 0u) << "not cached";

    // 48 pixels to the 24-unit em double everything: the 20 × 20 box becomes 40 × 40, its left
    // edge goes from 4 to 8 and its top from 30 to 60.
    RendererFontManager::RasterGlyph raster = fonts.RasterizeGlyph(kEmbeddedFace, 7, 48);
    ASSERT_NE(raster.pixels, nullptr);
    // The bitmap drawn from a shape belongs to the returned value, so `pixels` is valid only as
    // long as that value lives.
    EXPECT_EQ(raster.owned_pixels.get(), raster.pixels);
    EXPECT_EQ(raster.image_width, 40);
    EXPECT_EQ(raster.image_height, 40);
    EXPECT_EQ(raster.rectangle.x, 8.0f);
    EXPECT_EQ(raster.rectangle.y, 60.0f);
    // Row 20, column 20 lies well inside the box and is fully covered; rows are 40 bytes apart.
    EXPECT_EQ(raster.pixels[20 * 40 + 20], 255);

    // One never registered has nothing.
    EXPECT_EQ(fonts.RasterizeGlyph(kEmbeddedFace, 8, 48).pixels, nullptr);
    EXPECT_EQ(fonts.GetGlyphBounds(kEmbeddedFace, 8), text::Rectangle {});
}

TEST_F(GlyphCaches, ShapeCacheClearsOrdinaryFacesAndKeepsEmbeddedOnes)
{
    RegisterBox(fonts, 1, 10, 10);
    auto* freetype = dynamic_cast<FreetypeFontManager*>(renderer.GetFontManager());
    ASSERT_NE(freetype, nullptr);
    int h = int(FT_Get_Char_Index(freetype->GetFace(FontFaceId::DEFAULT), 'H'));
    std::shared_ptr<ShapeModelLocal> outline = fonts.GetGlyphShape(FontFaceId::DEFAULT, h);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->GetShape2D().GetWinding(), kWindingNonZero);
    Rectangle box = outline->GetShape2D().GetBounds();
    EXPECT_GT(box.height, 10.0) << "an H of a 24-unit em";
    EXPECT_LT(box.y, -10.0) << "y down: its top is above the baseline";
    EXPECT_EQ(fonts.GetGlyphShape(FontFaceId::DEFAULT, h), outline) << "cached";

    // An outline from a font can be built again on demand, but an embedded shape is there only
    // because it was registered, so dropping those has to be asked for with true.
    fonts.ClearShapeCache(false);
    EXPECT_TRUE(fonts.GetShapeCache().Contains({ kEmbeddedFace, 1 }));
    EXPECT_FALSE(fonts.GetShapeCache().Contains({ FontFaceId::DEFAULT, h }));
    fonts.ClearShapeCache(true);
    EXPECT_EQ(fonts.GetShapeCache().GetCount(), 0u);
}

TEST(GlyphShapeCache, OrdinaryShapesAreBoundedLeastRecentlyUsedFirstButEmbeddedOnesNever)
{
    GlyphShapeCache cache(3);
    int built = 0;
    // Runs only on a miss, so `built` counts the misses.
    auto factory = [&] {
        ++built;
        return std::make_shared<ShapeModelLocal>(false);
    };
    for (int glyph = 0; glyph < 3; ++glyph)
        cache.Get({ FontFaceId::DEFAULT, glyph }, factory);
    for (int glyph = 0; glyph < 5; ++glyph)
        cache.Get({ kEmbeddedFace, glyph }, factory);
    cache.Get({ FontFaceId::DEFAULT, 0 }, factory); // now the most recent
    std::shared_ptr<ShapeModelLocal> held = cache.Find({ FontFaceId::DEFAULT, 1 });
    cache.Get({ FontFaceId::DEFAULT, 1 }, factory);
    // Glyphs 0 and 1 were just used again, which leaves 2 as the oldest of the three ordinary
    // shapes. The misses are 3 + 5 + 1 = 9, and 3 ordinary plus 5 embedded shapes remain, 8 in
    // all.
    cache.Get({ FontFaceId::DEFAULT, 3 }, factory);
    EXPECT_EQ(built, 9);
    EXPECT_FALSE(cache.Contains({ FontFaceId::DEFAULT, 2 })) << "the least recently used went";
    EXPECT_TRUE(cache.Contains({ FontFaceId::DEFAULT, 0 }));
    EXPECT_TRUE(cache.Contains({ FontFaceId::DEFAULT, 1 }));
    for (int glyph = 0; glyph < 5; ++glyph)
        EXPECT_TRUE(cache.Contains({ kEmbeddedFace, glyph }));
    EXPECT_EQ(cache.GetCount(), 8u);
    EXPECT_NE(held, nullptr);
}

TEST_F(GlyphCaches, UnloadAndResetEmptyTheCaches)
{
    RegisterBox(fonts, 1, 40, 48);
    cache.GetGlyph(kEmbeddedFace, 1, 0);
    fonts.GetGlyphBounds(FontFaceId::DEFAULT, 43);
    // Losing the context empties the atlases, the glyph entries and all shapes, so embedded glyphs
    // have to be registered again afterwards. Bounds are plain numbers that need no context and
    // stay until Reset.
    renderer.OnContextLoss();
    EXPECT_EQ(cache.GetNumGlyphs(), 0u);
    EXPECT_TRUE(cache.GetAtlases().empty());
    EXPECT_EQ(fonts.GetShapeCache().GetCount(), 0u) << "embedded shapes too";
    EXPECT_EQ(fonts.GetNumCachedBounds(), 1u);
    renderer.OnNewContext();
    renderer.Reset();
    EXPECT_EQ(fonts.GetNumCachedBounds(), 0u);
}

} // namespace
