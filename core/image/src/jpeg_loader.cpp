/*
 * Decodes JPEG into four-byte pixels, either as one whole image or row by row through callbacks,
 * and encodes such pixels back to a file. JPEGLoader wraps a File or MemoryStream in a Reader,
 * which creates the library object, attaches the source, reads the header, checks the size and
 * then pulls scanlines. A Writer compresses into memory first and hands the finished bytes to
 * FileSystem. Fatal library errors jump to the setjmp at the top of the running method, so that
 * has to come before any library call there.
 */
#include <kevra/image/jpeg_loader.h>

#include "decoded_image.h"
#include "jpeg_codec.h"

#include <kevra/foundation/file.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory_stream.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>

namespace kevra::render {

namespace JPEG {

namespace {

const JOCTET kEndOfImage[2] = { 0xFF, JPEG_EOI };

// The most a decode may take for the library's own buffers (whole-image coefficient
// arrays of progressive files above all); beyond it the decode fails instead of growing.
constexpr long kMaxDecoderMemory = 1L << 30;

FileSource* SourceOf(j_decompress_ptr cinfo)
{
    return reinterpret_cast<FileSource*>(cinfo->src);
}

ImageType TypeOf(const jpeg_decompress_struct& cinfo)
{
    return cinfo.num_components == 3 ? ImageType::RGB : ImageType::Gray;
}

} // namespace

// The library expects this handler not to return. The jump lands in the setjmp of the running
// Reader or Writer method, which then cleans up and returns false. The cast relies on pub being
// the first member of ErrorManager.
void ErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

void OutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    LogWarn("JPEG: %s", text);
}

FileSource::FileSource(File& f, int requestedSize)
    : file(&f)
{
    std::memset(&pub, 0, sizeof pub);
    pub.init_source = InitSource;
    pub.fill_input_buffer = FillInputBuffer;
    pub.skip_input_data = SkipInputData;
    pub.resync_to_restart = jpeg_resync_to_restart;
    pub.term_source = TermSource;
    int64_t length = f.Length();
    // Never larger than the file and never below one byte: a 100-byte file with a request of 65536
    // gets 100. An empty file gets 1, so its first read returns nothing and reaches the
    // empty-input error.
    bufferSize = int(std::max<int64_t>(std::min<int64_t>(requestedSize, length), 1));
}

void FileSource::InitSource(j_decompress_ptr cinfo)
{
    cinfo->src->next_input_byte = nullptr;
    cinfo->src->bytes_in_buffer = 0;
}

boolean FileSource::FillInputBuffer(j_decompress_ptr cinfo)
{
    FileSource* source = SourceOf(cinfo);
    // Allocated on the first refill and reused after that. A failed allocation becomes a library
    // error, because a C++ exception must not pass through the library's C frames.
    if (!source->buffer) {
        source->buffer.reset(new (std::nothrow) JOCTET[std::size_t(source->bufferSize)]);
        if (!source->buffer)
            ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    int n = source->file->Read(source->buffer.get(), source->bufferSize);
    if (n > 0) {
        source->pub.next_input_byte = source->buffer.get();
        source->pub.bytes_in_buffer = std::size_t(n);
        return TRUE;
    }
    if (source->file->Position() == 0)
        ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // Ends the decode cleanly with what was read.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->pub.next_input_byte = kEndOfImage;
    source->pub.bytes_in_buffer = 2;
    return TRUE;
}

void FileSource::SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    FileSource* source = SourceOf(cinfo);
    // A skip may reach past the buffer: with 200 bytes left and a count of 500, the file moves 300
    // forward from where the last read ended, and the emptied buffer forces a refill from there.
    if (std::size_t(count) > source->pub.bytes_in_buffer) {
        source->file->Seek(int64_t(count) - int64_t(source->pub.bytes_in_buffer), 1);
        source->pub.bytes_in_buffer = 0;
        return;
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= std::size_t(count);
}

void FileSource::TermSource(j_decompress_ptr)
{
}

jpeg_source_mgr* FileSource::GetSource(j_decompress_ptr cinfo)
{
    return cinfo->src;
}

Reader::Reader()
{
    std::memset(&m_cinfo, 0, sizeof m_cinfo);
    std::memset(&m_error.pub, 0, sizeof m_error.pub);
}

Reader::Reader(File& file, int bufferSize)
    : Reader()
{
    m_source = std::make_unique<FileSource>(file, bufferSize);
}

Reader::Reader(MemoryStream& stream)
    : Reader()
{
    m_stream = &stream;
}

Reader::~Reader()
{
    Destroy();
}

// The handlers are installed before jpeg_create_decompress because that call can already fail, and
// m_created is set only after it, so Destroy leaves a half-made object alone. The memory limit
// comes last, since mem exists only once the object is created.
void Reader::Create()
{
    m_cinfo.err = jpeg_std_error(&m_error.pub);
    m_error.pub.error_exit = ErrorExit;
    m_error.pub.output_message = OutputMessage;
    jpeg_create_decompress(&m_cinfo);
    m_created = true;
    m_cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
}

// May run more than once: the error path, a normal end and the destructor all call it, and
// m_created lets just the first do the work.
void Reader::Destroy()
{
    if (m_created) {
        m_cinfo.src = nullptr; // not the library's to free
        jpeg_destroy_decompress(&m_cinfo);
        m_created = false;
    }
}

// Runs after setjmp and Create, as it can raise a fatal error itself: a default-constructed Reader
// has neither stream nor file and ends in the empty-input error. jpeg_mem_src doesn't copy, so the
// stream's bytes must stay in place until the decode ends.
void Reader::InitSource()
{
    if (m_stream) {
        int length = 0;
        const uint8_t* bytes = detail::RemainingBytes(*m_stream, length);
        jpeg_mem_src(&m_cinfo, bytes, static_cast<unsigned long>(length));
    } else if (m_source) {
        m_cinfo.src = &m_source->pub;
    } else {
        ERREXIT(&m_cinfo, JERR_INPUT_EMPTY);
    }
}

// Returns true also when a callback stops the decode by returning false; false means a library
// error or a failed size check. A caller that needs every row has to note a stop itself.
bool Reader::ProgressiveLoadImage(ImageLoaderCallbacks& callbacks)
{
    if (setjmp(m_error.recovery)) {
        Destroy();
        return false;
    }
    Create();
    InitSource();
    jpeg_read_header(&m_cinfo, TRUE);
    ImageFileInfo info;
    info.width = int32_t(m_cinfo.image_width);
    info.height = int32_t(m_cinfo.image_height);
    info.interlaced = false;
    info.type = TypeOf(m_cinfo);
    info.format = ImageFileFormat::JPG;
    if (!callbacks.OnInfo(info)) {
        Destroy();
        return true;
    }
    // A file of several scans is decoded into whole-image coefficient buffers that the
    // library allocates when decompression starts, so its size is checked on the header;
    // a single-scan file costs a row group however large it is.
    if (jpeg_has_multiple_scans(&m_cinfo)
        && !detail::DecodedImageFits(info.width, info.height, false, "JPEGLoader::ProgressiveLoadImage")) {
        Destroy();
        return false;
    }
    // libjpeg-turbo writes the fourth byte as opaque alpha itself.
    m_cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&m_cinfo);
    m_row.reset(new (std::nothrow) JSAMPLE[std::size_t(m_cinfo.output_width) * 4]);
    if (!m_row)
        ERREXIT(&m_cinfo, JERR_OUT_OF_MEMORY);
    while (m_cinfo.output_scanline < m_cinfo.output_height) {
        JSAMPROW row = m_row.get();
        jpeg_read_scanlines(&m_cinfo, &row, 1);
        if (!callbacks.OnRow(m_row.get())) {
            Destroy();
            return true;
        }
    }
    jpeg_finish_decompress(&m_cinfo);
    Destroy();
    return true;
}

// Reuses the progressive path: the first callback copies the info and returns false, which ends
// the decode right after the header with a result of true. The row callback is therefore never
// reached.
bool Reader::GetImageInfo(ImageFileInfo& info)
{
    InlineImageLoaderCallbacks callbacks(
        [&info](const ImageFileInfo& found) {
            info = found;
            return false;
        },
        [](const uint8_t*) { return false; });
    return ProgressiveLoadImage(callbacks);
}

bool Reader::LoadImage(UniqueImageData& data, bool powerOfTwo, ImageFileInfo& info)
{
    if (setjmp(m_error.recovery)) {
        Destroy();
        return false;
    }
    Create();
    InitSource();
    jpeg_read_header(&m_cinfo, TRUE);
    // Before decompression starts: the library's own buffers for the file's size come
    // then, and for a file of several scans they are as large as the image.
    if (!detail::DecodedImageFits(int32_t(m_cinfo.image_width), int32_t(m_cinfo.image_height), powerOfTwo,
            "JPEGLoader::LoadImage")) {
        Destroy();
        return false;
    }
    m_cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&m_cinfo);
    info.width = int32_t(m_cinfo.output_width);
    info.height = int32_t(m_cinfo.output_height);
    info.type = TypeOf(m_cinfo);
    info.format = ImageFileFormat::JPG;
    // The image goes to the caller's data at once, so a fatal error while reading rows returns
    // false with data still holding a partly filled image; the return value decides.
    data = detail::AllocDecodedImage(info.width, info.height, info.type, powerOfTwo, "JPEGLoader::LoadImage");
    if (data) {
        // Several rows a call, so that the library decodes its row groups straight into
        // the image instead of through a spare row of its own.
        JSAMPROW rows[16];
        while (m_cinfo.output_scanline < m_cinfo.output_height) {
            // Counted anew on each pass because the library may deliver fewer lines than asked
            // for: with 96 of 100 rows read, the next call asks for 4.
            int count = int(std::min<JDIMENSION>(16, m_cinfo.output_height - m_cinfo.output_scanline));
            for (int i = 0; i < count; ++i)
                rows[i] = data->Row(int(m_cinfo.output_scanline) + i);
            jpeg_read_scanlines(&m_cinfo, rows, JDIMENSION(count));
        }
        jpeg_finish_decompress(&m_cinfo);
    }
    Destroy();
    return data != nullptr;
}

