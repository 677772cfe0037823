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
void main()
{
    // Clamping the corner cuts the picture at the clip rectangle instead of scaling it.
    vec2 pos = clamp(a_position.xy * u_image_size, u_clip_rect.xy, u_clip_rect.zw);
    gl_Position = u_mvp_matrix * vec4(pos, a_position.z, 1.0);
    v_texcoord = pos * u_edge_uv_scale;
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
