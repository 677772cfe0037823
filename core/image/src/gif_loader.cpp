/*
 * Decodes the first image of a GIF through giflib, handing out a header and then rows of four-byte
 * R, G, B, A pixels. ProgressiveLoadGIF walks the records, gathers extension blocks and passes
 * control to DecodeImage, which calls onHeader and then onRow for each line. The load and info
 * methods differ in the stream they wrap and the callbacks they supply. A callback that returns
 * false ends decoding without making it an error, so a caller that refuses an image has to
 * remember that itself. DeinterlaceGIF repeats the same decode to turn out-of-order rows into a
 * PNG.
 */
#include <kevra/image/gif_loader.h>

#include "decoded_image.h"
#include "gif_file.h"

#include <kevra/foundation/file.h>
#include <kevra/foundation/file_stream.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/image/png_writer.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kevra::render {

namespace GIF {

// giflib keeps the stream's address as UserData for ReadStream, so the stream must outlive this
// object. On failure m_gif stays null, which callers of Get must check.
GIFFile::GIFFile(Stream& stream)
{
    int error = 0;
    m_gif = DGifOpen(&stream, ReadStream, &error);
    if (!m_gif)
        LogError("DGifOpen failed %s", GetGifErrorString(error));
}

GIFFile::~GIFFile()
{
    int error = 0;
    if (m_gif && DGifCloseFile(m_gif, &error) == GIF_ERROR)
        LogError("DGifCloseFile failed %s", GetGifErrorString(error));
}

std::string GIFFile::GetErrorString() const
{
    return m_gif ? GetGifErrorString(m_gif->Error) : std::string("gif structure is nullptr");
}

int ReadStream(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* stream = static_cast<Stream*>(gif->UserData);
    // A failed read is reported as 0 bytes, which giflib sees as a short read, rather than as a
    // negative count.
    return stream && length > 0 ? std::max(stream->Read(buffer, length), 0) : 0;
}

std::string GetGifErrorString(int code)
{
    const char* text = GifErrorString(code);
    return text ? text : "Unknown ERROR!";
}

bool ReadExtensionBlock(GifFileType* gif)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    bool first = true;
    while (block) {
        // Each sub-block starts with its length, so block[0] is the size and the data begins at
        // block[1]. The first is stored under the extension's own code and the later ones are
        // marked as continuations.
        if (GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks, first ? code : CONTINUE_EXT_FUNC_CODE,
                block[0], &block[1])
            == GIF_ERROR)
            return false;
        first = false;
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

const ColorMapObject* GetColorMap(const GifFileType* gif, const SavedImage* image)
{
    if (image && image->ImageDesc.ColorMap)
        return image->ImageDesc.ColorMap;
    return gif->SColorMap;
}

int GetTransparentColor(const SavedImage* image)
{
    for (int i = 0; i < image->ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image->ExtensionBlocks[i];
        GraphicsControlBlock control;
        if (block.Function == GRAPHICS_EXT_FUNC_CODE
            && DGifExtensionToGCB(std::size_t(block.ByteCount), block.Bytes, &control) == GIF_OK)
            return control.TransparentColor;
    }
    return NO_TRANSPARENT_COLOR;
}

namespace {

int ColorCount(const ColorMapObject* map)
{
    // The cap of 256 matches the palette that BuildPalette fills; a missing map counts as empty.
    return map && map->Colors ? std::clamp(map->ColorCount, 0, 256) : 0;
}

} // namespace

// One table entry with unequal channels makes the image a colour one, even if no pixel uses it.
// With entries (10,10,10) and (200,0,0) the result is RGB, or RGBA when there is a transparent
// index.
ImageType GetImageType(const ColorMapObject* map, int transparent)
{
    bool colour = false;
    for (int i = 0; i < ColorCount(map) && !colour; ++i) {
        const GifColorType& c = map->Colors[i];
        colour = c.Red != c.Green || c.Red != c.Blue;
    }
    if (colour)
        return transparent != NO_TRANSPARENT_COLOR ? ImageType::RGBA : ImageType::RGB;
    return transparent != NO_TRANSPARENT_COLOR ? ImageType::GrayAlpha : ImageType::Gray;
}

void BuildPalette(const ColorMapObject* map, int transparent, uint8_t* palette)
{
    std::memset(palette, 0, 256 * 4);
    for (int i = 0; i < ColorCount(map); ++i) {
        palette[4 * i] = map->Colors[i].Red;
        palette[4 * i + 1] = map->Colors[i].Green;
        palette[4 * i + 2] = map->Colors[i].Blue;
        palette[4 * i + 3] = 255;
    }
    // Has to follow the loop, which may have set this entry's alpha to 255. Without a transparent
    // index the value is negative and nothing is cleared.
    if (transparent >= 0 && transparent < 256)
        std::memset(palette + 4 * transparent, 0, 4);
}

} // namespace GIF

