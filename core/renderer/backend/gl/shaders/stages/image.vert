//!include stages/image_inputs.glsl
void main()
{
    // Clamping the corner cuts the picture at the clip rectangle instead of scaling it.
    vec2 pos = clamp(a_position.xy * u_image_size, u_clip_rect.xy, u_clip_rect.zw);
    gl_Position = u_mvp_matrix * vec4(pos, a_position.z, 1.0);
    v_texcoord = pos * u_edge_uv_scale;
}
