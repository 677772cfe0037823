#pragma once

#include <app/foundation/async/continuation.h>

#include <platform/foundation/property_value.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The number of bytes of the revision number at the front of an envelope.
inline constexpr std::size_t kQVRevisionNumberLength = 4;

// One revision of a kevra's document: its XML and the number the service stores it under.
// In transit it is an envelope: the number as four big-endian bytes, then the UTF-8 XML as
// one zlib stream running to the end (a reader also takes a gzip stream). On disk the
// document stays plain XML.
class QVKevraXMLRevision final {
public:
    using Data = platform::foundation::Data;

    QVKevraXMLRevision(std::string xml, std::int32_t revisionNumber);
    // None when the envelope is shorter than four bytes, its stream is damaged or cut, or
    // the text is not UTF-8.
    static std::optional<QVKevraXMLRevision> revisionWithData(const Data& data);

    const std::string& xml() const { return m_xml; }
    std::int32_t revisionNumber() const { return m_revisionNumber; }
    Data serializedRepresentation() const;

    // The data must hold at least the four revision bytes.
    static std::int32_t revisionNumberFromData(const Data& data);
    static std::uint32_t bigEndianUIntFromData(const Data& data);
    static Data bigEndianDataFromUInt(std::uint32_t value);
    // The bytes from `offset` on, inflated and read as UTF-8; the offset may not pass the end.
    static std::optional<std::string> uncompressedStringFromData(const Data& data, std::size_t offset);

    // Steps of a pipeline: bytes (Data) to a revision, and a revision to its envelope (Data).
    static QVContinuation revisionFromData();
    static QVContinuation serializedRepresentationFromRevision();

    bool operator==(const QVKevraXMLRevision&) const = default;

private:
    std::string m_xml;
    std::int32_t m_revisionNumber;
};
