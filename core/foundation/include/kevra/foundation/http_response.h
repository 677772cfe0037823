#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kevra {

// The HTTP status number; 200 is success.
using HTTPResponseCode = int32_t;

// The answer to a request: the body in memory, or the platform path of the file that holds it.
struct HTTPResponse final {
    HTTPResponse(HTTPResponseCode code, const void* bytes, std::size_t size);
    HTTPResponse(HTTPResponseCode code, const std::string& filePath);

    std::string filePath;
    std::vector<unsigned char> data;
    HTTPResponseCode code;
};

} // namespace kevra
