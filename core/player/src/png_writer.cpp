/*
 * Writes 8-bit RGBA pixels, top row first, to a PNG file. WritePNG checks the buffer's size, opens
 * a temporary file and has Encode fill it through libpng, then flushes, syncs, closes and renames
 * it in that order. Any failure after the open unlinks the temporary and leaves the target as it
 * was.
 */
#include <kevra/player/png_writer.h>

#include <kevra/foundation/log.h>

#include <png.h>

#include <cstdio>
#include <unistd.h>

namespace kevra {

namespace {

// libpng reports errors by jumping back here, so nothing with a destructor lives in this frame.
bool Encode(std::FILE* file, int width, int height, const uint8_t* rgba)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // With no handlers given above, a libpng error in any call below returns here; the structs are
    // freed and the caller still closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Offsets are worked out in size_t, as a large picture's would overflow int. At width 3, row 1
    // starts at byte 12.
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WritePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba)
{
    // The signs are tested first, since a negative size would turn huge in the cast. A 2 x 2
    // picture needs exactly 16 bytes.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        LogError("WritePNG: %d x %d pixels do not match %d bytes", width, height, static_cast<int>(rgba.size()));
        return false;
    }
    // Written beside the target and renamed over it, so a reader never sees half a picture.
    std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        LogError("WritePNG: can't open %s", temporary);
        return false;
    }
    bool ok = Encode(file, width, height, rgba.data());
    ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0 && ok;
    // The close stands before ok, so a failed encode still closes the file.
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    LogError("WritePNG: can't write %s", path);
    return false;
}

} // namespace kevra