namespace {

bool DecodeImage(GifFileType* gif, const GIFHeaderCallback& onHeader, const GIFRowCallback& onRow)
{
    if (DGifGetImageDesc(gif) == GIF_ERROR || gif->ImageCount < 1 || !gif->SavedImages)
        return false;
    // DGifGetImageDesc appends to SavedImages, so the last entry is the image just announced.
    SavedImage* image = &gif->SavedImages[gif->ImageCount - 1];
    // The graphic control extension read before the image belongs to it.
    if (gif->ExtensionBlocks) {
        image->ExtensionBlocks = gif->ExtensionBlocks;
        image->ExtensionBlockCount = gif->ExtensionBlockCount;
        // Ownership moves with the pointer: DGifCloseFile frees both lists, so leaving it in gif
        // as well would free the blocks twice.
        gif->ExtensionBlocks = nullptr;
        gif->ExtensionBlockCount = 0;
    }
    const ColorMapObject* map = GIF::GetColorMap(gif, image);
    if (!map)
        return false;
    int transparent = GIF::GetTransparentColor(image);
    ImageFileInfo info;
    info.width = gif->Image.Width;
    info.height = gif->Image.Height;
    info.interlaced = gif->Image.Interlace;
    info.type = GIF::GetImageType(map, transparent);
    info.format = ImageFileFormat::GIF;
    // Stopping at the header is a normal outcome, not a decode error; InfoOf relies on this to
    // skip the pixels.
    if (!onHeader(info))
        return true;
    if (info.width <= 0 || info.height <= 0)
        return true;

    uint8_t palette[256 * 4];
    GIF::BuildPalette(map, transparent, palette);
    std::vector<GifPixelType> line(std::size_t(info.width));
    std::vector<uint8_t> row(std::size_t(info.width) * 4);
    // Returns -1 for a decode error, 0 when onRow asks to stop and 1 to go on. The row buffer is
    // reused, so onRow must copy what it wants to keep.
    auto deliver = [&](int y) {
        if (DGifGetLine(gif, line.data(), info.width) == GIF_ERROR)
            return -1;
        for (int x = 0; x < info.width; ++x)
            std::memcpy(&row[std::size_t(x) * 4], &palette[std::size_t(line[std::size_t(x)]) * 4], 4);
        return onRow(y, row.data()) ? 1 : 0;
    };
    static constexpr int kPassStart[4] = { 0, 4, 2, 1 };
    static constexpr int kPassStep[4] = { 8, 8, 4, 2 };
    int passes = info.interlaced ? 4 : 1;
    // Lines must be read in file order, which for an interlaced image means four passes. With
    // height 10 they deliver rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    for (int pass = 0; pass < passes; ++pass) {
        int start = info.interlaced ? kPassStart[pass] : 0;
        int step = info.interlaced ? kPassStep[pass] : 1;
        for (int y = start; y < info.height; y += step) {
            int delivered = deliver(y);
            if (delivered < 0)
                return false;
            if (delivered == 0)
                return true;
        }
    }
    return true;
}

} // namespace

bool ProgressiveLoadGIF(Stream& stream, const GIFHeaderCallback& onHeader, const GIFRowCallback& onRow)
{
    GIF::GIFFile file(stream);
    GifFileType* gif = file.Get();
    if (!gif)
        return false;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return false;
        switch (record) {
        case EXTENSION_RECORD_TYPE:
            if (!GIF::ReadExtensionBlock(gif))
                return false;
            break;
        case TERMINATE_RECORD_TYPE:
            // A file with no image ends here as a success with no callback made, so LoadWhole and
            // DeinterlaceGIF check for their buffer afterwards.
            return true;
        case IMAGE_DESC_RECORD_TYPE:
            return DecodeImage(gif, onHeader, onRow);
        default:
            return false;
        }
    }
}

bool GIFLoader::CheckExtension(const std::string& extension)
{
    return extension == "gif";
}

bool GIFLoader::CheckFile(File& file)
{
    char magic[6];
    int n = file.Read(magic, 6);
    file.Seek(0, 0);
    return n == 6 && std::memcmp(magic, "GIF", 3) == 0;
}

