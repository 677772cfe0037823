//!include stages/image_inputs.glsl
//!include stages/tiles.glsl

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
