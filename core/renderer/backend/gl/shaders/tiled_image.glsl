//!vertex
//!include stages/tiled_image.vert
//!fragment
//!include stages/premultiplied_texture.frag
