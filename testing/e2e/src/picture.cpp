/*
 * Measures and compares rectangular blocks of pixels, and loads and saves them as PNG. A picture
 * keeps its rectangle beside a flat, row-by-row list of colours, and callers name pixels in that
 * rectangle's coordinates, not from zero. The methods that take a region first clip it to the
 * picture (and to the other picture, when comparing two), so a region may reach past the edge; the
 * unchecked pixel reads rely on that clipping. Right and bottom edges are exclusive throughout.
 */
#include <testing/e2e/picture.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace testing::e2e {

Rect Rect::intersected(const Rect& other) const
{
    const int left = std::max(x, other.x), top = std::max(y, other.y);
    const int r = std::min(right(), other.right()), b = std::min(bottom(), other.bottom());
    // Rectangles that only touch share no pixel: x 0 to 10 and x 10 to 20 give left 10 and r 10,
    // hence the empty rectangle.
    if (r <= left || b <= top)
        return {};
    return { left, top, r - left, b - top };
}

// The tolerance holds for each channel on its own, not for their sum: with 8, a colour off by 8 in
// all three still counts as near.
bool Colour::near(Colour other, int tolerance) const
{
    return std::abs(int(r) - int(other.r)) <= tolerance && std::abs(int(g) - int(other.g)) <= tolerance
        && std::abs(int(b) - int(other.b)) <= tolerance;
}

// readPNG lets libpng write straight into the colours and writePNG hands it their rows, so padding
// or a fourth channel would garble both.
static_assert(sizeof(Colour) == 3, "a row of colours is a row of RGB bytes");

// A pixel list whose length does not match the area leaves an empty picture, so the index
// arithmetic elsewhere can trust the two to agree. Negative sides count as zero.
Picture::Picture(Rect area, std::vector<Colour> pixels)
    : m_area(area)
    , m_pixels(std::move(pixels))
{
    if (m_pixels.size() != std::size_t(std::max(0, area.width)) * std::size_t(std::max(0, area.height)))
        *this = {};
}

// No bounds check: the caller must stay inside the area. With an area at (100, 50), 200 wide, the
// pixel (103, 52) is element 2 * 200 + 3 = 403.
Colour Picture::at(int x, int y) const
{
    return m_pixels[std::size_t(y - m_area.y) * std::size_t(m_area.width) + std::size_t(x - m_area.x)];
}

int Picture::count(const Rect& region, const std::function<bool(Colour)>& test) const
{
    const Rect inside = region.intersected(m_area);
    int found = 0;
    for (int y = inside.y; y < inside.bottom(); ++y)
        for (int x = inside.x; x < inside.right(); ++x)
            found += test(at(x, y)) ? 1 : 0;
    return found;
}

int Picture::countNear(const Rect& region, Colour colour, int tolerance) const
{
    return count(region, [&](Colour c) { return c.near(colour, tolerance); });
}

std::optional<Rect> Picture::boundsOf(const Rect& region, Colour colour, int tolerance) const
{
    const Rect inside = region.intersected(m_area);
    // The bounds start inside out, so the first match sets all four and no match leaves r <= left.
    // For x 10 to 20, left starts at 20 and r at 10; a lone match at 12 gives 12 and 13, a width
    // of 1.
    int left = inside.right(), top = inside.bottom(), r = inside.x, b = inside.y;
    for (int y = inside.y; y < inside.bottom(); ++y)
        for (int x = inside.x; x < inside.right(); ++x)
            if (at(x, y).near(colour, tolerance)) {
                left = std::min(left, x);
                top = std::min(top, y);
                r = std::max(r, x + 1);
                b = std::max(b, y + 1);
            }
    if (r <= left)
        return std::nullopt;
    return Rect { left, top, r - left, b - top };
}

