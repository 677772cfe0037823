#pragma once

#include <kevra/image/image_data.h>

#include <png.h>

#include <cstdint>

namespace kevra {
class Stream;
}

// The libpng glue shared by the PNG reader, the push reader and the writer. Library
// errors return to a recovery point set inside the same call, so every function that
// sets one keeps only plain values in its frame.
namespace kevra::render::PNG {

void Error(png_structp png, png_const_charp message);
void Warning(png_structp png, png_const_charp message);
void ReadStream(png_structp png, png_bytep buffer, png_size_t length);
// The limits every read structure gets, so a forged header cannot make the library
// allocate for an image no decoder here would accept.
void SetReadLimits(png_structp png);
// Chunks the library reads into a buffer of the length they claim, taken before their data
// are read, so a few bytes claiming 2 GiB cost 2 GiB: the names, each ended by a zero.
inline constexpr png_byte kBufferedChunks[] = "sPLT\0tEXt\0zTXt\0iTXt\0pCAL\0sCAL\0eXIf";
// The first of those chunks whose length runs past the end of a whole file in memory, or null.
const char* ChunkClaimingMoreThanTheFile(const uint8_t* bytes, int64_t n);

void WriteImageError(png_structp png, png_const_charp message);
void WriteImageWarning(png_structp png, png_const_charp message);
void WriteBuffer(png_structp png, png_bytep data, png_size_t length);
void FlushBuffer(png_structp png);
bool WriteImageSetOutputBuffer(png_structp png, Stream& stream);
bool WriteImageInit(png_structp& png, png_infop& info, Stream& output, int width, int height, ImageType type, bool fast,
    int flushRows);
// On a library error these release both structures and clear them.
bool WriteImageRow(png_structp& png, png_infop& info, const uint8_t* row);
bool WriteImageFinish(png_structp& png, png_infop& info);
bool WriteImageFlush(png_structp& png, png_infop& info);

} // namespace kevra::render::PNG
