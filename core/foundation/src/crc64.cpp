#include <kevra/foundation/crc64.h>

#include <array>
#include <cstring>

namespace kevra {

namespace {
constexpr uint64_t POLYNOMIAL = 0x42F0E1EBA9EA3693ull;

using Table = std::array<uint64_t, 256>;

// CRC_TABLES[0] is the byte table; CRC_TABLES[k][i] is byte i followed by k zero bytes, so
// sixteen bytes can be folded in one step with the same result as sixteen byte steps: two words
// a step, whose lookups do not wait on each other, where one word a step ran at a third of
// zlib's crc32.
constexpr std::array<Table, 16> MakeTables()
{
    std::array<Table, 16> tables {};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t crc = i << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & (1ull << 63)) ? (crc << 1) ^ POLYNOMIAL : crc << 1;
        tables[0][i] = crc;
    }
    for (std::size_t k = 1; k < 16; ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            uint64_t previous = tables[k - 1][i];
            tables[k][i] = (previous << 8) ^ tables[0][previous >> 56];
        }
    }
    return tables;
}

constexpr std::array<Table, 16> CRC_TABLES = MakeTables();
constexpr const Table& CRC_TABLE = CRC_TABLES[0];
} // namespace

uint64_t CRC64(const void* data, uint32_t length)
{
    if (length == 0 || !data)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t crc = ~0ull;
    uint32_t i = 0;
    const auto& T = CRC_TABLES;
    for (; i + 16 <= length; i += 16) {
        uint64_t first, second;
        std::memcpy(&first, bytes + i, 8);
        std::memcpy(&second, bytes + i + 8, 8);
        const uint64_t a = crc ^ __builtin_bswap64(first);
        const uint64_t b = __builtin_bswap64(second);
        crc = T[15][a >> 56] ^ T[14][(a >> 48) & 0xFF] ^ T[13][(a >> 40) & 0xFF] ^ T[12][(a >> 32) & 0xFF]
            ^ T[11][(a >> 24) & 0xFF] ^ T[10][(a >> 16) & 0xFF] ^ T[9][(a >> 8) & 0xFF] ^ T[8][a & 0xFF]
            ^ T[7][b >> 56] ^ T[6][(b >> 48) & 0xFF] ^ T[5][(b >> 40) & 0xFF] ^ T[4][(b >> 32) & 0xFF]
            ^ T[3][(b >> 24) & 0xFF] ^ T[2][(b >> 16) & 0xFF] ^ T[1][(b >> 8) & 0xFF] ^ T[0][b & 0xFF];
    }
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        crc ^= __builtin_bswap64(word); // the first byte goes to the top, as the byte steps take it
        crc = CRC_TABLES[7][crc >> 56] ^ CRC_TABLES[6][(crc >> 48) & 0xFF] ^ CRC_TABLES[5][(crc >> 40) & 0xFF]
            ^ CRC_TABLES[4][(crc >> 32) & 0xFF] ^ CRC_TABLES[3][(crc >> 24) & 0xFF] ^ CRC_TABLES[2][(crc >> 16) & 0xFF]
            ^ CRC_TABLES[1][(crc >> 8) & 0xFF] ^ CRC_TABLES[0][crc & 0xFF];
    }
    for (; i < length; ++i)
        crc = CRC_TABLE[((crc >> 56) ^ bytes[i]) & 0xFF] ^ (crc << 8);
    return ~crc;
}

} // namespace kevra
