uniform vec4 u_color;
uniform float u_alpha;
uniform sampler2D u_texture;
varying float v_dash;
void main()
{
    float alpha = u_color.a * u_alpha * texture2D(u_texture, vec2(v_dash, 0.5)).r;
    gl_FragColor = vec4(u_color.rgb * alpha, alpha);
}