// Flood fill from each matching pixel not yet seen. Neighbours are the four sides only, so shapes
// touching at a corner are separate blobs, and a shape crossing the region's edge is measured by
// its part inside.
std::vector<Rect> Picture::blobsOf(const Rect& region, Colour colour, int tolerance, int minimum) const
{
    const Rect inside = region.intersected(m_area);
    std::vector<Rect> blobs;
    if (inside.empty())
        return blobs;
    std::vector<char> seen(std::size_t(inside.width) * std::size_t(inside.height), 0);
    auto index = [&](int x, int y) { return std::size_t(y - inside.y) * std::size_t(inside.width) + std::size_t(x - inside.x); };
    std::vector<std::pair<int, int>> stack;
    for (int y = inside.y; y < inside.bottom(); ++y)
        for (int x = inside.x; x < inside.right(); ++x) {
            if (seen[index(x, y)] || !at(x, y).near(colour, tolerance))
                continue;
            Rect box { x, y, 1, 1 };
            int left = x, top = y, r = x + 1, b = y + 1;
            stack.push_back({ x, y });
            // Marked when pushed, not when popped, so that a pixel reached from several neighbours
            // enters the stack once.
            seen[index(x, y)] = 1;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                left = std::min(left, px);
                top = std::min(top, py);
                r = std::max(r, px + 1);
                b = std::max(b, py + 1);
                const std::pair<int, int> next[] { { px + 1, py }, { px - 1, py }, { px, py + 1 }, { px, py - 1 } };
                for (auto [nx, ny] : next) {
                    // The containment test must come first: index() and at() are valid only inside
                    // the clipped region.
                    if (!inside.contains(nx, ny) || seen[index(nx, ny)] || !at(nx, ny).near(colour, tolerance))
                        continue;
                    seen[index(nx, ny)] = 1;
                    stack.push_back({ nx, ny });
                }
            }
            box = { left, top, r - left, b - top };
            if (box.width >= minimum && box.height >= minimum)
                blobs.push_back(box);
        }
    // The scan finds blobs by their topmost pixel, leftmost in that row, which need not lie on the
    // box's left edge; sorting orders them by the boxes' own corners.
    std::sort(blobs.begin(), blobs.end(), [](const Rect& a, const Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return blobs;
}

double Picture::differingShare(const Picture& other, const Rect& region, int tolerance) const
{
    const Rect inside = region.intersected(m_area).intersected(other.m_area);
    // Without common pixels the pictures count as wholly different, which also avoids dividing by
    // zero.
    if (inside.empty())
        return 1;
    int differing = 0;
    for (int y = inside.y; y < inside.bottom(); ++y)
        for (int x = inside.x; x < inside.right(); ++x)
            differing += at(x, y).near(other.at(x, y), tolerance) ? 0 : 1;
    return double(differing) / (double(inside.width) * double(inside.height));
}

// Nothing is returned both when the common part matches and when there is no common part;
// differingShare tells the two apart, with 0 and 1.
std::optional<Rect> Picture::differenceBounds(const Picture& other, const Rect& region, int tolerance) const
{
    const Rect inside = region.intersected(m_area).intersected(other.m_area);
    int left = inside.right(), top = inside.bottom(), r = inside.x, b = inside.y;
    for (int y = inside.y; y < inside.bottom(); ++y)
        for (int x = inside.x; x < inside.right(); ++x)
            if (!at(x, y).near(other.at(x, y), tolerance)) {
                left = std::min(left, x);
                top = std::min(top, y);
                r = std::max(r, x + 1);
                b = std::max(b, y + 1);
            }
    if (r <= left)
        return std::nullopt;
    return Rect { left, top, r - left, b - top };
}

Colour Picture::dominant(const Rect& region) const
{
    std::map<std::uint32_t, int> counts;
    const Rect inside = region.intersected(m_area);
    for (int y = inside.y; y < inside.bottom(); ++y)
        for (int x = inside.x; x < inside.right(); ++x) {
            const Colour c = at(x, y);
            ++counts[std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b];
        }
    if (counts.empty())
        return {};
    // The map is ordered by packed RGB and the first maximum wins, so a tie goes to the lower
    // value: 0x0000FF before 0xFF0000.
    auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return Colour::fromRGB(most->first);
}

Picture Picture::cropped(const Rect& region) const
{
    const Rect inside = region.intersected(m_area);
    std::vector<Colour> pixels;
    pixels.reserve(std::size_t(std::max(0, inside.width)) * std::size_t(std::max(0, inside.height)));
    for (int y = inside.y; y < inside.bottom(); ++y)
        for (int x = inside.x; x < inside.right(); ++x)
            pixels.push_back(at(x, y));
    // The crop keeps its place: a pixel has the same coordinates in it as in the picture it came
    // from.
    return Picture(inside, std::move(pixels));
}

// A positive result means the content moved up: what is now at y was at y + shift in `before`.
std::optional<int> Picture::verticalShift(const Picture& before, const Rect& region, int limit) const
{
    const Rect inside = region.intersected(m_area).intersected(before.m_area);
    // Leaves more than `limit` rows to compare even at the largest shift, so a match does not rest
    // on a thin strip.
    if (inside.height <= 2 * limit || inside.width <= 0)
        return std::nullopt;
    // Every fourth column is enough for pictures of cards; the overlap of the smallest shift
    // that fits wins among equals, so a still picture reads as no shift.
    std::optional<int> best;
    // A shift must leave under 1% of the compared pixels different to be accepted at all.
    double bestShare = 0.01;
    for (int magnitude = 0; magnitude <= limit; ++magnitude)
        for (int shift : { magnitude, -magnitude }) {
            if (magnitude == 0 && shift < 0)
                continue;
            // Keeps both y and y + shift inside. For rows 0 to 100, a shift of 5 compares rows 0
            // to 95, and -5 compares rows 5 to 100.
            const int top = std::max(inside.y, inside.y - shift), bottom = std::min(inside.bottom(), inside.bottom() - shift);
            long compared = 0, off = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = inside.x; x < inside.right(); x += 4) {
                    ++compared;
                    off += at(x, y).near(before.at(x, y + shift), 8) ? 0 : 1;
                }
            if (compared == 0)
                continue;
            const double share = double(off) / double(compared);
            if (share < bestShare) {
                bestShare = share;
                best = shift;
            }
            if (off == 0)
                return best;
        }
    return best;
}

