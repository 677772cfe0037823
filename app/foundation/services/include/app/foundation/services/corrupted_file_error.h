#pragma once

#include <platform/base/error.h>

inline constexpr const char* kQVLogManagerErrorDomain = "QVLogManagerErrorDomain";
inline constexpr const char* kQVLogUploadErrorKey = "error";
inline constexpr const char* kQVEmptyLogfileMarker = "empty_logfile";

// How a failed log upload is to be treated, from the request error under the user-info
// entry "error" (or the error itself when it is the request's).
// A file the service refuses as unacceptable (status 406): it will never be taken.
bool qv_isCorruptedFileError(const Error& error);
// A file the service could not read (status 400): only its valid JSON lines may be taken.
bool qv_isFileSerializationError(const Error& error);
// A file that gave no body.
bool qv_isEmptyLogfile(const Error& error);
