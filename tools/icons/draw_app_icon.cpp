// kevra-draw-app-icon <folder> <name> <size>...: writes <folder>/<size>x<size>/apps/<name>.png for
// every size, the icon theme's layout.
// kevra-draw-app-icon --compare <png>: draws the icon at that picture's size and says whether
// they are the same picture, within the rounding of the edges' coverage.
//
// The icon is the window's own (resources/images/loginLogo.png, 100 x 100): a ring of outer
// radius 46 and inner radius 36 around a disc of radius 18, centred, in one blue. Drawn from
// its shapes at each size, it stays sharp at 512 where the 100-pixel picture scaled would blur.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

namespace {

cairo_surface_t* draw(int size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* c = cairo_create(surface);
    cairo_scale(c, size / 100.0, size / 100.0);
    cairo_set_source_rgb(c, 0x31 / 255.0, 0x8b / 255.0, 0xd8 / 255.0);
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
    for (double radius : { 46.0, 36.0 }) {
        cairo_new_sub_path(c);
        cairo_arc(c, 50, 50, radius, 0, 2 * std::numbers::pi);
    }
    cairo_fill(c);
    cairo_arc(c, 50, 50, 18, 0, 2 * std::numbers::pi);
    cairo_fill(c);
    cairo_destroy(c);
    cairo_surface_flush(surface);
    return surface;
}

// The largest difference of one premultiplied channel between the two pictures, 255 when they
// differ in size.
int largestDifference(cairo_surface_t* a, cairo_surface_t* b)
{
    const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
    if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b))
        return 255;
    int largest = 0;
    for (int y = 0; y < height; ++y) {
        const auto* rowA = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
        const auto* rowB = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
        for (int x = 0; x < width * 4; ++x)
            largest = std::max(largest, std::abs(int(rowA[x]) - int(rowB[x])));
    }
    return largest;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--compare") {
        cairo_surface_t* picture = cairo_image_surface_create_from_png(argv[2]);
        if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "kevra-draw-app-icon: cannot read %s\n", argv[2]);
            return 2;
        }
        cairo_surface_t* drawn = draw(cairo_image_surface_get_width(picture));
        const int difference = largestDifference(drawn, picture);
        cairo_surface_destroy(drawn);
        cairo_surface_destroy(picture);
        // Edge pixels differ by the rounding of their coverage; a shape moved by a pixel, a
        // size or a colour differs by far more.
        if (difference > 32) {
            std::fprintf(stderr, "kevra-draw-app-icon: the drawn icon differs from %s (by %d in a channel)\n", argv[2], difference);
            return 1;
        }
        std::printf("kevra-draw-app-icon: the drawn icon is %s (largest difference %d)\n", argv[2], difference);
        return 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: kevra-draw-app-icon <folder> <name> <size>... | --compare <png>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string name = argv[2];
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0 || size > 4096) {
            std::fprintf(stderr, "kevra-draw-app-icon: not a size: %s\n", argv[i]);
            return 2;
        }
        const auto file = folder / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (name + ".png");
        std::filesystem::create_directories(file.parent_path());
        cairo_surface_t* drawn = draw(size);
        const auto written = cairo_surface_write_to_png(drawn, file.c_str());
        cairo_surface_destroy(drawn);
        if (written != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "kevra-draw-app-icon: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
