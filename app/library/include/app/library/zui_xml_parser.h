#pragma once

#include <app/library/css_parser.h>
#include <app/library/kevra_xml_parser.h>

#include <memory>

// Reads and rewrites zooming documents (schema version "0") through XPath over the parsed
// tree. No DTD is loaded and only the predefined entities are expanded; nesting deeper
// than the reader allows makes the text unreadable.
class QVZUIXMLParser final : public QVKevraXMLParser {
public:
    QVZUIXMLParser();
    ~QVZUIXMLParser() override;

    // Unreadable XML gives none with the reader's error; a readable document that is
    // neither a stub nor carries a content hash gives none without one.
    std::optional<QVKevraDOM> domFromXMLString(std::string_view xmlString, Error* error = nullptr) override;
    // Unreadable XML gives none without an error. The content hash token is renewed when
    // media changed or the document had none.
    std::optional<std::string> updateXMLWithMediaEntitiesReturningContentHash(std::string_view xmlString,
        const QVKevraDOMMediaEntityMap& mediaEntities, std::string* contentHash) override;
    using QVKevraXMLParser::updateXMLWithMediaEntities;

    const QVCSSParser& cssParser() const { return m_cssParser; }

    // How deep elements may nest in a document this parser accepts.
    static constexpr int kMaximumNestingDepth = 512;

private:
    QVCSSParser m_cssParser;
};
