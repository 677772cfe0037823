// Feeds arbitrary bytes to everything that reads stored or received data: typed stream
// reads, stored paths and requests, path texts and percent-decoding.
#include <kevra/foundation/http_request.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/foundation/path.h>
#include <kevra/foundation/url.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Results are ignored on purpose: an input counts as a finding only when a call crashes or trips a
// sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kevra;
    // The limit of 1 MiB keeps runs short and makes the cast to int below exact.
    if (size > (1 << 20))
        return 0;
    int length = static_cast<int>(size);

    // Each group of readers gets its own stream, so each starts at the first byte.
    MemoryStream paths(data, length);
    ReadFilePath(paths);
    ReadFilePaths(paths);

    MemoryStream request(data, length);
    HTTPRequest target("u", HTTPRequest::GET, nullptr);
    ReadHTTPRequest(target, request);

    MemoryStream typed(data, length);
    std::string text;
    double d = 0;
    int16_t s = 0;
    // Mixes variable and fixed sizes, and ends at the first read that does not report success.
    while (typed.ReadString(text) > 0 && typed.ReadBEDouble(d) > 0 && typed.ReadLE16(s) > 0) {
    }

    std::string bytes(reinterpret_cast<const char*>(data), size);
    Path path(NONE, bytes);
    path.SetFileExtension(bytes);
    path.Append(bytes);
    path.ExtractFileBase();
    Path::GetRoot(bytes);
    // Takes a pointer and a length, as the bytes may contain zeros or lack a terminator.
    Path::Normalize(bytes.data(), bytes.size());
    url::PercentDecode(bytes);
    url::PercentEncode(bytes);
    return 0;
}
