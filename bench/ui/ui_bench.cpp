// Full redraw of a 1440 × 900 window holding 200 views with text and rounded rectangles,
// against Cairo and Pango drawing the same primitives directly.
#include <platform/ui/attributed_string.h>
#include <platform/ui/backend.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/image.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <platform/dispatch/queue.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>

using namespace platform::ui;

namespace {

constexpr int Columns = 20, Rows = 10;
constexpr double CellW = 72, CellH = 90;

class Tile final : public View {
public:
    Tile(Rect frame, std::string title) : View(frame), m_title(std::move(title)) {}
    bool isFlipped() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect&) override
    {
        context.setFillColor(Color::fromHex(0xDBDFE5));
        BezierPath::roundedRect(bounds().insetBy(4, 4), 3, 3).fill(context);
        TextAttributes a;
        a.font = Font::systemFont(12);
        a.foregroundColor = Color::fromHex(0x475262);
        AttributedString(m_title, a).drawInRect(context, { 8, 8, bounds().width() - 16, 40 });
    }

private:
    std::string m_title;
};

void ViewTreeRedraw(benchmark::State& state)
{
    platform::dispatch::mainQueue()->bindToCurrentThread();
    useHeadlessBackend({ { 0, 0, 1440, 900 }, { 0, 0, 1440, 900 }, 1.0 });
    auto window = Window::create({ 0, 0, 1440, 900 }, WindowStyleMask::Borderless);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c)
            window->contentView()->addSubview(std::make_shared<Tile>(Rect { c * CellW, r * CellH, CellW, CellH }, "Kevra " + std::to_string(r * Columns + c)));
    for (auto _ : state) {
        auto image = window->renderToImage();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(ViewTreeRedraw)->Name("redraw of 200 views/ours")->Unit(benchmark::kMillisecond);

void DirectCairoReference(benchmark::State& state)
{
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1440, 900);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.925, 0.925, 0.925);
        cairo_paint(cr);
        PangoFontDescription* font = pango_font_description_from_string("Arimo 12px");
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Columns; ++c) {
                double x = c * CellW + 4, y = (Rows - 1 - r) * CellH + 4, w = CellW - 8, h = CellH - 8, k = 3;
                cairo_new_path(cr);
                cairo_arc(cr, x + w - k, y + k, k, -M_PI / 2, 0);
                cairo_arc(cr, x + w - k, y + h - k, k, 0, M_PI / 2);
                cairo_arc(cr, x + k, y + h - k, k, M_PI / 2, M_PI);
                cairo_arc(cr, x + k, y + k, k, M_PI, 3 * M_PI / 2);
                cairo_close_path(cr);
                cairo_set_source_rgb(cr, 0xDB / 255.0, 0xDF / 255.0, 0xE5 / 255.0);
                cairo_fill(cr);
                cairo_save(cr);
                cairo_rectangle(cr, x + 4, y + 4, w - 8, 40);
                cairo_clip(cr);
                PangoLayout* layout = pango_cairo_create_layout(cr);
                std::string title = "Kevra " + std::to_string(r * Columns + c);
                pango_layout_set_text(layout, title.c_str(), -1);
                pango_layout_set_font_description(layout, font);
                pango_layout_set_width(layout, int((w - 8) * PANGO_SCALE));
                pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
                cairo_set_source_rgb(cr, 0x47 / 255.0, 0x52 / 255.0, 0x62 / 255.0);
                cairo_move_to(cr, x + 4, y + 4);
                pango_cairo_show_layout(cr, layout);
                g_object_unref(layout);
                cairo_restore(cr);
            }
        pango_font_description_free(font);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(surface);
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(DirectCairoReference)->Name("redraw of 200 views/reference:Cairo + Pango")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
