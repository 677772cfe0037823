/*
 * Holds a picture as a stack of mip levels, each cut into tiles, and tells callers when it is
 * loaded. A model either wraps one ready Image and starts out loaded, or gets a name and path and
 * waits for Load to register it with the MipmapManager. Its On… methods then take the results, and
 * the layout has to come first, because tiles for a model without levels are dropped. Static
 * levels decide when loading is done, while LoadAreaAsync requests other levels as areas need
 * them.
 */
#include <kevra/renderer/image/image_model.h>

#include <kevra/foundation/crc64.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/mipmap/mipmap_manager.h>
#include <kevra/renderer/statistics.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

namespace kevra::render {

int ImageModelLocal::num_loading_images_ = 0;
// Can stay raised after a model is kLoaded: it falls at OnMipmapFinished or Unload, while levels
// that are not static may still be in preparation.
int ImageModelLocal::num_preprocessing_images_ = 0;

const Path& ImageModelLocal::kDefaultCacheDirectory()
{
    return kDefaultCacheDir;
}

ImageModelLocal::ImageModelLocal()
    : ImageModelLocal(*GetImageManager())
{
}

ImageModelLocal::ImageModelLocal(ImageManager& images)
    : m_images(&images)
    , m_cacheDirectory(kDefaultCacheDir)
{
    InitFromImage(images.GetGrayImage());
}

ImageModelLocal::ImageModelLocal(Image* image, int width, int height)
    : m_images(GetImageManager())
    , m_cacheDirectory(kDefaultCacheDir)
{
    InitFromImage(image);
    m_width = std::max(1, width);
    m_height = std::max(1, height);
    // One tile as large as the picture, so that it is never cut into tiles it does not have.
    m_lods[0].layout = TileLayout(m_width, m_height, std::max(m_width, m_height), 0);
}

ImageModelLocal::ImageModelLocal(const std::string& name, const ImageData& data, const Path& cacheDirectory)
    : m_images(GetImageManager())
    , m_cacheDirectory(cacheDirectory)
{
    Image* image = Images().ImageFromData(name, data, kWrapClampToEdge);
    // A failed creation still gives a loaded model, which takes the gray image's size and name.
    if (!image) {
        LogError("ImageModelLocal:ImageModelLocal: Could not create image from ImageData, creating default");
        image = Images().GetGrayImage();
    }
    InitFromImage(image);
}

ImageModelLocal::ImageModelLocal(const std::string& name, const Path& filePath, bool powerOfTwo)
    : ImageModelLocal(name, std::string(), filePath, kDefaultCacheDir, powerOfTwo)
{
}

ImageModelLocal::ImageModelLocal(const std::string& name, const std::string& url, const Path& filePath, bool powerOfTwo)
    : ImageModelLocal(name, url, filePath, kDefaultCacheDir, powerOfTwo)
{
}

ImageModelLocal::ImageModelLocal(const std::string& name, const Path& filePath, const Path& cacheDirectory,
    bool powerOfTwo)
    : ImageModelLocal(name, std::string(), filePath, cacheDirectory, powerOfTwo)
{
}

ImageModelLocal::ImageModelLocal(const std::string& name, const std::string& url, const Path& filePath,
    const Path& cacheDirectory, bool powerOfTwo)
    : m_images(GetImageManager())
    , m_cacheDirectory(cacheDirectory)
    , m_name(name)
    , m_filePath(filePath)
    , m_url(url)
    , m_powerOfTwo(powerOfTwo)
{
    m_lods.reserve(8);
    m_tiles.reserve(32);
    // InitFromImage does this for models built from an image, so each model is counted once and
    // the destructor can subtract one.
    ++Statistics::statics.image_models;
}

ImageModelLocal::~ImageModelLocal()
{
    Unload();
    --Statistics::statics.image_models;
}

ImageManager& ImageModelLocal::Images() const
{
    return *m_images;
}

MipmapManager* ImageModelLocal::Mipmaps() const
{
    return GetMipmapManager();
}

void ImageModelLocal::InitFromImage(Image* image)
{
    ++Statistics::statics.image_models;
    m_width = image ? image->GetWidth() : 1;
    m_height = image ? image->GetHeight() : 1;
    LOD lod;
    lod.layout = TileLayout(m_width, m_height, 512, 8);
    lod.loaded = true;
    lod.isStatic = true;
    lod.tileCount = 1;
    m_lods.assign(1, lod);
    m_tiles.assign(1, image);
    m_name = image ? image->GetName() : std::string();
    m_state = kLoaded;
    // Keeps Unload from lowering num_preprocessing_images_, which this path never raised.
    m_mipmapFinished = true;
}

// Starts a load from kUnloaded; a call during loading asks for the static levels again. A loaded
// or failed model ignores the call, so a failed one needs Unload before another try.
void ImageModelLocal::Load()
{
    switch (m_state) {
    case kUnloaded: {
        m_state = kLoading;
        m_width = m_height = 1;
        ++num_loading_images_;
        ++num_preprocessing_images_;
        m_mipmapFinished = false;
        MipmapManager* mipmaps = Mipmaps();
        if (!mipmaps) {
            // The state and both counters are already set here, so the failure path can lower the
            // counters again and tell waiting callbacks.
            OnMipmapFinished(false);
            return;
        }
        if (!m_url.empty())
            m_mipmapId = mipmaps->RegisterImage(m_url, m_filePath, GetImageCacheDir(), m_powerOfTwo, this);
        else
            m_mipmapId = mipmaps->RegisterImage(m_filePath, GetImageCacheDir(), m_powerOfTwo, this);
        break;
    }
    case kLoading:
        if (MipmapManager* mipmaps = Mipmaps())
            mipmaps->RequestStaticLevels(m_mipmapId);
        break;
    default:
        break;
    }
}

void ImageModelLocal::OnMipmapLayoutCalculated(int width, int height, const std::vector<TileLayout>& layouts)
{
    // The size is stored first because InitLODs divides by it.
    m_width = width;
    m_height = height;
    InitLODs(layouts);
}

// Builds the levels in the given order and lays their tiles end to end in m_tiles. Layouts of 12,
// 4 and 1 tiles get firstTile 0, 12 and 16 and need 17 entries.
void ImageModelLocal::InitLODs(const std::vector<TileLayout>& layouts)
{
    m_lods.clear();
    int32_t first = 0;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const TileLayout& layout = layouts[i];
        LOD lod;
        lod.layout = layout;
        // Converts full-size pixels to pixels of this level: a level 512 wide in a picture 2048
        // wide gets 0.25.
        lod.scaleX = float(layout.width) / float(m_width);
        lod.scaleY = float(layout.height) / float(m_height);
        // Levels 0 and 1 never qualify here, however small; later ones do if they are small and
        // have at most one tile.
        lod.isStatic = i > 1 && std::max(layout.width, layout.height) <= kStaticMaxSide && layout.GetNumTiles() <= 1;
        lod.firstTile = first;
        lod.tileCount = layout.GetNumTiles();
        first += lod.tileCount;
        m_lods.push_back(lod);
    }
    // The last level is static whatever its size, so loading has at least one level to wait for.
    if (!m_lods.empty())
        m_lods.back().isStatic = true;
    m_firstStaticLevel = 0;
    for (std::size_t i = 0; i < m_lods.size(); ++i) {
        if (m_lods[i].isStatic) {
            m_firstStaticLevel = int32_t(i);
            break;
        }
    }
    CreateImages();
}

