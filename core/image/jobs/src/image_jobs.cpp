/*
 * Runs image work as jobs: loading a bitmap under a size limit, reading an image's basic
 * properties, rewriting interlaced PNG and GIF files, and saving a bitmap as PNG. Job inputs and
 * structured results turn themselves into bytes with GetData and come back through Create, so the
 * two functions must agree on the order and width of the fields. Bitmaps cross the stream as one
 * raw block, the ImageData header followed by its rows, and that block is checked before anything
 * uses it.
 */
#include <kevra/image/image_jobs.h>

#include <kevra/foundation/file_stream.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/stream.h>
#include <kevra/image/gif_loader.h>
#include <kevra/image/image_ops.h>
#include <kevra/image/png_progressive.h>
#include <kevra/image/png_writer.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kevra::render {

namespace detail {

// Returns null for a non-positive size, a short stream or a header that contradicts the block. A
// negative Remaining is taken as an unknown length, in which case only the Read below can notice
// missing bytes.
UniqueImageData ReadImageBlock(Stream& stream, int size)
{
    if (size <= 0)
        return nullptr;
    int64_t remaining = stream.Remaining();
    if (remaining >= 0 && remaining < size)
        return nullptr;
    // Zeroed and never smaller than a header, so the block is a whole ImageData even when size is
    // less than that. Such a short block is refused only after its bytes have been read from the
    // stream.
    auto* block = static_cast<ImageData*>(std::calloc(std::size_t(std::max(size, int(sizeof(ImageData)))), 1));
    if (!block)
        return nullptr;
    UniqueImageData image(block);
    if (stream.Read(block, size) != size || size < int(sizeof(ImageData)))
        return nullptr;
    // The header must describe rows that the block holds.
    const ImageData& h = *image;
    // An allocation of 64 x 32 needs a stride of 256, and 8192 bytes of rows plus the header must
    // fit in size. The products are taken in 64 bits so that large sides cannot wrap and pass.
    if (h.width < 0 || h.height < 0 || h.allocWidth < h.width || h.allocHeight < h.height
        || int64_t(h.allocWidth) * 4 != h.stride || int64_t(h.stride) * h.allocHeight + int64_t(sizeof(ImageData)) > size)
        return nullptr;
    return image;
}

} // namespace detail

bool ImageLoaderJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, filePath);
    stream.WriteInt(maxSize);
    stream.WriteBool(powerOfTwo);
    return true;
}

ImageLoaderJobData ImageLoaderJobData::Create(Stream& stream, int)
{
    ImageLoaderJobData data;
    data.filePath = ReadFilePath(stream);
    stream.ReadInt(data.maxSize);
    stream.ReadBool(data.powerOfTwo);
    return data;
}

int ImageLoaderJobResult::GetSize() const
{
    return image ? image::CalcImageDataSize(*image) : 0;
}

// Without an image nothing is written and GetSize is 0, which ReadImageBlock turns back into a
// null image, so a failed load stays recognisable on the other side.
bool ImageLoaderJobResult::GetData(Stream& stream) const
{
    if (image)
        stream.Write(image.get(), GetSize());
    return true;
}

ImageLoaderJobResult ImageLoaderJobResult::Create(Stream& stream, int size)
{
    ImageLoaderJobResult result;
    result.image = detail::ReadImageBlock(stream, size);
    return result;
}

ImageLoaderJobResult ImageLoaderJob::Execute(int jobId, const ImageLoaderJobData& data)
{
    ImageLoaderJobResult result;
    result.image = LoadImageFile(data.filePath, data.powerOfTwo);
    if (!result.image) {
        LogWarn("ImageLoaderJob::Execute: failed to load image '%s' @ %p", data.filePath.GetString(),
            reinterpret_cast<void*>(intptr_t(jobId)));
        return result;
    }
    // Must come before the halving loop: averaging premultiplied colour keeps the hidden colour of
    // transparent pixels out of the smaller images.
    image::PremultiplyAlpha(*result.image);
    image::ExpandBorder(*result.image, 1);
    if (data.maxSize > 0) {
        // The limit applies to the allocated sides, padding included, and not to the visible width
        // and height. With maxSize 512, an allocation of 2048 x 1024 that halves on each pass
        // stops at 512 x 256.
        while (result.image->allocWidth > data.maxSize || result.image->allocHeight > data.maxSize) {
            UniqueImageData half = image::MipmapPremultiplied(*result.image);
            // A failed halving gives an empty result rather than an image above the limit.
            if (!half)
                return {};
            // A limit below what a 1 x 1 image allocates would otherwise halve for ever.
            bool shrank = half->allocWidth < result.image->allocWidth || half->allocHeight < result.image->allocHeight;
            result.image = std::move(half);
            image::ExpandBorder(*result.image, 1);
            if (!shrank)
                break;
        }
    }
    return result;
}

bool GetImageInfoJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, filePath);
    return true;
}

GetImageInfoJobData GetImageInfoJobData::Create(Stream& stream, int)
{
    GetImageInfoJobData data;
    data.filePath = ReadFilePath(stream);
    return data;
}

bool GetImageInfoJobResult::GetData(Stream& stream) const
{
    // The fixed 24-byte record: failed, three bytes of padding, width, height, interlaced,
    // three bytes of padding, type, format.
    uint8_t record[24] = {};
    record[0] = failed ? 1 : 0;
    std::memcpy(record + 4, &info.width, 4);
    std::memcpy(record + 8, &info.height, 4);
    record[12] = info.interlaced ? 1 : 0;
    int32_t type = int32_t(info.type);
    int32_t format = int32_t(info.format);
    std::memcpy(record + 16, &type, 4);
    std::memcpy(record + 20, &format, 4);
    return stream.Write(record, 24) == 24;
}

