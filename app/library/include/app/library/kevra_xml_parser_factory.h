#pragma once

#include <app/library/kevra_xml_parser.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QVZUIXMLParser;
class QVTarnKDOMXMLParser;

// Hands out the one parser of each schema version, made at its first request; the
// process shares both.
class QVKevraXMLParserFactory final {
public:
    QVKevraXMLParserFactory();
    ~QVKevraXMLParserFactory();

    // None for a version without a parser; no version at all is a programming error.
    std::shared_ptr<QVKevraXMLParser> parserForXMLSchemaVersion(const std::optional<std::string>& version);
    std::shared_ptr<QVZUIXMLParser> zuiXMLParser();
    // Made at the first request, which loads its scripts.
    std::shared_ptr<QVTarnKDOMXMLParser> tarnKDOMXMLParser();

private:
    std::mutex m_lock;
    std::shared_ptr<QVZUIXMLParser> m_zuiXMLParser;
    std::shared_ptr<QVTarnKDOMXMLParser> m_tarnKDOMXMLParser;
};
