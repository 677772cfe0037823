#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kevra {

// Writes RGBA pixels (8 bits a channel, top row first) as a PNG file, replacing the file
// at once; false, with nothing left behind, when any step fails.
bool WritePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

} // namespace kevra
