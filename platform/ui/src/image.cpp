/*
 * Loads, draws, transforms and saves bitmap images held in cairo surfaces, with a size in points
 * kept apart from the pixel count. PNG and JPEG bytes are decoded and brought to 32-bit ARGB, the
 * layout that the direct pixel code relies on. Drawing into an image goes between lockFocus() and
 * unlockFocus(), which make it the thread's current context. Named images come from a process-wide
 * cache behind a mutex, filled from registered images and from files on first request. Copying
 * operations such as tinting and blurring leave their source alone.
 */
#include <platform/ui/image.h>

#include <platform/foundation/bundle.h>

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <unistd.h>

namespace platform::ui {

namespace {

std::atomic<double>& defaultScaleValue()
{
    static std::atomic<double> scale { 1.0 };
    return scale;
}

// The mutex covers both the cache and the folder list.
struct NamedImages {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Image>> cache;
    std::vector<std::filesystem::path> directories;
};

NamedImages& namedImages()
{
    static NamedImages images;
    return images;
}

// Takes over the caller's reference. The surface comes back as it is when the format already fits;
// otherwise its pixels are painted into a new one and the old one is released, so callers go on
// with the returned pointer.
cairo_surface_t* toARGB32(cairo_surface_t* surface)
{
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
        return surface;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return argb;
}

// Borrows the bytes, so the vector must outlive the decoding call.
struct PNGReader {
    const std::vector<std::uint8_t>* data;
    std::size_t offset = 0;
};

cairo_status_t readPNG(void* closure, unsigned char* out, unsigned int length)
{
    auto* reader = static_cast<PNGReader*>(closure);
    // A request is met in full or refused: a partial copy would leave the PNG decoder with
    // undefined bytes at the end of truncated data.
    if (reader->offset + length > reader->data->size())
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writePNGChunk(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// `manager` must stay the first member, because libjpeg hands back a pointer to it which
// jpegErrorExit() casts to the whole struct.
struct JPEGError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Libjpeg requires this handler not to return, and its standard version ends the process. The jump
// goes back to the setjmp() in fromJPEGData() instead.
void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

} // namespace

// Members are destroyed in reverse order, so the scope leaves the current-context stack before the
// context it points to goes away.
struct Image::Focus {
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<CurrentContextScope> scope;
};

// Takes over the surface reference. The point size follows from the pixels: 64 pixels at scale 2
// are 32 points. A scale of zero or less becomes 1, so the division holds.
Image::Image(cairo_surface_t* surface, double scale)
    : m_surface(surface)
    , m_scale(scale > 0 ? scale : 1)
{
    m_size = { cairo_image_surface_get_width(surface) / m_scale, cairo_image_surface_get_height(surface) / m_scale };
}

Image::~Image()
{
    // Ends a focus still open, so that no pointer to its context stays on the thread's stack.
    m_focus.reset();
    cairo_surface_destroy(m_surface);
}

double Image::defaultScale() { return defaultScaleValue().load(); }
void Image::setDefaultScale(double scale) { defaultScaleValue().store(scale > 0 ? scale : 1); }

std::shared_ptr<Image> Image::create(Size pointSize, double scale)
{
    if (scale <= 0)
        scale = defaultScale();
    // Rounds up so that a fractional size has room, and never below one pixel. The small
    // subtraction absorbs floating-point noise: 100 points at scale 1.1 come to slightly more than
    // 110 and would otherwise take 111 pixels.
    int w = std::max(1, static_cast<int>(std::ceil(pointSize.width * scale - 1e-6)));
    int h = std::max(1, static_cast<int>(std::ceil(pointSize.height * scale - 1e-6)));
    auto image = std::shared_ptr<Image>(new Image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), scale));
    // The constructor derived the size from the rounded pixels; the exact request is put back, so
    // 10.5 points stay 10.5 although they occupy 11 pixels at scale 1.
    image->m_size = pointSize;
    return image;
}

// The image takes over the caller's reference to the surface, which may already be released by
// conversion when this returns.
std::shared_ptr<Image> Image::fromSurface(cairo_surface_t* surface, double scale)
{
    return std::shared_ptr<Image>(new Image(toARGB32(surface), scale));
}

// Error -1 means the bytes do not begin with the PNG signature, -2 that decoding failed.
Expected<std::shared_ptr<Image>> Image::fromPNGData(const std::vector<std::uint8_t>& data, double scale)
{
    static const std::uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (data.size() < 8 || std::memcmp(data.data(), signature, 8) != 0)
        return Error(ImageErrorDomain, -1);
    PNGReader reader { &data };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPNG, &reader);
    // Cairo reports failure through the status of a surface object, not a null pointer, so the
    // failed surface is released as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return Error(ImageErrorDomain, -2);
    }
    return fromSurface(surface, scale);
}

