//!vertex
uniform mat4 u_mvp_matrix;
uniform float u_dash_offset;
uniform float u_dash_scale;
attribute vec2 a_position;
attribute vec2 a_texcoord;
varying float v_dash;
void main()
{
    v_dash = (a_texcoord.x - u_dash_offset) * u_dash_scale;
    gl_Position = u_mvp_matrix * vec4(a_position, 0.0, 1.0);
}
//!fragment
uniform vec4 u_color;
uniform float u_alpha;
uniform sampler2D u_texture;
varying float v_dash;
void main()
{
    float alpha = u_color.a * u_alpha * texture2D(u_texture, vec2(v_dash, 0.5)).r;
    gl_FragColor = vec4(u_color.rgb * alpha, alpha);
}
