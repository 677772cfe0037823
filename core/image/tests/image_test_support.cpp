/*
 * Makes images in memory, encodes them as PNG, JPEG or GIF with the usual libraries, and reads PNG
 * files back for the image tests. Encoded bytes are gathered in a Bytes that the libpng and giflib
 * callbacks reach through the library's user pointer. Failures in libpng jump back to a setjmp in
 * an inner function, while the outer function owns the structs and destroys them on both paths.
 * The PNG and GIF encoders then throw, and the PNG readers return an empty result. Log capture
 * keeps its lines in one static list behind one mutex, so two captures alive together would share
 * it.
 */
#include "image_test_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace imagetest {

namespace {

struct Line {
    uint32_t level;
    std::string message;
};

// A static inside a function is built on first use, and that is thread-safe, so a message logged
// early or from another thread finds it ready.
std::mutex& LogMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers must hold LogMutex for as long as they use the returned reference.
std::vector<Line>& Lines()
{
    static std::vector<Line> lines;
    return lines;
}

// Installed as a plain function pointer with no object behind it, which is why the lines are
// static and not members of LogCapture. It runs on whichever thread logs.
void Collect(uint32_t level, const char*, const std::string& message)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    Lines().push_back({ level, message });
}

} // namespace

LogCapture::LogCapture()
{
    {
        // Clearing comes before the logger is installed, so none of this capture's own lines are
        // lost. The inner scope drops the lock first: the mutex is not recursive, and a message
        // logged from this thread while it is held would deadlock in Collect.
        std::lock_guard<std::mutex> lock(LogMutex());
        Lines().clear();
    }
    kevra::Log::SetLogger(&Collect);
}

// Puts the console logger back, whichever logger was set before. The collected lines stay in the
// list until the next capture clears them.
LogCapture::~LogCapture()
{
    kevra::Log::SetLogger(&kevra::ConsoleLogger);
}

