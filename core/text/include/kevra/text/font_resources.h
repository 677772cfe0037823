#pragma once

#include <kevra/foundation/path.h>

namespace kevra {

// The built-in fallback font, compiled into the program so text can be drawn before any
// font has arrived and when one is missing.
struct FontResources final {
    static const unsigned char FALLBACK_FONT[];
    static const long FALLBACK_FONT_SIZE;
    static constexpr const char* FALLBACK_FONT_FAMILY = "default";
    static constexpr const char* FALLBACK_FONT_NAME = "Arimo-Regular.ttf";
    // Names no file on disk: the back end loads the face from FALLBACK_FONT and files it here.
    static const Path FALLBACK_FONT_FILE_PATH;

    FontResources() = delete;
};

} // namespace kevra
