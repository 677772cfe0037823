#include <platform/foundation/keyed_archive.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include "property_json.h"

namespace platform::foundation {

static constexpr const char* kArchiverName = "KevraKeyedArchive";

PropertyDictionary makeArchivedObject(std::string_view className, PropertyDictionary properties)
{
    properties[kArchivedClassKey] = std::string(className);
    return properties;
}

std::optional<std::string> archivedClassName(const PropertyValue& value)
{
    auto* dictionary = value.dictionary();
    if (!dictionary)
        return std::nullopt;
    auto it = dictionary->find(kArchivedClassKey);
    if (it == dictionary->end() || !it->second.string())
        return std::nullopt;
    return *it->second.string();
}

Expected<PropertyDictionary> archivedObjectProperties(const PropertyValue& value, std::string_view expectedClass)
{
    auto name = archivedClassName(value);
    if (!name || *name != expectedClass)
        return Error(kKeyedArchiveErrorDomain, kKeyedArchiveErrorWrongClass,
            { { "expectedClass", std::string(expectedClass) }, { "foundClass", name.value_or("") } });
    PropertyDictionary properties = *value.dictionary();
    properties.erase(kArchivedClassKey);
    return properties;
}

std::string encodeKeyedArchive(const PropertyDictionary& top)
{
    Json::Value root(Json::objectValue);
    root["$archiver"] = kArchiverName;
    root["$version"] = kKeyedArchiveVersion;
    root["$top"] = jsonFromProperty(PropertyValue(top), JSONForm::Tagged);
    return writeJSONText(root, false);
}

static Error corrupt(const std::string& reason)
{
    return Error(kKeyedArchiveErrorDomain, kKeyedArchiveErrorCorrupt, { { platform::base::kLocalizedFailureReasonKey, reason } });
}

Expected<PropertyDictionary> decodeKeyedArchive(std::string_view text)
{
    auto root = parseJSONText(text, kKeyedArchiveErrorDomain, kKeyedArchiveErrorCorrupt);
    if (!root)
        return root.error();
    const Json::Value& r = *root;
    if (!r.isObject() || r.size() != 3 || !r["$archiver"].isString() || r["$archiver"].asString() != kArchiverName)
        return corrupt("not a keyed archive");
    const auto& version = r["$version"];
    // A whole number beyond the signed range cannot be read as one: no version either.
    if (!version.isIntegral() || !version.isInt64() || version.type() == Json::booleanValue)
        return corrupt("no version");
    if (version.asLargestInt() != kKeyedArchiveVersion)
        return Error(kKeyedArchiveErrorDomain, kKeyedArchiveErrorVersion, { { "version", static_cast<std::int64_t>(version.asLargestInt()) } });
    if (!r["$top"].isObject())
        return corrupt("top is not a dictionary");
    auto top = propertyFromJSON(r["$top"], JSONForm::Tagged, kKeyedArchiveErrorDomain, kKeyedArchiveErrorCorrupt);
    if (!top)
        return top.error();
    if (!top->dictionary())
        return corrupt("top is not a dictionary");
    return std::move(*top->dictionary());
}

Expected<void> writeKeyedArchive(const PropertyDictionary& top, const std::filesystem::path& path)
{
    return writeFileAtomically(path, encodeKeyedArchive(top));
}

Expected<PropertyDictionary> readKeyedArchive(const std::filesystem::path& path)
{
    auto bytes = readFile(path);
    if (!bytes)
        return bytes.error();
    auto decoded = decodeKeyedArchive(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!decoded)
        return decoded.error().withValue(kFilePathErrorKey, path.string());
    return decoded;
}

} // namespace platform::foundation
