#pragma once

#include <kevra/foundation/path.h>
#include <kevra/renderer/xvg/frame_def.h>
#include <kevra/xvg/abstract_swf_loader.h>
#include <kevra/xvg/swf_features.h>

#include <cstdint>
#include <string>

namespace kevra::xvg {

// Converts a SWF's first frame into a frame definition, writing its bitmaps into the bitmap
// directory, and collects the features the support check judges.
class SWFLoader final : public AbstractSWFLoader {
public:
    // Bitmaps come from other users' files: one may write at most this many bytes (its
    // decoded size), a whole conversion at most kMaxConversionBytes.
    static constexpr uint64_t kMaxBitmapBytes = 64ull << 20;
    static constexpr uint64_t kMaxConversionBytes = 512ull << 20;

    explicit SWFLoader(const Path& bitmapDirectory);

    const SWFFeatures& GetFeatures() const;
    FrameDef& GetFrameDefinition();
    const FrameDef& GetFrameDefinition() const;
};

// The bitmap directory of one SWF under a cache directory: "bitmaps-" and a checksum of the
// file's bytes, so a changed file under the same name never meets the bitmaps of the old
// one. Empty when the file cannot be read.
Path GetBitmapDirectory(const Path& cacheDirectory, const Path& swf);

} // namespace kevra::xvg
