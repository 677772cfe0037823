#pragma once

#include <platform/base/assert.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace platform::foundation {

// Invalid UTF-8 becomes U+FFFD; callers validate outside input before it gets here.
icu::UnicodeString icuString(std::string_view text);
std::string utf8String(const icu::UnicodeString& text);

} // namespace platform::foundation
