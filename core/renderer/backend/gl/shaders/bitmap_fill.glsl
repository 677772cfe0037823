//!vertex
//!include stages/bitmap_fill.vert
//!fragment
//!include stages/premultiplied_texture.frag
