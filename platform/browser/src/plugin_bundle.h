#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::browser {

struct PluginRecord {
    std::string name;
    std::string description;
    std::string version;
    std::string path;
};

// Reads a plug-in bundle's "Contents/Info.plist": the name ("WebPluginName", else
// "CFBundleName"), the description ("WebPluginDescription") and the version
// ("CFBundleVersion", unless `version` is given). None when the file cannot be read.
std::optional<PluginRecord> readPluginBundle(const std::filesystem::path& bundle, const std::string& version);

} // namespace platform::browser
