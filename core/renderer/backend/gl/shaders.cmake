# The GL 2.1 programs, one file each, in the order of the renderer's shader table; the stages
# several programs share are in shaders/stages.
set(kevra_gl21_shader_names
    gui simple_linear_gradient simple_radial_gradient complex_gradient image image_cxform tiled_image
    tiled_image_cxform tiled_bitmap_fill tiled_bitmap_fill_cxform bitmap_fill bitmap_fill_cxform alpha_cutout
    alpha_cutout_cxform alpha_mask solid_fill fullscreen_texture taa non_scaling_stroke dashed_line
    non_scaling_stroke_dashed_line debug_tools)
set(kevra_gl21_shaders "")
foreach(shader ${kevra_gl21_shader_names})
    list(APPEND kevra_gl21_shaders ${CMAKE_CURRENT_SOURCE_DIR}/backend/gl/shaders/${shader}.glsl)
endforeach()
file(GLOB kevra_gl21_shader_stages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/backend/gl/shaders/stages/*)
string(REPLACE ";" "|" kevra_gl21_shader_arg "${kevra_gl21_shaders}")
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/shader_sources_gl21.cpp
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/shader_sources_gl21.cpp
        "-DSHADERS=${kevra_gl21_shader_arg}" -P ${CMAKE_CURRENT_SOURCE_DIR}/backend/gl/embed_shaders.cmake
    DEPENDS ${kevra_gl21_shaders} ${kevra_gl21_shader_stages} ${CMAKE_CURRENT_SOURCE_DIR}/backend/gl/embed_shaders.cmake
    COMMENT "Embedding the GL 2.1 shader programs"
    VERBATIM)
