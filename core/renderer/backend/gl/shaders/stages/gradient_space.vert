uniform mat4 u_mvp_matrix;
uniform mat3 u_grad_inv_matrix;
attribute vec2 a_position;
varying vec2 v_gradient;
void main()
{
    v_gradient = (u_grad_inv_matrix * vec3(a_position, 1.0)).xy;
    gl_Position = u_mvp_matrix * vec4(a_position, 0.0, 1.0);
}