// Matches a substring within one message, not across messages. An empty text matches as soon as
// one line exists.
bool LogCapture::Contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(LogMutex());
    for (auto& line : Lines()) {
        if (line.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool LogCapture::Contains(uint32_t level, const std::string& text) const
{
    std::lock_guard<std::mutex> lock(LogMutex());
    for (auto& line : Lines()) {
        if (line.level == level && line.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::size_t LogCapture::Count() const
{
    std::lock_guard<std::mutex> lock(LogMutex());
    return Lines().size();
}

// Returns copies, so a test can walk through them while other threads go on logging.
std::vector<std::string> LogCapture::Messages() const
{
    std::lock_guard<std::mutex> lock(LogMutex());
    std::vector<std::string> out;
    for (auto& line : Lines())
        out.push_back(line.message);
    return out;
}

kevra::Path Folder::PathOf(const std::string& name) const
{
    return kevra::Path(kevra::NONE, OsPath(name));
}

// The name must be relative: joining an absolute path would replace the folder instead of
// extending it.
std::string Folder::OsPath(const std::string& name) const
{
    return (m_dir.path() / name).string();
}

// Creates missing parent folders, so a name such as "a/b.png" works at once. An existing file is
// replaced. Binary mode keeps line-end bytes as they are.
void Folder::Write(const std::string& name, const Bytes& bytes) const
{
    std::filesystem::create_directories(std::filesystem::path(OsPath(name)).parent_path());
    std::ofstream out(OsPath(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A missing file reads as empty, just like a file without content; Exists tells the two apart.
Bytes Folder::Read(const std::string& name) const
{
    std::ifstream in(OsPath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Folder::Exists(const std::string& name) const
{
    return std::filesystem::exists(m_dir.path() / name);
}

kevra::render::UniqueImageData MakeImage(int width, int height, kevra::render::ImageType type,
    const std::function<Pixel(int, int)>& fill, kevra::render::ImageAllocPadding padding)
{
    auto image = kevra::render::image::AllocImageData(width, height, type, padding);
    if (!image)
        throw std::runtime_error("image allocation failed");
    // Covers the stride and the allocated height, not just the visible pixels, so tests that
    // compare or inspect padding see known bytes.
    std::memset(image->Pixels(), 0, std::size_t(image->stride) * std::size_t(image->allocHeight));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Pixel p = fill(x, y);
            // Four bytes go in for a pixel whatever the type, in the order fill gives them; type
            // must therefore be a four-byte layout.
            std::memcpy(image->Row(y) + x * 4, p.data(), 4);
        }
    }
    return image;
}

Pixel PixelAt(const kevra::render::ImageData& image, int x, int y)
{
    Pixel p;
    std::memcpy(p.data(), image.Row(y) + x * 4, 4);
    return p;
}

// Pixel (10, 20) is 90, 103, 200, 225. Alpha stays between 128 and 255, so no pixel is fully
// transparent and its colour still counts when a resampler weights colours by alpha.
Pixel Pattern(int x, int y)
{
    return { uint8_t(x * 7 + y), uint8_t(y * 5 + 3), uint8_t((x * y) & 0xFF), uint8_t(255 - ((x + y) & 0x7F)) };
}

namespace {

// An error callback of libpng must not return. The jump lands in the setjmp of EncodePngInto,
// which then returns false.
void PngFail(png_structp png, png_const_charp message)
{
    std::fprintf(stderr, "test PNG encoder: %s\n", message);
    png_longjmp(png, 1);
}

void PngAppend(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Must be passed although it does nothing: given a null flush function, libpng falls back to its
// own, which treats the user pointer as a FILE.
void PngNoFlush(png_structp)
{
}

// The output and both structs belong to the caller, so they outlive a jump out of libpng and can
// still be destroyed.
bool EncodePngInto(const PngFixture& fixture, Bytes& out, png_structp png, png_infop info)
{
    // Zero on the direct call, nonzero when PngFail jumps here. It has to come before the libpng
    // calls that may fail.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, PngAppend, PngNoFlush);
    png_set_compression_level(png, fixture.compression);
    png_set_IHDR(png, info, png_uint_32(fixture.width), png_uint_32(fixture.height), fixture.bitDepth, fixture.colorType,
        fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (auto& c : fixture.palette)
        palette.push_back({ c[0], c[1], c[2] });
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // These are alpha values for palette entries. The null last argument means that no key colour
    // is given, as grey and RGB files would need.
    if (!fixture.transparency.empty())
        png_set_tRNS(png, info, fixture.transparency.data(), int(fixture.transparency.size()), nullptr);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // The list must hold at least height rows, as libpng reads that many pointers. The cast is
    // needed because its row type is not const. For interlaced files png_write_image makes the
    // passes itself from these full rows.
    for (auto& row : fixture.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

} // namespace

Bytes EncodePng(const PngFixture& fixture)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = EncodePngInto(fixture, out, png, info);
    // Destroyed before the check, so the structs are released on failure as well.
    png_destroy_write_struct(&png, &info);
    if (!ok)
        throw std::runtime_error("test PNG encoding failed");
    return out;
}

Bytes EncodePngPixels(int width, int height, bool alpha, bool interlaced, const std::function<Pixel(int, int)>& fill)
{
    PngFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    fixture.interlaced = interlaced;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            Pixel p = fill(x, y);
            // Without alpha the fourth byte is dropped, giving rows of width * 3 bytes.
            row.insert(row.end(), p.begin(), p.begin() + (alpha ? 4 : 3));
        }
        fixture.rows.push_back(std::move(row));
    }
    return EncodePng(fixture);
}

Bytes EncodeJpeg(int width, int height, int components, const std::function<Pixel(int, int)>& fill, int quality,
    bool progressive)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager has to be in place before the compressor is created, because creation can
    // already report errors. The standard one ends the process on a fatal error instead of
    // returning.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the memory itself and grows it as
    // needed. It belongs to the caller afterwards, hence the free below.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on the input colour space, so that is set first. Quality and progression
    // come after, since this call would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(std::size_t(width) * std::size_t(components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Pixel p = fill(x, y);
            for (int c = 0; c < components; ++c)
                row[std::size_t(x * components + c)] = p[std::size_t(c)];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Pointer and size are final after jpeg_finish_compress. Destroying the compressor does not
    // release this buffer.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

namespace {

// The return value is the number of bytes taken; giflib treats a smaller one as a write error.
int GifAppend(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Gives null for no colours, which giflib reads as "no table". The count must be a power of two or
// giflib refuses it; PaddedColors makes it so.
ColorMapObject* MakeMap(const std::vector<std::array<uint8_t, 3>>& colors)
{
    if (colors.empty())
        return nullptr;
    std::vector<GifColorType> entries;
    for (auto& c : colors)
        entries.push_back({ c[0], c[1], c[2] });
    return GifMakeMapObject(int(entries.size()), entries.data());
}

} // namespace

// The size doubles from 2 until the colours fit: five colours give 8 entries, the last three
// black, and an empty list gives two.
std::vector<std::array<uint8_t, 3>> PaddedColors(std::vector<std::array<uint8_t, 3>> colors)
{
    std::size_t size = 2;
    while (size < colors.size())
        size *= 2;
    colors.resize(size, { 0, 0, 0 });
    return colors;
}

Bytes EncodeGif(const GifFixture& fixture)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifAppend, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen failed");
    // Has to be set before the screen descriptor, which writes the version. The graphics control
    // extension belongs to GIF89.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(fixture.globalColors);
    bool ok = EGifPutScreenDesc(gif, fixture.width, fixture.height, 8, 0, global) == GIF_OK;
    for (const GifFrame& frame : fixture.frames) {
        // The extension applies to the image that follows it, so it is written just before the
        // image descriptor.
        if (frame.transparentIndex >= 0) {
            GraphicsControlBlock gcb;
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.UserInputFlag = false;
            gcb.DelayTime = 10;
            gcb.TransparentColor = frame.transparentIndex;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            // Once ok is false, the && skips later writes, while the loop still frees its colour
            // maps.
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
        }
        ColorMapObject* local = MakeMap(frame.localColors);
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local) == GIF_OK;
        // The encoder takes the rows in file order, which for an interlaced image is pass order.
        std::vector<int> order;
        if (frame.interlaced) {
            // Start row and step of the four passes. A height of 10 gives 0, 8, then 4, then 2, 6,
            // then 1, 3, 5, 7, 9.
            const int start[4] = { 0, 4, 2, 1 };
            const int step[4] = { 8, 8, 4, 2 };
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < frame.height; y += step[p])
                    order.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            // The indices are stored from top to bottom whether interlaced or not, width * height
            // of them. The row is copied because EGifPutLine takes a pointer that is not const.
            Bytes line(frame.indices.begin() + std::ptrdiff_t(y) * frame.width,
                frame.indices.begin() + std::ptrdiff_t(y + 1) * frame.width);
            ok = ok && EGifPutLine(gif, line.data(), frame.width) == GIF_OK;
        }
        // giflib made its own copy of the map, so this one is released here.
        GifFreeMapObject(local);
    }
    GifFreeMapObject(global);
    // The close call stands left of the && so that it also runs after a failure; it releases the
    // encoder.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    if (!ok)
        throw std::runtime_error("test GIF encoding failed");
    return out;
}

// Two-byte fields are little-endian: a width of 300 is stored as 0x2C, 0x01. Fields not set here,
// such as the image origin, stay zero.
Bytes TgaHeader(int imageType, int width, int height, int pixelDepth, int descriptor, int colorMapType,
    int colorMapLength, int colorMapDepth, int idLength)
{
    Bytes h(18, 0);
    h[0] = uint8_t(idLength);
    h[1] = uint8_t(colorMapType);
    h[2] = uint8_t(imageType);
    h[5] = uint8_t(colorMapLength & 0xFF);
    h[6] = uint8_t(colorMapLength >> 8);
    h[7] = uint8_t(colorMapDepth);
    h[12] = uint8_t(width & 0xFF);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height & 0xFF);
    h[15] = uint8_t(height >> 8);
    h[16] = uint8_t(pixelDepth);
    h[17] = uint8_t(descriptor);
    return h;
}

namespace {

// The length is big-endian and counts the data alone, while the checksum covers type and data but
// not the length. With correct checksums a reader gets as far as the contents.
Bytes Chunk(const char* type, const Bytes& data)
{
    Bytes out = { uint8_t(data.size() >> 24), uint8_t(data.size() >> 16), uint8_t(data.size() >> 8), uint8_t(data.size()) };
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), { uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc) });
    return out;
}

} // namespace

// The size goes in unchecked, so a test can claim dimensions that would be impractical to encode.
Bytes ForgedPngHeader(uint32_t width, uint32_t height, bool interlaced)
{
    return PngWithImageData(width, height, interlaced, { 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01 });
}

Bytes PngWithImageData(uint32_t width, uint32_t height, bool interlaced, const Bytes& imageData)
{
    Bytes file = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    Bytes ihdr = { uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
        uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), 8, 6, 0, 0,
        uint8_t(interlaced ? 1 : 0) };
    // The format wants IHDR first and IEND last. An IDAT chunk is needed even for header reads,
    // because png_read_info reads up to it.
    for (const Bytes& chunk : { Chunk("IHDR", ihdr), Chunk("IDAT", imageData),
             Chunk("IEND", {}) })
        file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

namespace {

// Refers to the file's bytes without owning them, so they must outlive the read.
struct ReadCursor {
    const Bytes* bytes;
    std::size_t position;
};

void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
    // Either the whole request is met or the read fails: png_error does not return, so the copy
    // below never runs past the end.
    if (cursor->position + length > cursor->bytes->size())
        png_error(png, "end of test data");
    std::memcpy(out, cursor->bytes->data() + cursor->position, length);
    cursor->position += length;
}

// A null rows stops after the header, before pixel data is decoded. A false return may leave
// header or rows partly filled, so the callers then discard them.
bool ReadPng(const Bytes& file, PngHeader& header, std::vector<Bytes>* rows, png_structp png, png_infop info,
    ReadCursor* cursor)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, cursor, PngRead);
    png_read_info(png, info);
    header.width = int(png_get_image_width(png, info));
    header.height = int(png_get_image_height(png, info));
    header.colorType = png_get_color_type(png, info);
    header.bitDepth = png_get_bit_depth(png, info);
    header.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    if (rows) {
        // Gives 7 for Adam7 and 1 otherwise. It must come before png_read_update_info, which fixes
        // the row size used below.
        int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // Samples stay packed: five pixels of 4 bits take 20 bits, so 3 bytes.
        rows->assign(std::size_t(header.height), Bytes(png_get_rowbytes(png, info)));
        // A pass visits the full set of rows and fills in more of their pixels, so the same
        // buffers have to be kept from pass to pass.
        for (int p = 0; p < passes; ++p)
            for (auto& row : *rows)
                png_read_row(png, row.data(), nullptr);
        // Reads on to the end of the file, so a cut or damaged tail also makes the read fail.
        png_read_end(png, nullptr);
    }
    (void)file;
    return true;
}

} // namespace

std::optional<PngHeader> ReadPngHeader(const Bytes& file)
{
    PngHeader header;
    ReadCursor cursor { &file, 0 };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = ReadPng(file, header, nullptr, png, info, &cursor);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return std::nullopt;
    return header;
}

std::vector<Bytes> ReadPngRawRows(const Bytes& file)
{
    PngHeader header;
    std::vector<Bytes> rows;
    ReadCursor cursor { &file, 0 };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = ReadPng(file, header, &rows, png, info, &cursor);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return {};
    return rows;
}

} // namespace imagetest
