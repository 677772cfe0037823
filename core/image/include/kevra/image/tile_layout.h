#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <vector>

namespace kevra::render {

// The tiling of one mip level (level 0 is the largest): square tiles whose edges overlap
// by the border, so that each tile filters on its own without seams. Six integers,
// copied bytewise across job boundaries.
struct TileLayout final {
    int32_t width = 0;
    int32_t height = 0;
    int32_t tileSize = 0;
    int32_t border = 0;
    int32_t tilesX = 0;
    int32_t tilesY = 0;

    TileLayout() = default;
    // A tile size not above twice the border has no step between tiles: such a layout
    // is logged and has no tiles.
    TileLayout(int width, int height, int tileSize, int border);

    int GetStep() const { return tileSize - 2 * border; }
    int GetNumTiles() const { return tilesX * tilesY; }
    bool IsTiled() const { return GetNumTiles() > 1; }
    void GetTilePosition(int tile, int& column, int& row) const;
    // What a tile file stores.
    void GetFullTileRect(int tile, int& x, int& y, int& w, int& h) const;
    // The part of the level this tile alone is responsible for, in level pixels.
    void GetTileRect(int tile, int& x, int& y, int& w, int& h) const;
    // The same, relative to the tile file's own origin.
    void GetTileBaseRect(int tile, int& x, int& y, int& w, int& h) const;
    int PointInTile(int x, int y) const;
    glm::ivec2 PointToTilePosition(const glm::vec2& point) const;
    // (first column, first row, columns, rows) of an area when the image repeats in both
    // directions; columns and rows count across repetitions.
    glm::ivec4 CalcTilesForArea(const TBounds2D<float>& bounds) const;
    // The same within the level, each count at most the level's; with wrap the caller
    // takes columns modulo tilesX and rows modulo tilesY.
    glm::ivec4 CalcUniqueTilesForArea(const TBounds2D<float>& bounds, bool wrap) const;

    bool operator==(const TileLayout&) const = default;
};
static_assert(sizeof(TileLayout) == 24, "a layout crosses job boundaries as six integers");

struct MipmapParams final {
    int32_t border = 0;
    int32_t minLevelSize = 0;
    int32_t tileSize = 0;
    // 1: levels that fit one tile are rounded to powers of two.
    int32_t powerOfTwo = 0;
};

// The layouts of all levels, largest first; empty (and logged) for a minimum level size
// below 2 or a tile size not above twice the border, which would never end.
std::vector<TileLayout> CreateLayoutsForMipmapping(int width, int height, const MipmapParams& params);

// <directory>/<level>_<tile>.<tga|jpg|png|gif>
Path GetMipmapTilePath(const Path& directory, int level, int tile, ImageFileFormat format);
const char* GetImageFileExtension(ImageFileFormat format);

} // namespace kevra::render
