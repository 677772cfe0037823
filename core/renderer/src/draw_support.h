#pragma once

#include <kevra/renderer/image/image_model.h>

namespace kevra::render::draw {

// The smallest power of two not below k: the padded size of a level's last tile.
inline int NextPowerOfTwo(int k)
{
    int p = 1;
    while (p < k)
        p <<= 1;
    return p;
}

// The level, the last one for a level out of range; none without levels.
inline const ImageModelLocal::LOD* LevelOrLast(const ImageModelLocal& model, int level)
{
    const auto& lods = model.GetLODs();
    if (lods.empty())
        return nullptr;
    if (level < 0 || static_cast<std::size_t>(level) >= lods.size())
        return &lods.back();
    return &lods[static_cast<std::size_t>(level)];
}

} // namespace kevra::render::draw
