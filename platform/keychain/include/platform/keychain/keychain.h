#pragma once

#include <platform/base/expected.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::keychain {

inline constexpr const char* kKeychainErrorDomain = "KeychainErrorDomain";
enum KeychainErrorCode : long { KeychainErrorUnavailable = -1, KeychainErrorRead = -2, KeychainErrorWrite = -3 };

// Secrets by key for one service name. A missing item is an empty optional, not an error.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual Expected<void> set(const std::string& key, const std::string& value) = 0;
    virtual Expected<std::optional<std::string>> get(const std::string& key) = 0;
    virtual Expected<void> remove(const std::string& key) = 0;
    virtual std::string backendName() const = 0;
};

// The user's Secret Service when one answers on the session bus; otherwise a file only the
// user can read (mode 0600) in `fallbackFolder`.
std::shared_ptr<Keychain> systemKeychain(const std::string& service, const std::filesystem::path& fallbackFolder);

std::shared_ptr<Keychain> fileKeychain(std::filesystem::path file);
// Null when no Secret Service answers.
std::shared_ptr<Keychain> secretServiceKeychain(const std::string& service);

} // namespace platform::keychain
