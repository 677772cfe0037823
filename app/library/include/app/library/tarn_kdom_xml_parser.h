#pragma once

#include <app/library/kevra_xml_parser.h>

#include <platform/foundation/bundle.h>
#include <platform/js/context.h>

#include <memory>
#include <mutex>

// Reads and rewrites document-model documents (schema version "2") through the bundle's
// scripts, in one script context that every call uses under the parser's lock. The text
// reaches the scripts as a string value, never as script source.
class QVTarnKDOMXMLParser final : public QVKevraXMLParser {
public:
    // Loads "kdom-converter-app.js" and "kdom-parser.js"; a missing or broken script is a
    // broken bundle and ends the program.
    explicit QVTarnKDOMXMLParser(std::shared_ptr<platform::foundation::Bundle> bundle = platform::foundation::Bundle::main());
    ~QVTarnKDOMXMLParser() override;

    // A failed script, or one that reports no object, gives -2 of the parser's domain with the
    // script's exception. The checksum is the CRC-32 of the text as given.
    std::optional<QVKevraDOM> domFromXMLString(std::string_view xmlString, Error* error = nullptr) override;
    // A failed script gives none without an error.
    std::optional<std::string> updateXMLWithMediaEntitiesReturningContentHash(std::string_view xmlString,
        const QVKevraDOMMediaEntityMap& mediaEntities, std::string* contentHash) override;
    using QVKevraXMLParser::updateXMLWithMediaEntities;

private:
    std::optional<platform::js::Value> kevraFromXML(std::string_view xmlString);
    QVKevraDOM parseDOMFromJSKevraInfo(const platform::js::Value& info) const;

    std::mutex m_contextMutex;
    platform::js::Context m_context;
};
