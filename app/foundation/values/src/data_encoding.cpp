/*
 * Converts byte buffers between plain, deflated and data URI forms, and tests a buffer's ends for
 * PNG markers. Both deflate entry points share one loop and differ only in the wrapper they ask
 * zlib for, while inflating accepts either wrapper and joins consecutive gzip members. Reading a
 * data URI splits the header from the payload at the first comma, then either decodes base64 or
 * percent-decodes text and encodes it in the named charset. Malformed input gives none rather than
 * a partial result.
 */
#include <app/foundation/values/data_encoding.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/percent_encoding.h>
#include <platform/foundation/text.h>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pf = platform::foundation;

namespace {

// Output grows by this many bytes a step when deflating, and by at least this many when inflating
// unless the limit cuts it short.
constexpr std::size_t kDeflateStep = 16384;

// The text encoded with an ICU converter named by its IANA name; none for an unknown
// name or a character the encoding cannot hold.
std::optional<Data> encodeInCharset(const std::string& utf8, const std::string& charset)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(charset.c_str(), &status), ucnv_close);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // ICU substitutes characters it cannot encode by default. The stop callback turns such a
    // character into a failure, so the caller gets none instead of altered text.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::u16string units = pf::toUTF16(utf8);
    // Four bytes for each UTF-16 unit plus 16 spare: ten units get 56 bytes. An encoding that
    // needs more makes ICU report an overflow, which also ends in none.
    int32_t capacity = static_cast<int32_t>(units.size() * 4 + 16);
    std::string out(static_cast<std::size_t>(capacity), '\0');
    int32_t length = ucnv_fromUChars(converter.get(), out.data(), capacity, reinterpret_cast<const UChar*>(units.data()),
        static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return Data(out.begin(), out.end());
}

