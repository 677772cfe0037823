//!include stages/image_inputs.glsl
//!include stages/tiles.glsl

void main()
{
    vec2 tile = unpackTile();
    vec2 edge = vec2(equal(tile, u_num_tiles - 1.0));
    vec2 origin = tile * kTileStep;
    vec2 offset = mix(startOffset(tile), endOffset(tile, edge, origin), a_position.xy);
    vec2 xy = clamp(origin + offset, u_clip_rect.xy, u_clip_rect.zw);
    gl_Position = u_mvp_matrix * vec4(xy, a_position.z, 1.0);
    v_texcoord = (xy - origin) * uvScale(edge);
}
