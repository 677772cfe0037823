#pragma once

#include "invalid_region.h"

namespace platform::ui {

// One display pass of a window into its kept image: what to draw again, in the image's pixels.
struct DisplayPass {
    const InvalidRegion& region;
};

} // namespace platform::ui