// Only `text` is folded to lower case, so `prefix` must be given in lower case already.
bool asciiCaseInsensitivePrefix(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

namespace {

// Window bits 15 gives the zlib wrapper, 15 + 16 the gzip one.
std::optional<Data> deflateWithWindowBits(const Data& bytes, int windowBits)
{
    // Empty input comes back empty, without a header, and qv_gzipInflate treats empty input the
    // same way.
    if (bytes.empty())
        return bytes;
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    Data out(kDeflateStep);
    int status = Z_OK;
    do {
        // Resizing may move the buffer, so next_out is worked out again from total_out on each
        // pass. With 16384 bytes written and the buffer full, it grows to 32768 and writing goes
        // on at offset 16384.
        if (stream.total_out >= out.size())
            out.resize(out.size() + kDeflateStep);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        status = deflate(&stream, Z_FINISH);
    } while (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0));
    // Only Z_STREAM_END means the trailer was written. The status is kept so that deflateEnd can
    // release the stream on success and on failure alike.
    bool finished = status == Z_STREAM_END;
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (!finished)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<Data> qv_zlibDeflate(const Data& bytes) { return deflateWithWindowBits(bytes, 15); }

std::optional<Data> qv_gzipDeflate(const Data& bytes) { return deflateWithWindowBits(bytes, 15 + 16); }

std::optional<Data> qv_gzipInflate(const Data& bytes, std::size_t limit)
{
    // Answered before the limit is looked at, so empty input succeeds even with a limit of zero.
    if (bytes.empty())
        return bytes;
    z_stream stream {};
    // Adding 32 to the window bits makes zlib detect a zlib or gzip header by itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    // Releases the inflate state on each return below.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);

    // Growth follows the input size: 100000 bytes of input grow the output by 50000 at a time,
    // 1000 bytes by kDeflateStep. The minimum of 1 covers one-byte input.
    const std::size_t half = std::max<std::size_t>(bytes.size() / 2, 1);
    Data out;
    out.reserve(std::min(limit, bytes.size() + half));
    std::size_t produced = 0;
    std::size_t consumed = 0;
    while (true) {
        stream.next_in = const_cast<Bytef*>(bytes.data()) + consumed;
        stream.avail_in = static_cast<uInt>(bytes.size() - consumed);
        int status = Z_OK;
        do {
            if (produced == out.size()) {
                // The buffer never grows past `limit`, so a small input that expands hugely is
                // given up here instead of filling memory.
                if (out.size() >= limit)
                    return std::nullopt;
                out.resize(std::min(limit, out.size() + std::max(half, kDeflateStep)));
            }
            stream.next_out = out.data() + produced;
            stream.avail_out = static_cast<uInt>(out.size() - produced);
            uInt before = stream.avail_out;
            status = inflate(&stream, Z_SYNC_FLUSH);
            // Counted here rather than read from total_out, because inflateReset sets total_out
            // back to zero between gzip members while the output keeps growing.
            produced += before - stream.avail_out;
            if (status == Z_BUF_ERROR && stream.avail_in == 0)
                return std::nullopt; // the input ended before the stream did
        } while (status == Z_OK || status == Z_BUF_ERROR);
        if (status != Z_STREAM_END)
            return std::nullopt;
        // Whatever zlib has not read is still in avail_in, so this is the offset just after the
        // finished member.
        consumed = bytes.size() - stream.avail_in;
        // Another gzip member follows: go on with it. Anything else after the end is ignored.
        bool gzip = bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
        // The length test comes before the two bytes are read, so a single trailing byte is never
        // read past.
        if (!gzip || bytes.size() - consumed < 2 || bytes[consumed] != 0x1f || bytes[consumed + 1] != 0x8b)
            break;
        // The reset keeps the allocated state and the output so far, so the next member's bytes
        // are appended to it.
        if (inflateReset(&stream) != Z_OK)
            return std::nullopt;
    }
    out.resize(produced);
    return out;
}

bool qv_isValidPNG(const Data& bytes)
{
    static const std::uint8_t head[] = { 0x89, 0x50, 0x4e, 0x47 };
    static const std::uint8_t tail[] = { 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    // Twelve is the four head bytes plus the eight tail bytes, so the two cannot overlap and
    // `end() - 8` stays inside the buffer. What lies between them is not examined.
    return bytes.size() >= 12 && std::equal(std::begin(head), std::end(head), bytes.begin())
        && std::equal(std::begin(tail), std::end(tail), bytes.end() - 8);
}

std::optional<Data> qv_dataWithDataURIString(const std::optional<std::string_view>& uri)
{
    if (!uri)
        return std::nullopt;
    // Leading white space and line breaks go; a sentinel keeps the trailing ones.
    std::string frontTrimmed = pf::trimmingWhitespaceAndNewlines(std::string(*uri) + "x");
    // Takes the sentinel off again; trailing white space before it is still part of the payload.
    frontTrimmed.pop_back();
    std::string_view text = frontTrimmed;
    if (!asciiCaseInsensitivePrefix(text, "data:"))
        return std::nullopt;
    text.remove_prefix(5);
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    std::string_view header = text.substr(0, comma);
    std::string_view payload = text.substr(comma + 1);

    std::vector<std::string_view> parts;
    // Splitting yields at least one part even for an empty header, which is what makes
    // `parts.back()` valid below.
    for (std::size_t start = 0;;) {
        auto semicolon = header.find(';', start);
        parts.push_back(header.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start));
        if (semicolon == std::string_view::npos)
            break;
        start = semicolon + 1;
    }
    // Only the last part counts, and only in this exact spelling: "text/plain;base64" selects
    // base64, "base64;charset=UTF-8" does not.
    if (parts.back() == "base64") {
        auto decoded = pf::base64Decode(payload);
        if (!decoded)
            return std::nullopt;
        return std::move(*decoded);
    }
    std::string charset = "US-ASCII";
    // The first charset wins. Without one, US-ASCII applies, and text beyond ASCII then fails to
    // encode.
    for (auto part : parts) {
        if (part.starts_with("charset=")) {
            charset = std::string(part.substr(8));
            break;
        }
    }
    auto decoded = pf::percentDecode(payload);
    if (!decoded)
        return std::nullopt;
    // The decoded payload is taken as UTF-8 and encoded again: %C3%A9 with ISO-8859-1 gives the
    // single byte E9.
    return encodeInCharset(*decoded, charset);
}

std::string qv_dataURIStringWithMIMEType(const Data& bytes, const std::optional<std::string_view>& mimeType)
{
    // No MIME type leaves the place before ";base64," empty.
    return "data:" + std::string(mimeType.value_or("")) + ";base64," + pf::base64Encode(bytes);
}
