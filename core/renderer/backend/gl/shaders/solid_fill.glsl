//!vertex
uniform mat4 u_mvp_matrix;
attribute vec2 a_position;
void main()
{
    gl_Position = u_mvp_matrix * vec4(a_position, 0.0, 1.0);
}
//!fragment
uniform vec4 u_color;
uniform float u_alpha;
void main()
{
    float alpha = u_color.a * u_alpha;
    gl_FragColor = vec4(u_color.rgb * alpha, alpha);
}
