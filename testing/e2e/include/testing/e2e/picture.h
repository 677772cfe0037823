#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace testing::e2e {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    int midX() const { return x + width / 2; }
    int midY() const { return y + height / 2; }
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(int px, int py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    Rect intersected(const Rect& other) const;
};

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;

    static Colour fromRGB(std::uint32_t rgb) { return { std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb) }; }
    // Each channel within `tolerance` of the other's.
    bool near(Colour other, int tolerance) const;
    friend bool operator==(Colour, Colour) = default;
};

// A screenshot, or part of one: 8-bit RGB, row by row, in screen coordinates (its origin is
// where it was taken from).
class Picture {
public:
    Picture() = default;
    Picture(Rect area, std::vector<Colour> pixels);

    const Rect& area() const { return m_area; }
    bool empty() const { return m_area.empty(); }
    // The pixel at screen point (x, y), which must lie in the area.
    Colour at(int x, int y) const;

    // How many pixels of `region` (clipped to the area) satisfy `test`.
    int count(const Rect& region, const std::function<bool(Colour)>& test) const;
    int countNear(const Rect& region, Colour colour, int tolerance) const;
    // The bounding box of the pixels of `region` near `colour`; nothing when there are none.
    std::optional<Rect> boundsOf(const Rect& region, Colour colour, int tolerance) const;
    // The boxes of the separate blobs of pixels near `colour` that are at least `minimum`
    // wide and high, top to bottom, then left to right.
    std::vector<Rect> blobsOf(const Rect& region, Colour colour, int tolerance, int minimum) const;
    // The share (0…1) of `region`'s pixels that differ from `other`'s at the same screen points
    // by more than `tolerance` in some channel.
    double differingShare(const Picture& other, const Rect& region, int tolerance = 8) const;
    // The bounding box of `region`'s pixels that differ from `other`'s; nothing when none do.
    std::optional<Rect> differenceBounds(const Picture& other, const Rect& region, int tolerance = 8) const;
    // How far `region`'s content moved up since `before` (negative: down), within `limit`
    // pixels: the shift that makes the two pictures agree best, when they agree on all but a
    // sliver of the overlap; nothing when no shift makes them agree.
    std::optional<int> verticalShift(const Picture& before, const Rect& region, int limit) const;
    // The colour most pixels of `region` have.
    Colour dominant(const Rect& region) const;

    // The part of the picture inside `region`.
    Picture cropped(const Rect& region) const;
    // Where `needle` (placed by its own size) lies inside `region` with at most `share` of its
    // pixels off by more than `tolerance`; the best place, or nothing.
    std::optional<Rect> find(const Picture& needle, const Rect& region, double share = 0.02, int tolerance = 24) const;

    bool writePNG(const std::filesystem::path& path) const;
    // An RGB or RGBA PNG file, placed at the origin; empty when it cannot be read.
    static Picture readPNG(const std::filesystem::path& path);

private:
    Rect m_area;
    std::vector<Colour> m_pixels;
};

} // namespace testing::e2e