void ImageModelLocal::CreateImages()
{
    std::size_t total = 0;
    for (const LOD& lod : m_lods)
        total += std::size_t(lod.tileCount);
    m_tiles.resize(total, nullptr);
}

// Needs at least one level: with none, the upper bound would be -1, below the lower one, which
// std::clamp does not allow.
int ImageModelLocal::ClampLevel(int level) const
{
    return std::clamp(level, 0, int(m_lods.size()) - 1);
}

const ImageModelLocal::LOD* ImageModelLocal::ClampedLOD(int level) const
{
    if (m_lods.empty())
        return nullptr;
    return &m_lods[std::size_t(ClampLevel(level))];
}

// Takes over the image and frees it if there is no such tile. A level out of range is clamped, but
// a tile out of range is refused.
void ImageModelLocal::StoreTile(int level, int tile, Image* image)
{
    const LOD* lod = ClampedLOD(level);
    if (!lod || tile < 0 || tile >= lod->tileCount) {
        if (image)
            Images().FreeImage(image);
        return;
    }
    std::size_t index = std::size_t(lod->firstTile + tile);
    if (index < m_tiles.size())
        m_tiles[index] = image;
}

void ImageModelLocal::OnTile(int level, int tile, const Path& file)
{
    const LOD* lod = ClampedLOD(level);
    if (!lod)
        return;
    StoreTile(level, tile, Images().ImageFromFile(file, !lod->isStatic));
}

