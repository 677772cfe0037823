#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The keyed archive: how the application stores objects. Files in this form exist on
// users' disks, so the format below never changes; a new need gets a new version number
// and the reader keeps reading version 1.
//
// Version 1 is one UTF-8 JSON object:
//   {"$archiver": "KevraKeyedArchive", "$version": 1, "$top": <dictionary>}
// Values inside "$top":
//   null, true/false, integers (no fraction or exponent), reals (always with a fraction
//   or exponent), texts and arrays as JSON;
//   bytes      {"$data": "<Base64, standard alphabet, padded>"}
//   dates      {"$date": <seconds since 2001-01-01T00:00:00Z>}
//   reals JSON cannot write: {"$real": "nan" | "inf" | "-inf"}
//   dictionaries as JSON objects; an archived object is a dictionary whose "$class" key
//   holds its class name, next to its properties.
// A dictionary key that begins with "$" (other than "$class") is written with one more
// "$" in front ("$$x" stands for the key "$x"), so no key is ever taken for a tag. Keys
// are written in ascending byte order, without indentation, so one dictionary always
// gives the same bytes. A reader refuses anything else (unknown tags, another archiver
// name, a later version) with a kKeyedArchiveErrorDomain error.
namespace platform::foundation {

inline constexpr const char* kArchivedClassKey = "$class";
inline constexpr int kKeyedArchiveVersion = 1;

// An archived object: its properties and its class tag.
PropertyDictionary makeArchivedObject(std::string_view className, PropertyDictionary properties);
std::optional<std::string> archivedClassName(const PropertyValue& value);
// The properties of an archived object of class `expectedClass`, without the tag;
// kKeyedArchiveErrorWrongClass for another class or a value that is no archived object.
Expected<PropertyDictionary> archivedObjectProperties(const PropertyValue& value, std::string_view expectedClass);

std::string encodeKeyedArchive(const PropertyDictionary& top);
Expected<PropertyDictionary> decodeKeyedArchive(std::string_view text);

// Atomic write of an archive file; reading fails with kKeyedArchiveErrorCorrupt on a
// damaged file and with the file error when it cannot be read.
Expected<void> writeKeyedArchive(const PropertyDictionary& top, const std::filesystem::path& path);
Expected<PropertyDictionary> readKeyedArchive(const std::filesystem::path& path);

namespace detail {
// The archive's top as read without the JSON tree, for the forms the writer gives; none for any
// other text, which decodeKeyedArchive then reads in full. Where it answers, it answers as that.
std::optional<PropertyDictionary> quickKeyedArchiveTop(std::string_view text);
// The archive read through the JSON tree, as decodeKeyedArchive reads what the quick reader leaves.
Expected<PropertyDictionary> fullyDecodedKeyedArchive(std::string_view text);
} // namespace detail

} // namespace platform::foundation
