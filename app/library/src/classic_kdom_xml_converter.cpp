#include <app/library/classic_kdom_xml_converter.h>

#include "kdom_scripts.h"

QVClassicKDOMXMLConverter::QVClassicKDOMXMLConverter(std::shared_ptr<platform::foundation::Bundle> bundle)
{
    loadKDOMScript(m_context, *bundle, "kdom-converter-app.js");
}

QVClassicKDOMXMLConverter::~QVClassicKDOMXMLConverter() = default;

std::optional<std::string> QVClassicKDOMXMLConverter::convertXMLString(std::string_view xmlString, Error* error)
{
    m_context.clearException();
    auto result = m_context.callFunction("convertXml", { m_context.makeString(xmlString) });
    if (!result || !result->isObject()) {
        if (error)
            *error = kdomScriptError(m_context, kQVKevraXMLConverterErrorDomain);
        return std::nullopt;
    }
    auto unsupported = result->property("isUnsupportedDocumentVersion");
    if (unsupported && unsupported->toBoolean()) {
        if (error)
            *error = Error(kQVKevraXMLConverterErrorDomain, kQVKevraXMLUnsupportedDocumentVersionErrorCode);
        return std::nullopt;
    }
    auto kevra = result->property("kevra");
    if (!kevra || kevra->isUndefined() || kevra->isNull())
        return std::nullopt;
    auto text = kevra->toString();
    if (!text || text->empty())
        return std::nullopt;
    return text;
}
