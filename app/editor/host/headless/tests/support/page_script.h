#pragma once

#include <platform/browser/cef_browser.h>
#include <platform/browser/cef_values.h>

#include <testing/support/main_queue_pump.h>

#include <optional>
#include <string>

namespace editor_page_test {

// The text a script evaluates to in the page's main frame; empty when it does not answer.
inline std::string evaluateText(CefRefPtr<CefBrowser> browser, const std::string& code)
{
    std::optional<platform::base::Expected<CefRefPtr<CefValue>>> result;
    browser->GetMainFrame()->EvaluateJavaScript(code, [&](auto value) { result = value; });
    if (!testing::support::runMainUntil([&] { return result.has_value(); }, platform::dispatch::seconds(20)) || !*result)
        return "";
    return (**result)->GetString().utf8();
}

} // namespace editor_page_test