Writer::Writer()
{
    std::memset(&m_cinfo, 0, sizeof m_cinfo);
    std::memset(&m_error.pub, 0, sizeof m_error.pub);
}

// m_output is either the buffer WriteImage allocated or a larger one the library allocated when
// that was too small; the comparison keeps the same block from being freed twice.
Writer::~Writer()
{
    if (m_created)
        jpeg_destroy_compress(&m_cinfo);
    if (m_output && m_output != m_ownOutput)
        std::free(m_output);
    std::free(m_ownOutput);
}

bool Writer::CompressImage(int width, int height, int stride, const uint8_t* pixels, ImageType, int quality)
{
    if (setjmp(m_error.recovery)) {
        if (m_created) {
            jpeg_destroy_compress(&m_cinfo);
            m_created = false;
        }
        return false;
    }
    m_cinfo.err = jpeg_std_error(&m_error.pub);
    m_error.pub.error_exit = ErrorExit;
    m_error.pub.output_message = OutputMessage;
    jpeg_create_compress(&m_cinfo);
    m_created = true;
    // Both variables work in two directions: they give the library the buffer and its capacity,
    // and after jpeg_finish_compress they hold the final buffer and the number of bytes written.
    jpeg_mem_dest(&m_cinfo, &m_output, &m_outputSize);
    m_cinfo.image_width = JDIMENSION(std::max(width, 0));
    m_cinfo.image_height = JDIMENSION(std::max(height, 0));
    // Four bytes a pixel whose last the library skips: the same R, G, B that a copy into
    // a 3-byte row would give, without the copy.
    m_cinfo.input_components = 4;
    m_cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&m_cinfo);
    jpeg_set_quality(&m_cinfo, quality, TRUE);
    jpeg_start_compress(&m_cinfo, TRUE);
    while (m_cinfo.next_scanline < m_cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + std::ptrdiff_t(m_cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&m_cinfo, &row, 1);
    }
    jpeg_finish_compress(&m_cinfo);
    jpeg_destroy_compress(&m_cinfo);
    m_created = false;
    return true;
}

