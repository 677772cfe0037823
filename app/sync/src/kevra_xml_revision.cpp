#include <app/sync/kevra_xml_revision.h>

#include <app/foundation/values/data_encoding.h>

#include <platform/base/assert.h>
#include <platform/foundation/text.h>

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

std::optional<std::string> QVKevraXMLRevision::uncompressedStringFromData(const Data& data, std::size_t offset)
{
    KEVRA_ASSERT(offset <= data.size(), "offset <= aData.length");
    auto inflated = qv_gzipInflate(Data(data.begin() + static_cast<std::ptrdiff_t>(offset), data.end()));
    if (!inflated)
        return std::nullopt;
    std::string text(inflated->begin(), inflated->end());
    if (!platform::foundation::isValidUTF8(text))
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
