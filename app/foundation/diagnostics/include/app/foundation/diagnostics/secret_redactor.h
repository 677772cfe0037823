#pragma once

#include <platform/base/error.h>
#include <platform/foundation/property_value.h>

#include <string>
#include <string_view>

// Keeps secrets out of everything that reaches a report or a log file: authorisation
// headers and bearer tokens, cookies, CSRF tokens, auth keys, passwords and response
// bodies. Values under such keys become "<redacted>"; in free text the secret part of
// "Name: value" headers and "name=value" pairs does.
inline constexpr const char* QVRedactedText = "<redacted>";

// Whether a user-info key, header or parameter name holds a secret (any case).
bool qv_isSecretKey(std::string_view key);
std::string qv_redactSecrets(std::string_view text);
Error qv_redactedError(const Error& error);
platform::foundation::PropertyValue qv_redactedValue(const platform::foundation::PropertyValue& value);
