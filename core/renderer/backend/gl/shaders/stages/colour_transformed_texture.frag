uniform sampler2D u_texture;
uniform float u_alpha;
uniform vec4 u_color_transform_mul;
uniform vec4 u_color_transform_add;
varying vec2 v_texcoord;
void main()
{
    vec4 c = texture2D(u_texture, v_texcoord);
    if (c.a != 0.0)
        c.rgb /= c.a;
    c = clamp(c * u_color_transform_mul + u_color_transform_add, 0.0, 1.0);
    c.rgb *= c.a;
    gl_FragColor = c * u_alpha;
}
