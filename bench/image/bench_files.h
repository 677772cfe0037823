#pragma once

#include <kevra/foundation/path.h>

#include <string>

namespace imagebench {

// Source images made once per run in a private folder: photo-like content (smooth
// gradients with fine noise), so that neither codec meets a degenerate case.
std::string BenchFolder();
const kevra::Path& PngFile(int side);
const kevra::Path& JpegFile(int side);
// Written with fast compression: for sources too large to compress well in a bench run.
const kevra::Path& FastPngFile(int width, int height);

} // namespace imagebench
