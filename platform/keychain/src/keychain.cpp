#include <platform/keychain/keychain.h>

#include <platform/base/log_sink.h>

namespace platform::keychain {

namespace {

// The Secret Service, with the owner-only file behind it: what the service refuses to store
// (a collection that cannot be unlocked or made, a provider that stopped answering) is kept in
// the file, and a read looks there first. Without it a refusal would lose the item, and the
// user would be signed out at every start.
class SecretServiceOrFile final : public Keychain {
public:
    SecretServiceOrFile(std::shared_ptr<Keychain> secrets, std::shared_ptr<Keychain> file, std::filesystem::path filePath)
        : m_secrets(std::move(secrets))
        , m_file(std::move(file))
        , m_filePath(std::move(filePath))
    {
    }

    std::string backendName() const override { return m_secrets->backendName(); }

    Expected<void> set(const std::string& key, const std::string& value) override
    {
        auto stored = m_secrets->set(key, value);
        if (stored) {
            // No copy stays in the file once the service holds the item: a copy there is read
            // first, and this one would be older.
            auto removed = m_file->remove(key);
            if (!removed)
                base::logMessage(base::LogLevel::Warning,
                    "Keychain: an older copy of \"" + key + "\" stays in " + m_filePath.string() + " (" + removed.error().description() + ")");
            return removed;
        }
        base::logMessage(base::LogLevel::Warning,
            "Keychain: the Secret Service did not store \"" + key + "\" (" + stored.error().description() + "); keeping it in " + m_filePath.string());
        return m_file->set(key, value);
    }

    // The file holds an item only while the service has refused its latest value (a write the
    // service takes removes the file's copy), so a value in the file is newer than one the
    // service may still hold from before, and wins.
    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        auto kept = m_file->get(key);
        if (kept && kept->has_value())
            return kept;
        auto found = m_secrets->get(key);
        if (found && found->has_value())
            return found;
        return found ? kept : found;
    }

    Expected<void> remove(const std::string& key) override
    {
        auto fromSecrets = m_secrets->remove(key);
        auto fromFile = m_file->remove(key);
        return fromSecrets ? fromFile : fromSecrets;
    }

private:
    std::shared_ptr<Keychain> m_secrets, m_file;
    std::filesystem::path m_filePath;
};

} // namespace

std::shared_ptr<Keychain> systemKeychain(const std::string& service, const std::filesystem::path& fallbackFolder)
{
    auto filePath = fallbackFolder / (service + ".keychain.json");
    auto file = fileKeychain(filePath);
    if (auto secrets = secretServiceKeychain(service)) {
        base::logMessage(base::LogLevel::Info, "Keychain of " + service + ": the Secret Service on the session bus (else " + filePath.string() + ")");
        return std::make_shared<SecretServiceOrFile>(std::move(secrets), std::move(file), filePath);
    }
    base::logMessage(base::LogLevel::Info, "Keychain of " + service + ": the file " + filePath.string() + " (no Secret Service on the session bus)");
    return file;
}

} // namespace platform::keychain
