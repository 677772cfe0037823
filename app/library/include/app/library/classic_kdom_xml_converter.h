#pragma once

#include <app/library/kevra_xml_parser.h>

#include <platform/foundation/bundle.h>
#include <platform/js/context.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Converts zooming documents into the document model's XML through the bundle's
// "kdom-converter-app.js", in a script context of its own, made (and the script run) on the
// first conversion. One caller at a time.
class QVClassicKDOMXMLConverter final : public QVXMLConverter {
public:
    explicit QVClassicKDOMXMLConverter(std::shared_ptr<platform::foundation::Bundle> bundle = platform::foundation::Bundle::main());
    ~QVClassicKDOMXMLConverter() override;

    // -2 of the converter's domain when the script fails or reports no object, -3 when it
    // marks the document's version unsupported; an empty conversion gives none and no error.
    std::optional<std::string> convertXMLString(std::string_view xmlString, Error* error = nullptr) override;

    // What the last conversion left out because the document model has no form for it, and
    // where its path steps went instead, one line each; the log has them too.
    const std::vector<std::string>& leftOut() const { return m_leftOut; }

private:
    std::shared_ptr<platform::foundation::Bundle> m_bundle;
    std::optional<platform::js::Context> m_context;
    std::vector<std::string> m_leftOut;
};
