#include <platform/keychain/keychain.h>

#include "file_keychain.h"

#include <platform/base/log_sink.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace platform::keychain {

namespace {

void warn(const std::string& line) { base::logMessage(base::LogLevel::Warning, "Keychain: " + line); }

// What is noted beside the keychain file, by key and never a value, each key to an empty
// value: the removals the Secret Service has not taken yet (it may still hold the item), and
// the values in the file that were made because the file alone said "none stored".
class Notes final {
public:
    Notes(const std::filesystem::path& folder, const std::string& service)
        : m_removalsFile(folder / (service + ".keychain-removals.json"))
        , m_removals(fileKeychain(m_removalsFile))
        , m_made(fileKeychain(folder / (service + ".keychain-made.json")))
    {
    }

    bool removalNoted(const std::string& key) const { return noted(*m_removals, key); }
    bool made(const std::string& key) const { return noted(*m_made, key); }
    Expected<std::vector<std::string>> removals() const { return detail::fileKeychainKeys(m_removalsFile); }
    Expected<void> noteRemoval(const std::string& key) { return m_removals->set(key, ""); }
    void noteMade(const std::string& key)
    {
        if (auto noted = m_made->set(key, ""); !noted)
            warn("\"" + key + "\" made without a keyring could not be noted as such (" + noted.error().description() + ")");
    }
    void forgetRemoval(const std::string& key) { forget(*m_removals, key, "the removal of"); }
    void forgetMade(const std::string& key) { forget(*m_made, key, "the note that a keyring may hold its own"); }

private:
    static bool noted(Keychain& notes, const std::string& key)
    {
        auto found = notes.get(key);
        return found && found->has_value();
    }
    static void forget(Keychain& notes, const std::string& key, const char* what)
    {
        if (auto forgotten = notes.remove(key); !forgotten)
            warn(std::string(what) + " \"" + key + "\" stays noted (" + forgotten.error().description() + ")");
    }

    std::filesystem::path m_removalsFile;
    std::shared_ptr<Keychain> m_removals, m_made;
};

// The file alone, while no Secret Service is on the bus: the keyring of another start may well
// hold items. So a removal is noted for it (a sign-out must not come back when it answers
// again), and a value made because the file had none gives way to the keyring's own.
class FileWithoutTheService final : public Keychain {
public:
    FileWithoutTheService(std::shared_ptr<Keychain> file, Notes notes) : m_file(std::move(file)), m_notes(std::move(notes)) {}

    std::string backendName() const override { return m_file->backendName(); }

    Expected<void> set(const std::string& key, const std::string& value) override
    {
        auto stored = m_file->set(key, value);
        if (stored) {
            // Newer than anything a keyring holds: it moves in when one answers.
            m_notes.forgetMade(key);
            m_notes.forgetRemoval(key);
        }
        return stored;
    }

    Expected<void> setIfNoneStored(const std::string& key, const std::string& value) override
    {
        auto stored = m_file->set(key, value);
        if (stored)
            m_notes.noteMade(key);
        return stored;
    }

    Expected<std::optional<std::string>> get(const std::string& key) override { return m_file->get(key); }

    Expected<void> remove(const std::string& key) override
    {
        auto removed = m_file->remove(key);
        m_notes.forgetMade(key);
        auto noted = m_notes.noteRemoval(key);
        if (!noted)
            warn("the removal of \"" + key + "\" could not be noted for the keyring (" + noted.error().description() + ")");
        return removed ? noted : removed;
    }

private:
    std::shared_ptr<Keychain> m_file;
    Notes m_notes;
};

// Whether what the file holds has been taken to the Secret Service of one bus, once for the
// process: every keychain over the file waits for it, so none reads or writes around it.
struct Settling {
    std::mutex lock;
    bool done = false;
};

std::shared_ptr<Settling> settlingOf(const std::filesystem::path& file, const std::string& bus)
{
    static std::mutex registryLock;
    static std::map<std::string, std::shared_ptr<Settling>> all;
    std::lock_guard guard(registryLock);
    auto& settling = all[file.lexically_normal().string() + "\n" + bus];
    if (!settling)
        settling = std::make_shared<Settling>();
    return settling;
}

// The Secret Service, which holds every item. The owner-only file keeps only what the service
// refuses to store (a collection that cannot be unlocked or made, a provider that stopped
// answering), and what was kept while no service answered; at the first call of the process
// that moves into the service and leaves the file. Without the file a refusal would lose the
// item, and the user would be signed out at every start. The end of the program keeps nothing
// in the file: the keyring was there, waiting on the user.
class SecretServiceOrFile final : public Keychain {
public:
    SecretServiceOrFile(std::shared_ptr<Keychain> secrets, std::shared_ptr<Keychain> file, std::filesystem::path filePath, Notes notes,
        std::shared_ptr<Settling> settling)
        : m_secrets(std::move(secrets))
        , m_file(std::move(file))
        , m_filePath(std::move(filePath))
        , m_notes(std::move(notes))
        , m_settling(std::move(settling))
    {
    }

    std::string backendName() const override { return m_secrets->backendName(); }

    Expected<void> set(const std::string& key, const std::string& value) override { return store(key, value, false); }
    Expected<void> setIfNoneStored(const std::string& key, const std::string& value) override { return store(key, value, true); }

