/*
 * Picks the XML parser for a schema version and hands out one shared instance of each kind, made
 * on first request under a common lock.
 */
#include <app/library/kevra_xml_parser_factory.h>

#include <app/library/kevra_descriptor.h>
#include <app/library/tarn_kdom_xml_parser.h>
#include <app/library/zui_xml_parser.h>

#include <platform/base/assert.h>

QVKevraXMLParserFactory::QVKevraXMLParserFactory() = default;

QVKevraXMLParserFactory::~QVKevraXMLParserFactory() = default;

// The version must be present. One that is neither ZUI nor Brio gives a null pointer, so test the
// result before use.
std::shared_ptr<QVKevraXMLParser> QVKevraXMLParserFactory::parserForXMLSchemaVersion(const std::optional<std::string>& version)
{
    KEVRA_ASSERT(version, "version");
    if (QVXMLSchemaVersionIsZUI(version))
        return zuiXMLParser();
    if (QVXMLSchemaVersionIsBrio(version))
        return tarnKDOMXMLParser();
    return nullptr;
}

std::shared_ptr<QVZUIXMLParser> QVKevraXMLParserFactory::zuiXMLParser()
{
    // Covers the test and the making together, so two threads asking at once get the same parser.
    std::lock_guard guard(m_lock);
    if (!m_zuiXMLParser)
        m_zuiXMLParser = std::make_shared<QVZUIXMLParser>();
    return m_zuiXMLParser;
}

std::shared_ptr<QVTarnKDOMXMLParser> QVKevraXMLParserFactory::tarnKDOMXMLParser()
{
    std::lock_guard guard(m_lock);
    if (!m_tarnKDOMXMLParser)
        m_tarnKDOMXMLParser = std::make_shared<QVTarnKDOMXMLParser>();
    return m_tarnKDOMXMLParser;
}
