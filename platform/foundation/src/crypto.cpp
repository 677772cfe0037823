#include <platform/foundation/crypto.h>
#include <platform/foundation/uuid.h>

#include <platform/base/assert.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace platform::foundation {

MD5Digest md5(std::string_view bytes)
{
    MD5Digest digest {};
    unsigned int size = 0;
    int ok = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
    KEVRA_ASSERT(ok == 1 && size == digest.size(), "MD5 is not available from libcrypto");
    return digest;
}

MD5Digest md5(const Data& bytes)
{
    return md5(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string hexString(const MD5Digest& digest)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// A generator that fails leaves nothing safe to fall back to.
static void fillRandom(std::uint8_t* bytes, size_t count)
{
    while (count > 0) {
        int chunk = static_cast<int>(std::min<size_t>(count, 1 << 20));
        KEVRA_ASSERT(RAND_bytes(bytes, chunk) == 1, "the system's random generator failed");
        bytes += chunk;
        count -= static_cast<size_t>(chunk);
    }
}

Data randomBytes(std::size_t count)
{
    Data bytes(count);
    fillRandom(bytes.data(), count);
    return bytes;
}

std::uint32_t randomUInt32()
{
    std::uint32_t value = 0;
    fillRandom(reinterpret_cast<std::uint8_t*>(&value), sizeof value);
    return value;
}

std::uint32_t randomUniform(std::uint32_t upperBound)
{
    if (upperBound < 2)
        return 0;
    // Draws below 2^32 mod n would make the low results likelier; they are redrawn.
    std::uint32_t minimum = static_cast<std::uint32_t>(-upperBound) % upperBound;
    for (;;) {
        std::uint32_t r = randomUInt32();
        if (r >= minimum)
            return r % upperBound;
    }
}

std::string uuidString()
{
    std::uint8_t b[16];
    fillRandom(b, sizeof b);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4],
        b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string processUniqueString()
{
    static std::atomic<std::uint64_t> counter { 0 };
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "-%ld-%016llX", static_cast<long>(::getpid()),
        static_cast<unsigned long long>(counter.fetch_add(1) + 1));
    return uuidString() + suffix;
}

} // namespace platform::foundation
