#include <app/sync/kevra_xml_revision.h>

#include <app/foundation/values/data_encoding.h>

#include <platform/base/assert.h>
#include <platform/foundation/text.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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

Data QVKevraXMLRevision::serializedRepresentation() const
{
    auto compressed = qv_zlibDeflate(Data(m_xml.begin(), m_xml.end()));
    KEVRA_ASSERT(compressed.has_value(), "compressedXML");
    auto out = bigEndianDataFromUInt(static_cast<std::uint32_t>(m_revisionNumber));
    out.reserve(out.size() + compressed->size());
    out.insert(out.end(), compressed->begin(), compressed->end());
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

// What qv_gzipInflate reads (a zlib or gzip stream by its header, gzip members one after the
// other, a clean end required, the same output cap), inflated into pieces that are never
// cleared or moved, then joined once: documents run to megabytes and are read on every download.
std::optional<std::string> inflatedText(const std::uint8_t* bytes, std::size_t size)
{
    std::string out;
    if (size == 0)
        return out;
    z_stream stream {};
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    const std::size_t limit = QVInflateDefaultLimit;
    struct Piece {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity;
        std::size_t used;
    };
    std::vector<Piece> pieces;
    std::size_t total = 0;
    std::size_t consumed = 0;
    while (true) {
        stream.next_in = const_cast<Bytef*>(bytes) + consumed;
        stream.avail_in = static_cast<uInt>(size - consumed);
        int status = Z_OK;
        do {
            if (pieces.empty() || pieces.back().used == pieces.back().capacity) {
                if (total >= limit)
                    return std::nullopt;
                std::size_t capacity = pieces.empty() ? std::max<std::size_t>(size * 4, 16384) : total;
                capacity = std::min({ capacity, limit - total, std::size_t(UINT32_MAX) });
                pieces.push_back({ std::unique_ptr<char[]>(new char[capacity]), capacity, 0 });
            }
            auto& piece = pieces.back();
            stream.next_out = reinterpret_cast<Bytef*>(piece.bytes.get() + piece.used);
            stream.avail_out = static_cast<uInt>(piece.capacity - piece.used);
            uInt before = stream.avail_out;
            status = inflate(&stream, Z_NO_FLUSH);
            piece.used += before - stream.avail_out;
            total += before - stream.avail_out;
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
    out.reserve(total);
    for (const auto& piece : pieces)
        out.append(piece.bytes.get(), piece.used);
    return out;
}

// Documents are mostly ASCII: whole words of it are passed over, and each other sequence is
// checked by the platform's own rules (overlong forms, surrogates, range).
bool isUTF8(std::string_view text)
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
        if (i + length > n || !platform::foundation::isValidUTF8(text.substr(i, length)))
            return false;
        i += length;
    }
    return true;
}

} // namespace

std::optional<std::string> QVKevraXMLRevision::uncompressedStringFromData(const Data& data, std::size_t offset)
{
    KEVRA_ASSERT(offset <= data.size(), "offset <= aData.length");
    auto text = inflatedText(data.data() + offset, data.size() - offset);
    if (!text || !isUTF8(*text))
        return std::nullopt;
    return text;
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
