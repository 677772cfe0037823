#pragma once

#include <platform/foundation/property_value.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

using platform::foundation::Data;

// The largest output qv_gzipInflate produces unless told otherwise: well above any
// document XML, far below what a hostile stream could make a process allocate.
inline constexpr std::size_t QVInflateDefaultLimit = 256u * 1024 * 1024;

// The zlib form (RFC 1950: header, deflate data at the default level, Adler-32 trailer) in
// which document XML is stored and sent. Empty in, empty out; none when zlib cannot be set
// up.
std::optional<Data> qv_zlibDeflate(const Data& bytes);
// The gzip form (RFC 1952: gzip header, deflate data at the default level, CRC-32 and
// length trailer), as gzip writes and gunzip reads it. Empty in, empty out; none when zlib
// cannot be set up.
std::optional<Data> qv_gzipDeflate(const Data& bytes);
// A zlib or gzip stream, told apart by its header; the members of a multi-member gzip
// stream are joined, as gunzip does. None for a stream that is corrupt or ends early, or
// whose output would pass `limit` bytes. Bytes after the end of a zlib stream are ignored.
std::optional<Data> qv_gzipInflate(const Data& bytes, std::size_t limit = QVInflateDefaultLimit);

// At least 12 bytes, the start of the PNG signature and the IEND chunk at the end: a PNG
// that was not cut off.
bool qv_isValidPNG(const Data& bytes);

// The payload of a "data:" URI: Base64 when the header ends in ";base64", else percent
// escapes decoded and the text encoded in the header's charset (US-ASCII without one).
std::optional<Data> qv_dataWithDataURIString(const std::optional<std::string_view>& uri);
// "data:<type>;base64,<Base64>", the type empty when none is given.
std::string qv_dataURIStringWithMIMEType(const Data& bytes, const std::optional<std::string_view>& mimeType);
