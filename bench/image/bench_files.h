#pragma once

#include <kevra/foundation/path.h>

#include <string>

namespace imagebench {

// Source images made once per run in a private folder: photo-like content (smooth
// gradients with fine noise), so that neither codec meets a degenerate case.
std::string BenchFolder();
const kevra::Path& PngFile(int side);
const kevra::Path& JpegFile(int side);

} // namespace imagebench
