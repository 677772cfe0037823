#include <platform/keychain/keychain.h>

namespace platform::keychain {

std::shared_ptr<Keychain> systemKeychain(const std::string& service, const std::filesystem::path& fallbackFolder)
{
    if (auto secrets = secretServiceKeychain(service))
        return secrets;
    return fileKeychain(fallbackFolder / (service + ".keychain.json"));
}

} // namespace platform::keychain
