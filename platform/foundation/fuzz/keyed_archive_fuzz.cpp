#include <platform/foundation/keyed_archive.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

// A readable archive writes back to bytes that read to the same archive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform::foundation;
    auto decoded = decodeKeyedArchive(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!decoded)
        return 0;
    auto encoded = encodeKeyedArchive(*decoded);
    // The writer's text is the JSON tree's, byte for byte.
    if (encoded != detail::encodedKeyedArchiveThroughJSON(*decoded))
        std::abort();
    // And the text written entry by entry, where it takes every entry (a class tag it leaves).
    KeyedArchiveTextWriter writer;
    bool taken = true;
    for (const auto& [key, value] : *decoded)
        taken = taken && writer.add(key, value);
    if (taken && std::move(writer).finish() != encoded)
        std::abort();
    auto again = decodeKeyedArchive(encoded);
    if (!again || encodeKeyedArchive(*again) != encoded)
        std::abort();
    return 0;
}
