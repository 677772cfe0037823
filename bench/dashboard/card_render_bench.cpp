// Drawing 100 card images (356 × 277 points at scale 2) through the card renderer, against
// Cairo and Pango drawing the same card path, clipped thumbnail and two texts directly.
#include <app/dashboard/list/list_item.h>
#include <app/dashboard/list/ui/card_geometry.h>

#include <app/foundation/ui/fonts.h>

#include <platform/foundation/property_value.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/image.h>
#include <platform/ui/testing.h>

#include <platform/dispatch/queue.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCards = 100;
constexpr double kScale = 2;

std::string cardTitle(int i) { return "Quarterly plan of the Zürich office, part " + std::to_string(i); }
const char* const kSubtitle = "EDITED 3 DAYS AGO";

// The headless screen, whose backing scale is 2.
void setUpScreen()
{
    // The UI is reset only after the main queue has been bound to the benchmark's own thread.
    platform::dispatch::mainQueue()->bindToCurrentThread();
    platform::ui::testing::resetUI();
}

// One thumbnail for every card, as the cache would hand it over.
std::shared_ptr<platform::ui::Image> thumbnail()
{
    // Drawn on the first call and kept for the life of the process; later calls hand out the same
    // pointer. The first call must come after setUpScreen(), as it does in cardImages_ours,
    // because it draws.
    static auto image = [] {
        auto made = platform::ui::Image::create({ 356, 202 }, kScale);
        made->lockFocus();
        // The current context is asked for after lockFocus(), so that the drawing lands in this
        // image.
        auto* context = platform::ui::GraphicsContext::current();
        context->setFillColor(platform::ui::Color::fromHex(0x3A7BD5));
        context->fillRect({ 0, 0, 356, 202 });
        context->setFillColor(platform::ui::Color::fromHex(0xF2C94C));
        platform::ui::BezierPath::roundedRect({ 40, 40, 120, 90 }, 12, 12).fill(*context);
        made->unlockFocus();
        return made;
    }();
    return image;
}

std::vector<std::shared_ptr<QVListItem>> cards()
{
    std::vector<std::shared_ptr<QVListItem>> items;
    for (int i = 0; i < kCards; ++i) {
        // Only the ids and the title vary from card to card; the oids run from o100000 to o100099,
        // all of one length.
        platform::foundation::PropertyDictionary fields { { "localID", "k" + std::to_string(i) }, { "ownerUserID", 7 }, { "currentVersion", 3 },
            { "xmlSchemaVersion", "0" }, { "title", cardTitle(i) }, { "oid", "o" + std::to_string(100000 + i) } };
        auto kevra = QVKevra::create();
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(fields));
        kevra->setLocalState(1);
        kevra->setOnlineState(2);
        auto item = QVListItem::create();
        item->setKevra(kevra);
        item->setCanBeSynced(true);
        item->setTitle(cardTitle(i));
        item->setSubtitle(kSubtitle);
        // All the items share one image, so making thumbnails is no part of the figure.
        item->setImage(thumbnail());
        items.push_back(item);
    }
    return items;
}

