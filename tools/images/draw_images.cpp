// Draws the share window's, the role menu's and the search placeholder's images in the flat
// slate style of the other controls: one colour, round caps, shapes on a whole-point grid.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Ink {
    double r, g, b;
};
constexpr Ink kSlate { 71 / 255.0, 82 / 255.0, 98 / 255.0 };
constexpr Ink kGrey { 120 / 255.0, 132 / 255.0, 150 / 255.0 };
constexpr Ink kPale { 196 / 255.0, 202 / 255.0, 211 / 255.0 };

void ink(cairo_t* c, Ink i, double alpha = 1) { cairo_set_source_rgba(c, i.r, i.g, i.b, alpha); }

void circle(cairo_t* c, double x, double y, double radius)
{
    cairo_new_sub_path(c);
    cairo_arc(c, x, y, radius, 0, 2 * std::numbers::pi);
}

void roundedRect(cairo_t* c, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(c);
    cairo_arc(c, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(c, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(c, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(c, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(c);
}

void stroke(cairo_t* c, double width)
{
    cairo_set_line_width(c, width);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(c);
}

// A head and shoulders whose top left corner is (x, y), `size` points tall.
void person(cairo_t* c, double x, double y, double size)
{
    circle(c, x + size * 0.5, y + size * 0.28, size * 0.24);
    cairo_fill(c);
    cairo_new_sub_path(c);
    cairo_arc(c, x + size * 0.5, y + size * 1.02, size * 0.46, std::numbers::pi, 2 * std::numbers::pi);
    cairo_close_path(c);
    cairo_fill(c);
}

void people(cairo_t* c, Ink front)
{
    ink(c, kPale);
    person(c, 6.5, 2.5, 10);
    ink(c, front);
    person(c, 1, 3.5, 11);
}

// Two rounded links, the chain of a shared address.
void chain(cairo_t* c)
{
    cairo_save(c);
    cairo_translate(c, 8, 8);
    cairo_rotate(c, -std::numbers::pi / 4);
    roundedRect(c, -7, -2.5, 8, 5, 2.5);
    roundedRect(c, -1, -2.5, 8, 5, 2.5);
    cairo_restore(c);
    stroke(c, 1.5);
}

void globe(cairo_t* c)
{
    circle(c, 8, 8, 6.25);
    stroke(c, 1.3);
    cairo_save(c);
    cairo_translate(c, 8, 8);
    cairo_scale(c, 0.45, 1);
    circle(c, 0, 0, 6.25);
    cairo_restore(c);
    stroke(c, 1.1);
    cairo_move_to(c, 2, 8);
    cairo_line_to(c, 14, 8);
    cairo_move_to(c, 3, 4.75);
    cairo_line_to(c, 13, 4.75);
    cairo_move_to(c, 3, 11.25);
    cairo_line_to(c, 13, 11.25);
    stroke(c, 1);
}

// Three dots joined by two lines, the mark of passing something on.
void shareMark(cairo_t* c)
{
    cairo_move_to(c, 11.5, 3.5);
    cairo_line_to(c, 4.5, 8);
    cairo_line_to(c, 11.5, 12.5);
    stroke(c, 1.3);
    circle(c, 11.5, 3.5, 2.25);
    circle(c, 4.5, 8, 2.25);
    circle(c, 11.5, 12.5, 2.25);
    cairo_fill(c);
}

// Role glyphs of the collaborator menu, in a 16-point square at the left of a 20 × 16 image:
// the free points on the right keep the menu's titles off the glyph.
void crown(cairo_t* c)
{
    cairo_move_to(c, 2, 12);
    cairo_line_to(c, 2, 5);
    cairo_line_to(c, 5.5, 8);
    cairo_line_to(c, 8, 3.5);
    cairo_line_to(c, 10.5, 8);
    cairo_line_to(c, 14, 5);
    cairo_line_to(c, 14, 12);
    cairo_close_path(c);
    cairo_fill(c);
    cairo_rectangle(c, 2, 13, 12, 1.5);
    cairo_fill(c);
}

void pencil(cairo_t* c)
{
    cairo_save(c);
    cairo_translate(c, 8, 8);
    cairo_rotate(c, std::numbers::pi / 4);
    cairo_rectangle(c, -1.75, -6.5, 3.5, 9.5);
    cairo_fill(c);
    cairo_move_to(c, -1.75, 4);
    cairo_line_to(c, 1.75, 4);
    cairo_line_to(c, 0, 7);
    cairo_close_path(c);
    cairo_fill(c);
    cairo_restore(c);
}

void bubble(cairo_t* c)
{
    roundedRect(c, 1.5, 2.5, 13, 9, 2.5);
    cairo_move_to(c, 4.5, 11);
    cairo_line_to(c, 4.5, 14.5);
    cairo_line_to(c, 8, 11);
    cairo_fill(c);
    cairo_set_source_rgba(c, 1, 1, 1, 1);
    circle(c, 5, 7, 1);
    circle(c, 8, 7, 1);
    circle(c, 11, 7, 1);
    cairo_fill(c);
}

void screen(cairo_t* c)
{
    roundedRect(c, 1.5, 2.5, 13, 9, 1.5);
    stroke(c, 1.4);
    cairo_move_to(c, 6.5, 4.75);
    cairo_line_to(c, 10.5, 7);
    cairo_line_to(c, 6.5, 9.25);
    cairo_close_path(c);
    cairo_fill(c);
    cairo_move_to(c, 8, 11.5);
    cairo_line_to(c, 8, 14);
    cairo_move_to(c, 5, 14.25);
    cairo_line_to(c, 11, 14.25);
    stroke(c, 1.4);
}

struct Picture {
    std::string name;
    int width, height;
    std::function<void(cairo_t*)> draw;
};

std::vector<Picture> pictures()
{
    return {
        // The share section's disclosure: the window turns it to point down when the section opens.
        { "dropup", 20, 20, [](cairo_t* c) {
             ink(c, kSlate);
             cairo_move_to(c, 5.5, 12.5);
             cairo_line_to(c, 10, 8);
             cairo_line_to(c, 14.5, 12.5);
             stroke(c, 1.8);
         } },
        { "collabs", 16, 16, [](cairo_t* c) { people(c, kSlate); } },
        { "greyshare", 16, 16, [](cairo_t* c) { ink(c, kGrey); shareMark(c); } },
        // The collaborator row's remove button: a grey ring with a cross, 24 points square.
        { "remove", 24, 24, [](cairo_t* c) {
             ink(c, kGrey);
             circle(c, 12, 12, 7.5);
             stroke(c, 1.4);
             cairo_move_to(c, 9, 9);
             cairo_line_to(c, 15, 15);
             cairo_move_to(c, 15, 9);
             cairo_line_to(c, 9, 15);
             stroke(c, 1.6);
         } },
        { "brio_owner_padded", 20, 16, [](cairo_t* c) { ink(c, kSlate); crown(c); } },
        { "brio_editor_padded", 20, 16, [](cairo_t* c) { ink(c, kSlate); pencil(c); } },
        { "brio_commenter_padded", 20, 16, [](cairo_t* c) { ink(c, kSlate); bubble(c); } },
        { "brio_presenter_padded", 20, 16, [](cairo_t* c) { ink(c, kSlate); screen(c); } },
        { "my-collabs", 16, 16, [](cairo_t* c) { people(c, kSlate); } },
        { "people-with-link", 16, 16, [](cairo_t* c) { ink(c, kSlate); chain(c); } },
        { "anyone", 16, 16, [](cairo_t* c) { ink(c, kSlate); globe(c); } },
        // Above the search placeholder's texts: a magnifier over two faint cards.
        { "search_placeholder", 275, 80, [](cairo_t* c) {
             ink(c, kPale);
             roundedRect(c, 62, 18, 64, 46, 4);
             roundedRect(c, 150, 18, 64, 46, 4);
             stroke(c, 2);
             ink(c, kGrey);
             circle(c, 134, 36, 17);
             stroke(c, 4);
             cairo_move_to(c, 146.5, 48.5);
             cairo_line_to(c, 160, 62);
             stroke(c, 6);
         } },
    };
}

bool write(const Picture& picture, const std::filesystem::path& folder, int scale)
{
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width * scale, picture.height * scale);
    auto* c = cairo_create(surface);
    cairo_scale(c, scale, scale);
    picture.draw(c);
    cairo_destroy(c);
    auto file = folder / (picture.name + (scale == 2 ? "@2x.png" : ".png"));
    bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written)
        std::fprintf(stderr, "could not write %s\n", file.c_str());
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    bool all = true;
    for (const auto& picture : pictures())
        for (int scale : { 1, 2 })
            all = write(picture, folder, scale) && all;
    return all ? 0 : 1;
}
