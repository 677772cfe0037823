/*
 * Reads a plug-in bundle's property list into a PluginRecord. The file is checked for size, read
 * whole and parsed by libplist, and stringFor then picks the entries out of the root dictionary.
 * Missing entries leave fields empty; a record is refused only when the file or its root is
 * unusable.
 */
#include "plugin_bundle.h"

#include <plist/plist.h>

#include <fstream>
#include <iterator>

namespace platform::browser {

namespace {
constexpr std::uintmax_t kMaxPlistBytes = 1 << 20;

std::string stringFor(plist_t dictionary, const char* key)
{
    auto node = plist_dict_get_item(dictionary, key);
    // A missing key and a value of another type both read as empty, which lets the caller fall
    // back to a second key.
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string result = value ? value : "";
    // libplist hands out an allocated copy that the caller must free.
    free(value);
    return result;
}
} // namespace

std::optional<PluginRecord> readPluginBundle(const std::filesystem::path& bundle, const std::string& version)
{
    auto file = bundle / "Contents" / "Info.plist";
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (error || size == 0 || size > kMaxPlistBytes)
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // A file that changed or failed between the size check and the read is refused.
    if (data.size() != size)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
    if (!root)
        return std::nullopt;
    std::optional<PluginRecord> record;
    if (plist_get_node_type(root) == PLIST_DICT) {
        record.emplace();
        record->name = stringFor(root, "WebPluginName");
        if (record->name.empty())
            record->name = stringFor(root, "CFBundleName");
        record->description = stringFor(root, "WebPluginDescription");
        record->version = version.empty() ? stringFor(root, "CFBundleVersion") : version;
        record->path = bundle.string();
    }
    plist_free(root);
    return record;
}

} // namespace platform::browser
