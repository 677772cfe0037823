#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// A folder of resources: the application's is resources/ (next to the build tree's
// sources, or share/kevra/resources in an install). Its Info.json (a JSON object) holds
// the bundle's facts ("CFBundleIdentifier", "CFBundleShortVersionString", …). Localised
// resources live in "<language>.lproj" folders; a string table named T is the file
// "T.json" in one of them (a JSON object of texts), the default table being
// "Localizable". Safe to use from any thread.
class Bundle final {
public:
    static constexpr const char* kDefaultTable = "Localizable";

    // The application's bundle; a missing resources folder gives an empty bundle.
    static std::shared_ptr<Bundle> main();
    // A bundle over `folder` (also a single ".lproj" folder); none when it is no folder.
    // `preferredLanguages` orders the localisations; empty means the user's languages.
    static std::shared_ptr<Bundle> create(std::filesystem::path folder, std::vector<std::string> preferredLanguages = {});

    const std::filesystem::path& resourcePath() const { return m_root; }

    // Info.json; empty when it is missing or damaged.
    const PropertyDictionary& infoDictionary() const { return m_info; }
    std::optional<PropertyValue> objectForInfoDictionaryKey(const std::string& key) const;
    // "CFBundleIdentifier" when it is a safe folder name (letters, digits, ".", "-", "_").
    std::optional<std::string> bundleIdentifier() const;
    std::optional<std::string> shortVersionString() const;

    // The names of the ".lproj" folders without the extension, sorted.
    std::vector<std::string> localizations() const;
    // The localisations in the order of the preferred languages (a language matches on
    // its whole identifier or its language code), then the development region
    // ("CFBundleDevelopmentRegion", "en" when absent) if the bundle has it.
    std::vector<std::string> preferredLocalizations() const;

    // "<name>.<type>" in `subdirectory` of the resource folder, else of the preferred
    // localisations; none when absent or when the name would leave the bundle.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type, std::string_view subdirectory = {}) const;

    // The text of `key` in `table` (the default table when empty), else in the default
    // table, else `value` when not empty, else the key itself. Tables come from the first
    // preferred localisation that has the table's file, or from the folder itself.
    std::string localizedString(const std::string& key, const std::string& value = {}, const std::string& table = {}) const;

private:
    Bundle(std::filesystem::path root, std::vector<std::string> preferredLanguages);
    const PropertyDictionary& table(const std::string& name) const;

    std::filesystem::path m_root;
    std::vector<std::string> m_preferredLanguages;
    PropertyDictionary m_info;
    struct Tables;
    std::shared_ptr<Tables> m_tables;
};

// Where the application's resources are looked for, in order: <executable folder>/../share/kevra/resources,
// <executable folder>/../resources, then the source tree's resources/ of the build.
std::filesystem::path mainResourcePath();

} // namespace platform::foundation
