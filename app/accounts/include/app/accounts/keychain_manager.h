#pragma once

#include <platform/foundation/property_value.h>

#include <memory>
#include <optional>
#include <string>

namespace platform::dispatch {
class ConcurrentQueue;
}
namespace platform::keychain {
class Keychain;
}

// Small values in the user's keychain under string keys, safe from any thread. Writes and
// removals return at once and are ordered before every later read of the same manager;
// reads run alongside each other. The keychain's own failures reach no caller but go to the
// log: a refused write or removal is logged and lost, an unreadable item is logged and reads
// as none.
class QVKeychainManager final {
public:
    // The system keychain of the application, under its bundle identifier.
    static std::shared_ptr<QVKeychainManager> create();
    static std::shared_ptr<QVKeychainManager> create(std::shared_ptr<platform::keychain::Keychain> keychain);

    // `object` must not be null nor `key` empty.
    void setObjectForKeyedSubscript(const platform::foundation::PropertyValue& object, const std::string& key);
    std::optional<platform::foundation::PropertyValue> objectForKeyedSubscript(const std::string& key) const;
    void removeObjectForKey(const std::string& key);

private:
    explicit QVKeychainManager(std::shared_ptr<platform::keychain::Keychain> keychain);

    std::shared_ptr<platform::keychain::Keychain> m_keychain; // touched only on the access queue
    std::shared_ptr<platform::dispatch::ConcurrentQueue> m_accessQueue;
};
