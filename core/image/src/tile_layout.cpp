/*
 * Divides an image level into overlapping tiles, converts between tiles, points and areas, and
 * builds the chain of layouts for mipmapping. Neighbouring tiles start one step apart and share
 * border pixels, so a tile has a full rectangle with borders and a smaller one that it alone
 * covers. Tiles are numbered row by row, and the area queries return first column, first row,
 * column count and row count. The examples below use a width of 1000, a tile size of 256, a border
 * of 1 and a step of 254.
 */
#include <kevra/image/tile_layout.h>

#include <kevra/foundation/log.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kevra::render {

TileLayout::TileLayout(int w, int h, int size, int b)
    : width(w)
    , height(h)
    , tileSize(size)
    , border(b)
{
    int step = GetStep();
    if (step <= 0) {
        LogError("TileLayout: a tile size of %d is not above twice the border of %d", size, b);
        return;
    }
    // For a width of 1000 this is 997 / 254 + 1 = 4 columns. A width of 256 needs one and 257
    // needs two; a level narrower than its borders still gets one, because the division truncates
    // towards zero.
    tilesX = std::max((width - 2 * border - 1) / step + 1, 0);
    tilesY = std::max((height - 2 * border - 1) / step + 1, 0);
}

void TileLayout::GetTilePosition(int tile, int& column, int& row) const
{
    if (tilesX <= 0) {
        column = row = 0;
        return;
    }
    column = tile % tilesX;
    row = tile / tilesX;
}

// The rectangle in level pixels, shared borders included. Tiles at the right and bottom are cut to
// the level: column 3 starts at 762 and is 238 wide.
void TileLayout::GetFullTileRect(int tile, int& x, int& y, int& w, int& h) const
{
    int column, row;
    GetTilePosition(tile, column, row);
    x = column * GetStep();
    y = row * GetStep();
    w = std::min(x + tileSize, width) - x;
    h = std::min(y + tileSize, height) - y;
}

// Cuts the border from the sides that have a neighbour, so the rectangles join without overlap:
// columns 0 to 3 cover 0-254, 255-508, 509-762 and 763-999. Outer sides keep their border pixels,
// as no other tile holds them.
void TileLayout::GetTileRect(int tile, int& x, int& y, int& w, int& h) const
{
    int column, row;
    GetTilePosition(tile, column, row);
    GetFullTileRect(tile, x, y, w, h);
    int leftCut = column > 0 ? border : 0;
    int topCut = row > 0 ? border : 0;
    x += leftCut;
    y += topCut;
    if (column < tilesX - 1)
        w -= border;
    w -= leftCut;
    if (row < tilesY - 1)
        h -= border;
    h -= topCut;
}

// The same area as GetTileRect, but positioned within the tile's own pixels, hence an offset of
// border or 0.
void TileLayout::GetTileBaseRect(int tile, int& x, int& y, int& w, int& h) const
{
    int column, row;
    GetTilePosition(tile, column, row);
    int levelX, levelY;
    GetTileRect(tile, levelX, levelY, w, h);
    x = column > 0 ? border : 0;
    y = row > 0 ? border : 0;
}

// The inverse of GetTileRect: x 254 gives 253 / 254 = column 0 and x 255 gives column 1. Points
// outside the level go to the nearest edge tile.
int TileLayout::PointInTile(int x, int y) const
{
    int step = GetStep();
    if (step <= 0 || tilesX <= 0)
        return 0;
    int column = x < width - border ? (x - (x >= border ? border : 0)) / step : tilesX - 1;
    int row = y < height - border ? (y - (y >= border ? border : 0)) / step : tilesY - 1;
    column = std::clamp(column, 0, tilesX - 1);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    row = std::clamp(row, 0, std::max(tilesY - 1, 0));
    return row * tilesX + column;
}

glm::ivec2 TileLayout::PointToTilePosition(const glm::vec2& point) const
{
    float step = float(GetStep());
    if (step <= 0.0f || tilesX <= 0 || tilesY <= 0)
        return { 0, 0 };
    // Points inside the left border give a negative quotient, which truncation and the clamp bring
    // to column 0.
    int column = int((point.x - float(border)) / step);
    int row = int((point.y - float(border)) / step);
    return { std::clamp(column, 0, tilesX - 1), std::clamp(row, 0, tilesY - 1) };
}

namespace {

struct AxisRange {
    int first;
    int count;
};

// The repetition of an edge and the tile that holds it within that repetition.
void EdgeTile(float value, float levelSize, float border, float step, int tiles, float& repetition, int& tile)
{
    // floor, not truncation, puts negative positions in the repetition before the level: -10 is in
    // repetition -1 at 990, which is column 3.
    repetition = std::floor(value / levelSize);
    tile = std::clamp(int((value - levelSize * repetition - border) / step), 0, tiles - 1);
}

} // namespace