Expected<std::shared_ptr<Image>> Image::fromJPEGData(const std::vector<std::uint8_t>& data, double scale)
{
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8)
        return Error(ImageErrorDomain, -1);
    // Starts zeroed, so that destroying it is valid even if jpeg_create_decompress() itself fails.
    jpeg_decompress_struct info {};
    JPEGError error {};
    info.err = jpeg_std_error(&error.manager);
    // Installed after jpeg_std_error(), which fills in the whole table and would overwrite them.
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegSilence;
    cairo_surface_t* surface = nullptr;
    std::vector<std::uint8_t> row;
    // Returns 0 when first called and 1 when the error handler jumps back, so a failure in the
    // libjpeg calls below ends here with error -2.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface)
            cairo_surface_destroy(surface);
        return Error(ImageErrorDomain, -2);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Set between reading the header, which chooses default output settings, and starting
    // decompression, which uses them. The row code below depends on three bytes per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // Sizes of zero or above 30000 on either side take the same way out as a decoding error,
    // before a surface is allocated.
    if (info.output_width == 0 || info.output_height == 0 || info.output_width > 30000 || info.output_height > 30000)
        error.manager.error_exit(reinterpret_cast<j_common_ptr>(&info));
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    int stride = cairo_image_surface_get_stride(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    row.resize(info.output_width * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = { row.data() };
        // Noted before the read, because jpeg_read_scanlines() advances the counter.
        auto y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        // Rows are found by stride, which may be larger than width times 4.
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
        // The alpha byte is opaque, so premultiplied and plain colour values are the same: bytes
        // 255, 128, 0 become 0xffff8000.
        for (unsigned x = 0; x < info.output_width; ++x)
            out[x] = 0xff000000u | (std::uint32_t(row[x * 3]) << 16) | (std::uint32_t(row[x * 3 + 1]) << 8) | row[x * 3 + 2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The pixels were written without cairo's knowledge; this makes it drop anything it had cached
    // about them.
    cairo_surface_mark_dirty(surface);
    return fromSurface(surface, scale);
}

// Chooses by content, not by file name: the two leading JPEG bytes select that decoder, and the
// rest goes to the PNG one, which checks its own signature.
Expected<std::shared_ptr<Image>> Image::fromData(const std::vector<std::uint8_t>& data, double scale)
{
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return fromJPEGData(data, scale);
    return fromPNGData(data, scale);
}

Expected<std::shared_ptr<Image>> Image::fromFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error(ImageErrorDomain, -3);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double scale = path.stem().string().ends_with("@2x") ? 2.0 : 1.0;
    return fromData(data, scale);
}

// Folders are searched in the order added, ahead of the built-in ones. Names already cached keep
// their image.
void Image::addResourceDirectory(const std::filesystem::path& directory)
{
    auto& images = namedImages();
    std::lock_guard guard(images.lock);
    images.directories.push_back(directory);
}

void Image::registerNamed(const std::string& name, std::shared_ptr<Image> image)
{
    auto& images = namedImages();
    std::lock_guard guard(images.lock);
    // The name is set before the pointer is moved away. A null image is stored too, and named()
    // then returns null for that name without looking for files.
    if (image)
        image->m_name = name;
    images.cache[name] = std::move(image);
}

// Holds the lock through the search and decoding, so two threads asking for one name do not load
// it twice. Callers share the same image object. A name not found is not remembered, so a folder
// added later can still supply it.
std::shared_ptr<Image> Image::named(const std::string& name)
{
    auto& images = namedImages();
    std::lock_guard guard(images.lock);
    if (auto it = images.cache.find(name); it != images.cache.end())
        return it->second;
    // Checked after the cache, so a registered image may have such a name. For files, a slash or
    // ".." would lead the path out of the image folders.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return nullptr;
    // A copy, so the folders appended below do not pile up in the shared list with each call.
    auto directories = images.directories;
    // The bundle's images (an installed program's own), then the sources' for programs that
    // run without a bundle.
    directories.push_back(platform::foundation::Bundle::main()->resourcePath() / "images");
#ifdef KEVRA_UI_RESOURCE_IMAGES_DIR
    directories.push_back(KEVRA_UI_RESOURCE_IMAGES_DIR);
#endif
    for (auto& directory : directories) {
        // The double-resolution file wins when present, whatever the default scale. A file that
        // fails to decode is passed over for the next candidate.
        for (auto candidate : { name + "@2x.png", name + ".png", name + ".jpg" }) {
            auto path = directory / candidate;
            std::error_code ignored;
            if (!std::filesystem::is_regular_file(path, ignored))
                continue;
            auto loaded = fromFile(path);
            if (!loaded)
                continue;
            auto image = *loaded;
            image->m_name = name;
            images.cache[name] = image;
            return image;
        }
    }
    return nullptr;
}

std::shared_ptr<Image> Image::drawn(Size pointSize, bool flipped, const std::function<void(GraphicsContext&, const Rect&)>& handler,
    double scale)
{
    auto image = create(pointSize, scale);
    image->lockFocus(flipped);
    // The handler draws in points, and the image is also the current context while it runs. Should
    // it throw, destroying the image closes the focus.
    handler(*image->m_focus->context, Rect { 0, 0, pointSize.width, pointSize.height });
    image->unlockFocus();
    return image;
}

int Image::pixelWidth() const { return cairo_image_surface_get_width(m_surface); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(m_surface); }

// Coordinates are pixels counted from the top left; outside the image the result is transparent
// black.
Image::Pixel Image::pixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return { 0, 0, 0, 0 };
    // Finishes pending drawing, so that the memory read next is up to date.
    cairo_surface_flush(m_surface);
    auto* row = cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
    std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
    std::uint8_t a = v >> 24;
    // Cairo stores colours multiplied by alpha; this divides it out again, rounding to nearest.
    // With alpha 128 a stored 64 gives (64 * 255 + 64) / 128 = 128. Zero alpha has no colour to
    // recover.
    auto un = [a](std::uint32_t c) { return a == 0 ? std::uint8_t(0) : std::uint8_t(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
    return { un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a };
}

// Opens drawing in point coordinates. A second call while focused does nothing, so calls do not
// nest and a single unlockFocus() ends the focus.
void Image::lockFocus(bool flipped)
{
    if (m_focus)
        return;
    cairo_t* cr = cairo_create(m_surface);
    // Uses the real ratio of pixels to points: 10.5 points on 11 pixels scale by about 1.048. The
    // lower bound avoids dividing by a zero size.
    cairo_scale(cr, pixelWidth() / std::max(m_size.width, 1e-9), pixelHeight() / std::max(m_size.height, 1e-9));
    if (!flipped) {
        // Moves the origin to the bottom left and turns y upwards, so y = 0 lands on the last
        // pixel row. The move must precede the mirroring.
        cairo_translate(cr, 0, m_size.height);
        cairo_scale(cr, 1, -1);
    }
    m_focus = std::make_unique<Focus>();
    m_focus->context = std::make_unique<GraphicsContext>(cr, flipped, m_scale);
    // The GraphicsContext holds its own reference, which keeps the cairo context alive.
    cairo_destroy(cr);
    m_focus->scope = std::make_unique<CurrentContextScope>(*m_focus->context);
}

void Image::unlockFocus()
{
    if (!m_focus)
        return;
    // The scope goes first, while the context it names still exists. Since it pops the top of the
    // stack, scopes opened after this focus must have ended.
    m_focus->scope.reset();
    m_focus->context.reset();
    m_focus.reset();
    cairo_surface_flush(m_surface);
}

std::shared_ptr<Image> Image::copy() const
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight());
    cairo_t* cr = cairo_create(surface);
    // Source replaces the pixels outright, transparency included. Size and template flag are
    // carried over below; the name and an open focus are not.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, m_surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = std::shared_ptr<Image>(new Image(surface, m_scale));
    image->m_size = m_size;
    image->m_template = m_template;
    return image;
}

