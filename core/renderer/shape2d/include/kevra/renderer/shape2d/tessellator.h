#pragma once

#include <kevra/renderer/drawing_interface.h>

#include <cstdint>

namespace kevra::render {

class Tessellator final {
public:
    // The boundary contours of a filled region: `elements` holds (first vertex, vertex
    // count) pairs into `vertices`, which holds (x, y) pairs. The arrays belong to the
    // tessellator and last until its next tessellation.
    struct Boundary {
        const double* vertices = nullptr;
        const int32_t* elements = nullptr;
        int32_t element_count = 0;
        PathWindingType winding = kWindingEvenOdd;
    };
};

} // namespace kevra::render
