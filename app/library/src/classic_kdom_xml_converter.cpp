#include <app/library/classic_kdom_xml_converter.h>

#include "kdom_scripts.h"

#include <app/foundation/diagnostics/diagnostic_log.h>

QVClassicKDOMXMLConverter::QVClassicKDOMXMLConverter(std::shared_ptr<platform::foundation::Bundle> bundle)
    : m_bundle(std::move(bundle))
{
}

QVClassicKDOMXMLConverter::~QVClassicKDOMXMLConverter() = default;

std::optional<std::string> QVClassicKDOMXMLConverter::convertXMLString(std::string_view xmlString, Error* error)
{
    // The application makes one at its start; the script engine waits for the first document.
    if (!m_context) {
        m_context.emplace();
        loadKDOMScript(*m_context, *m_bundle, "kdom-converter-app.js");
    }
    platform::js::Context& context = *m_context;
    context.clearException();
    m_leftOut.clear();
    auto result = context.callFunction("convertXml", { context.makeString(xmlString) });
    if (!result || !result->isObject()) {
        if (error)
            *error = kdomScriptError(context, kQVKevraXMLConverterErrorDomain);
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
    // What has no form in the document model is left out of the portable document: one line
    // says what, and where the path steps to it go instead.
    if (auto leftOut = result->property("leftOut")) {
        std::string list;
        for (const auto& item : leftOut->elements())
            if (auto line = item.toString()) {
                list += (list.empty() ? "" : "; ") + *line;
                m_leftOut.push_back(std::move(*line));
            }
        if (!list.empty())
            KevraLog::log("Portable export left out what the document model cannot hold: " + list, LogLevelWarning, {}, nullptr,
                __FILE__, __func__, __LINE__);
    }
    return text;
}
