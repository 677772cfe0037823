//!vertex
//!include stages/non_scaling_stroke.vert
//!fragment
//!include stages/solid_colour.frag