std::shared_ptr<Image> Image::tinted(const Color& color) const
{
    auto image = copy();
    cairo_t* cr = cairo_create(image->m_surface);
    // Atop keeps the image's own alpha, so the colour lands just where the image has coverage. A
    // translucent colour mixes with what is there.
    cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image->m_surface);
    return image;
}

std::shared_ptr<Image> Image::blurred(double radius) const
{
    auto image = copy();
    // Half the radius in pixels reaches to each side: radius 4 at scale 2 gives r = 4 and a window
    // of 9 pixels. A radius that rounds to zero returns the plain copy.
    int r = static_cast<int>(std::lround(radius * m_scale / 2));
    if (r <= 0)
        return image;
    int w = pixelWidth(), h = pixelHeight();
    // Counted in pixels rather than bytes, to match the 32-bit pointer below.
    int stride = cairo_image_surface_get_stride(image->m_surface) / 4;
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image->m_surface));
    // Long enough for a row or a column, so one buffer serves both directions.
    std::vector<std::uint32_t> line(std::max(w, h));
    // Three box passes each way approximate a Gaussian of the given radius.
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            // Averages read from this snapshot; reading the image itself would mix in pixels
            // already blurred in the same pass.
            for (int k = 0; k < length; ++k)
                line[k] = *at(i, k);
            for (int k = 0; k < length; ++k) {
                std::uint32_t sums[4] = { 0, 0, 0, 0 };
                int n = 0;
                // The window is cut off at the ends of the line, and each of the four channels is
                // summed apart. Averaging premultiplied values keeps the colour of transparent
                // pixels from bleeding in.
                for (int j = std::max(0, k - r); j <= std::min(length - 1, k + r); ++j, ++n)
                    for (int c = 0; c < 4; ++c)
                        sums[c] += (line[j] >> (c * 8)) & 0xff;
                // Dividing by the full window treats the pixels beyond the edge as transparent:
                // with r = 1 an edge pixel of an opaque line gets (255 + 255) / 3 = 170.
                int total = 2 * r + 1; // edges fade towards transparent
                (void)n;
                std::uint32_t v = 0;
                for (int c = 0; c < 4; ++c)
                    v |= std::min<std::uint32_t>(255, sums[c] / total) << (c * 8);
                *at(i, k) = v;
            }
        }
    };
    cairo_surface_flush(image->m_surface);
    for (int round = 0; round < 3; ++round) {
        // The first argument numbers the line and the second runs along it, so rows pass (y, x)
        // and columns below pass (x, y).
        pass(h, w, [&](int y, int x) { return &pixels[y * stride + x]; });
        pass(w, h, [&](int x, int y) { return &pixels[y * stride + x]; });
    }
    cairo_surface_mark_dirty(image->m_surface);
    return image;
}

