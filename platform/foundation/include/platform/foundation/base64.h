#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <string>
#include <string_view>

namespace platform::foundation {

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(const Data& bytes);
std::string base64Encode(std::string_view bytes);
// Characters outside the alphabet (line breaks, blanks, padding) are skipped; a stray
// single character at the end (a length that no encoder makes) is kBase64ErrorInvalid.
Expected<Data> base64Decode(std::string_view text);

} // namespace platform::foundation
