//!vertex
//!include stages/gradient_space.vert
//!fragment
uniform vec2 u_grad_p0;
uniform vec2 u_grad_p1;
uniform float u_radius;
uniform vec4 u_grad_colors[15];
uniform float u_grad_steps[15];
uniform float u_alpha;
uniform int u_grad_linear;
uniform int u_count;
uniform int u_spread_repeat;
uniform int u_spread_reflect;
varying vec2 v_gradient;

vec4 stop(vec4 c, int k, float offset)
{
    float weight = clamp((offset - u_grad_steps[k - 1]) / (u_grad_steps[k] - u_grad_steps[k - 1]), 0.0, 1.0);
    return mix(c, u_grad_colors[k], weight);
}

void main()
{
    float offset;
    if (u_grad_linear != 0) {
        vec2 u = u_grad_p1 - u_grad_p0;
        offset = dot(u / dot(u, u), v_gradient - u_grad_p0);
    } else {
    // The reciprocal of the ray parameter where the ray from the focal point p0 through
    // the pixel meets the circle around p1.
    vec2 f = u_grad_p0 - u_grad_p1;
    float c0 = dot(f, f) - u_radius * u_radius;
    vec2 d = v_gradient - u_grad_p0;
    float a = dot(d, d);
    float b = 2.0 * dot(f, d);
        offset = 2.0 * a / (sqrt(b * b - 4.0 * a * c0) - b);
    }
    if (u_spread_repeat != 0)
        offset = abs(fract(offset));
    if (u_spread_reflect != 0)
        offset = 1.0 - abs(1.0 - 2.0 * fract(abs(offset) * 0.5));
    vec4 c = u_grad_colors[0];
    for (int k = 1; k < 8; ++k)
        c = stop(c, k, offset);
    // Short gradients never read the upper half of the table.
    if (u_count > 8) {
        for (int k = 8; k < 15; ++k)
            c = stop(c, k, offset);
    }
    float alpha = c.a * u_alpha;
    gl_FragColor = vec4(c.rgb * alpha, alpha);
}
