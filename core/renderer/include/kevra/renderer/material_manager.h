#pragma once

#include <kevra/image/image_data.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kevra::render {

class Image;

// Registers dash patterns; a line style names one by the index this returns.
class IMaterialManager {
public:
    virtual int32_t CreateDashedLineStyle(const std::vector<float>& pattern) = 0;

protected:
    ~IMaterialManager() = default;
};

// One dash pattern as a 512 × 1 texture that dashed strokes look up along their length.
class DashedLineMaterial final {
public:
    static constexpr int kImageWidth = 512;

    DashedLineMaterial(int32_t index, std::vector<float> pattern);
    DashedLineMaterial(const DashedLineMaterial&) = delete;
    DashedLineMaterial& operator=(const DashedLineMaterial&) = delete;
    ~DashedLineMaterial();

    // Hands the pattern image to the image manager for upload.
    void Load();
    void Unload();

    int32_t GetIndex() const { return m_index; }
    const std::vector<float>& GetPattern() const { return m_pattern; }
    // An odd pattern is read twice, so that dashes and gaps swap on the second pass.
    float GetTotalLength() const { return m_totalLength; }
    Image* GetImage() const { return m_image; }
    std::string GetImageName() const { return "dash_" + std::to_string(m_index); }

    // Opaque white inside dashes, transparent elsewhere.
    static UniqueImageData BuildPatternImage(const std::vector<float>& pattern, float totalLength);

private:
    int32_t m_index;
    std::vector<float> m_pattern;
    float m_totalLength = 0;
    Image* m_image = nullptr;
};

// Every registered pattern under its index, its position in the list. The renderer loads
// the materials with the graphics back end and unloads them with it. Main thread only.
class MaterialManager final : public IMaterialManager {
public:
    MaterialManager() = default;
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;
    ~MaterialManager() { Reset(); }

    // Every call makes a new material, also for a pattern already known. A pattern with a
    // negative or non-finite entry, or without any length, is refused with -1: it has no
    // image, and a style with -1 draws a solid line.
    int32_t CreateDashedLineStyle(const std::vector<float>& pattern) override;
    // Null for an index that no call returned since the last reset.
    const DashedLineMaterial* GetDashedLineMaterial(int32_t index) const;
    void Load();
    void Unload();
    // Destroys the materials, the last first.
    void Reset();
    bool IsLoaded() const { return m_loaded; }
    std::size_t GetNumMaterials() const { return m_materials.size(); }

private:
    std::vector<std::unique_ptr<DashedLineMaterial>> m_materials;
    bool m_loaded = false;
};

} // namespace kevra::render
