/*
 * Converts bytes to Base64 text and back. Both encoders hand their buffer to one routine that
 * writes four characters for every three bytes and pads the end with "=". The decoder looks
 * characters up in a reverse table built from the same alphabet, skips those outside it, so that
 * line breaks and padding do not matter, and fails only when the number of valid characters cannot
 * stand for whole bytes.
 */
#include <platform/foundation/base64.h>

#include <platform/foundation/errors.h>

#include <array>

namespace platform::foundation {

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static std::string encode(const std::uint8_t* bytes, size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        // The two bytes of "Ma" make the 24-bit group 0x4D6100, whose six-bit indices 19, 22 and 4
        // give "TWE="; missing bytes count as zero bits.
        std::uint32_t chunk = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < size)
            chunk |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < size)
            chunk |= bytes[i + 2];
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

std::string base64Encode(const Data& bytes)
{
    return encode(bytes.data(), bytes.size());
}

std::string base64Encode(std::string_view bytes)
{
    return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Each character's six bits; 0xFF for a character outside the alphabet, which decoding skips.
static constexpr auto kSextets = [] {
    std::array<std::uint8_t, 256> table {};
    table.fill(0xFF);
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}();

Expected<Data> base64Decode(std::string_view text)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    // Never more than three bytes for every four characters.
    Data out(size / 4 * 3 + 3);
    size_t written = 0;
    std::uint32_t buffer = 0;
    int bits = 0;
    size_t count = 0;
    for (size_t i = 0; i < size;) {
        // Between whole groups, four valid characters in a row (nearly all of a long text)
        // become three bytes at once.
        if (bits == 0) {
            for (; i + 4 <= size; i += 4) {
                std::uint32_t a = kSextets[in[i]], b = kSextets[in[i + 1]], c = kSextets[in[i + 2]], d = kSextets[in[i + 3]];
                // Real values stay below 64, so only the 0xFF mark has this bit and one test
                // covers all four characters.
                if ((a | b | c | d) & 0x80)
                    break;
                std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
                out[written] = static_cast<std::uint8_t>(group >> 16);
                out[written + 1] = static_cast<std::uint8_t>(group >> 8);
                out[written + 2] = static_cast<std::uint8_t>(group);
                written += 3;
                count += 4;
            }
            if (i >= size)
                break;
        }
        // Takes one character per pass until four valid ones bring bits back to 0 and the faster
        // loop can resume.
        std::uint32_t v = kSextets[in[i++]];
        if (v == 0xFF)
            continue;
        ++count;
        buffer = (buffer << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<std::uint8_t>((buffer >> bits) & 0xFF);
        }
    }
    // A single character left over holds six bits, too few for a byte. Two or three carry one or
    // two bytes, and their spare bits are dropped.
    if (count % 4 == 1)
        return Error(kBase64ErrorDomain, kBase64ErrorInvalid, { { kInputErrorKey, std::string(text.substr(0, 64)) } });
    out.resize(written);
    return out;
}

} // namespace platform::foundation
