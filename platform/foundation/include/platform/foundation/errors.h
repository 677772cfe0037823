#pragma once

// Error domains of the foundation layer. Codes are small and negative; user info carries
// the detail (the offending input, the path, the system's errno).
namespace platform::foundation {

inline constexpr const char* kURLErrorDomain = "PlatformURLErrorDomain";
inline constexpr const char* kTextErrorDomain = "PlatformTextErrorDomain";
inline constexpr const char* kRegexErrorDomain = "PlatformRegexErrorDomain";
inline constexpr const char* kDateErrorDomain = "PlatformDateErrorDomain";
inline constexpr const char* kFileErrorDomain = "PlatformFileErrorDomain";
inline constexpr const char* kPropertyListErrorDomain = "PlatformPropertyListErrorDomain";
inline constexpr const char* kKeyedArchiveErrorDomain = "PlatformKeyedArchiveErrorDomain";
inline constexpr const char* kBase64ErrorDomain = "PlatformBase64ErrorDomain";

// User-info keys.
inline constexpr const char* kFilePathErrorKey = "NSFilePath";
inline constexpr const char* kErrnoErrorKey = "errno";
inline constexpr const char* kInputErrorKey = "input";
inline constexpr const char* kOffsetErrorKey = "offset";

enum URLErrorCode : long {
    kURLErrorInvalid = -1,          // the text is not a URL
    kURLErrorBadPercentEscape = -2, // "%" not followed by two hex digits, or escapes that are not UTF-8
};

enum TextErrorCode : long {
    kTextErrorInvalidUTF8 = -1,
    kTextErrorConversion = -2,
};

enum RegexErrorCode : long {
    kRegexErrorInvalidPattern = -1,
    kRegexErrorMatching = -2,
};

enum DateErrorCode : long {
    kDateErrorInvalidFormatter = -1, // unknown zone or locale, bad pattern
    kDateErrorUnparsable = -2,       // the text does not match the pattern
};

enum FileErrorCode : long {
    kFileErrorNoSuchFile = -1,
    kFileErrorPermission = -2,
    kFileErrorExists = -3,
    kFileErrorWrongKind = -4,  // a folder where a file was expected, or the reverse
    kFileErrorRead = -5,
    kFileErrorWrite = -6,
    kFileErrorNotUTF8 = -7,
    kFileErrorNoAttribute = -8,
    kFileErrorOutsideRoot = -9,
    kFileErrorNoSpace = -10,
};

enum PropertyListErrorCode : long {
    kPropertyListErrorUnreadable = -1, // not a property list at all
    kPropertyListErrorWrongRoot = -2,  // a property list, but not of the wanted root kind
    kPropertyListErrorUnsupported = -3,
};

enum KeyedArchiveErrorCode : long {
    kKeyedArchiveErrorCorrupt = -1,
    kKeyedArchiveErrorVersion = -2,
    kKeyedArchiveErrorWrongClass = -3,
};

enum Base64ErrorCode : long {
    kBase64ErrorInvalid = -1,
};

} // namespace platform::foundation
