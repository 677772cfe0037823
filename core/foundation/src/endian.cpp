#include <kevra/foundation/endian.h>

#include <bit>

namespace kevra {

static_assert(std::endian::native == std::endian::little, "the stream formats assume a little-endian host");

void Endian::Init()
{
    little16 = &Same16;
    little32 = &Same32;
    little64 = &Same64;
    big16 = &Swap16;
    big32 = &Swap32;
    big64 = &Swap64;
}

float Endian::LittleFloat(float f) { return std::bit_cast<float>(little32(std::bit_cast<uint32_t>(f))); }
float Endian::BigFloat(float f) { return std::bit_cast<float>(big32(std::bit_cast<uint32_t>(f))); }
double Endian::LittleDouble(double d) { return std::bit_cast<double>(little64(std::bit_cast<uint64_t>(d))); }
double Endian::BigDouble(double d) { return std::bit_cast<double>(big64(std::bit_cast<uint64_t>(d))); }

} // namespace kevra
