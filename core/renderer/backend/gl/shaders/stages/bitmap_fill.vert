uniform mat4 u_mvp_matrix;
uniform mat3 u_uv_matrix;
attribute vec2 a_position;
varying vec2 v_texcoord;
void main()
{
    gl_Position = u_mvp_matrix * vec4(a_position, 0.0, 1.0);
    v_texcoord = (u_uv_matrix * vec3(a_position, 1.0)).xy;
}
