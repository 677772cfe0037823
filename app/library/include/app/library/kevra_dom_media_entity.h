#pragma once

#include <app/foundation/services/media_storage.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// One medium a kevra's document refers to. `localName` is the reference the document
// itself writes (a file name or URL; a YouTube entity's video id), by which rewrites find it.
class QVKevraDOMMediaEntity final : public QVMediaEntityProtocol {
public:
    QVKevraDOMMediaEntity() = default;
    QVKevraDOMMediaEntity(QVKevraDOMMediaEntityType type, std::optional<std::string> objectID, std::optional<std::string> resourceID,
        std::optional<std::string> resourceURLString, std::optional<std::string> localName, std::int64_t page = 0);

    const std::optional<std::string>& objectID() const { return m_objectID; }
    void setObjectID(std::optional<std::string> value) { m_objectID = std::move(value); }
    unsigned type() const override { return m_type; }
    QVKevraDOMMediaEntityType kind() const { return m_type; }
    void setType(QVKevraDOMMediaEntityType value) { m_type = value; }
    // The page of a converted PDF page (kind 6, counted from 1); 0 for every other kind.
    std::int64_t page() const { return m_page; }
    void setPage(std::int64_t value) { m_page = value; }
    std::optional<std::string> resourceID() const override { return m_resourceID; }
    void setResourceID(std::optional<std::string> value) { m_resourceID = std::move(value); }
    std::optional<std::string> resourceURLString() const override { return m_resourceURLString; }
    void setResourceURLString(std::optional<std::string> value) { m_resourceURLString = std::move(value); }
    std::optional<std::string> localName() const override { return m_localName; }
    void setLocalName(std::optional<std::string> value) { m_localName = std::move(value); }

    // YouTube and Vimeo: the medium stays with its host and is never stored with the kevra.
    bool isExternalResource() const override;
    // No resource on the service yet: the identifier's integer value is not above 0.
    bool isLocalResource() const;
    std::optional<std::string> convertedSWFURLString() const;
    std::string debugDescription() const;

    // A new identifier for a medium that exists only locally: negative, and never the same
    // twice in a process.
    static std::int64_t generateUniqueLocalMediaID();

    bool operator==(const QVKevraDOMMediaEntity& other) const;

private:
    std::optional<std::string> m_objectID;
    QVKevraDOMMediaEntityType m_type = QVKevraDOMMediaEntityTypeSound;
    std::int64_t m_page = 0;
    std::optional<std::string> m_resourceID;
    std::optional<std::string> m_resourceURLString;
    std::optional<std::string> m_localName;
};

// Media references, as a document holds them, to the entities that now stand for them.
using QVKevraDOMMediaEntityMap = std::map<std::string, QVKevraDOMMediaEntity>;

// The URL of one converted page of a PDF: the text before the last "." followed by
// "_pdf_page_<page>.swf"; none when the text has no ".".
std::optional<std::string> QVSWFURLStringForPDFURLString(std::string_view pdfURLString, std::int64_t page);