    // The file holds an item only while the service has not taken its latest value (a write
    // the service takes removes the file's copy), so a value in the file is newer than one the
    // service may still hold from before, and wins.
    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        settle();
        auto kept = m_file->get(key);
        if (kept && kept->has_value())
            return kept;
        // Removed while the service did not take the removal: what it still holds is gone for
        // the user (a signed-out account must not sign in again), and the removal is tried again.
        if (m_notes.removalNoted(key)) {
            if (m_secrets->remove(key)) {
                m_notes.forgetRemoval(key);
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
        settle();
        auto fromSecrets = m_secrets->remove(key);
        auto fromFile = m_file->remove(key);
        m_notes.forgetMade(key);
        if (fromSecrets) {
            m_notes.forgetRemoval(key);
            return fromFile;
        }
        // The service keeps its value: the removal is noted (the key's name only, no secret)
        // and wins over that value until the service takes a removal or a newer value.
        auto noted = m_notes.noteRemoval(key);
        warn("the Secret Service did not remove \"" + key + "\" (" + fromSecrets.error().description() + ")"
            + (noted ? "; it counts as removed until the service removes it" : "; nor could that be noted: " + noted.error().description()));
        return noted ? fromFile : fromSecrets;
    }

private:
    Expected<void> store(const std::string& key, const std::string& value, bool made)
    {
        settle();
        auto stored = m_secrets->set(key, value);
        if (stored) {
            // No copy stays in the file once the service holds the item: a copy there is read
            // first, and this one would be older.
            auto removed = m_file->remove(key);
            if (!removed)
                warn("an older copy of \"" + key + "\" stays in " + m_filePath.string() + " (" + removed.error().description() + ")");
            m_notes.forgetMade(key);
            m_notes.forgetRemoval(key);
            return removed;
        }
        if (stored.error().domain() == kKeychainErrorDomain && stored.error().code() == KeychainErrorEnded) {
            warn("the Secret Service did not store \"" + key + "\": the program is ending");
            return stored;
        }
        warn("the Secret Service did not store \"" + key + "\" (" + stored.error().description() + "); keeping it in " + m_filePath.string());
        auto kept = m_file->set(key, value);
        // The file's value is read before anything the service holds.
        if (kept) {
            m_notes.forgetRemoval(key);
            if (made)
                m_notes.noteMade(key);
            else
                m_notes.forgetMade(key);
        }
        return kept;
    }

    // Once for the process, before its first call: the removals noted while the service did not
    // take them go to it, and what the file holds moves into it and leaves the file. A value
    // made because the file alone had none gives way to the one the service holds. What the
    // service does not take now stays as it is, for the next start.
    void settle()
    {
        std::lock_guard guard(m_settling->lock);
        if (std::exchange(m_settling->done, true))
            return;
        if (auto removals = m_notes.removals()) {
            for (const auto& key : *removals)
                if (m_secrets->remove(key)) {
                    m_notes.forgetRemoval(key);
                    base::logMessage(base::LogLevel::Info, "Keychain: the Secret Service has now removed \"" + key + "\"");
                }
        }
        auto keys = detail::fileKeychainKeys(m_filePath);
        if (!keys)
            return warn("what " + m_filePath.string() + " holds stays there (" + keys.error().description() + ")");
        for (const auto& key : *keys) {
            auto value = m_file->get(key);
            if (!value || !value->has_value())
                continue;
            if (m_notes.made(key)) {
                auto own = m_secrets->get(key);
                if (!own)
                    continue;
                if (own->has_value()) {
                    if (m_file->remove(key)) {
                        m_notes.forgetMade(key);
                        base::logMessage(base::LogLevel::Info,
                            "Keychain: the Secret Service's own \"" + key + "\" replaces the one made while none answered");
                    }
                    continue;
                }
            }
            if (!m_secrets->set(key, **value))
                continue;
            if (auto removed = m_file->remove(key); !removed) {
                warn("\"" + key + "\" moved into the Secret Service, yet stays in " + m_filePath.string() + " (" + removed.error().description() + ")");
                continue;
            }
            m_notes.forgetMade(key);
            m_notes.forgetRemoval(key);
            base::logMessage(base::LogLevel::Info, "Keychain: \"" + key + "\" moved from " + m_filePath.string() + " into the Secret Service");
        }
    }

    std::shared_ptr<Keychain> m_secrets, m_file;
    std::filesystem::path m_filePath;
    Notes m_notes;
    std::shared_ptr<Settling> m_settling;
};

} // namespace

std::shared_ptr<Keychain> systemKeychain(const std::string& service, const std::filesystem::path& fallbackFolder)
{
    auto filePath = fallbackFolder / (service + ".keychain.json");
    auto file = fileKeychain(filePath);
    Notes notes(fallbackFolder, service);
    if (auto secrets = secretServiceKeychain(service)) {
        base::logMessage(base::LogLevel::Info, "Keychain of " + service + ": the Secret Service on the session bus (else " + filePath.string() + ")");
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        auto settling = settlingOf(filePath, bus ? bus : "");
        return std::make_shared<SecretServiceOrFile>(std::move(secrets), std::move(file), filePath, std::move(notes), std::move(settling));
    }
    base::logMessage(base::LogLevel::Info, "Keychain of " + service + ": the file " + filePath.string() + " (no Secret Service on the session bus)");
    return std::make_shared<FileWithoutTheService>(std::move(file), std::move(notes));
}

} // namespace platform::keychain
