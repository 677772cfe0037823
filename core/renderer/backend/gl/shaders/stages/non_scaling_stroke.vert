uniform mat4 u_mvp_matrix;
uniform float u_stroke_width;
uniform vec2 u_viewport_scale;
uniform vec2 u_inv_viewport_scale;
uniform float u_dash_offset;
uniform float u_dash_scale;
uniform mat2 u_inv_mvp;
attribute vec2 a_position;
attribute vec2 a_tangent1;
attribute vec2 a_tangent2;
attribute float a_stroke_length;
varying float v_dash;
void main()
{
    // The tangents of the two segments meeting here, on screen.
    mat2 linear = mat2(u_mvp_matrix[0].xy, u_mvp_matrix[1].xy);
    vec2 t = u_viewport_scale * (linear * a_tangent1);
    vec2 u = u_viewport_scale * (linear * a_tangent2);
    vec2 n = normalize(vec2(-t.y, t.x));
    vec2 m = normalize(vec2(-u.y, u.x));
    float d = n.x * m.y - m.x * n.y;
    // The miter vector projects to 1 on both normals.
    vec2 direction = abs(d) < 0.0001 ? n : vec2(m.y - n.y, n.x - m.x) / d;
    vec2 clipOffset = u_inv_viewport_scale * (u_stroke_width * direction);
    vec4 p = u_mvp_matrix * vec4(a_position, 0.0, 1.0);
    // Scaled by w, the width stays constant on screen.
    gl_Position = p + vec4(p.w * clipOffset, 0.0, 0.0);
    v_dash = (a_stroke_length - u_dash_offset + dot(u_inv_mvp * clipOffset, a_tangent1)) * u_dash_scale;
}
