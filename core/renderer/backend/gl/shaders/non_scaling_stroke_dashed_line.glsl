//!vertex
//!include stages/non_scaling_stroke.vert
//!fragment
//!include stages/dashed_colour.frag
