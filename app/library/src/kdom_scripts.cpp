/*
 * Runs a bundled script in a JavaScript context and turns a failed script call into an Error.
 */
#include "kdom_scripts.h"

#include <app/foundation/values/js_exception.h>
#include <app/library/kevra_xml_parser.h>

#include <platform/base/assert.h>
#include <platform/foundation/property_value.h>

#include <fstream>
#include <optional>
#include <sstream>

void loadKDOMScript(platform::js::Context& context, const platform::foundation::Bundle& bundle, const std::string& fileName)
{
    // The name splits at its last dot, so "a.min.js" asks for "a.min" of type "js". Without a dot
    // both parts are the whole name.
    auto dot = fileName.rfind('.');
    std::optional<std::filesystem::path> url = bundle.pathForResource(fileName.substr(0, dot), fileName.substr(dot + 1));
    KEVRA_ASSERT(url, "url");
    std::ifstream in(*url, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    // A file that cannot be opened also leaves the text empty, so this stops on both cases before
    // anything is evaluated.
    KEVRA_ASSERT(script.length() > 0, "script not found: " + url->string());
    auto result = context.evaluate(script, fileName);
    std::string pending = context.exception() ? describe(*context.exception()) : std::string("none");
    KEVRA_ASSERT(result, "invalid script: " + pending);
}

Error kdomScriptError(const platform::js::Context& context, const char* domain)
{
    auto exception = qv_lastJSException(context);
    // With no exception held, the error carries the code alone.
    if (!exception)
        return Error(domain, kQVKevraXMLScriptFailedErrorCode);
    return Error(domain, kQVKevraXMLScriptFailedErrorCode, { { kQVKevraXMLExceptionErrorKey, std::any(*exception) } });
}
