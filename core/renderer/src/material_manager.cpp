/*
 * Turns dash patterns into one-row textures that repeat along a line, and hands them out by index.
 * MaterialManager checks a pattern, stores it as a DashedLineMaterial and creates the textures in
 * Load, or at once for styles added while it is loaded.
 */
#include <kevra/renderer/material_manager.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kevra::render {

namespace {
// Halves round down, so that a dash ending exactly between two pixels leaves the second clear.
int RoundHalfDown(float v)
{
    float whole = std::floor(v);
    return static_cast<int>(whole) + (v - whole > 0.5f ? 1 : 0);
}

float TotalLength(const std::vector<float>& pattern)
{
    float total = 0;
    for (float length : pattern)
        total += length;
    // An odd pattern is run through twice, because dashes and gaps swap roles on the second pass:
    // { 3 } means 3 on and 3 off, a length of 6.
    return pattern.size() % 2 == 1 ? total * 2 : total;
}
} // namespace

DashedLineMaterial::DashedLineMaterial(int32_t index, std::vector<float> pattern)
    : m_index(index)
    , m_pattern(std::move(pattern))
    , m_totalLength(TotalLength(m_pattern))
{
}

DashedLineMaterial::~DashedLineMaterial()
{
    Unload();
}

// Expects a positive totalLength that covers the doubled odd pattern. { 3, 2, 1 } becomes 3 2 1 3
// 2 1, with dashes of 3, 1 and 2 starting at 0, 5 and 9 of 12.
UniqueImageData DashedLineMaterial::BuildPatternImage(const std::vector<float>& pattern, float totalLength)
{
    UniqueImageData image = image::AllocImageData(kImageWidth, 1, ImageType::Gray, ImageAllocPadding::None);
    if (!image)
        return image;
    uint8_t* pixels = image->Pixels();
    std::memset(pixels, 0, static_cast<std::size_t>(image->stride));
    std::vector<float> entries = pattern;
    // Copies from pattern, since a vector must not be given a range of itself to insert.
    if (entries.size() % 2 == 1)
        entries.insert(entries.end(), pattern.begin(), pattern.end());
    float start = 0;
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
        float dash = entries[i];
        float gap = entries[i + 1];
        int a = std::max(0, RoundHalfDown(start / totalLength * kImageWidth));
        int b = std::min(kImageWidth, RoundHalfDown((start + dash) / totalLength * kImageWidth));
        // A dash of length zero, or one that rounds to nothing, sets no pixel; a negative
        // difference would turn into a huge size.
        if (a < b)
            std::memset(pixels + static_cast<std::ptrdiff_t>(a) * 4, 255, static_cast<std::size_t>(b - a) * 4);
        start += dash + gap;
    }
    return image;
}

void DashedLineMaterial::Load()
{
    ImageManager* images = GetImageManager();
    if (m_image || !images)
        return;
    // Nearest filtering keeps the dash ends hard instead of blending them into the gaps.
    m_image = images->ImageFromDataAsync(GetImageName(), BuildPatternImage(m_pattern, m_totalLength), kWrapRepeat, kFilterNearest);
    if (!m_image)
        LogError("DashedLineMaterial::Load: could not create image %s", GetImageName());
}

void DashedLineMaterial::Unload()
{
    if (!m_image)
        return;
    if (ImageManager* images = GetImageManager())
        images->FreeImage(m_image);
    m_image = nullptr;
}

int32_t MaterialManager::CreateDashedLineStyle(const std::vector<float>& pattern)
{
    float total = 0;
    for (float length : pattern) {
        // Written as a negated comparison so that NaN fails too.
        if (!(length >= 0) || !std::isfinite(length)) {
            LogError("MaterialManager::CreateDashedLineStyle: dash lengths must be finite and not negative");
            return -1;
        }
        total += length;
    }
    // The total is a divisor later, so zero is refused, and with it an empty pattern. Finite
    // lengths can still add up to infinity, as 3e38 twice does in a float.
    if (!(total > 0) || !std::isfinite(total)) {
        LogError("MaterialManager::CreateDashedLineStyle: a dash pattern needs a length");
        return -1;
    }
    auto index = static_cast<int32_t>(m_materials.size());
    auto material = std::make_unique<DashedLineMaterial>(index, pattern);
    if (m_loaded)
        material->Load();
    m_materials.push_back(std::move(material));
    return index;
}

// The pointer stays valid when more styles are added, because the vector moves only the owning
// pointers; Reset ends it.
const DashedLineMaterial* MaterialManager::GetDashedLineMaterial(int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_materials.size())
        return nullptr;
    return m_materials[static_cast<std::size_t>(index)].get();
}

void MaterialManager::Load()
{
    if (m_loaded)
        return;
    for (auto& material : m_materials)
        material->Load();
    m_loaded = true;
}

void MaterialManager::Unload()
{
    if (!m_loaded)
        return;
    for (auto& material : m_materials)
        material->Unload();
    m_loaded = false;
}

void MaterialManager::Reset()
{
    // Destroys the materials from last to first, and each frees its image. Indices then start at 0
    // again.
    while (!m_materials.empty())
        m_materials.pop_back();
}

} // namespace kevra::render