void cardImages_ours(benchmark::State& state)
{
    setUpScreen();
    // Built once before the loop: the timed part is the rendering alone, with a new image for
    // every item in every pass.
    const auto items = cards();
    for (auto _ : state) {
        for (const auto& item : items) {
            auto image = QVKevraCardRenderer::renderCardForListItem(*item, kScale);
            benchmark::DoNotOptimize(image);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCards);
}
// The two rows of a comparison share the name up to the slash; what follows tells ours from the
// reference.
BENCHMARK(cardImages_ours)->Name("100 card images at scale 2/ours")->Unit(benchmark::kMillisecond);

// A path with only its top corners rounded, as the thumbnail's.
void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Drops any path left in the context, so a following fill or clip sees this shape alone.
    cairo_new_path(cr);
    // Angles grow clockwise on screen, as y points down. The arcs go from the top right to the
    // bottom right, bottom left and top left, and Cairo joins each to the one before with a
    // straight edge. With w = 356 the first runs from (356 - r, 0) to (356, r).
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Draws one text with the top left of its layout, not its baseline, at (x, y). A text wider than
// the width given is shortened in the middle or at the end.
void showText(cairo_t* cr, PangoFontDescription* font, const std::string& text, double x, double y, double width, bool middle)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_font_description(layout, font);
    // Pango counts in 1/1024 of a unit, so 310 becomes 317,440. Without a width there would be no
    // ellipsis.
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, middle ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    // Cairo takes components from 0 to 1, so each byte is divided by 255: 0x47 is 71, about 0.28.
    cairo_set_source_rgb(cr, 0x47 / 255.0, 0x52 / 255.0, 0x62 / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    // The layout belongs to this call and is made anew for each text, so it has to be released
    // here.
    g_object_unref(layout);
}

void cardImages_reference(benchmark::State& state)
{
    setUpScreen();
    state.counters["goal"] = 1.3; // the largest ratio of our time to this one's
    // A thumbnail of the same size as a Cairo surface, made once like the cached image.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(356 * kScale), int(202 * kScale));
    {
        // The context is needed only for painting; the pixels stay in the surface once it is
        // destroyed.
        cairo_t* cr = cairo_create(picture);
        cairo_set_source_rgb(cr, 0x3A / 255.0, 0x7B / 255.0, 0xD5 / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    auto titleFont = qv_kevraCardTitleLabelFontOfSize(21);
    auto subtitleFont = qv_uiFontOfSize(12);
    // The px suffix makes the size absolute instead of typographic points; under the scale of 2
    // set below, 21 units cover 42 pixels.
    PangoFontDescription* title = pango_font_description_from_string((titleFont.familyName() + " 21px").c_str());
    PangoFontDescription* subtitle = pango_font_description_from_string((subtitleFont.familyName() + " 12px").c_str());
    for (auto _ : state) {
        for (int i = 0; i < kCards; ++i) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kQVKevraCardWidth * kScale), int(kQVKevraCardHeight * kScale));
            cairo_t* cr = cairo_create(surface);
            // From here on coordinates are in points, while the surface was sized in pixels.
            cairo_scale(cr, kScale, kScale);
            roundedRectPath(cr, 0, 0, kQVKevraCardWidth, kQVKevraCardHeight, kQVDefaultRoundedRectRadius);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
            // The saved state bounds the clip and the inverse scale. Without the restore the
            // texts, which start at y = 214, would fall outside the 202-point clip and be drawn at
            // half size.
            cairo_save(cr);
            roundedRectPath(cr, 0, 0, 356, 202, kQVDefaultRoundedRectRadius);
            cairo_clip(cr);
            // The picture is already 712 × 404 pixels, so the scale is undone to map it pixel for
            // pixel; otherwise it would be drawn at twice its size. The clip set before keeps its
            // place, since Cairo does not move it with later scaling.
            cairo_scale(cr, 1 / kScale, 1 / kScale);
            cairo_set_source_surface(cr, picture, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            // Starting at 26 and 310 wide, the text ends at 336, 20 points short of the
            // thumbnail's right edge.
            showText(cr, title, cardTitle(i), 26, 214, 310, true);
            showText(cr, subtitle, kSubtitle, 26, 246, 310, false);
            cairo_destroy(cr);
            // Completes any pending drawing, so that its cost falls inside the timed loop.
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(surface);
            cairo_surface_destroy(surface);
        }
    }
    // Fonts and picture are used by every iteration, so they are released only after the loop.
    pango_font_description_free(title);
    pango_font_description_free(subtitle);
    cairo_surface_destroy(picture);
    state.SetItemsProcessed(state.iterations() * kCards);
}
BENCHMARK(cardImages_reference)->Name("100 card images at scale 2/reference:Cairo + Pango")->Unit(benchmark::kMillisecond);

} // namespace
