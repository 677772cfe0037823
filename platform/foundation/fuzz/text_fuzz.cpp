#include <platform/foundation/base64.h>
#include <platform/foundation/percent_encoding.h>
#include <platform/foundation/text.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Decoders take any bytes; encoders and decoders undo each other; UTF-16 offsets of valid
// text map back to the bytes they came from; the first character of valid text is a prefix of it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform::foundation;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    (void)base64Decode(bytes);
    auto roundTrip = base64Decode(base64Encode(bytes));
    if (!roundTrip || std::string_view(reinterpret_cast<const char*>(roundTrip->data()), roundTrip->size()) != bytes)
        std::abort();

    (void)percentDecode(bytes);
    auto decoded = percentDecodeBytes(percentEncode(bytes, AsciiSet::unreserved()));
    if (!decoded || *decoded != bytes)
        std::abort();

    // Any bytes have scalars: valid ones, or U+FFFD for what is ill-formed.
    for (char32_t scalar : unicodeScalars(bytes))
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            std::abort();

    if (!isValidUTF8(bytes))
        return 0;
    auto first = firstGraphemeCluster(bytes);
    if (bytes.empty() != first.empty() || bytes.substr(0, first.size()) != first)
        std::abort();
    auto units = utf16Length(bytes);
    if (toUTF16(bytes).size() != units || fromUTF16(toUTF16(bytes)) != bytes)
        std::abort();
    auto end = byteOffsetOfUTF16Offset(bytes, units);
    if (!end || *end != bytes.size())
        std::abort();
    (void)trimmingWhitespaceAndNewlines(bytes);
    (void)containsIgnoringCaseAndDiacritics(bytes, "e");
    (void)decomposed(bytes);
    (void)uppercased(bytes);
    return 0;
}
