/*
 * Times text layout at three depths over one generated text, and HarfBuzz alone as the yardstick.
 * Paragraphs builds the strings once; MakeText wraps them in styled paragraphs for the two text
 * view benchmarks, while the two shaping benchmarks read them directly. Fonts, managers and texts
 * are set up ahead of each timed loop, so only the layout or shaping is measured. Every benchmark
 * reports paragraphs as its items, which makes the rates comparable.
 */
#include <kevra/text/font_resources.h>
#include <kevra/text/freetype_font_manager.h>
#include <kevra/text/text.h>
#include <kevra/text/text_view.h>

#include <kevra/foundation/log.h>

#include <benchmark/benchmark.h>
#include <hb.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int PARAGRAPHS = 100;
constexpr int WORDS = 200;
constexpr double WRAP_WIDTH = 600;

// Takes log messages and drops them, so that printing does not enter the timings.
void Quiet(uint32_t, const char*, const std::string&) {}

// 100 paragraphs of 200 words of 2 to 9 lower-case letters, the same in every run.
const std::vector<std::u32string>& Paragraphs()
{
    static const std::vector<std::u32string> paragraphs = [] {
        // The fixed seed repeats the sequence from run to run. How the distributions map it to
        // numbers is left to the standard library, so another library may produce other words.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> length(2, 9);
        std::uniform_int_distribution<int> letter('a', 'z');
        std::vector<std::u32string> result;
        for (int p = 0; p < PARAGRAPHS; ++p) {
            std::u32string text;
            for (int w = 0; w < WORDS; ++w) {
                // Spaces stand only between words: 199 in a paragraph, which is therefore 599 to
                // 1999 characters long.
                if (w > 0)
                    text.push_back(U' ');
                for (int n = length(random); n > 0; --n)
                    text.push_back(char32_t(letter(random)));
            }
            result.push_back(std::move(text));
        }
        return result;
    }();
    return paragraphs;
}

kevra::Text MakeText()
{
    std::vector<kevra::Text::ParagraphPtr> paragraphs;
    for (const auto& text : Paragraphs())
        paragraphs.push_back(std::make_shared<const kevra::Paragraph>(kevra::StyledString(text, kevra::CharacterStyleContainer::DEFAULT_FALLBACK),
            kevra::ParagraphStyleContainer {}));
    return kevra::Text(std::move(paragraphs), WRAP_WIDTH);
}

} // namespace

// Shaping, line breaking and layout of the whole text through the text view.
static void BM_TextViewLayout(benchmark::State& state)
{
    kevra::Log::SetLogger(&Quiet);
    kevra::FreetypeFontManager manager;
    const kevra::Text text = MakeText();
    std::size_t lines = 0;
    for (auto _ : state) {
        // A new view in each iteration, so no layout is carried over from the previous one; the
        // font manager is shared by all of them.
        kevra::TextView view(manager, text, kevra::CharacterStyleContainer::DEFAULT_FALLBACK);
        lines = view.GetLineCount();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
    state.SetItemsProcessed(state.iterations() * PARAGRAPHS);
}
BENCHMARK(BM_TextViewLayout)->Name("text layout of 100 paragraphs/ours")->Unit(benchmark::kMillisecond);

// Lines again for another width, from the clusters already shaped.
static void BM_TextViewRelayout(benchmark::State& state)
{
    kevra::Log::SetLogger(&Quiet);
    kevra::FreetypeFontManager manager;
    const kevra::Text text = MakeText();
    kevra::TextView view(manager, text, kevra::CharacterStyleContainer::DEFAULT_FALLBACK);
    double width = WRAP_WIDTH;
    for (auto _ : state) {
        // Switches between 450 and 600, starting with 450, so no call repeats the width the view
        // already has. The exact comparison works because width only ever holds these two values.
        width = width == WRAP_WIDTH ? WRAP_WIDTH * 0.75 : WRAP_WIDTH;
        view.Layout(width);
        benchmark::DoNotOptimize(view.GetLineCount());
    }
    state.SetItemsProcessed(state.iterations() * PARAGRAPHS);
}
BENCHMARK(BM_TextViewRelayout)->Unit(benchmark::kMillisecond);

// The shaping step of the layout alone: the font manager's shaper over FreeType.
static void BM_FontManagerShapeOnly(benchmark::State& state)
{
    kevra::Log::SetLogger(&Quiet);
    kevra::FreetypeFontManager manager;
    const auto& paragraphs = Paragraphs();
    for (auto _ : state) {
        std::size_t glyphs = 0;
        // Each paragraph is shaped as one run of text, with no styles or line breaking.
        for (const auto& text : paragraphs)
            glyphs += manager.GetShapes(kevra::FontFaceId::DEFAULT, text).size();
        benchmark::DoNotOptimize(glyphs);
    }
    state.SetItemsProcessed(state.iterations() * PARAGRAPHS);
}
BENCHMARK(BM_FontManagerShapeOnly)->Unit(benchmark::kMillisecond);

// The reference: HarfBuzz alone shaping the same paragraphs with its own font functions
// over the same face, one buffer reused.
static void BM_HarfBuzzShapeOnly(benchmark::State& state)
{
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    // Read-only mode lets HarfBuzz use the font bytes in place, and no destroy callback is given,
    // so the array must outlive the blob.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(kevra::FontResources::FALLBACK_FONT),
        unsigned(kevra::FontResources::FALLBACK_FONT_SIZE), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    const auto& paragraphs = Paragraphs();
    for (auto _ : state) {
        unsigned glyphs = 0;
        for (const auto& text : paragraphs) {
            // Shaping leaves glyphs in the buffer, so it is emptied before the next text; its
            // memory is kept for reuse.
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), 0, int(text.size()));
            // Needs the text already added, since it derives script and direction from it, and
            // must precede hb_shape, which requires a direction.
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            // After shaping, the length counts glyphs and no longer characters.
            glyphs += hb_buffer_get_length(buffer);
        }
        benchmark::DoNotOptimize(glyphs);
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    state.SetItemsProcessed(state.iterations() * PARAGRAPHS);
}
// The name pairs this with BM_TextViewLayout, so the goal of 1.5 covers line breaking and layout
// as well as shaping.
BENCHMARK(BM_HarfBuzzShapeOnly)->Name("text layout of 100 paragraphs/reference:hb_shape alone")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
