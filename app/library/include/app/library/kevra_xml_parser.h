#pragma once

#include <app/library/kevra_dom.h>

#include <platform/base/error.h>

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kQVKevraXMLParserErrorDomain = "QVKevraXMLParserErrorDomain";
inline constexpr const char* kQVKevraXMLConverterErrorDomain = "QVKevraXMLConverterErrorDomain";
// The reading script failed or gave no object; "exception" holds the script's exception.
inline constexpr long kQVKevraXMLScriptFailedErrorCode = -2;
inline constexpr long kQVKevraXMLUnsupportedDocumentVersionErrorCode = -3;
// The document text is empty (the callers' own check, before any parser runs).
inline constexpr long kQVKevraXMLEmptyDocumentErrorCode = -4;
inline constexpr const char* kQVKevraXMLExceptionErrorKey = "exception";

// Reads and rewrites the documents of one schema version. Shared by the sync engine, the
// editor services and import and export: every implementation is safe to call from
// several threads.
class QVKevraXMLParser {
public:
    virtual ~QVKevraXMLParser() = default;

    // None when the document cannot be read; where the parser names a reason, `error` gets it.
    virtual std::optional<QVKevraDOM> domFromXMLString(std::string_view xmlString, Error* error = nullptr) = 0;
    // The document with the entities' identifiers, URLs and names written in; none when it
    // cannot be read. `contentHash`, when given, receives the document's new content hash.
    virtual std::optional<std::string> updateXMLWithMediaEntitiesReturningContentHash(std::string_view xmlString,
        const QVKevraDOMMediaEntityMap& mediaEntities, std::string* contentHash)
        = 0;
    std::optional<std::string> updateXMLWithMediaEntities(std::string_view xmlString, const QVKevraDOMMediaEntityMap& mediaEntities)
    {
        return updateXMLWithMediaEntitiesReturningContentHash(xmlString, mediaEntities, nullptr);
    }
};

// Turns a zooming document into the document model's XML.
class QVXMLConverter {
public:
    virtual ~QVXMLConverter() = default;
    virtual std::optional<std::string> convertXMLString(std::string_view xmlString, Error* error = nullptr) = 0;
};
