#pragma once

#include <app/foundation/values/model.h>

#include <platform/base/error.h>

#include <optional>
#include <string_view>

// Checks of identifiers, user names, passwords, titles, e-mail addresses, schema versions
// and document XML. Each answers whether the value passes; on failure it fills `error`,
// when given, with QVValidatorErrorDomain -1 (no value) or -2 (a value that does not pass,
// usually with the value under "value"). Nothing is logged.
class QVValidator final {
public:
    using Value = std::optional<std::string_view>;

    // Exactly 12 characters of "0123456789abcdefghijklmnopqrstuvwxyz-_".
    static bool validateOID(Value value, Error* error = nullptr);
    // UTF-8 text that parses as an XML document. The parser never loads a DTD or expands
    // entities other than the five predefined ones and character references, so a document
    // cannot make it read files or grow without bound.
    static bool validateKevraXML(Value value, Error* error = nullptr);
    static bool validateUsername(Value value, Error* error = nullptr);
    // At least one character; not trimmed, so a blank password passes.
    static bool validatePassword(Value value, Error* error = nullptr);
    static bool validateKevraTitle(Value value, Error* error = nullptr);
    static bool validateXMLSchemaVersion(Value value, Error* error = nullptr);
    static bool validateEmail(Value value, Error* error = nullptr);
    static bool validateNotEmptyString(Value value, Error* error = nullptr);
};

inline constexpr const char* QVValidatorValueErrorKey = "value";
inline constexpr const char* QVValidatorParserErrorKey = "error";
// The XML parser's own errors, found under "error" of a -2 from validateKevraXML.
inline constexpr const char* QVXMLParserErrorDomain = "QVXMLParserErrorDomain";

void QVSetValidatorErrorWithUserInfo(Error* error, long code, platform::base::ErrorUserInfo userInfo);
void QVSetValidatorError(Error* error, long code);
