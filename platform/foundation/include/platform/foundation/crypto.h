#pragma once

#include <platform/foundation/property_value.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::foundation {

using MD5Digest = std::array<std::uint8_t, 16>;

MD5Digest md5(std::string_view bytes);
MD5Digest md5(const Data& bytes);
// 32 lower-case hexadecimal digits.
std::string hexString(const MD5Digest& digest);

// Cryptographic random bytes from the system's generator.
Data randomBytes(std::size_t count);
std::uint32_t randomUInt32();
// Uniform in [0, upperBound) without modulo bias; 0 for a bound of 0 or 1.
std::uint32_t randomUniform(std::uint32_t upperBound);

} // namespace platform::foundation
