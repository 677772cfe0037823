// Updating 2,000 text views after a font arrived (layout again and a new render model for
// each), against laying out the same texts with the text engine's text view alone, in the
// same run. The recording back end stands in for the graphics context.

#include <kevra/foundation/log.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/testing/recording_backend.h>
#include <kevra/text/character_style_container.h>
#include <kevra/text/text_view.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/text_view.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kr = kevra::render;
namespace kv = kevra::viewer;

namespace {

// The fixture brings up the process-wide renderer on a recording back end, fills a scene with text
// objects and makes one view for each. One benchmark completes the font request of every view and
// then has the glyph cache invalidated once; the other builds a throwaway text engine layout from
// the same text of each view. Both use the same fixture and the renderer's font manager, so the
// texts and fonts are the same on both sides. The frame begun in the constructor stays open until
// the destructor ends it.
constexpr int kTexts = 2000;

// Takes the place of the logger, so that messages are dropped and writing them is not timed.
void Quiet(uint32_t, const char*, const std::string&) {}

// Two short lines of words per text, the same in every run.
std::string MakeWords(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(2, 9), letter('a', 'z');
    std::string text;
    for (int w = 0; w < 12; ++w) {
        // The seventh word follows a line break in place of a space, which gives two lines of six
        // words, each word of 2 to 9 lowercase letters.
        text += w == 6 ? "\n" : (w > 0 ? " " : "");
        for (int n = length(random); n > 0; --n)
            text.push_back(char(letter(random)));
    }
    return text;
}

struct Fixture {
    Fixture()
    {
        kevra::Log::SetLogger(&Quiet);
        renderer.SetBackendFactory(kr::testing::RecordingBackend::Factory(calls));
        renderer.Init();
        renderer.OnNewContext();
        renderer.BeginFrame(1920, 1080, 1.0f);
        tinykdom2::Kevra model;
        model.SetKevraType(tinykdom2::KevraType::kBrio);
        std::vector<std::unique_ptr<tinykdom2::ZObject>> objects;
        for (int i = 0; i < kTexts; ++i) {
            auto text = std::make_unique<tinykdom2::ZText>();
            text->SetId("t" + std::to_string(i));
            // The model carries only ids; the words are put into the scene's own objects after
            // Init.
            objects.push_back(std::move(text));
        }
        model.SetZObjects(std::move(objects));
        document = std::make_unique<kv::Document>(std::move(model));
        scene.Init(*document, {});
        canvas = renderer.CreateScene();
        std::mt19937 random(7);
        for (kv::ZObject* object : scene.GetZObjects()) {
            // The cast is unchecked and holds because the model above contains nothing but ZText
            // objects.
            auto& text = static_cast<kv::ZText&>(*object);
            text.text = kevra::Text(MakeWords(random), kevra::Text::DEFAULT_WIDTH, kevra::CharacterStyleContainer::DEFAULT_FALLBACK);
            // The text is set before the view is made, so the view starts out with its words in
            // place.
            views.push_back(std::make_unique<kv::TextView>(canvas, text));
        }
    }
    ~Fixture()
    {
        // Teardown runs against the order of setup: the views go before the scene they were made
        // with, and both before the frame ends and the renderer shuts down.
        views.clear();
        canvas.reset();
        renderer.EndFrame();
        renderer.Shutdown();
        renderer.SetBackendFactory(nullptr);
    }

    // The renderer is not owned here. It outlives the fixture, which is why the destructor has to
    // shut it down and take the recording factory out again.
    kr::Renderer& renderer = *kr::GetRenderer();
    std::shared_ptr<kr::testing::CallLog> calls = std::make_shared<kr::testing::CallLog>();
    std::unique_ptr<kv::Document> document;
    kv::Scene scene;
    std::shared_ptr<kr::Scene> canvas;
    std::vector<std::unique_ptr<kv::TextView>> views;
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_TextViewsAfterFont(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state) {
        for (auto& view : fixture.views)
            view->GetFontRequest().Complete({}, true);
        // Called once per pass, after all views have their font, and not once per view.
        kv::TextView::InvalidateStaleGlyphCache();
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_TextEngineLayoutAlone(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    kevra::FontManager& fonts = *fixture.renderer.GetFontManager();
    for (auto _ : state) {
        for (auto& view : fixture.views) {
            // A new layout is built and destroyed for each text, with the same fallback style the
            // text was created with. Reading its width keeps the work from being optimised away.
            kevra::TextView layout(fonts, view->GetZText().text, kevra::CharacterStyleContainer::DEFAULT_FALLBACK);
            benchmark::DoNotOptimize(layout.GetWidth());
        }
    }
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    state.SetItemsProcessed(state.iterations() * kTexts);
}

} // namespace

BENCHMARK(BM_TextViewsAfterFont)->Name("text views after a font arrives (2,000)/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextEngineLayoutAlone)->Name("text views after a font arrives (2,000)/reference:text engine layout alone")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
