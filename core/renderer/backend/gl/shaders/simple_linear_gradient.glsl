//!vertex
uniform mat4 u_mvp_matrix;
uniform mat3 u_grad_inv_matrix;
uniform vec2 u_grad_p0;
uniform vec2 u_grad_p1;
attribute vec2 a_position;
varying float v_offset;
void main()
{
    vec2 g = (u_grad_inv_matrix * vec3(a_position, 1.0)).xy;
    vec2 u = u_grad_p1 - u_grad_p0;
    // The point's projection onto the axis: 0 at p0, 1 at p1.
    v_offset = dot(u / dot(u, u), g - u_grad_p0);
    gl_Position = u_mvp_matrix * vec4(a_position, 0.0, 1.0);
}
//!fragment
uniform vec4 u_grad_colors[2];
uniform float u_grad_steps[2];
uniform float u_alpha;
varying float v_offset;
void main()
{
    float offset = v_offset;
    float weight = clamp((offset - u_grad_steps[0]) / (u_grad_steps[1] - u_grad_steps[0]), 0.0, 1.0);
    vec4 c = mix(u_grad_colors[0], u_grad_colors[1], weight);
    float alpha = c.a * u_alpha;
    gl_FragColor = vec4(c.rgb * alpha, alpha);
}
