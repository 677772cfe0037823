#include <kevra/foundation/crc64.h>

#include <array>

namespace kevra {

namespace {
constexpr uint64_t POLYNOMIAL = 0x42F0E1EBA9EA3693ull;

constexpr std::array<uint64_t, 256> MakeTable()
{
    std::array<uint64_t, 256> table {};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t crc = i << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & (1ull << 63)) ? (crc << 1) ^ POLYNOMIAL : crc << 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint64_t, 256> CRC_TABLE = MakeTable();
} // namespace

uint64_t CRC64(const void* data, uint32_t length)
{
    if (length == 0 || !data)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t crc = ~0ull;
    for (uint32_t i = 0; i < length; ++i)
        crc = CRC_TABLE[((crc >> 56) ^ bytes[i]) & 0xFF] ^ (crc << 8);
    return ~crc;
}

} // namespace kevra
