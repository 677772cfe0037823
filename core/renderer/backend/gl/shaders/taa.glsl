//!vertex
//!include stages/fullscreen.vert
//!fragment
uniform sampler2D u_current_color_tex;
uniform sampler2D u_previous_color_tex;
varying vec2 v_texcoord;
void main()
{
    // Each frame keeps 90 % of the accumulated history.
    gl_FragColor = mix(texture2D(u_current_color_tex, v_texcoord), texture2D(u_previous_color_tex, v_texcoord), 0.9);
}
