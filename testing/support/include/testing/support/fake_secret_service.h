#pragma once

#include <testing/support/private_session_bus.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace testing::support {

// A small Secret Service on the bus at `address`, on a thread of its own: one collection,
// "login", that is also the default alias, holding items by their attributes (plain sessions
// only). Locked, it answers an unlock with a prompt; without a default collection, it answers a
// store with "no such object" and the collection's creation with a prompt. A prompt, once shown,
// completes after `promptDelay` (the user typing a password) or as `PromptAnswer` says.
class FakeSecretService final {
public:
    struct Item {
        std::map<std::string, std::string> attributes;
        std::string secret;
    };
    using Items = std::map<std::string, Item>;
    enum class PromptAnswer {
        Unlock,
        Dismiss,
        // The prompt shows and nobody ever answers it; only its dismissal completes it.
        Never,
        // The prompt shows and is never completed, not even when dismissed (its object is gone
        // by then), as a keyring does with a prompt that another program's prompt made needless.
        Forgotten,
    };

    // `items` as the keyring daemon kept them from an earlier run; without `defaultCollection`
    // the keyring has no collection yet.
    FakeSecretService(const std::string& address, std::chrono::milliseconds promptDelay, Items items = {}, bool defaultCollection = true);
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    bool owned() const;
    // Calls of `method` are taken and never answered, as a keyring daemon that hangs does.
    void leaveUnanswered(const std::string& method);
    // Calls of `method` are answered with a failure.
    void fail(const std::string& method);
    void lock(PromptAnswer answer = PromptAnswer::Unlock);
    void unlock();
    // How the prompts shown from now on are answered, locked or not.
    void answerPrompts(PromptAnswer answer);
    // Locked, an unlock unlocks nothing and shows no prompt, as a keyring does while another
    // of its prompts waits.
    void unlockNothing();
    // Locked, a search lists nothing of the collection, as a keyring does.
    void hideWhileLocked();
    // The default collection made, open, and said so on the bus, as another program's answered
    // prompt makes it.
    void makeDefaultCollection();

    Items items() const;
    int sessionsOpened() const;
    int dismissals() const;
    int promptsShown() const;
    // Until `count` prompts have been shown.
    void waitForPrompts(int count) const;
    // Until `count` prompts have been dismissed.
    void waitForDismissals(int count) const;
    // The value stored under the attribute "key", if any.
    std::optional<std::string> stored(const std::string& key) const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The process's session bus pointed at a private bus with a FakeSecretService on it while it
// lives, and the next start of the program on it, with what the keyring daemon kept. Not
// running when dbus-daemon is missing.
class SecretServiceSession final {
public:
    SecretServiceSession(std::filesystem::path folder, std::chrono::milliseconds promptDelay, FakeSecretService::Items items = {},
        bool defaultCollection = true);
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    bool running() const;
    FakeSecretService& service() { return *m_service; }
    // The next start: `ending` ends what the process kept of this run (the keychain's calls and
    // service); the keyring daemon starts again, open and answering, with what it held.
    void restart(const std::function<void()>& ending);

private:
    void start(const std::filesystem::path& busFolder, FakeSecretService::Items items, bool defaultCollection);
    void stop();

    std::filesystem::path m_folder;
    std::chrono::milliseconds m_promptDelay;
    std::optional<std::string> m_savedAddress;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::string m_address;
    int m_restarts = 0;
    GDBusConnection* m_shared = nullptr;
    std::optional<FakeSecretService> m_service;
};

} // namespace testing::support
