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

namespace {
// The highest level whose limit in the given column the scale reaches; 0 for none (also
// for a scale that is not a number).
int LevelForScale(float LODUtil::Limits::*column, float scale)
{
    int level = 0;
    for (int i = 0; i < LODUtil::kNumLevels; ++i) {
        if (LODUtil::kLimits[i].*column <= scale)
            level = i;
    }
    return level;
}
} // namespace

int LODUtil::GetShapeLevelForScale(float scale)
{
    return LevelForScale(&Limits::shape_scale, scale);
}

int LODUtil::GetGlyphLevelForScale(float scale)
{
    return LevelForScale(&Limits::glyph_scale, scale);
}

} // namespace kevra::render
