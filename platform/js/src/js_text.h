#pragma once

#include "javascriptcore.h"

#include <string>
#include <string_view>

namespace platform::js::detail {

// Script strings are UTF-16; these convert without stopping at a NUL character and put
// U+FFFD for malformed sequences either way.
JSStringRef createJSString(std::string_view utf8);
std::string utf8FromJSString(JSStringRef string);

// Owns one JSStringRef.
class JSString final {
public:
    explicit JSString(std::string_view utf8) : m_string(createJSString(utf8)) {}
    explicit JSString(JSStringRef adopted) : m_string(adopted) {}
    ~JSString()
    {
        if (m_string)
            jsc().JSStringRelease(m_string);
    }
    JSString(const JSString&) = delete;
    JSString& operator=(const JSString&) = delete;
    JSStringRef get() const { return m_string; }

private:
    JSStringRef m_string;
};

} // namespace platform::js::detail
