/*
 * Reads SWF bitmap tags in two steps. Each Read takes the header fields and stores data_position;
 * other methods later fetch the payload as bytes through ReadData, and no pixels are decoded here.
 * DEFINEBITSJPEG also consumes the first 8 payload bytes to learn the format, and its ReadBitmap
 * puts them back in front. JPEG image data passes through BitmapSupport, which cleans it and, for
 * DEFINEBITS, joins it with the separate tables.
 */
#include <xvg/swf/bitmap_support.h>
#include <xvg/swf/bitmap_tags.h>
#include <xvg/swf/swf_stream.h>

#include <algorithm>
#include <climits>

namespace xvg::swf {

namespace {
constexpr int kFirstBytes = 8;

// The rest of the tag in ReadData's own terms, or an explicit count that may exceed an int.
std::vector<uint8_t> ReadCount(const Tag& tag, SWFStream* stream, uint64_t count)
{
    std::vector<uint8_t> data;
    // A count of 0 does not reach ReadData, because a 0 there asks for the rest of the tag.
    // 3000000000 bytes are read as 2147483647 and then 852516353; a short part means the data has
    // run out.
    while (count > 0) {
        int chunk = static_cast<int>(std::min<uint64_t>(count, INT_MAX));
        auto part = tag.ReadData(stream, 0, chunk);
        data.insert(data.end(), part.begin(), part.end());
        if (part.size() < static_cast<size_t>(chunk))
            break;
        count -= static_cast<uint64_t>(chunk);
    }
    return data;
}
} // namespace

int DEFINEBITS::Read(SWFStream* stream)
{
    id = stream->ReadU16("ID");
    data_position = static_cast<uint32_t>(stream->Tell());
    return 0;
}

std::vector<uint8_t> DEFINEBITS::ReadJpegData(SWFStream* stream, const std::vector<uint8_t>& tables) const
{
    auto data = ReadData(stream, stream->Tell(), 0);
    BitmapSupport::CleanJPEGData(data);
    return BitmapSupport::AssembleJPEG(tables, data);
}

int JPEGTABLES::Read(SWFStream* stream)
{
    data_position = static_cast<uint32_t>(stream->Tell());
    return 0;
}

std::vector<uint8_t> JPEGTABLES::ReadJpegTable(SWFStream* stream) const
{
    return ReadData(stream, stream->Tell(), 0);
}

int DEFINEBITSLOSSLESS::Read(SWFStream* stream)
{
    version = code == kTagDefineBitsLossless2 ? 2 : 1;
    has_alpha = version == 2;
    id = stream->ReadU16("ID");
    format = stream->ReadU8("format");
    width = stream->ReadU16("width");
    height = stream->ReadU16("height");
    if (format == kPixelColorMapped)
        max_col_index = stream->ReadU8("max_col_index");
    data_position = static_cast<uint32_t>(stream->Tell());
    return 0;
}

std::vector<uint8_t> DEFINEBITSLOSSLESS::ReadBitmap(SWFStream* stream) const
{
    return ReadData(stream, stream->Tell(), 0);
}

int DEFINEBITSJPEG::Read(SWFStream* stream)
{
    switch (code) {
    case kTagDefineBitsJPEG2: version = 2; break;
    case kTagDefineBitsJPEG3: version = 3; break;
    case kTagDefineBitsJPEG4: version = 4; break;
    default: return 1;
    }
    id = stream->ReadU16("ID");
    if (version >= 3)
        alpha_data_offset = stream->ReadU32("alpha_data_offset");
    if (version == 4)
        deblock_param = stream->ReadU16("deblock_param");
    // Taken before ReadFormat moves the stream, so that payload sizes and alpha_data_offset count
    // from the first payload byte.
    data_position = static_cast<uint32_t>(stream->Tell());
    ReadFormat(stream);
    return 0;
}

bool DEFINEBITSJPEG::HasAlpha() const
{
    return version >= 3 && format == kBitmapJPEG && alpha_data_offset != 0;
}

std::vector<uint8_t> DEFINEBITSJPEG::ReadBitmap(SWFStream* stream) const
{
    // The image ends where the alpha data begins, or at the tag's end if there is none. From
    // position 100 to 400 it has 300 bytes: 8 in first_bytes and 292 to read.
    int64_t size = alpha_data_offset != 0 ? int64_t { alpha_data_offset }
                                          : std::max<int64_t>(0, int64_t { TagEndPosition() } - data_position);
    std::vector<uint8_t> result(first_bytes.begin(), first_bytes.end());
    if (size < kFirstBytes) {
        result.resize(static_cast<size_t>(size));
    } else {
        auto rest = ReadCount(*this, stream, static_cast<uint64_t>(size - kFirstBytes));
        result.insert(result.end(), rest.begin(), rest.end());
    }
    // Other formats are left alone, as they may hold the same four bytes as ordinary data.
    if (format == kBitmapJPEG)
        BitmapSupport::CleanJPEGData(result);
    return result;
}

std::vector<uint8_t> DEFINEBITSJPEG::ReadAlpha(SWFStream* stream) const
{
    // Added in 64 bits, since a large offset could wrap in 32: 100 + 0xFFFFFFFF would become 99
    // and get past the test below.
    uint64_t from = uint64_t { data_position } + alpha_data_offset;
    if (from >= TagEndPosition())
        return {};
    return ReadCount(*this, stream, TagEndPosition() - from);
}

uint8_t DEFINEBITSJPEG::ReadFormat(SWFStream* stream)
{
    first_bytes.assign(kFirstBytes, 0);
    stream->Read(first_bytes.data(), kFirstBytes, "first_bytes");
    format = BitmapSupport::GuessBitmapFormat(first_bytes);
    return format;
}

} // namespace xvg::swf
