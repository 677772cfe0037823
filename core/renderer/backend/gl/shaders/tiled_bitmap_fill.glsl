//!vertex
//!include stages/tiled_bitmap_fill.vert
//!fragment
//!include stages/premultiplied_texture.frag
