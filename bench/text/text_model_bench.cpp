// Building the textured glyph buffers of text models for 10,000 glyphs of five sizes, the
// glyph atlases filled from nothing, against FreeType loading and rendering the same distinct
// glyphs alone, in the same run. The recording back end takes the uploads, so the figures
// are the CPU side of both.

#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/testing/recording_backend.h>
#include <kevra/renderer/text_model.h>
#include <kevra/text/freetype_font_manager.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kr = kevra::render;

namespace {

constexpr int kGlyphs = 10000;
constexpr int kDistinct = 400; // glyph indices of the built-in font
constexpr int kLevels = kr::GlyphTextureCache::kNumLevels;

struct Fixture {
    Fixture()
    {
        renderer.SetBackendFactory(kr::testing::RecordingBackend::Factory(calls));
        renderer.Init();
        renderer.OnNewContext();
        renderer.BeginFrame(1920, 1080, 1.0f);
        auto* freetype = dynamic_cast<kevra::FreetypeFontManager*>(renderer.GetFontManager());
        face = freetype->GetFace(kevra::FontFaceId::DEFAULT);
        // One text per level, each with a fifth of the glyphs, laid out in rows.
        for (int level = 0; level < kLevels; ++level) {
            kevra::TextShapes shapes;
            shapes.fonts = { kevra::FontFaceId::DEFAULT };
            float scale = kr::GlyphTextureCache::kLevels[static_cast<std::size_t>(level)] / kr::GlyphTextureCache::kDefaultFontSize;
            for (int i = 0; i < kGlyphs / kLevels; ++i) {
                kevra::TextShapes::Glyph glyph;
                glyph.x = float(i % 100) * 30 * scale;
                glyph.y = float(i / 100) * 30 * scale;
                glyph.glyph = uint32_t(1 + (i * 7) % kDistinct);
                glyph.colour = 0x202020ff;
                glyph.scale = scale;
                shapes.glyphs.push_back(glyph);
            }
            texts.push_back(std::move(shapes));
        }
    }
    ~Fixture()
    {
        renderer.EndFrame();
        renderer.Shutdown();
        renderer.SetBackendFactory(nullptr);
    }

    kr::Renderer& renderer = *kr::GetRenderer();
    std::shared_ptr<kr::testing::CallLog> calls = std::make_shared<kr::testing::CallLog>();
    std::vector<kevra::TextShapes> texts;
    FT_Face face = nullptr;
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_TextModelBuild(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    kr::ModelManager& models = fixture.renderer.GetModels();
    kr::RendererFontManager& fonts = fixture.renderer.GetGlyphManager();
    for (auto _ : state) {
        fonts.ResetTextureCache();
        for (int level = 0; level < kLevels; ++level) {
            auto* model = static_cast<kr::TextModelLocal*>(models.CreateTextModel(
                fixture.texts[static_cast<std::size_t>(level)], kevra::TBounds2D<float>(glm::vec2(0, 0), glm::vec2(1000, 1000))));
            model->UpdateTexturedBuffers(level);
            benchmark::DoNotOptimize(model->GetTexturedBuffers(level).data());
            models.ReleaseModel(model);
        }
        // The frame's end would drop nothing: the atlases stay below the limit.
        fixture.calls->Clear();
    }
    state.counters["glyphs"] = kGlyphs;
}
BENCHMARK(BM_TextModelBuild)->Name("text render model of 10,000 glyphs/ours")->Unit(benchmark::kMillisecond);

void BM_FreetypeRenderOnly(benchmark::State& state)
{
    FT_Face face = GetFixture().face;
    for (auto _ : state) {
        for (int level = 0; level < kLevels; ++level) {
            FT_Set_Char_Size(face, 0, FT_F26Dot6(kr::GlyphTextureCache::kLevels[static_cast<std::size_t>(level)] * 64), 0, 0);
            // Each distinct glyph of the level once, as the atlases hold each once.
            for (int glyph = 1; glyph <= kDistinct; ++glyph) {
                if (FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING) == 0)
                    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
        }
    }
    state.counters["goal"] = 2.0; // the largest ratio of our time to this one's
}
BENCHMARK(BM_FreetypeRenderOnly)
    ->Name("text render model of 10,000 glyphs/reference:FT_Load_Glyph + FT_Render_Glyph alone")
    ->Unit(benchmark::kMillisecond);

} // namespace
