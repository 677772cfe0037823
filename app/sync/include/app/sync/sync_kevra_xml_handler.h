#pragma once

#include <app/library/kevra_xml_parser.h>

#include <platform/base/error.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kQVSyncKevraXMLHandlerErrorDomain = "QVSyncKevraXMLHandlerErrorDomain";

// Reads a kevra's document for the sync operations and writes changed media back into it.
// Stateless.
class QVSyncKevraXMLHandler final {
public:
    // An empty text fails with -4 of "QVKevraXMLParserErrorDomain" before the parser sees it;
    // otherwise the parser's answer as it is.
    std::optional<QVKevraDOM> getKevraDOMFromXML(std::string_view xml, QVKevraXMLParser& parser, Error* error = nullptr) const;

    // The XML with each outdated entity replaced by its new version. Pairs by object id, then
    // the logos (overriding), then the images and SWFs without object ids by position; other
    // media without object ids are never paired by position. A rewrite the parser refuses
    // fails with -1 of "QVSyncKevraXMLHandlerErrorDomain".
    std::optional<std::string> updateXMLByReplacingOutdatedMediaEntities(const std::vector<QVKevraDOMMediaEntity>& outdatedEntities,
        const std::vector<QVKevraDOMMediaEntity>& newEntities, std::string_view xml, QVKevraXMLParser& parser,
        std::string* contentHash = nullptr, Error* error = nullptr) const;

    // The replacement map of the rewrite: outdated local name to the new entity.
    static QVKevraDOMMediaEntityMap replacementMap(const std::vector<QVKevraDOMMediaEntity>& outdatedEntities,
        const std::vector<QVKevraDOMMediaEntity>& newEntities);
};
