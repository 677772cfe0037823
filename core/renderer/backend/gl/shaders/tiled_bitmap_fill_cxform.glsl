//!vertex
//!include stages/tiled_bitmap_fill.vert
//!fragment
//!include stages/colour_transformed_texture.frag
