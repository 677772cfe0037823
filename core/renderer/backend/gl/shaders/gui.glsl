//!vertex
//!include stages/textured_colour.vert
//!fragment
uniform sampler2D u_texture;
varying vec2 v_texcoord;
varying vec4 v_color;
void main()
{
    vec4 c = v_color * texture2D(u_texture, v_texcoord);
    gl_FragColor = vec4(c.rgb * c.a, c.a);
}
