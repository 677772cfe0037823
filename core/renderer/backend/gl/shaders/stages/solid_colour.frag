uniform vec4 u_color;
uniform float u_alpha;
void main()
{
    float alpha = u_color.a * u_alpha;
    gl_FragColor = vec4(u_color.rgb * alpha, alpha);
}