bool Writer::WriteImage(const Path& path, int width, int height, int stride, const uint8_t* pixels, ImageType type, int quality)
{
    if (!pixels || width <= 0 || height <= 0)
        return false;
    // A starting size, not a limit: 100 x 100 gives 107 * 321 / 2 + 4096 = 21269 bytes. It is
    // capped at 256 MiB; if the output needs more, the library moves to a larger block of its own.
    int64_t estimate = (int64_t(height) + 7) * (3 * int64_t(width) + 21) / 2 + 4096;
    m_outputSize = static_cast<unsigned long>(std::min<int64_t>(estimate, int64_t(1) << 28));
    m_ownOutput = static_cast<unsigned char*>(std::calloc(m_outputSize, 1));
    if (!m_ownOutput)
        return false;
    m_output = m_ownOutput;
    if (!CompressImage(width, height, stride, pixels, type, quality))
        return false;
    int size = int(m_outputSize);
    return FileSystem::Get().WriteFile(path, m_output, size) == size;
}

} // namespace JPEG

bool JPEGLoader::CheckExtension(const std::string& extension)
{
    return extension == "jpg" || extension == "jpeg";
}

// Rewinds whatever the outcome, so the file is at its start for whoever reads it next. A file
// shorter than three bytes fails on n before the unset bytes are looked at.
bool JPEGLoader::CheckFile(File& file)
{
    uint8_t magic[3];
    int n = file.Read(magic, 3);
    file.Seek(0, 0);
    return n == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
}

