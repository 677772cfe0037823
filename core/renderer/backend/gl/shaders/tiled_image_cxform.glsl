//!vertex
//!include stages/tiled_image.vert
//!fragment
//!include stages/colour_transformed_texture.frag
