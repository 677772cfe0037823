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
//!include stages/dashed_colour.frag
