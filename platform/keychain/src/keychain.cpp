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
    SecretServiceOrFile(std::shared_ptr<Keychain> secrets, std::shared_ptr<Keychain> file, std::filesystem::path filePath,
        std::shared_ptr<Keychain> removals)
        : m_secrets(std::move(secrets))
        , m_file(std::move(file))
        , m_filePath(std::move(filePath))
        , m_removals(std::move(removals))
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
            forgetRemoval(key);
            return removed;
        }
        base::logMessage(base::LogLevel::Warning,
            "Keychain: the Secret Service did not store \"" + key + "\" (" + stored.error().description() + "); keeping it in " + m_filePath.string());
        auto kept = m_file->set(key, value);
        // The file's value is read before anything the service holds.
        if (kept)
            forgetRemoval(key);
        return kept;
    }

    // The file holds an item only while the service has refused its latest value (a write the
    // service takes removes the file's copy), so a value in the file is newer than one the
    // service may still hold from before, and wins.
    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        auto kept = m_file->get(key);
        if (kept && kept->has_value())
            return kept;
        // Removed while the service did not take the removal: what it still holds is gone for
        // the user (a signed-out account must not sign in again), and the removal is tried again.
        if (auto pending = m_removals->get(key); pending && pending->has_value()) {
            if (m_secrets->remove(key)) {
                forgetRemoval(key);
                base::logMessage(base::LogLevel::Info, "Keychain: the Secret Service has now removed \"" + key + "\"");
            }
            return std::optional<std::string>();
        }
        auto found = m_secrets->get(key);
        if (found && found->has_value())
            return found;
        return found ? kept : found;
    }

    Expected<void> remove(const std::string& key) override
    {
        auto fromSecrets = m_secrets->remove(key);
        auto fromFile = m_file->remove(key);
        if (fromSecrets) {
            forgetRemoval(key);
            return fromFile;
        }
        // The service keeps its value: the removal is noted (the key's name only, no secret)
        // and wins over that value until the service takes a removal or a newer value.
        auto noted = m_removals->set(key, "");
        base::logMessage(base::LogLevel::Warning,
            "Keychain: the Secret Service did not remove \"" + key + "\" (" + fromSecrets.error().description() + ")"
                + (noted ? "; it counts as removed until the service removes it" : "; nor could that be noted: " + noted.error().description()));
        return noted ? fromFile : fromSecrets;
    }

private:
    void forgetRemoval(const std::string& key)
    {
        if (auto forgotten = m_removals->remove(key); !forgotten)
            base::logMessage(base::LogLevel::Warning, "Keychain: the removal of \"" + key + "\" stays noted (" + forgotten.error().description() + ")");
    }

    std::shared_ptr<Keychain> m_secrets, m_file;
    std::filesystem::path m_filePath;
    // Keys removed here that the service may still hold, each to an empty value.
    std::shared_ptr<Keychain> m_removals;
};

} // namespace

std::shared_ptr<Keychain> systemKeychain(const std::string& service, const std::filesystem::path& fallbackFolder)
{
    auto filePath = fallbackFolder / (service + ".keychain.json");
    auto file = fileKeychain(filePath);
    if (auto secrets = secretServiceKeychain(service)) {
        base::logMessage(base::LogLevel::Info, "Keychain of " + service + ": the Secret Service on the session bus (else " + filePath.string() + ")");
        auto removals = fileKeychain(fallbackFolder / (service + ".keychain-removals.json"));
        return std::make_shared<SecretServiceOrFile>(std::move(secrets), std::move(file), filePath, std::move(removals));
    }
    base::logMessage(base::LogLevel::Info, "Keychain of " + service + ": the file " + filePath.string() + " (no Secret Service on the session bus)");
    return file;
}

} // namespace platform::keychain