// Maps the `from` part of the image, in points, onto `rect`. An empty `from` means the whole
// image, an empty `rect` draws nothing.
void Image::draw(GraphicsContext& context, const Rect& rect, const Rect& from, CompositingOperation operation, double fraction,
    bool respectFlipped) const
{
    if (rect.isEmpty())
        return;
    Rect source = from.isEmpty() ? Rect { 0, 0, m_size.width, m_size.height } : from;
    double pxPerPtX = pixelWidth() / std::max(m_size.width, 1e-9);
    double pxPerPtY = pixelHeight() / std::max(m_size.height, 1e-9);
    // Source rectangles are in the image's own coordinates, origin at the bottom left.
    double srcX = source.minX() * pxPerPtX;
    // Surface rows count from the top, so y is turned round: in an image 20 points high, a source
    // from y = 0 to 5 starts 15 points down.
    double srcY = (m_size.height - source.maxY()) * pxPerPtY;
    double srcW = source.width() * pxPerPtX, srcH = source.height() * pxPerPtY;
    bool direct = context.isFlipped() && respectFlipped;
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    // Without the clip, the parts of the image outside `from` would be painted around the
    // rectangle.
    cairo_clip(cr);
    // The top row of the source is placed at minY when the context's y runs downwards and flipping
    // is respected; otherwise at maxY with y mirrored, which shows it upright where y runs
    // upwards.
    cairo_translate(cr, rect.minX(), direct ? rect.minY() : rect.maxY());
    cairo_scale(cr, rect.width() / srcW, (direct ? 1 : -1) * rect.height() / srcH);
    // Cairo fixes a source to the transform in force when it is set, so this follows the translate
    // and scale, and the offsets are in surface pixels.
    cairo_set_source_surface(cr, m_surface, -srcX, -srcY);
    // The filter belongs to the source pattern and would be lost if set before it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    context.applyOperator(operation);
    cairo_paint_with_alpha(cr, fraction * context.alpha());
    cairo_restore(cr);
}

