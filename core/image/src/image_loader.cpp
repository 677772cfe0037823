/*
 * Picks a decoder for an image file by letting each known format test the open file, then hands
 * that file to the decoder. The functions that take a path open it through FileSystem; one that
 * cannot be opened gives null or false with no log line here. An unknown format is logged, except
 * by GetImageFileInfo, which just returns false. The helpers in detail turn a File or a
 * MemoryStream into a byte pointer and an int length.
 */
#include <kevra/image/image_loader.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/image/gif_loader.h>
#include <kevra/image/jpeg_loader.h>
#include <kevra/image/png_loader.h>
#include <kevra/image/tga_loader.h>

#include <algorithm>
#include <limits>
#include <new>

namespace kevra::render {

namespace {

// Built before first use and never changed, in the order files are tried: TGA has no
// magic number, so it comes last.
ImageLoader* const* Loaders()
{
    static PNGLoader png;
    static JPEGLoader jpeg;
    static GIFLoader gif;
    static TGALoader tga;
    static ImageLoader* const table[] = { &png, &jpeg, &gif, &tga, nullptr };
    return table;
}

ImageLoader* FindLoader(File& file)
{
    // The null entry ends the walk, and the first format that accepts the file wins.
    for (ImageLoader* const* loader = Loaders(); *loader; ++loader) {
        if ((*loader)->CheckFile(file))
            return *loader;
    }
    return nullptr;
}

} // namespace

ImageLoader* GetLoaderForFile(const Path& path)
{
    std::unique_ptr<File> file = FileSystem::Get().OpenFile(path, READ);
    if (!file)
        return nullptr;
    ImageLoader* loader = FindLoader(*file);
    if (!loader)
        LogError("%s: unsupported file format", path.GetString());
    return loader;
}

bool LoadImageFile(const Path& path, bool powerOfTwo, ImageFile& image)
{
    std::unique_ptr<File> file = FileSystem::Get().OpenFile(path, READ);
    if (!file)
        return false;
    ImageLoader* loader = FindLoader(*file);
    if (!loader) {
        LogError("%s: unsupported file format", path.GetString());
        return false;
    }
    return loader->LoadImage(*file, powerOfTwo, image);
}

UniqueImageData LoadImageFile(const Path& path, bool powerOfTwo)
{
    ImageFile image;
    if (!LoadImageFile(path, powerOfTwo, image))
        return nullptr;
    // The data is a member of a local, so it needs the explicit move; a plain return would try to
    // copy it.
    return std::move(image.data);
}

bool LoadImageFileProgressive(const Path& path, ImageLoaderCallbacks& callbacks)
{
    ImageLoader* loader = GetLoaderForFile(path);
    if (!loader)
        return false;
    // The handle used for probing was closed when GetLoaderForFile returned, so decoding needs a
    // new one.
    std::unique_ptr<File> file = FileSystem::Get().OpenFile(path, READ);
    if (!file)
        return false;
    return loader->ProgressiveLoadImage(*file, callbacks);
}

bool GetImageFileInfo(const Path& path, ImageFileInfo& info)
{
    std::unique_ptr<File> file = FileSystem::Get().OpenFile(path, READ);
    if (!file)
        return false;
    ImageLoader* loader = FindLoader(*file);
    return loader && loader->GetImageInfo(*file, info);
}

namespace detail {

bool ReadWholeFile(File& file, std::unique_ptr<uint8_t[]>& bytes, int& length)
{
    int64_t size = file.Length();
    // An empty file is refused, as is one whose size would not fit the int length.
    if (size < 1 || size > std::numeric_limits<int>::max())
        return false;
    bytes.reset(new (std::nothrow) uint8_t[std::size_t(size)]);
    if (!bytes)
        return false;
    // A negative Read result becomes length 0 and the function still returns true, so callers must
    // check length too.
    length = std::max(file.Read(bytes.get(), int(size)), 0);
    return true;
}

const uint8_t* RemainingBytes(MemoryStream& stream, int& length)
{
    int64_t position = stream.Position();
    int64_t total = stream.Length();
    length = position < total ? int(total - position) : 0;
    return stream.Data() ? stream.Data() + position : nullptr;
}

} // namespace detail

} // namespace kevra::render
