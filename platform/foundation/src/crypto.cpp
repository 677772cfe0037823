#include <platform/foundation/crypto.h>
#include <platform/foundation/uuid.h>

#include <platform/base/assert.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform::foundation {

// Fetched once: found again at each call (as the library's own digest object has it found),
// the implementation cost more than the digest of a short key, and the disk caches digest
// every key they look up. Where it cannot be fetched the library's own object is asked.
static const EVP_MD* md5Implementation()
{
    static EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
}

MD5Digest md5(std::string_view bytes)
{
    MD5Digest digest {};
    unsigned int size = 0;
    int ok = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, md5Implementation(), nullptr);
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

// Written by hand rather than through printf: a start makes one for every listed kevra.
static void appendHex(std::string& out, std::uint64_t value, int digits)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(kHex[(value >> shift) & 15]);
}

static std::string uuidStringOfBytes(std::uint8_t (&b)[16]);

std::string uuidString()
{
    std::uint8_t b[16];
    fillRandom(b, sizeof b);
    return uuidStringOfBytes(b);
}

static std::string uuidStringOfBytes(std::uint8_t (&b)[16])
{
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        appendHex(text, b[i], 2);
    }
    return text;
}

std::string processUniqueString()
{
    // A start names every listed kevra at once across the workers, and the generator's draws,
    // one at a time, queued behind its lock: each thread draws for many names at once instead.
    // Bytes drawn before a fork are not used after it, or parent and child would share names.
    struct Pool {
        std::uint8_t bytes[16 * 64];
        std::size_t used = sizeof bytes;
        pid_t owner = 0;
    };
    thread_local Pool pool;
    if (pool.used == sizeof pool.bytes || pool.owner != ::getpid()) {
        fillRandom(pool.bytes, sizeof pool.bytes);
        pool.used = 0;
        pool.owner = ::getpid();
    }
    std::uint8_t b[16];
    std::memcpy(b, pool.bytes + pool.used, sizeof b);
    std::memset(pool.bytes + pool.used, 0, sizeof b);
    pool.used += sizeof b;
    static std::atomic<std::uint64_t> counter { 0 };
    std::string text = uuidStringOfBytes(b);
    text.reserve(text.size() + 1 + 20 + 1 + 16);
    text.push_back('-');
    text += std::to_string(static_cast<long>(::getpid()));
    text.push_back('-');
    appendHex(text, counter.fetch_add(1) + 1, 16);
    return text;
}

} // namespace platform::foundation
