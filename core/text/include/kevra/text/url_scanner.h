#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kevra::text {

// A span of code points.
struct Range final {
    uint64_t start = 0;
    uint64_t length = 0;

    bool operator==(const Range&) const = default;
};

// Finds web links ("http://" or "https://" with a host, an optional port, path and
// fragment) in one forward pass; the scan stops at the first U+0000.
class URLScanner final {
public:
    static std::vector<Range> Scan(const std::u32string& text);

    URLScanner() = delete;
};

} // namespace kevra::text
