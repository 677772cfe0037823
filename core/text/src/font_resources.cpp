/*
 * Defines the path under which the built-in fallback font is registered.
 */
#include <kevra/text/font_resources.h>

namespace kevra {

const Path FontResources::FALLBACK_FONT_FILE_PATH(NONE, FontResources::FALLBACK_FONT_NAME);

} // namespace kevra
