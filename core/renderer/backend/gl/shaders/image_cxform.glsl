//!vertex
//!include stages/image.vert
//!fragment
//!include stages/colour_transformed_texture.frag
