#pragma once

#include <cstdint>

namespace kevra {

// CRC-64/WE (ECMA-182 polynomial, not reflected, all-ones start and final XOR); media asset
// identifiers are derived from it, so it must never change. Zero bytes give 0.
uint64_t CRC64(const void* data, uint32_t length);

} // namespace kevra
