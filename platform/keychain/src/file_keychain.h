#pragma once

#include <platform/base/expected.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform::keychain::detail {

// The keys the keychain file holds now (none without a file).
Expected<std::vector<std::string>> fileKeychainKeys(const std::filesystem::path& file);

} // namespace platform::keychain::detail
