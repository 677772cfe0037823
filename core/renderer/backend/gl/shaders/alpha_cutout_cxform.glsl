//!vertex
//!include stages/textured_colour.vert
//!fragment
uniform sampler2D u_texture;
uniform float u_alpha;
varying vec2 v_texcoord;
varying vec4 v_color;
uniform vec4 u_color_transform_mul;
uniform vec4 u_color_transform_add;
void main()
{
    vec4 c = clamp(v_color * u_color_transform_mul + u_color_transform_add, 0.0, 1.0);
    float alpha = c.a * texture2D(u_texture, v_texcoord).r * u_alpha;
    gl_FragColor = vec4(c.rgb * alpha, alpha);
}
