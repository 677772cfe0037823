//!vertex
uniform mat4 u_mvp_matrix;
attribute vec2 a_position;
void main()
{
    gl_Position = u_mvp_matrix * vec4(a_position, 0.0, 1.0);
}
//!fragment
//!include stages/solid_colour.frag
