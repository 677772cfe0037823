/*
 * Makes the source images for the image benchmarks and hands out their paths. The public functions
 * choose name, format and compression and go through Made, which draws the pixels with Photo and
 * writes the file on the first request, then returns the remembered path.
 */
#include "bench_files.h"

#include <kevra/image/image_data.h>
#include <kevra/image/image_ops.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace imagebench {

namespace {

kevra::render::UniqueImageData Photo(int side, int height)
{
    auto image = kevra::render::image::AllocImageData(side, height, kevra::render::ImageType::RGB,
        kevra::render::ImageAllocPadding::None);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = image->Row(y);
        for (int x = 0; x < side; ++x, p += 4) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7. The fixed seed makes
            // every run draw the same image.
            int noise = int(seed >> 28) - 8;
            p[0] = uint8_t(std::clamp((x * 255) / side + noise, 0, 255));
            p[1] = uint8_t(std::clamp((y * 255) / height + noise, 0, 255));
            p[2] = uint8_t(std::clamp((x * 127) / side + (y * 127) / height + noise, 0, 255));
            p[3] = 255;
        }
    }
    return image;
}

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        char name[] = "/tmp/kevra-image-bench-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

const kevra::Path& Made(const std::string& name, int side, int height, kevra::render::ImageFileFormat format,
    kevra::render::ImageCompressionHint hint = kevra::render::ImageCompressionHint::Small)
{
    static std::map<std::string, kevra::Path> made;
    // Format and hint are not in the key, so each combination needs a name of its own, like
    // photo.png and photo-fast.png.
    std::string key = std::to_string(side) + "x" + std::to_string(height) + "-" + name;
    auto found = made.find(key);
    if (found != made.end())
        return found->second;
    kevra::Path path(kevra::NONE, BenchFolder() + "/" + key);
    auto image = Photo(side, height);
    kevra::render::image::WriteImage(*image, 0, 0, side, height, path, format, hint);
    return made.emplace(key, path).first->second;
}

} // namespace

std::string BenchFolder()
{
    // Created on first use and deleted at normal exit. A forked child that leaves through _exit
    // runs no static destructors and so keeps the folder.
    static Folder folder;
    return folder.path.string();
}

const kevra::Path& PngFile(int side)
{
    return Made("photo.png", side, side, kevra::render::ImageFileFormat::PNG);
}

const kevra::Path& JpegFile(int side)
{
    return Made("photo.jpg", side, side, kevra::render::ImageFileFormat::JPG);
}

const kevra::Path& FastPngFile(int width, int height)
{
    return Made("photo-fast.png", width, height, kevra::render::ImageFileFormat::PNG, kevra::render::ImageCompressionHint::Fast);
}

} // namespace imagebench