void ImageModelLocal::OnTile(int level, int tile, const ImageData& image)
{
    std::string name = m_name + "_" + std::to_string(level) + "_" + std::to_string(tile);
    StoreTile(level, tile, Images().ImageFromData(name, image, kWrapClampToEdge));
}

// Opens the level to IsAreaLoaded and LoadAreaAsync, and ends the load with the last static level.
// With 5 levels and the first static one at 3, that takes 2 of them.
void ImageModelLocal::OnMiplevelFinished(int level)
{
    if (m_lods.empty())
        return;
    LOD& lod = m_lods[std::size_t(ClampLevel(level))];
    lod.loaded = true;
    if (m_state == kLoading && lod.isStatic) {
        ++m_staticLevelsDone;
        if (m_staticLevelsDone == int32_t(m_lods.size()) - m_firstStaticLevel) {
            // Set before the callbacks run, so that AddLoadCallback, if one of them calls it,
            // answers at once instead of storing.
            m_state = kLoaded;
            --num_loading_images_;
            ExecuteLoadCallbacks(true);
        }
    }
}

void ImageModelLocal::OnMipmapFinished(bool success)
{
    m_mipmapFinished = true;
    --num_preprocessing_images_;
    if (success)
        return;
    // A failure during loading fails the whole model; a model already loaded keeps its state and
    // only a message is logged.
    if (m_state == kLoading) {
        LogError("ImageModel: couldn't load %s", m_name);
        --num_loading_images_;
        m_state = kFailed;
        ExecuteLoadCallbacks(false);
    } else {
        LogError("ImageModel: some dynamic mipmap level failed for image '%s'", m_name);
    }
}

// Stores the callback while the outcome is open, otherwise calls it before returning. After such a
// direct call the returned id names no stored entry.
int32_t ImageModelLocal::AddLoadCallback(const std::function<void(bool)>& done)
{
    if (m_state == kUnloaded || m_state == kLoading)
        m_loadCallbacks[m_nextCallbackId] = done;
    else if (done)
        done(m_state == kLoaded);
    return m_nextCallbackId++;
}

void ImageModelLocal::RemoveLoadCallback(int id)
{
    m_loadCallbacks.erase(id);
}

void ImageModelLocal::ExecuteLoadCallbacks(bool ok)
{
    // The member map is emptied before the calls, so callbacks can add or remove entries without
    // disturbing this loop. Removing one of this batch no longer stops it.
    std::map<int32_t, std::function<void(bool)>> callbacks;
    callbacks.swap(m_loadCallbacks);
    for (auto& [id, done] : callbacks) {
        if (done)
            done(ok);
    }
}

// Visits the tiles under bounds, given in full-size pixels, until fn returns false. The range has
// the first column and row in x and y, and their counts in z and w.
template <typename Fn>
void ImageModelLocal::ForEachTile(const LOD& lod, const TBounds2D<float>& bounds, bool wrap, Fn&& fn) const
{
    TBounds2D<float> scaled = bounds.Scale(glm::vec2(lod.scaleX, lod.scaleY));
    glm::ivec4 range = lod.layout.CalcUniqueTilesForArea(scaled, wrap);
    int tilesX = std::max(lod.layout.tilesX, 1);
    int tilesY = std::max(lod.layout.tilesY, 1);
    for (int r = 0; r < range.w; ++r) {
        for (int c = 0; c < range.z; ++c) {
            // Adding tilesX before the second modulo brings negative columns into the grid: with 4
            // columns, -1 becomes 3.
            int column = ((range.x + c) % tilesX + tilesX) % tilesX;
            int row = ((range.y + r) % tilesY + tilesY) % tilesY;
            // Tiles lie row by row: column 1 of row 2 in a level 4 tiles wide is firstTile + 9.
            std::size_t index = std::size_t(lod.firstTile + column + tilesX * row);
            if (!fn(index < m_tiles.size() ? m_tiles[index] : nullptr))
                return;
        }
    }
}

