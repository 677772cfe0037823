#include <platform/foundation/base64.h>

#include <platform/foundation/errors.h>

namespace platform::foundation {

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static std::string encode(const std::uint8_t* bytes, size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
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

static int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

Expected<Data> base64Decode(std::string_view text)
{
    Data out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    size_t count = 0;
    for (char c : text) {
        int v = sextet(c);
        if (v < 0)
            continue;
        ++count;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    if (count % 4 == 1)
        return Error(kBase64ErrorDomain, kBase64ErrorInvalid, { { kInputErrorKey, std::string(text.substr(0, 64)) } });
    return out;
}

} // namespace platform::foundation
