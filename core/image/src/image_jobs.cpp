/*
 * Runs image work as jobs whose inputs and results can cross a Stream. GetData writes the fields
 * and Create reads them back in the same order, so the two must be changed together. Images travel
 * as one raw block, header and pixels, and ReadImageBlock checks that block before it is used. The
 * Execute methods load and shrink an image, read its info, rewrite a PNG or GIF without
 * interlacing, or save a bitmap. They report failure through an empty or flagged result, or by
 * returning false.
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

UniqueImageData ReadImageBlock(Stream& stream, int size)
{
    if (size <= 0)
        return nullptr;
    int64_t remaining = stream.Remaining();
    // Refuses a claimed size that the stream can't supply before allocating it; a negative
    // Remaining skips this test.
    if (remaining >= 0 && remaining < size)
        return nullptr;
    // Never smaller than a header, so the block can be treated as an ImageData even when size is
    // short; the test after the read then rejects it.
    auto* block = static_cast<ImageData*>(std::calloc(std::size_t(std::max(size, int(sizeof(ImageData)))), 1));
    if (!block)
        return nullptr;
    UniqueImageData image(block);
    if (stream.Read(block, size) != size || size < int(sizeof(ImageData)))
        return nullptr;
    // The header must describe rows that the block holds.
    const ImageData& h = *image;
    // The products are taken in 64 bits so that large fields can't wrap and pass the test. Extra
    // bytes after the pixels are accepted.
    if (h.width < 0 || h.height < 0 || h.allocWidth < h.width || h.allocHeight < h.height
        || int64_t(h.allocWidth) * 4 != h.stride || int64_t(h.stride) * h.allocHeight + int64_t(sizeof(ImageData)) > size)
        return nullptr;
    return image;
}

} // namespace detail

void ImageLoaderJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, filePath);
    stream.WriteInt(maxSize);
    stream.WriteBool(powerOfTwo);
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
    // An absent image has size 0, which ReadImageBlock turns back into an absent image.
    return image ? image::CalcImageDataSize(*image) : 0;
}

void ImageLoaderJobResult::GetData(Stream& stream) const
{
    if (image)
        stream.Write(image.get(), GetSize());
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
    // Premultiplied before any halving, since MipmapPremultiplied works on such pixels; the border
    // is redone for each smaller image.
    image::PremultiplyAlpha(*result.image);
    image::ExpandBorder(*result.image, 1);
    if (data.maxSize > 0) {
        // The limit applies to the padded sides. An image 300 wide but stored 512 wide is halved
        // for a maxSize of 400, though 300 would fit. A maxSize of 0 or less means no limit.
        while (result.image->allocWidth > data.maxSize || result.image->allocHeight > data.maxSize) {
            UniqueImageData half = image::MipmapPremultiplied(*result.image);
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

void GetImageInfoJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, filePath);
}

GetImageInfoJobData GetImageInfoJobData::Create(Stream& stream, int)
{
    GetImageInfoJobData data;
    data.filePath = ReadFilePath(stream);
    return data;
}

GetImageInfoJobResult GetImageInfoJob::Execute(int, const GetImageInfoJobData& data)
{
    GetImageInfoJobResult result;
    if (GetImageFileInfo(data.filePath, result.info)) {
        result.failed = false;
        return result;
    }
    LogError("GetImageInfoJob::Execute: failed to get image info of %s", ToString(data.filePath));
    // Drops whatever the failed call left in info.
    result.info = ImageFileInfo {};
    result.info.format = ImageFileFormat(0);
    result.failed = true;
    return result;
}

void DeinterlacerJobInput::GetData(Stream& stream) const
{
    WriteFilePath(stream, source);
    WriteFilePath(stream, destination);
    stream.WriteInt(int32_t(format));
    stream.WriteBool(deleteSource);
}

DeinterlacerJobInput DeinterlacerJobInput::Create(Stream& stream, int)
{
    DeinterlacerJobInput input;
    input.source = ReadFilePath(stream);
    input.destination = ReadFilePath(stream);
    int32_t format = int32_t(ImageFileFormat::PNG);
    stream.ReadInt(format);
    input.format = ImageFileFormat(format);
    stream.ReadBool(input.deleteSource);
    return input;
}

bool DeinterlacerJob::Execute(int, const DeinterlacerJobInput& input)
{
    FileSystem& files = FileSystem::Get();
    // An existing destination counts as done, so running the job again costs little; the source is
    // then kept even when deleteSource is set.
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
    // The inner scope ends both streams before the files they refer to are flushed and closed.
    bool rewritten;
    {
        FileStream in(*source, 4096);
        FileStream out(*destination, 4096);
        rewritten = input.format == ImageFileFormat::PNG ? DeinterlacePNG(in, out, kMemoryBudget, true)
                                                         : DeinterlaceGIF(in, out, kMemoryBudget, true);
    }
    destination->Flush();
    // Closed before the move, as some platforms refuse to rename an open file.
    destination.reset();
    if (!rewritten || !files.Move(partial, input.destination)) {
        files.Delete(partial);
        return false;
    }
    // Reached only once the new file is in place. The source is closed before it is deleted for
    // the same reason as above, and a failed delete doesn't turn the job into a failure.
    if (input.deleteSource) {
        source.reset();
        if (!files.Delete(input.source))
            LogWarn("DeinterlacerJob::Execute: couldn't delete src file %s", ToString(input.source));
    }
    return true;
}

void BackgroundPngWriterJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, filePath);
    int size = image ? image::CalcImageDataSize(*image) : 0;
    // The size goes ahead of the block because the path shares this stream; 0 stands for no image.
    stream.WriteInt(size);
    if (image)
        stream.Write(image.get(), size);
}

BackgroundPngWriterJobData BackgroundPngWriterJobData::Create(Stream& stream, int)
{
    BackgroundPngWriterJobData data;
    data.filePath = ReadFilePath(stream);
    int32_t size = 0;
    stream.ReadInt(size);
    UniqueImageData block = detail::ReadImageBlock(stream, size);
    // The copy is sized from the header, so extra bytes after the pixels are dropped.
    if (block)
        data.image = image::CopyImage(*block);
    return data;
}

// Takes data by value because the pixels are changed in place.
bool BackgroundPngWriterJob::Execute(int, BackgroundPngWriterJobData data)
{
    bool written = false;
    if (data.image) {
        // PNG stores straight alpha, so the premultiplied colours are converted back first. The
        // stride is passed along because stored rows can be wider than width.
        image::UnpremultiplyAlpha(*data.image);
        written = image::WritePNG(data.filePath, data.image->width, data.image->height, data.image->stride,
            data.image->Pixels(), ImageType::RGBA, false);
    }
    if (!written)
        LogError("BackgroundPngWriterJob::Execute: Error saving rtt bitmap to %s", data.filePath.GetString());
    return written;
}

} // namespace kevra::render