GetImageInfoJobResult GetImageInfoJobResult::Create(Stream& stream, int)
{
    GetImageInfoJobResult result;
    uint8_t record[24];
    // The offsets mirror those in GetData. A short read returns the default result, without
    // copying any field from the record.
    if (stream.Read(record, 24) != 24)
        return result;
    int32_t type, format;
    result.failed = record[0] != 0;
    std::memcpy(&result.info.width, record + 4, 4);
    std::memcpy(&result.info.height, record + 8, 4);
    result.info.interlaced = record[12] != 0;
    std::memcpy(&type, record + 16, 4);
    std::memcpy(&format, record + 20, 4);
    result.info.type = ImageType(type);
    result.info.format = ImageFileFormat(format);
    return result;
}

GetImageInfoJobResult GetImageInfoJob::Execute(int, const GetImageInfoJobData& data)
{
    GetImageInfoJobResult result;
    if (GetImageFileInfo(data.filePath, result.info)) {
        result.failed = false;
        return result;
    }
    LogError("GetImageInfoJob::Execute: failed to get image info of %s", ToString(data.filePath));
    // Clears whatever the failed call may have left in info, so that a failed result carries no
    // half-filled sizes.
    result.info = ImageFileInfo {};
    result.info.format = ImageFileFormat(0);
    result.failed = true;
    return result;
}

bool DeinterlacerJobInput::GetData(Stream& stream) const
{
    WriteFilePath(stream, source);
    WriteFilePath(stream, destination);
    stream.WriteInt(int32_t(format));
    stream.WriteBool(deleteSource);
    return true;
}

DeinterlacerJobInput DeinterlacerJobInput::Create(Stream& stream, int)
{
    DeinterlacerJobInput input;
    input.source = ReadFilePath(stream);
    input.destination = ReadFilePath(stream);
    // Preset so that the variable holds a valid format even if ReadInt does not fill it.
    int32_t format = int32_t(ImageFileFormat::PNG);
    stream.ReadInt(format);
    input.format = ImageFileFormat(format);
    stream.ReadBool(input.deleteSource);
    return input;
}

bool DeinterlacerJob::Execute(int, const DeinterlacerJobInput& input)
{
    FileSystem& files = FileSystem::Get();
    // An existing destination counts as finished work: the source is not opened, and deleteSource
    // has no effect on this path.
    if (files.Exists(input.destination))
        return true;
    if (input.format == ImageFileFormat::TGA) {
        LogError("DeinterlacerJob::Execute: format cannot be TGA");
        return false;
    }
    if (input.format != ImageFileFormat::PNG && input.format != ImageFileFormat::GIF)
        return false;
    std::unique_ptr<File> source = files.OpenFile(input.source, READ);
    if (!source) {
        LogError("DeinterlacerJob::Execute: couldn't open %s for reading", ToString(input.source));
        return false;
    }
    // Written under a name of its own and moved into place once complete, so that a
    // partial file never passes for a finished one on the next run.
    Path partial(input.destination.GetBasePath(), input.destination.GetString() + ".part");
    std::unique_ptr<File> destination = files.OpenFile(partial, WRITE);
    if (!destination) {
        LogError("DeinterlacerJob::Execute: couldn't open %s for writing", ToString(input.destination));
        return false;
    }
    bool rewritten;
    {
        // The streams refer to the two files, so this inner scope ends them before the destination
        // is flushed and closed.
        FileStream in(*source, 4096);
        FileStream out(*destination, 4096);
        rewritten = input.format == ImageFileFormat::PNG ? DeinterlacePNG(in, out, kMemoryBudget, true)
                                                         : DeinterlaceGIF(in, out, kMemoryBudget, true);
    }
    destination->Flush();
    // Closed before the move, because some platforms refuse to rename a file that is still open.
    destination.reset();
    // A failed rewrite and a failed move end the same way: the partial file is removed and the
    // source is kept.
    if (!rewritten || !files.Move(partial, input.destination)) {
        files.Delete(partial);
        return false;
    }
    if (input.deleteSource) {
        // The source is closed before it is deleted. A failed deletion is only a warning, since
        // the destination is already complete.
        source.reset();
        if (!files.Delete(input.source))
            LogWarn("DeinterlacerJob::Execute: couldn't delete src file %s", ToString(input.source));
    }
    return true;
}

bool BackgroundPngWriterJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, filePath);
    int size = image ? image::CalcImageDataSize(*image) : 0;
    // The size goes ahead of the block so that Create knows how much to read; 0 stands for no
    // image.
    stream.WriteInt(size);
    if (image)
        stream.Write(image.get(), size);
    return true;
}

BackgroundPngWriterJobData BackgroundPngWriterJobData::Create(Stream& stream, int)
{
    BackgroundPngWriterJobData data;
    data.filePath = ReadFilePath(stream);
    int32_t size = 0;
    stream.ReadInt(size);
    // An absent or refused block leaves data.image as it was constructed, and Execute reports a
    // missing image as a failed save.
    UniqueImageData block = detail::ReadImageBlock(stream, size);
    if (block)
        data.image = image::CopyImage(*block);
    return data;
}

bool BackgroundPngWriterJob::Execute(int, BackgroundPngWriterJobData data)
{
    bool written = false;
    if (data.image) {
        // PNG stores straight alpha, so the colour is converted back before writing. This changes
        // the pixels of data.image in place.
        image::UnpremultiplyAlpha(*data.image);
        written = image::WritePNG(data.filePath, data.image->width, data.image->height, data.image->stride,
            data.image->Pixels(), ImageType::RGBA, false);
    }
    if (!written)
        LogError("BackgroundPngWriterJob::Execute: Error saving rtt bitmap to %s", data.filePath.GetString());
    return written;
}

} // namespace kevra::render
