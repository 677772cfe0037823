/*
 * Recognises image formats by their first bytes and repairs JPEG data stored in SWF tags.
 * GuessBitmapFormat only compares prefixes, while CleanJPEGData and AssembleJPEG edit or join byte
 * vectors without parsing the image.
 */
#include <xvg/swf/bitmap_support.h>

#include <cstring>

namespace xvg::swf {

namespace {
bool StartsWith(const std::vector<uint8_t>& bytes, const uint8_t* prefix, size_t n)
{
    // The size test comes first so that memcmp does not read beyond a short vector.
    return bytes.size() >= n && std::memcmp(bytes.data(), prefix, n) == 0;
}
} // namespace

BitmapFormat BitmapSupport::GuessBitmapFormat(const std::vector<uint8_t>& bytes)
{
    static const uint8_t kJpeg[] = { 0xFF, 0xD8 };
    static const uint8_t kJpegErroneous[] = { 0xFF, 0xD9, 0xFF, 0xD8 };
    static const uint8_t kPng[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    static const uint8_t kGif[] = { 'G', 'I', 'F', '8', '9', 'a' };
    if (StartsWith(bytes, kJpeg, sizeof kJpeg) || StartsWith(bytes, kJpegErroneous, sizeof kJpegErroneous))
        return kBitmapJPEG;
    if (StartsWith(bytes, kPng, sizeof kPng))
        return kBitmapPNG;
    if (StartsWith(bytes, kGif, sizeof kGif))
        return kBitmapGIF;
    return kBitmapUnknown;
}

void BitmapSupport::CleanJPEGData(std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 4)
        return;
    // One pass that compacts in place: a removal tests the same output position against the
    // bytes that follow, as repeated erasing would, without its quadratic cost.
    size_t out = 0;
    size_t in = 0;
    size_t n = bytes.size();
    while (in < n) {
        // An end marker directly followed by a start marker is dropped: FF D8 FF D9 FF D8 FF E0
        // becomes FF D8 FF E0.
        if (in + 4 <= n && bytes[in] == 0xFF && bytes[in + 1] == 0xD9 && bytes[in + 2] == 0xFF && bytes[in + 3] == 0xD8) {
            in += 4;
            continue;
        }
        bytes[out++] = bytes[in++];
    }
    bytes.resize(out);
}

std::vector<uint8_t> BitmapSupport::AssembleJPEG(const std::vector<uint8_t>& tables, const std::vector<uint8_t>& data)
{
    if (data.size() < 3)
        return tables;
    std::vector<uint8_t> result;
    if (tables.size() < 3) {
        result = data;
        result.insert(result.end(), tables.begin(), tables.end());
        return result;
    }
    // Drops the last two bytes of the tables and the first two of the data, then puts the tables'
    // ending last. 10 and 20 bytes give 8 + 18 + 2 = 28. The size tests above keep these iterators
    // in range.
    result.reserve(tables.size() + data.size() - 2);
    result.insert(result.end(), tables.begin(), tables.end() - 2);
    result.insert(result.end(), data.begin() + 2, data.end());
    result.insert(result.end(), tables.end() - 2, tables.end());
    return result;
}

} // namespace xvg::swf
