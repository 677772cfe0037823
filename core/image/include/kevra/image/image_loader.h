#pragma once

#include <kevra/image/image_data.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kevra {
class File;
class MemoryStream;
class Path;
} // namespace kevra

namespace kevra::render {

struct ImageFileInfo final {
    int32_t width = 0;
    int32_t height = 0;
    // The file stores rows out of order (PNG Adam7, GIF interlace).
    bool interlaced = false;
    ImageType type = ImageType::Unknown;
    ImageFileFormat format = ImageFileFormat::TGA;

    bool operator==(const ImageFileInfo&) const = default;
};

struct ImageFile final {
    ImageFileInfo info;
    UniqueImageData data;
};

// The row sink of progressive decoding. OnInfo comes once before any row; rows come
// top to bottom, `width` RGBA pixels valid only during the call. Returning false stops
// the decode, which then counts as a success.
class ImageLoaderCallbacks {
public:
    virtual bool OnInfo(const ImageFileInfo& info) = 0;
    virtual bool OnRow(const uint8_t* row) = 0;
    virtual ~ImageLoaderCallbacks() = default;
};

class InlineImageLoaderCallbacks final : public ImageLoaderCallbacks {
public:
    InlineImageLoaderCallbacks(std::function<bool(const ImageFileInfo&)> onInfo, std::function<bool(const uint8_t*)> onRow)
        : m_onInfo(std::move(onInfo))
        , m_onRow(std::move(onRow))
    {
    }
    bool OnInfo(const ImageFileInfo& info) override { return m_onInfo(info); }
    bool OnRow(const uint8_t* row) override { return m_onRow(row); }

private:
    std::function<bool(const ImageFileInfo&)> m_onInfo;
    std::function<bool(const uint8_t*)> m_onRow;
};

// One decoder. Loaders hold no state: one instance of each serves every thread. Every
// CheckFile seeks the file back to its start, so the chosen loader begins there.
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    virtual bool CheckExtension(const std::string& extension) = 0;
    virtual bool CheckFile(File& file) = 0;
    virtual bool GetImageInfo(File& file, ImageFileInfo& info) = 0;
    virtual bool GetImageInfo(MemoryStream& stream, ImageFileInfo& info) = 0;
    virtual bool LoadImage(File& file, bool powerOfTwo, ImageFile& image) = 0;
    virtual bool LoadImage(MemoryStream& stream, bool powerOfTwo, ImageFile& image) = 0;
    virtual bool ProgressiveLoadImage(File& file, ImageLoaderCallbacks& callbacks) = 0;
    virtual bool ProgressiveLoadImage(MemoryStream& stream, ImageLoaderCallbacks& callbacks) = 0;
};

// The loader that recognises the file by its first bytes (never by its name), or null.
ImageLoader* GetLoaderForFile(const Path& path);
// powerOfTwo selects power-of-two padding, otherwise even padding.
bool LoadImageFile(const Path& path, bool powerOfTwo, ImageFile& image);
UniqueImageData LoadImageFile(const Path& path, bool powerOfTwo);
bool LoadImageFileProgressive(const Path& path, ImageLoaderCallbacks& callbacks);
bool GetImageFileInfo(const Path& path, ImageFileInfo& info);

namespace detail {
// Reads the rest of a file into memory; false for an empty or unreadable file.
bool ReadWholeFile(File& file, std::unique_ptr<uint8_t[]>& bytes, int& length);
// The bytes from the stream's position to its end.
const uint8_t* RemainingBytes(MemoryStream& stream, int& length);
} // namespace detail

} // namespace kevra::render
