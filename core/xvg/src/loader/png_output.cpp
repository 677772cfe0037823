/*
 * Saves bitmaps as PNG files, by two routes. Lossless bitmaps are streamed row by row into a
 * partial file that is then moved into place. JPEGs are decoded whole, given an optional separate
 * alpha plane and encoded in memory before the file is written. Both treat the colours as
 * premultiplied by alpha and divide it out before encoding, except when a lossless bitmap is saved
 * without alpha.
 */
#include "../image/image_codec.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/path.h>
#include <kevra/xvg/png_output.h>

#include <xvg/swf/bitmap_stream.h>

#include <algorithm>
#include <cstring>

namespace kevra::xvg {

namespace {

constexpr size_t kFlushBytes = 0xFFFFF;

// The PNG is written beside its target and renamed over it once complete, so a reader never
// meets half a file.
Path PartialPathFor(const Path& path)
{
    // Appends to the full name rather than replacing the extension: a.png becomes a.png.part.
    return Path(path.GetBasePath(), path.GetString() + ".part");
}

bool WriteRows(::xvg::swf::LosslessBitmapStream& stream, File& file, int width, int height, bool alpha)
{
    image::PNGRowWriter writer;
    if (!writer.Open(file, width, height, alpha))
        return false;
    size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> row(rowBytes);
    size_t channels = alpha ? 4 : 3;
    size_t rowsSinceFlush = 0;
    for (int y = 0; y < height; ++y) {
        // The row buffer is reused, so it is cleared to keep the previous row's pixels from
        // showing wherever the stream fills in less than a full row.
        std::fill(row.begin(), row.end(), 0);
        stream.ReadRowAsRGBA(row.data(), static_cast<int>(rowBytes));
        if (alpha)
            image::UnpremultiplyAlpha(row.data(), static_cast<size_t>(width));
        if (!writer.WriteImageRow(row.data()))
            return false;
        // Counts unfiltered pixel bytes since the last flush, not compressed output. An RGBA image
        // 1024 pixels wide has 4096 bytes per row, so the flush comes after 256 rows, when 1048576
        // exceeds 0xFFFFF.
        if (static_cast<size_t>(width) * channels * ++rowsSinceFlush > kFlushBytes) {
            if (!writer.Flush())
                return false;
            rowsSinceFlush = 0;
        }
    }
    return writer.Close();
}

} // namespace

bool SavePNGBitmapStream(::xvg::swf::LosslessBitmapStream& stream, const Path& png, int width, int height, bool alpha)
{
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    FileSystem& fs = FileSystem::Get();
    Path partial = PartialPathFor(png);
    std::unique_ptr<File> file = fs.OpenFile(partial, WRITE);
    if (!file)
        return false;
    bool written = WriteRows(stream, *file, width, height, alpha);
    file->Flush();
    // The file is closed before it is moved or deleted by path.
    file.reset();
    if (written && fs.Move(partial, png))
        return true;
    // Reached when either the writing or the move failed; the partial file is not left behind in
    // either case.
    fs.Delete(partial);
    return false;
}

// `alpha` supplies one byte per pixel, row after row without padding, and may be null, in which
// case the decoded alpha bytes stay as they are.
bool SavePNGFromJpegWithAlpha(const Path& jpeg, const Path& png, ::xvg::IStreamReader* alpha)
{
    FileSystem& fs = FileSystem::Get();
    image::RGBAImage decoded;
    {
        std::unique_ptr<File> file = fs.OpenFile(jpeg, READ);
        if (!file) {
            LogError("SavePNGFromJpegWithAlpha: Could not open %s", fs.BuildOSPath(jpeg));
            return false;
        }
        if (!image::CheckJpegFile(*file)) {
            LogError("SavePNGFromJpegWithAlpha: Invalid JPEG %s", fs.BuildOSPath(jpeg));
            return false;
        }
        if (!image::DecodeJpeg(*file, decoded))
            return false;
    }
    if (alpha) {
        std::vector<uint8_t> row(static_cast<size_t>(decoded.width));
        for (int y = 0; y < decoded.height; ++y) {
            int got = alpha->Read(row.data(), decoded.width);
            uint8_t* pixels = decoded.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(decoded.width) * 4;
            // A short read still applies the bytes it got. The loop over the rows then stops, and
            // the remaining pixels keep the alpha the decoder gave them.
            for (int x = 0; x < got; ++x)
                pixels[4 * x + 3] = row[static_cast<size_t>(x)];
            if (got < decoded.width)
                break;
        }
    }
    image::UnpremultiplyAlpha(decoded.pixels.data(), decoded.pixels.size() / 4);
    std::vector<uint8_t> encoded;
    // WriteFile takes an int count, so a larger encoding is refused before the cast. A partial
    // write counts as a failure.
    if (!image::EncodePNG(decoded, true, encoded) || encoded.size() > static_cast<size_t>(INT32_MAX)
        || fs.WriteFile(png, encoded.data(), static_cast<int>(encoded.size())) != static_cast<int>(encoded.size())) {
        LogError("SavePNGFromJpegWithAlpha: Could not save %s", fs.BuildOSPath(png));
        return false;
    }
    return true;
}

} // namespace kevra::xvg
