#pragma once

#include <platform/base/expected.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::keychain {

inline constexpr const char* kKeychainErrorDomain = "KeychainErrorDomain";
// `KeychainErrorEnded`: the program is ending (`endSecretServiceCalls`); nothing was stored.
enum KeychainErrorCode : long { KeychainErrorUnavailable = -1, KeychainErrorRead = -2, KeychainErrorWrite = -3, KeychainErrorEnded = -4 };

// Secrets by key for one service name. A missing item is an empty optional, not an error.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual Expected<void> set(const std::string& key, const std::string& value) = 0;
    // Stores a value made because `get` found none. Where that answer was not the keyring's
    // (none answered in this run), what a keyring holds wins once one answers, and this value
    // is dropped; else it moves into the keyring.
    virtual Expected<void> setIfNoneStored(const std::string& key, const std::string& value) { return set(key, value); }
    virtual Expected<std::optional<std::string>> get(const std::string& key) = 0;
    virtual Expected<void> remove(const std::string& key) = 0;
    virtual std::string backendName() const = 0;
};

// The user's Secret Service when a program provides it on the session bus (owns its name, or
// the bus can start one for it); otherwise a file only the user can read (mode 0600) in
// `fallbackFolder`. Each item has one store: where the service answers, what the file holds
// moves into it (once for the process, at the first call) and leaves the file; behind it the
// file keeps only what the service refuses to store. A removal the service cannot take (none
// on the bus, or it does not answer) is noted beside the file, by key, and taken to the
// service when it answers. Which of the two is used goes to the log.
std::shared_ptr<Keychain> systemKeychain(const std::string& service, const std::filesystem::path& fallbackFolder);

// A file that was read whole and is no keychain is moved aside (".corrupt" added to its name,
// or ".corrupt.2" and on when that is taken) and the keychain starts empty; one that cannot be opened or read is an error and stays.
std::shared_ptr<Keychain> fileKeychain(std::filesystem::path file);
// Null when no session bus is named or nothing on it provides the Secret Service (a program
// that owns its name and answers, or one the bus can start), or the bus did not say so in
// time. The bus is asked once for the process, with a deadline that covers connecting to it;
// the service is opened once (one session) and shared by every keychain of the process. Every
// call to the Secret Service has a limit of its own, and the time it waits on the user's
// answer to one of the service's prompts (the password that unlocks the keyring) has another;
// after a call or a prompt that outlived its limit the Secret Service is asked nothing more
// (the calls fail at once).
std::shared_ptr<Keychain> secretServiceKeychain(const std::string& service);

struct SecretServiceLimits {
    std::chrono::milliseconds call { 3000 };
    std::chrono::milliseconds prompt { std::chrono::minutes(5) };
};
// The limits of the calls that start from now on; tests shorten them.
void setSecretServiceLimits(SecretServiceLimits limits);
// Ends every call that waits on the Secret Service (a prompt nobody answers included), and
// asks it nothing more in this run: for the quit and a termination signal, which must not wait
// for the user's answer. From any thread.
void endSecretServiceCalls();
// Puts the question to the session bus now, on a thread of its own, so that the first keychain
// finds the answer there, or waits only for what is left of its deadline.
void startSecretServiceCheck();

} // namespace platform::keychain
