//!vertex
//!include stages/image.vert
//!fragment
//!include stages/premultiplied_texture.frag
