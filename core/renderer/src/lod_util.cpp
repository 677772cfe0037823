#include <kevra/renderer/lod_util.h>

#include <algorithm>

namespace kevra::render {

const LODUtil::Limits LODUtil::kLimits[LODUtil::kNumLevels] = {
    { 0, 0, 0.5585053606381855, 20 },      // 32°
    { 32, 48, 0.2792526803190927, 80 },    // 16°
    { 64, 192, 0.13962634015954636, 160 }, // 8°
    { 256, 768, 0.06981317007977318, 320 }, // 4°
    { 2048, 4096, 0.03490658503988659, 1280 }, // 2°
};

const LODUtil::Limits& LODUtil::GetLimits(int level)
{
    return kLimits[std::clamp(level, 0, kNumLevels - 1)];
}

int LODUtil::GetShapeLevelForScale(float scale)
{
    int level = 0;
    for (int i = 0; i < kNumLevels; ++i) {
        if (kLimits[i].shape_scale <= scale)
            level = i;
    }
    return level;
}

int LODUtil::GetGlyphLevelForScale(float scale)
{
    int level = 0;
    for (int i = 0; i < kNumLevels; ++i) {
        if (kLimits[i].glyph_scale <= scale)
            level = i;
    }
    return level;
}

} // namespace kevra::render
