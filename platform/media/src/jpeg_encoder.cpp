/*
 * Compresses an RGB frame to a JPEG in memory with libjpeg and returns the bytes as a string.
 */
#include <platform/media/video_still.h>

#include <cstdio>
#include <jpeglib.h>

namespace platform::media {

Expected<std::string> encodeJPEG(const Frame& frame, int quality)
{
    // A 4 by 2 frame needs exactly 24 bytes. Widening to size_t before multiplying keeps large
    // sizes from overflowing int, and the row pointers below rely on this match.
    if (frame.width <= 0 || frame.height <= 0 || frame.rgb.size() != static_cast<size_t>(frame.width) * frame.height * 3)
        return Error(kMediaErrorDomain, MediaErrorEncode, { { platform::base::kLocalizedDescriptionKey, std::string("not a picture") } });
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates its own and grows it; the pointer and size are final
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(frame.width);
    info.image_height = static_cast<JDIMENSION>(frame.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, and would overwrite a quality set earlier.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(frame.rgb.data() + static_cast<size_t>(info.next_scanline) * frame.width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    // jpeg_destroy_compress leaves the output buffer to the caller.
    std::free(buffer);
    return out;
}

} // namespace platform::media