// Stops at the first tile that is absent or not resident. An area covering no tile counts as
// loaded once its level is.
bool ImageModelLocal::IsAreaLoaded(int level, const TBounds2D<float>& bounds, bool wrap) const
{
    const LOD* lod = ClampedLOD(level);
    if (!lod || !lod->loaded)
        return false;
    bool loaded = true;
    ForEachTile(*lod, bounds, wrap, [&loaded](Image* tile) {
        loaded = tile && tile->IsResident();
        return loaded;
    });
    return loaded;
}

void ImageModelLocal::LoadAreaAsync(int level, const TBounds2D<float>& bounds, bool wrap)
{
    const LOD* lod = ClampedLOD(level);
    if (!lod)
        return;
    // Only the level is requested here; a later call, made once it is loaded, gets to the tiles.
    if (!lod->loaded) {
        if (MipmapManager* mipmaps = Mipmaps())
            mipmaps->RequestMiplevel(m_mipmapId, ClampLevel(level));
        return;
    }
    ForEachTile(*lod, bounds, wrap, [](Image* tile) {
        if (tile)
            tile->GetTexture();
        return true;
    });
}

glm::ivec4 ImageModelLocal::CalcTilesForArea(int level, const TBounds2D<float>& bounds) const
{
    const LOD* lod = ClampedLOD(level);
    if (!lod)
        return glm::ivec4(0);
    return lod->layout.CalcTilesForArea(bounds.Scale(glm::vec2(lod->scaleX, lod->scaleY)));
}

Image* ImageModelLocal::GetTileImage(int index) const
{
    if (index < 0 || std::size_t(index) >= m_tiles.size())
        return nullptr;
    return m_tiles[std::size_t(index)];
}

// Returns the model to kUnloaded, from where Load can start again. Waiting callbacks are dropped
// without a call.
void ImageModelLocal::Unload()
{
    m_loadCallbacks.clear();
    if (m_state == kUnloaded)
        return;
    // A loaded model can still have its preprocessing count raised, whereas a failed one has
    // already given back both counts.
    if (m_state == kLoaded && !m_mipmapFinished)
        --num_preprocessing_images_;
    else if (m_state == kLoading) {
        --num_preprocessing_images_;
        --num_loading_images_;
    }
    if (MipmapManager* mipmaps = Mipmaps(); mipmaps && m_mipmapId >= 0)
        mipmaps->UnregisterImage(m_mipmapId);
    m_mipmapId = -1;
    Image* gray = Images().GetGrayImage();
    for (Image* tile : m_tiles) {
        if (tile && tile != gray)
            Images().FreeImage(tile);
    }
    m_lods.clear();
    m_tiles.clear();
    m_state = kUnloaded;
    m_staticLevelsDone = 0;
    m_mipmapFinished = false;
}

// The directory name is the CRC64 of the model's name as 16 hex digits, so models with the same
// name and cache root share it, whatever their file paths or URLs.
Path ImageModelLocal::GetImageCacheDir() const
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, CRC64(m_name.data(), uint32_t(m_name.size())));
    return Join(m_cacheDirectory, hex);
}

bool ImageModelLocal::DeleteCacheFiles() const
{
    FileSystem& files = FileSystem::Get();
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path root = fs::weakly_canonical(files.BuildOSPath(m_cacheDirectory), error);
    fs::path directory = fs::weakly_canonical(files.BuildOSPath(GetImageCacheDir()), error);
    // Compares whole path components, so that a root /cache does not match /cache2/x.
    auto mismatch = std::mismatch(root.begin(), root.end(), directory.begin(), directory.end());
    // An empty root stands for a failed first call, whose error the second call may have
    // overwritten. Equal paths are refused too, as deleting them would remove the whole cache.
    if (error || root.empty() || mismatch.first != root.end() || directory == root) {
        LogError("ImageModel: refusing to delete '%s', outside the cache directory", directory.string());
        return false;
    }
    return files.Delete(GetImageCacheDir());
}

} // namespace kevra::render
