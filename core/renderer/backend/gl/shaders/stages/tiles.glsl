// Tiles are 512 pixels square with an 8-pixel border, so each covers 496 image pixels.
const float kTileSize = 512.0;
const float kBorder = 8.0;
const float kTileStep = 496.0;

vec2 unpackTile()
{
    float t = float(u_tile);
    float row = floor(t / 256.0);
    return vec2(t - 256.0 * row, row);
}

vec2 startOffset(vec2 tile)
{
    return vec2(tile.x >= 1.0 ? kBorder : 0.0, tile.y >= 1.0 ? kBorder : 0.0);
}

vec2 endOffset(vec2 tile, vec2 edge, vec2 origin)
{
    vec2 end = vec2(kTileSize - kBorder) + kBorder * edge;
    return min(end, u_image_size - origin);
}

vec2 uvScale(vec2 edge)
{
    return mix(vec2(1.0 / kTileSize), u_edge_uv_scale, edge);
}
