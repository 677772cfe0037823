#pragma once

#include <cstdint>

namespace kevra {

// Byte-order conversions every typed stream read and write goes through. The host is
// little-endian: the little forms are the identity, the big forms reverse the bytes. They
// are set before any code runs; Init sets them again and is harmless to repeat.
struct Endian final {
    using Convert16 = uint16_t (*)(uint16_t);
    using Convert32 = uint32_t (*)(uint32_t);
    using Convert64 = uint64_t (*)(uint64_t);

    static uint16_t Same16(uint16_t v) { return v; }
    static uint32_t Same32(uint32_t v) { return v; }
    static uint64_t Same64(uint64_t v) { return v; }
    static uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
    static uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
    static uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }

    static inline Convert16 little16 = &Same16;
    static inline Convert32 little32 = &Same32;
    static inline Convert64 little64 = &Same64;
    static inline Convert16 big16 = &Swap16;
    static inline Convert32 big32 = &Swap32;
    static inline Convert64 big64 = &Swap64;

    static void Init();
    static bool IsBigEndian() { return false; }

    static float LittleFloat(float f);
    static float BigFloat(float f);
    static double LittleDouble(double d);
    static double BigDouble(double d);
};

} // namespace kevra
