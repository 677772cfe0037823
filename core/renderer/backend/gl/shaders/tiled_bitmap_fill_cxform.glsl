//!vertex
uniform mat4 u_mvp_matrix;
uniform vec4 u_clip_rect;
uniform vec2 u_image_size;
uniform vec2 u_num_tiles;
uniform vec2 u_edge_uv_scale;
uniform vec2 u_base_tile;
uniform int u_tile;
uniform int u_clamp_tex_coords;
attribute vec3 a_position;
attribute float a_instance;
varying vec2 v_texcoord;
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

void main()
{
    // The image repeats over the plane; each copy is cut into the same tiles.
    vec2 position = u_base_tile + unpackTile();
    vec2 copy = floor(position / u_num_tiles);
    vec2 tile = position - u_num_tiles * copy;
    vec2 edge = vec2(equal(tile, u_num_tiles - 1.0));
    vec2 origin = tile * kTileStep;
    vec2 offset = mix(startOffset(tile), endOffset(tile, edge, origin), a_position.xy);
    vec2 xy = copy * u_image_size + origin + offset;
    gl_Position = u_mvp_matrix * vec4(xy, a_position.z, 1.0);
    vec2 uv = offset * uvScale(edge);
    if (u_clamp_tex_coords != 0) {
        if (copy.x < 0.0)
            uv.x = u_clip_rect.s;
        else if (copy.x > 0.0)
            uv.x = u_clip_rect.p;
        if (copy.y < 0.0)
            uv.y = u_clip_rect.t;
        else if (copy.y > 0.0)
            uv.y = u_clip_rect.q;
    }
    v_texcoord = uv;
}
//!fragment
uniform sampler2D u_texture;
uniform float u_alpha;
uniform vec4 u_color_transform_mul;
uniform vec4 u_color_transform_add;
varying vec2 v_texcoord;
void main()
{
    vec4 c = texture2D(u_texture, v_texcoord);
    if (c.a != 0.0)
        c.rgb /= c.a;
    c = clamp(c * u_color_transform_mul + u_color_transform_add, 0.0, 1.0);
    c.rgb *= c.a;
    gl_FragColor = c * u_alpha;
}
