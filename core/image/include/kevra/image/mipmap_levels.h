#pragma once

#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>

#include <cstddef>
#include <vector>

// Mip levels made in memory from a file or from the level above.
namespace kevra::render {

// Loads a file and brings it to exactly width x height; null (and logged) on failure.
UniqueImageData LoadAndResizeImage(const Path& path, int width, int height);
// The next level of `source` by a 2 x 2 average when the size is exactly the halved
// one, else by resampling. Repeats source's edge into its padding.
UniqueImageData GenerateMipmap(ImageData& source, int width, int height);
// levels[0] = base premultiplied, each further level the previous halved, all with one
// pixel of repeated edge. The levels must already be allocated for their sizes.
void CreateMipmapPremultiplied(ImageData* base, std::size_t count, std::vector<ImageData*>& levels);

} // namespace kevra::render
