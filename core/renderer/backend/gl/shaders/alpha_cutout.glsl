//!vertex
//!include stages/textured_colour.vert
//!fragment
uniform sampler2D u_texture;
uniform float u_alpha;
varying vec2 v_texcoord;
varying vec4 v_color;
void main()
{
    float alpha = v_color.a * texture2D(u_texture, v_texcoord).r * u_alpha;
    gl_FragColor = vec4(v_color.rgb * alpha, alpha);
}