// Draws into the thread's current context, or nowhere if there is none. The save and restore keep
// the operation set here from outlasting the call.
void Image::drawInRect(const Rect& rect, const Rect& from, CompositingOperation operation, double fraction, bool respectFlipped) const
{
    auto* context = GraphicsContext::current();
    if (!context)
        return;
    context->saveGraphicsState();
    context->setCompositingOperation(operation);
    draw(*context, rect, from, operation, fraction, respectFlipped);
    context->restoreGraphicsState();
}

void Image::drawAtPoint(Point point, const Rect& from, CompositingOperation operation, double fraction) const
{
    // Drawn at natural size in points: that of the source part if one is given, else the image's.
    Size s = from.isEmpty() ? m_size : from.size;
    drawInRect({ point, s }, from, operation, fraction, false);
}

std::vector<std::uint8_t> Image::pngData() const
{
    std::vector<std::uint8_t> out;
    // Pending drawing has to reach the pixels before they are encoded.
    cairo_surface_flush(m_surface);
    cairo_surface_write_to_png_stream(m_surface, writePNGChunk, &out);
    return out;
}

// Writes a temporary file and renames it over the target, so that readers find either the old file
// or the complete new one. The failures handled here give error -4.
Expected<void> Image::writePNG(const std::filesystem::path& path) const
{
    auto data = pngData();
    auto temporary = path;
    // Lying in the same folder keeps the rename within one file system; the process id keeps two
    // processes from sharing a temporary file.
    temporary += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error(ImageErrorDomain, -4);
    std::size_t written = 0;
    // write() may accept just part of the data, so the loop goes on from where it stopped. An
    // error or a zero count removes the temporary file and leaves the target as it was.
    while (written < data.size()) {
        auto n = ::write(fd, data.data() + written, data.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return Error(ImageErrorDomain, -4);
        }
        written += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    // Comes after fsync(), so the new name does not point to data that has yet to be written out.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return Error(ImageErrorDomain, -4);
    }
    return {};
}

} // namespace platform::ui