std::optional<Rect> Picture::find(const Picture& needle, const Rect& region, double share, int tolerance) const
{
    const Rect inside = region.intersected(m_area);
    const int w = needle.m_area.width, h = needle.m_area.height;
    if (needle.empty() || inside.width < w || inside.height < h)
        return std::nullopt;
    const int allowed = int(share * w * h);
    std::optional<Rect> best;
    // One above the allowance, so that the strict comparison still accepts exactly `allowed`. An 8
    // by 8 needle with share 0.125 may have 8 pixels off, and the search starts at 9. Each better
    // place lowers the bar, which ends later comparisons sooner; among equals the first in reading
    // order stays.
    int bestOff = allowed + 1;
    for (int y = inside.y; y + h <= inside.bottom(); ++y)
        for (int x = inside.x; x + w <= inside.right(); ++x) {
            int off = 0;
            for (int ny = 0; ny < h && off < bestOff; ++ny)
                for (int nx = 0; nx < w && off < bestOff; ++nx)
                    off += at(x + nx, y + ny).near(needle.m_pixels[std::size_t(ny) * std::size_t(w) + std::size_t(nx)], tolerance) ? 0 : 1;
            if (off < bestOff) {
                bestOff = off;
                best = Rect { x, y, w, h };
            }
        }
    return best;
}

// The picture starts at (0, 0), as writePNG stores no position; an unreadable file gives an empty
// picture.
Picture Picture::readPNG(const std::filesystem::path& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<Colour> pixels(std::size_t(image.width) * std::size_t(image.height));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return Picture({ 0, 0, int(image.width), int(image.height) }, std::move(pixels));
}

bool Picture::writePNG(const std::filesystem::path& path) const
{
    if (empty())
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    // libpng reports an error by jumping back here with a nonzero value, which skips the block and
    // leads to the cleanup below with `written` still false.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(m_area.width), png_uint_32(m_area.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < m_area.height; ++y) {
            auto row = reinterpret_cast<png_bytep>(const_cast<Colour*>(&m_pixels[std::size_t(y) * std::size_t(m_area.width)]));
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // Closing comes first in the condition so that it happens after a failed write too, and its
    // result counts because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

} // namespace testing::e2e