bool JPEGLoader::GetImageInfo(File& file, ImageFileInfo& info)
{
    // Only the header is wanted, so a small buffer avoids reading 64 KiB to get it; a longer
    // header just takes more refills.
    JPEG::Reader reader(file, 1024);
    return reader.GetImageInfo(info);
}

bool JPEGLoader::GetImageInfo(MemoryStream& stream, ImageFileInfo& info)
{
    JPEG::Reader reader(stream);
    return reader.GetImageInfo(info);
}

bool JPEGLoader::LoadImage(File& file, bool powerOfTwo, ImageFile& image)
{
    JPEG::Reader reader(file, 65536);
    return reader.LoadImage(image.data, powerOfTwo, image.info);
}

bool JPEGLoader::LoadImage(MemoryStream& stream, bool powerOfTwo, ImageFile& image)
{
    JPEG::Reader reader(stream);
    return reader.LoadImage(image.data, powerOfTwo, image.info);
}

bool JPEGLoader::ProgressiveLoadImage(File& file, ImageLoaderCallbacks& callbacks)
{
    JPEG::Reader reader(file, 65536);
    return reader.ProgressiveLoadImage(callbacks);
}

bool JPEGLoader::ProgressiveLoadImage(MemoryStream& stream, ImageLoaderCallbacks& callbacks)
{
    JPEG::Reader reader(stream);
    return reader.ProgressiveLoadImage(callbacks);
}

namespace image {

bool WriteJPEG(const Path& path, int width, int height, int stride, const uint8_t* pixels, ImageType type, int quality)
{
    JPEG::Writer writer;
    return writer.WriteImage(path, width, height, stride, pixels, type, quality);
}

} // namespace image
} // namespace kevra::render
