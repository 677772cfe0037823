#include <platform/foundation/property_list.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any bytes give a value or an error; a value without nulls writes as XML that reads back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform::foundation;
    auto value = parsePropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value)
        return 0;
    auto xml = propertyListXML(*value);
    if (xml && !parsePropertyList(*xml))
        std::abort();
    return 0;
}
