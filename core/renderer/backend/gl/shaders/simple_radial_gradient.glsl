//!vertex
//!include stages/gradient_space.vert
//!fragment
uniform vec2 u_grad_p0;
uniform vec2 u_grad_p1;
uniform float u_radius;
uniform vec4 u_grad_colors[2];
uniform float u_grad_steps[2];
uniform float u_alpha;
varying vec2 v_gradient;
void main()
{
    // The reciprocal of the ray parameter where the ray from the focal point p0 through
    // the pixel meets the circle around p1.
    vec2 f = u_grad_p0 - u_grad_p1;
    float c0 = dot(f, f) - u_radius * u_radius;
    vec2 d = v_gradient - u_grad_p0;
    float a = dot(d, d);
    float b = 2.0 * dot(f, d);
    float offset = 2.0 * a / (sqrt(b * b - 4.0 * a * c0) - b);
    float weight = clamp((offset - u_grad_steps[0]) / (u_grad_steps[1] - u_grad_steps[0]), 0.0, 1.0);
    vec4 c = mix(u_grad_colors[0], u_grad_colors[1], weight);
    float alpha = c.a * u_alpha;
    gl_FragColor = vec4(c.rgb * alpha, alpha);
}
