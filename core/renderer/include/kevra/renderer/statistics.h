#pragma once

#include <cstdint>

namespace kevra::render {

// The renderer's frame counters, which the scene pass and the drawing code count up.
struct Statistics {
    int32_t entities_visited = 0;
    int32_t canvas_entities = 0;
    int32_t image_entities = 0;
    int32_t text_entities = 0;
    int32_t swf_entities = 0;
    int32_t xvg_entities = 0;
    int32_t spatial_culled = 0;
    int32_t size_culled = 0;
    int32_t alpha_culled = 0;
    int32_t shapes = 0;
    int32_t vector_texts = 0;
    int32_t textured_texts = 0;
    int32_t image_draw_calls = 0;
    int32_t images_loading = 0;
    int32_t image_level_fallbacks = 0;
    int32_t shape_level_fallbacks = 0;
    int32_t missing_dash_textures = 0;
    int32_t glyph_level_fallbacks = 0;
    int32_t text_style_mismatches = 0;
    int32_t incomplete_xvg = 0;
    // Totals the frames do not reset.
    double total_time = 0; // milliseconds since Init
    int32_t frames = 0;

    void ResetFrameCounters();

    // Live objects of each kind; their constructors count up and destructors down.
    struct Statics {
        int32_t image_models = 0;
        int32_t shape_models = 0;
        int32_t text_models = 0;
        int32_t xvg_models = 0;
        int32_t image_entities = 0;
        int32_t unused = 0;
        int32_t text_entities = 0;
        int32_t xvg_entities = 0;
    };
    static Statics statics;
};

} // namespace kevra::render