namespace {

bool InfoOf(Stream& stream, ImageFileInfo& info)
{
    return ProgressiveLoadGIF(
        stream,
        [&info](const ImageFileInfo& found) {
            info = found;
            return false;
        },
        [](int, const uint8_t*) { return false; });
}

bool LoadWhole(Stream& stream, bool powerOfTwo, ImageFile& image)
{
    bool failed = false;
    bool loaded = ProgressiveLoadGIF(
        stream,
        [&](const ImageFileInfo& info) {
            image.info = info;
            image.data = detail::AllocDecodedImage(info.width, info.height, info.type, powerOfTwo, "GIFLoader::LoadImage");
            if (!image.data) {
                LogError("Failed to alloc ImageData in GIFLoader");
                failed = true;
                return false;
            }
            return true;
        },
        [&](int y, const uint8_t* row) {
            // Rows are four bytes a pixel whatever info.type says. Just width pixels are copied,
            // so padding to the right and below is left unset.
            std::memcpy(image.data->Row(y), row, std::size_t(image.data->width) * 4);
            return true;
        });
    return loaded && !failed && image.data != nullptr;
}

// An interlaced image reports its info but gets no rows, since OnRow receives no row number and
// could not place them.
bool Progressive(Stream& stream, ImageLoaderCallbacks& callbacks)
{
    return ProgressiveLoadGIF(
        stream, [&](const ImageFileInfo& info) { return callbacks.OnInfo(info) && !info.interlaced; },
        [&](int, const uint8_t* row) { return callbacks.OnRow(row); });
}

} // namespace

bool GIFLoader::GetImageInfo(File& file, ImageFileInfo& info)
{
    FileStream stream(file, 1024);
    return InfoOf(stream, info);
}

bool GIFLoader::GetImageInfo(MemoryStream& stream, ImageFileInfo& info)
{
    return InfoOf(stream, info);
}

bool GIFLoader::LoadImage(File& file, bool powerOfTwo, ImageFile& image)
{
    FileStream stream(file, 65536);
    return LoadWhole(stream, powerOfTwo, image);
}

bool GIFLoader::LoadImage(MemoryStream& stream, bool powerOfTwo, ImageFile& image)
{
    return LoadWhole(stream, powerOfTwo, image);
}

bool GIFLoader::ProgressiveLoadImage(File& file, ImageLoaderCallbacks& callbacks)
{
    FileStream stream(file, 65536);
    return Progressive(stream, callbacks);
}

bool GIFLoader::ProgressiveLoadImage(MemoryStream& stream, ImageLoaderCallbacks& callbacks)
{
    return Progressive(stream, callbacks);
}

// Each round decodes the input again from its starting position, keeps the rows of one band and
// writes them in order, so input must be seekable. A 100 x 50 image needs 400 bytes a row; a
// budget of 10000 holds 25 rows, so two rounds do it.
bool DeinterlaceGIF(Stream& input, Stream& output, int memoryBudget, bool fast)
{
    int64_t start = input.Position();
    int width = 0;
    int height = 0;
    int bandHeight = 0;
    int bandStart = 0;
    int bandEnd = 0;
    int received = 0;
    int written = 0;
    bool failed = false;
    std::unique_ptr<uint8_t[]> band;
    PNGWriter writer;
    auto onHeader = [&](const ImageFileInfo& info) {
        if (!band) {
            width = info.width;
            height = info.height;
            int64_t rowBytes = int64_t(width) * 4;
            int64_t rows = rowBytes > 0 ? std::max(memoryBudget, 0) / rowBytes : height;
            // A budget below one row still yields a band of one row, at the cost of a decode for
            // each row.
            bandHeight = int(std::max<int64_t>(std::min<int64_t>(rows, height), 1));
            band.reset(new (std::nothrow) uint8_t[std::size_t(std::max<int64_t>(rowBytes, 1) * bandHeight)]());
            if (!band || !writer.Open(&output, width, height, info.type, fast, 0)) {
                failed = true;
                return false;
            }
        }
        bandStart = written;
        bandEnd = std::min(bandStart + bandHeight, height);
        received = 0;
        return true;
    };
    auto onRow = [&](int y, const uint8_t* row) {
        // Rows outside the band must not stop decoding, as interlacing can put wanted rows after
        // them.
        if (y < bandStart || y >= bandEnd)
            return true;
        std::memcpy(band.get() + std::size_t(y - bandStart) * std::size_t(width) * 4, row, std::size_t(width) * 4);
        ++received;
        // Each y arrives at most once in a round, so the count tells when the band is full and the
        // rest needn't be decoded.
        return received < bandEnd - bandStart;
    };
    for (;;) {
        if (input.Seek(start, 0) != start)
            return false;
        failed = false;
        if (!ProgressiveLoadGIF(input, onHeader, onRow) || failed || !band)
            return false;
        // A file that ends before the band is complete would otherwise never finish.
        if (received < bandEnd - bandStart)
            return false;
        for (int i = 0; i < received; ++i) {
            if (!writer.WriteImageRow(band.get() + std::size_t(i) * std::size_t(width) * 4))
                return false;
        }
        written += received;
        if (written >= height)
            return writer.Close();
    }
}

} // namespace kevra::render
