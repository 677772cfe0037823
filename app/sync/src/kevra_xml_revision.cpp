#include <app/sync/kevra_xml_revision.h>

#include <app/foundation/values/data_encoding.h>

#include <platform/base/assert.h>
#include <platform/foundation/text.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

using platform::foundation::Data;

QVKevraXMLRevision::QVKevraXMLRevision(std::string xml, std::int32_t revisionNumber)
    : m_xml(std::move(xml))
    , m_revisionNumber(revisionNumber)
{
}

std::optional<QVKevraXMLRevision> QVKevraXMLRevision::revisionWithData(const Data& data)
{
    if (data.size() < kQVRevisionNumberLength)
        return std::nullopt;
    auto xml = uncompressedStringFromData(data, kQVRevisionNumberLength);
    if (!xml)
        return std::nullopt;
    return QVKevraXMLRevision(std::move(*xml), revisionNumberFromData(data));
}

// The same zlib stream qv_zlibDeflate makes, deflated from the text in place and straight
// behind the revision bytes: a document runs to megabytes and is sent on every upload.
Data QVKevraXMLRevision::serializedRepresentation() const
{
    auto out = bigEndianDataFromUInt(static_cast<std::uint32_t>(m_revisionNumber));
    if (m_xml.empty())
        return out;
    z_stream stream {};
    int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    KEVRA_ASSERT(status == Z_OK, "compressedXML");
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, deflateEnd);
    // Room for a quarter of the bound: XML shrinks far more, and the bound itself is about
    // the size of the text, which would be cleared for nothing.
    const std::size_t bound = deflateBound(&stream, static_cast<uLong>(std::min<std::size_t>(m_xml.size(), UINT32_MAX)));
    out.reserve(kQVRevisionNumberLength + bound / 4 + 64);
    constexpr std::size_t kStep = 65536;
    std::size_t fed = 0;
    std::size_t used = out.size();
    do {
        if (stream.avail_in == 0 && fed < m_xml.size()) {
            std::size_t piece = std::min<std::size_t>(m_xml.size() - fed, UINT32_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_xml.data() + fed));
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        if (used == out.size())
            out.resize(used + kStep);
        stream.next_out = out.data() + used;
        stream.avail_out = static_cast<uInt>(out.size() - used);
        status = deflate(&stream, fed == m_xml.size() ? Z_FINISH : Z_NO_FLUSH);
        used = out.size() - stream.avail_out;
    } while (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0));
    KEVRA_ASSERT(status == Z_STREAM_END, "compressedXML");
    out.resize(used);
    return out;
}

std::int32_t QVKevraXMLRevision::revisionNumberFromData(const Data& data)
{
    KEVRA_ASSERT(data.size() >= kQVRevisionNumberLength, "aData.length >= kQVRevisionNumberLength");
    // The same 32 bits, so every number written reads back as itself.
    return static_cast<std::int32_t>(bigEndianUIntFromData(data));
}

std::uint32_t QVKevraXMLRevision::bigEndianUIntFromData(const Data& data)
{
    KEVRA_ASSERT(data.size() >= 4, "aData.length >= sizeof(uint32_t)");
    return (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16) | (std::uint32_t(data[2]) << 8) | std::uint32_t(data[3]);
}

Data QVKevraXMLRevision::bigEndianDataFromUInt(std::uint32_t value)
{
    return { std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value) };
}

namespace {

bool isGzipAt(const std::uint8_t* bytes, std::size_t size)
{
    return size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

// How much of the text is whole, valid UTF-8. While more text is to come, a sequence cut at
// the end is left for the next call; a bad sequence anywhere gives none. Documents are mostly
// ASCII: whole words of it are passed over, and each other sequence is checked by the
// platform's own rules (overlong forms, surrogates, range).
std::optional<std::size_t> validUTF8Prefix(std::string_view text, bool moreToCome)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (i + 32 <= n) {
            std::uint64_t words[4];
            std::memcpy(words, text.data() + i, 32);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
                i += 32;
                continue;
            }
        }
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (i + length > n) {
            if (moreToCome)
                return i;
            return std::nullopt;
        }
        if (!platform::foundation::isValidUTF8(text.substr(i, length)))
            return std::nullopt;
        i += length;
    }
    return i;
}

// What qv_gzipInflate reads (a zlib or gzip stream by its header, gzip members one after the
// other, a clean end required, the same output cap), and UTF-8 as well. Documents run to
// megabytes and are read on every download, so the stream is inflated straight into the text,
// a window at a time, and each window is checked while it is still in cache: one pass over
// the text in memory. The text starts at a generous guess of the ratio and doubles when the
// stream shrank more; one that shrank much less gives back the room it left.
std::optional<std::string> inflatedUTF8Text(const std::uint8_t* bytes, std::size_t size)
{
    std::string out;
    if (size == 0)
        return out;
    z_stream stream {};
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    const std::size_t limit = QVInflateDefaultLimit;
    constexpr std::size_t kWindow = 1024 * 1024;
    // Eight times the stream, but never more than 64 MiB past it: the guess is cleared up front.
    out.resize(std::min(limit, std::max<std::size_t>(std::min(size * 8, size + 64 * 1024 * 1024), 16384)));
    std::size_t produced = 0;
    std::size_t checked = 0;
    std::size_t consumed = 0;
    while (true) {
        stream.next_in = const_cast<Bytef*>(bytes) + consumed;
        stream.avail_in = static_cast<uInt>(size - consumed);
        int status = Z_OK;
        do {
            if (produced == out.size()) {
                if (out.size() >= limit)
                    return std::nullopt;
                out.resize(std::min(limit, out.size() * 2));
            }
            std::size_t room = std::min(out.size() - produced, kWindow);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            stream.avail_out = static_cast<uInt>(room);
            status = inflate(&stream, Z_NO_FLUSH);
            produced += room - stream.avail_out;
            auto valid = validUTF8Prefix(std::string_view(out.data() + checked, produced - checked), true);
            if (!valid)
                return std::nullopt;
            checked += *valid;
            if (status == Z_BUF_ERROR && stream.avail_in == 0)
                return std::nullopt; // the input ended before the stream did
        } while (status == Z_OK || status == Z_BUF_ERROR);
        if (status != Z_STREAM_END)
            return std::nullopt;
        consumed = size - stream.avail_in;
        if (!isGzipAt(bytes, size) || !isGzipAt(bytes + consumed, size - consumed))
            break;
        if (inflateReset(&stream) != Z_OK)
            return std::nullopt;
    }
    if (checked != produced)
        return std::nullopt; // the text ends inside a sequence
    out.resize(produced);
    if (out.capacity() - out.size() > out.size())
        out.shrink_to_fit();
    return out;
}

} // namespace

std::optional<std::string> QVKevraXMLRevision::uncompressedStringFromData(const Data& data, std::size_t offset)
{
    KEVRA_ASSERT(offset <= data.size(), "offset <= aData.length");
    return inflatedUTF8Text(data.data() + offset, data.size() - offset);
}

QVContinuation QVKevraXMLRevision::revisionFromData()
{
    return QVContinuationCreate([](const std::any& input, Error*) -> std::any {
        const auto* data = std::any_cast<Data>(&input);
        if (!data)
            return {};
        auto revision = revisionWithData(*data);
        if (!revision)
            return {};
        return *revision;
    });
}

QVContinuation QVKevraXMLRevision::serializedRepresentationFromRevision()
{
    return QVContinuationCreate([](const std::any& input, Error*) -> std::any {
        const auto* revision = std::any_cast<QVKevraXMLRevision>(&input);
        if (!revision)
            return {};
        return revision->serializedRepresentation();
    });
}
