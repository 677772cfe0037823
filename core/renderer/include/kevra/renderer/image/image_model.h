#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/list.h>
#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/image/mipmap_generator.h>
#include <kevra/image/tile_layout.h>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kevra::render {

class Image;
class ImageManager;
class MipmapManager;

// The render model of an image that image entities draw.
class ImageModel {
public:
    virtual void Load() = 0;
    virtual int32_t AddLoadCallback(const std::function<void(bool)>& done) = 0;
    virtual void RemoveLoadCallback(int id) = 0;
    virtual void Unload() = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual const Path& GetFilePath() const = 0;
    virtual const std::string& GetName() const = 0;
    virtual bool IsLoaded() const = 0;
    virtual bool IsFailed() const = 0;
    virtual ~ImageModel() = default;
};

// An image as a chain of mip levels, level 0 the largest, each cut into tiles that are
// images of the image manager. Levels come from the mipmap manager through the mipmap
// callbacks; the coarse tail of the chain (the static levels) is held resident, the
// others live in the texture cache. A one-level form wraps one image. Main thread only.
class ImageModelLocal final : public ImageModel, public IMipmapCallbacks {
public:
    enum State : int32_t { kUnloaded = 0, kLoading = 1, kLoaded = 2, kFailed = 3 };

    struct LOD {
        TileLayout layout;
        float scaleX = 1;
        float scaleY = 1;
        bool loaded = false;
        bool isStatic = false;
        int32_t firstTile = 0;
        int32_t tileCount = 0;
    };

    static constexpr int kStaticMaxSide = 256;

    // One level on the image manager's "_gray" image.
    ImageModelLocal();
    explicit ImageModelLocal(ImageManager& images);
    // One level of width × height drawn whole from the one texture of `image`, whose owner
    // fills it (a video's pictures); the texture is at least the next powers of two above
    // that size. The model frees the image.
    ImageModelLocal(Image* image, int width, int height);
    // One level on a new unmanaged image of the data; "_gray" when the name is taken.
    ImageModelLocal(const std::string& name, const ImageData& data, const Path& cacheDirectory = kDefaultCacheDirectory());
    ImageModelLocal(const std::string& name, const Path& filePath, bool powerOfTwo);
    ImageModelLocal(const std::string& name, const std::string& url, const Path& filePath, bool powerOfTwo);
    ImageModelLocal(const std::string& name, const Path& filePath, const Path& cacheDirectory, bool powerOfTwo);
    ImageModelLocal(const std::string& name, const std::string& url, const Path& filePath, const Path& cacheDirectory,
        bool powerOfTwo);
    ~ImageModelLocal() override;
    ImageModelLocal(const ImageModelLocal&) = delete;
    ImageModelLocal& operator=(const ImageModelLocal&) = delete;

    // ImageModel.
    void Load() override;
    int32_t AddLoadCallback(const std::function<void(bool)>& done) override;
    void RemoveLoadCallback(int id) override;
    void Unload() override;
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    const Path& GetFilePath() const override { return m_filePath; }
    // Whether the image is stretched to a power-of-two size, as repeating bitmap fills need.
    bool IsPowerOfTwo() const { return m_powerOfTwo; }
    const std::string& GetName() const override { return m_name; }
    bool IsLoaded() const override { return m_state == kLoaded; }
    bool IsFailed() const override { return m_state == kFailed; }

    // IMipmapCallbacks.
    void OnMipmapLayoutCalculated(int width, int height, const std::vector<TileLayout>& layouts) override;
    int GetFirstStaticLevel() override { return m_firstStaticLevel; }
    void OnTile(int level, int tile, const Path& file) override;
    void OnTile(int level, int tile, const ImageData& image) override;
    void OnMiplevelFinished(int level) override;
    void OnMipmapFinished(bool success) override;

    bool IsAreaLoaded(int level, const TBounds2D<float>& bounds, bool wrap) const;
    void LoadAreaAsync(int level, const TBounds2D<float>& bounds, bool wrap);
    // (first column, first row, columns, rows), repeating.
    glm::ivec4 CalcTilesForArea(int level, const TBounds2D<float>& bounds) const;
    Image* GetTileImage(int index) const;

    void InitFromImage(Image* image);
    void InitLODs(const std::vector<TileLayout>& layouts);
    void CreateImages();
    void ExecuteLoadCallbacks(bool ok);
    // The model's own directory under the cache directory, named by a hash of the
    // model's name so that no name can point it elsewhere.
    Path GetImageCacheDir() const;
    // False, deleting nothing, when the directory would resolve outside the cache directory.
    bool DeleteCacheFiles() const;

    // What level choice asks of a model: its levels, largest first.
    int GetNumLevels() const { return static_cast<int>(m_lods.size()); }
    glm::ivec2 GetLevelSize(int level) const
    {
        const LOD* lod = ClampedLOD(level);
        return lod ? glm::ivec2(lod->layout.width, lod->layout.height) : glm::ivec2(0, 0);
    }
    bool HasFailed() const { return IsFailed(); }

    int32_t GetState() const { return m_state; }
    const std::vector<LOD>& GetLODs() const { return m_lods; }
    const std::vector<Image*>& GetTiles() const { return m_tiles; }
    int32_t GetMipmapId() const { return m_mipmapId; }
    bool IsMipmapFinished() const { return m_mipmapFinished; }
    const std::string& GetUrl() const { return m_url; }
    static int GetNumLoadingImages() { return num_loading_images_; }
    static int GetNumPreprocessingImages() { return num_preprocessing_images_; }
    static const Path& kDefaultCacheDirectory();

    ListNode link;

private:
    const LOD* ClampedLOD(int level) const;
    int ClampLevel(int level) const;
    void StoreTile(int level, int tile, Image* image);
    ImageManager& Images() const;
    MipmapManager* Mipmaps() const;
    template <typename Fn>
    void ForEachTile(const LOD& lod, const TBounds2D<float>& bounds, bool wrap, Fn&& fn) const;

    ImageManager* m_images = nullptr;
    Path m_cacheDirectory;
    std::string m_name;
    Path m_filePath { NONE };
    std::string m_url;
    int32_t m_width = 1;
    int32_t m_height = 1;
    int32_t m_mipmapId = -1;
    std::vector<LOD> m_lods;
    std::vector<Image*> m_tiles;
    int32_t m_firstStaticLevel = 0;
    int32_t m_state = kUnloaded;
    int32_t m_staticLevelsDone = 0;
    bool m_mipmapFinished = false;
    bool m_powerOfTwo = false;
    int32_t m_nextCallbackId = 1;
    std::map<int32_t, std::function<void(bool)>> m_loadCallbacks;

    static int num_loading_images_;
    static int num_preprocessing_images_;
};

} // namespace kevra::render