// Treats the level as repeating without end, so indices may be negative or exceed the tile count.
// An area from -10 to 300 runs from -1 * 4 + 3 = -1 to 1, three columns. Cleared bounds give no
// tiles.
glm::ivec4 TileLayout::CalcTilesForArea(const TBounds2D<float>& bounds) const
{
    float step = float(GetStep());
    if (bounds.IsCleared() || step <= 0.0f || tilesX <= 0 || tilesY <= 0 || width <= 0 || height <= 0)
        return { 0, 0, 0, 0 };
    auto axis = [&](float min, float max, float size, int tiles) {
        float r0, r1;
        int t0, t1;
        EdgeTile(min, size, float(border), step, tiles, r0, t0);
        EdgeTile(max, size, float(border), step, tiles, r1, t1);
        int first = int(r0) * tiles + t0;
        int last = int(r1) * tiles + t1;
        return AxisRange { first, last - first + 1 };
    };
    AxisRange x = axis(bounds.Mins().x, bounds.Maxs().x, float(width), tilesX);
    AxisRange y = axis(bounds.Mins().y, bounds.Maxs().y, float(height), tilesY);
    return { x.first, y.first, x.count, y.count };
}

// Names each tile at most once. With wrap, the range starts inside the level but may run past its
// end, so the caller takes indices modulo the tile count: -10 to 300 gives first 3, count 3,
// meaning columns 3, 0 and 1. Without wrap, both ends are clamped to the level.
glm::ivec4 TileLayout::CalcUniqueTilesForArea(const TBounds2D<float>& bounds, bool wrap) const
{
    glm::vec2 size = bounds.GetSize();
    if (size.x >= float(width) && size.y >= float(height))
        return { 0, 0, tilesX, tilesY };
    float step = float(GetStep());
    if (size.x < 0.0f || size.y < 0.0f || step <= 0.0f || tilesX <= 0 || tilesY <= 0 || width <= 0 || height <= 0)
        return { 0, 0, 0, 0 };
    auto axis = [&](float min, float max, float levelSize, int tiles) {
        if (wrap) {
            float r0, r1;
            int t0, t1;
            EdgeTile(min, levelSize, float(border), step, tiles, r0, t0);
            EdgeTile(max, levelSize, float(border), step, tiles, r1, t1);
            int count = tiles * int(r1 - r0) + t1 - t0 + 1;
            // The cap matters when an area spans several repetitions along one axis.
            return AxisRange { t0, std::min(count, tiles) };
        }
        int first = std::clamp(int((min - float(border)) / step), 0, tiles - 1);
        int last = std::clamp(int((max - float(border)) / step), 0, tiles - 1);
        return AxisRange { first, last - first + 1 };
    };
    AxisRange x = axis(bounds.Mins().x, bounds.Maxs().x, float(width), tilesX);
    AxisRange y = axis(bounds.Mins().y, bounds.Maxs().y, float(height), tilesY);
    return { x.first, y.first, x.count, y.count };
}

namespace {

int NextPowerOfTwo(int side)
{
    int p = 1;
    // The limit stops the shift before it overflows int; sides of 0 and 1 both give 1.
    while (p < side && p < (1 << 30))
        p <<= 1;
    return p;
}

// The nearer of the two powers of two around the side; a tie goes to the larger.
int NearestPowerOfTwo(int side)
{
    int p = NextPowerOfTwo(side);
    // 90 lies 26 above 64 and 38 below 128, so it becomes 64; 96 is a tie and becomes 128.
    return side - p / 2 < p - side ? p / 2 : p;
}

} // namespace

std::vector<TileLayout> CreateLayoutsForMipmapping(int width, int height, const MipmapParams& params)
{
    // Sides never drop below 1 when halved, so a minimum of 1 would hold for ever.
    if (params.minLevelSize < 2) {
        LogError("CreateLayoutsForMipmapping: a minimum level size of %d would never end the chain", params.minLevelSize);
        return {};
    }
    if (params.tileSize <= 2 * params.border || params.border < 0) {
        LogError("CreateLayoutsForMipmapping: a tile size of %d is not above twice the border of %d", params.tileSize,
            params.border);
        return {};
    }
    std::vector<TileLayout> layouts;
    int w = std::max(width, 0);
    int h = std::max(height, 0);
    // The body runs before the size test, so even an image below the minimum gets one level.
    do {
        // Rounding starts once a level fits in one tile. The first level only rounds up, so the
        // source is not reduced; later ones take the nearer power, so 1000 x 600 goes through 500
        // x 300 to 256 x 128 instead of 250 x 150.
        if (w <= params.tileSize && h <= params.tileSize && params.powerOfTwo == 1) {
            if (layouts.empty()) {
                w = NextPowerOfTwo(w);
                h = NextPowerOfTwo(h);
            } else {
                w = NearestPowerOfTwo(w);
                h = NearestPowerOfTwo(h);
            }
        }
        layouts.emplace_back(w, h, params.tileSize, params.border);
        // Odd sides round up: 5 is followed by 3.
        w = std::max(1, (w + 1) / 2);
        h = std::max(1, (h + 1) / 2);
    } while (std::max(w, h) >= params.minLevelSize);
    return layouts;
}

const char* GetImageFileExtension(ImageFileFormat format)
{
    switch (format) {
    case ImageFileFormat::TGA:
        return "tga";
    case ImageFileFormat::JPG:
        return "jpg";
    case ImageFileFormat::PNG:
        return "png";
    case ImageFileFormat::GIF:
        return "gif";
    }
    return "";
}

// Level 2, tile 17 as PNG becomes "2_17.png" in the directory.
Path GetMipmapTilePath(const Path& directory, int level, int tile, ImageFileFormat format)
{
    return Join(directory, std::to_string(level) + "_" + std::to_string(tile) + "." + GetImageFileExtension(format));
}

} // namespace kevra::render
