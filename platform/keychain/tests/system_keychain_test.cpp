// Which keychain the system gives on a session bus of the test's own: the Secret Service only
// when something provides it there, else the owner-only file; and what the Secret Service
// refuses to store is kept all the same.
#include <platform/base/log_sink.h>
#include <platform/keychain/keychain.h>
#include <testing/support/fake_secret_service.h>
#include <testing/support/private_session_bus.h>
#include <testing/support/temp_dir.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace platform::keychain;

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// How long the keychains of a process wait for the session bus to say whether it has a Secret
// Service, and what a loaded machine may add to that.
constexpr std::chrono::seconds kSecretServiceCheckLimit { 2 };
constexpr std::chrono::seconds kLoadMargin { 8 };

// Points the process's session bus at `address` while it lives.
class SessionBusAddress final {
public:
    explicit SessionBusAddress(const std::string& address)
    {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            m_saved = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBusAddress()
    {
        if (m_saved)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_saved->c_str(), 1);
        else
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    }

private:
    std::optional<std::string> m_saved;
};

// The lines the platform logs while it lives.
class KeychainLogLines final {
public:
    KeychainLogLines()
    {
        platform::base::setLogSink([this](platform::base::LogLevel, std::string_view line) {
            std::lock_guard guard(m_lock);
            m_lines.emplace_back(line);
        });
    }
    ~KeychainLogLines() { platform::base::setLogSink(nullptr); }
    std::string all() const
    {
        std::lock_guard guard(m_lock);
        std::string text;
        for (const auto& line : m_lines)
            text += line + "\n";
        return text;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

using testing::support::FakeSecretService;

enum class KeychainBusProvider { None, OwnsTheName, OwnsTheNameAndNeverAnswers, Activatable };

struct KeychainBusCase {
    const char* name;
    KeychainBusProvider provider;
    const char* backend;
};

void PrintTo(const KeychainBusCase& c, std::ostream* out) { *out << c.name; }

class SystemKeychainOnABus : public ::testing::TestWithParam<KeychainBusCase> {};

TEST_P(SystemKeychainOnABus, ChoosesTheSecretServiceOnlyWhenProvidedAndKeepsWhatIsSet)
{
    const KeychainBusCase& c = GetParam();
    testing::support::TempDir folder;
    std::vector<std::string> activatable;
    if (c.provider == KeychainBusProvider::Activatable)
        activatable.push_back(kSecretsName);
    testing::support::PrivateSessionBus bus(folder / "bus", activatable);
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon is not available";
    SessionBusAddress address(bus.address());
    // libsecret talks over the process's shared connection to the bus, which by default ends
    // the process when the bus goes; this bus goes at the end of the test.
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    std::optional<testing::support::BusNameOwner> owner;
    if (c.provider == KeychainBusProvider::OwnsTheName || c.provider == KeychainBusProvider::OwnsTheNameAndNeverAnswers) {
        owner.emplace(bus.address(), kSecretsName, c.provider == KeychainBusProvider::OwnsTheNameAndNeverAnswers);
        ASSERT_TRUE(owner->owned()) << "the fake provider did not get " << kSecretsName;
    }
    // Far below the bus's own timeout of 25 s for each call that goes unanswered.
    const auto start = std::chrono::steady_clock::now();

    const auto fallback = folder / "support";
    const auto file = fallback / "com.kevra.test.keychain.json";
    {
        KeychainLogLines log;
        auto keychain = systemKeychain("com.kevra.test", fallback);
        EXPECT_EQ(keychain->backendName(), c.backend);
        const std::string chosen = std::string(c.backend) == "file" ? "the file " + file.string() : "the Secret Service";
        EXPECT_NE(log.all().find(chosen), std::string::npos) << "the log does not say which keychain is used:\n" << log.all();
        // None of these providers stores anything: the value lives in the file.
        auto stored = keychain->set("accountDetails", "the-secret-value");
        ASSERT_TRUE(stored) << stored.error().description();
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << "nothing was written to " << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(log.all().find("the-secret-value"), std::string::npos) << "a secret went to the log:\n" << log.all();
    }
    // A keychain made afresh, as the next start makes it, reads the value back.
    auto again = systemKeychain("com.kevra.test", fallback);
    auto read = again->get("accountDetails");
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->value_or("(none)"), "the-secret-value");
    // Removed, it is gone from the file too (a provider that answers nothing reports that it
    // could not remove it there).
    auto removed = again->remove("accountDetails");
    if (std::string(c.backend) == "file") {
        EXPECT_TRUE(removed) << removed.error().description();
    }
    EXPECT_EQ(testing::support::fileContents(file).find("accountDetails"), std::string::npos);
    auto after = systemKeychain("com.kevra.test", fallback)->get("accountDetails");
    EXPECT_FALSE(after && after->has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the keychain waited out the bus's timeout";

    secret_service_disconnect();
    owner.reset();
    g_object_unref(shared);
}

INSTANTIATE_TEST_SUITE_P(, SystemKeychainOnABus,
    ::testing::Values(KeychainBusCase { "NothingProvidesTheSecretService", KeychainBusProvider::None, "file" },
        KeychainBusCase { "AProgramOwnsTheSecretServiceName", KeychainBusProvider::OwnsTheName, "secret-service" },
        KeychainBusCase { "AProgramOwnsTheNameAndNeverAnswers", KeychainBusProvider::OwnsTheNameAndNeverAnswers, "file" },
        KeychainBusCase { "TheBusCanStartASecretService", KeychainBusProvider::Activatable, "secret-service" }),
    [](const ::testing::TestParamInfo<KeychainBusCase>& info) { return std::string(info.param.name); });

// A "bus" that takes connections and never says a word, not even to authenticate: the
// question to it ends at its deadline, and is put once for every keychain of the process.
TEST(SystemKeychainOnASilentBus, AsksItOnceAndKeepsToTheFileWithoutWaitingOutItsSilence)
{
    testing::support::TempDir folder;
    const auto socketPath = folder / "bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
    socketPath.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    SessionBusAddress bus("unix:path=" + socketPath.string());

    KeychainLogLines log;
    const auto start = std::chrono::steady_clock::now();
    startSecretServiceCheck();
    auto device = systemKeychain("com.kevra.device", folder / "support");
    auto accounts = systemKeychain("com.kevra.accounts", folder / "support");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The question has 2 s, connecting included, and no more: far below the bus's 25 s for a
    // call, and the margin only for a loaded machine.
    EXPECT_GE(waited, kSecretServiceCheckLimit) << "the keychains did not wait for the bus's answer";
    EXPECT_LT(waited, kSecretServiceCheckLimit + kLoadMargin) << "the keychains waited for the silent bus";
    EXPECT_EQ(device->backendName(), "file");
    EXPECT_EQ(accounts->backendName(), "file");
    EXPECT_NE(log.all().find("the session bus did not answer"), std::string::npos) << log.all();
    ASSERT_TRUE(accounts->set("accountDetails", "the-secret-value"));
    EXPECT_EQ(accounts->get("accountDetails")->value_or("(none)"), "the-secret-value");
    EXPECT_EQ(log.all().find("the-secret-value"), std::string::npos) << "a secret went to the log:\n" << log.all();

    int connections = 0;
    for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++connections)
        ::close(fd);
    EXPECT_EQ(connections, 1) << "the bus was asked once for each keychain";
    ::close(listener);
}

} // namespace

namespace {

// Ends the test program when a test outlives `limit`: a keychain that waits for good fails
// instead of stalling the suite.
class HangGuard final {
public:
    // `beforeExit` ends what would outlive the program (a bus daemon of the test's).
    HangGuard(std::chrono::seconds limit, std::function<void()> beforeExit)
        : m_thread([this, limit, beforeExit = std::move(beforeExit)] {
            std::unique_lock guard(m_lock);
            if (!m_ended.wait_for(guard, limit, [&] { return m_done; })) {
                std::fprintf(stderr, "the test did not end within %lld s\n", static_cast<long long>(limit.count()));
                beforeExit();
                std::_Exit(1);
            }
        })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard guard(m_lock);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

// Longer than the keychain's limit of 3 s on one call: the user typing the keyring's password.
constexpr std::chrono::milliseconds kUserTypesThePassword { 4000 };

// A session bus of the test's own with the small Secret Service on it.
class SystemKeychainWithASecretService : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bus.emplace(m_folder / "bus");
        if (!m_bus->running())
            GTEST_SKIP() << "dbus-daemon is not available";
        m_address.emplace(m_bus->address());
        m_shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(m_shared, nullptr);
        g_dbus_connection_set_exit_on_close(m_shared, FALSE);
        m_service.emplace(m_bus->address(), kUserTypesThePassword);
        ASSERT_TRUE(m_service->owned()) << "the small Secret Service did not get " << kSecretsName;
    }
    void TearDown() override
    {
        setSecretServiceLimits({});
        // The end of the process for the keychain: the service it kept over this test's bus
        // goes, and with it the process's connection to that bus.
        endSecretServiceCalls();
        secret_service_disconnect();
        m_service.reset();
        if (m_shared)
            g_object_unref(m_shared);
    }

    // The next start of the program, a new process for the keychain: the keyring daemon kept
    // what it held; the bus is another (the process's state of the last one stays behind).
    void restartOnANewBus()
    {
        auto items = m_service->items();
        endSecretServiceCalls();
        secret_service_disconnect();
        g_clear_object(&m_shared);
        m_service.reset();
        m_nextBus.emplace(m_folder / "next-bus");
        ASSERT_TRUE(m_nextBus->running());
        m_address.emplace(m_nextBus->address());
        m_shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(m_shared, nullptr);
        g_dbus_connection_set_exit_on_close(m_shared, FALSE);
        m_service.emplace(m_nextBus->address(), kUserTypesThePassword, std::move(items));
        ASSERT_TRUE(m_service->owned());
    }

    std::shared_ptr<Keychain> keychainAtStart() { return systemKeychain("com.kevra.test", fallback()); }
    std::filesystem::path fallback() const { return m_folder / "support"; }
    std::string fileText() const { return testing::support::fileContents(fallback() / "com.kevra.test.keychain.json"); }

    testing::support::TempDir m_folder;
    std::optional<testing::support::PrivateSessionBus> m_bus, m_nextBus;
    HangGuard m_hangGuard { std::chrono::seconds(90), [this] {
                               m_bus.reset();
                               m_nextBus.reset();
                           } };
    std::optional<SessionBusAddress> m_address;
    GDBusConnection* m_shared = nullptr;
    std::optional<FakeSecretService> m_service;
};

// The unlock prompt of a locked keyring waits for the user longer than one call may take: the
// value is stored in the keyring and read from it, and the keyring stays in use.
TEST_F(SystemKeychainWithASecretService, ALockedKeyringWaitsForTheUserToUnlockIt)
{
    KeychainLogLines log;
    m_service->lock();
    auto keychain = keychainAtStart();
    ASSERT_EQ(keychain->backendName(), "secret-service");
    auto stored = keychain->set("accountDetails", "the-token");
    ASSERT_TRUE(stored) << stored.error().description();
    EXPECT_EQ(m_service->promptsShown(), 1);
    EXPECT_EQ(m_service->stored("accountDetails").value_or("(none)"), "the-token");
    EXPECT_EQ(fileText().find("accountDetails"), std::string::npos) << "the value went to the file:\n" << fileText();

    // Locked again by the next start, the keyring is unlocked for the read too.
    m_service->lock();
    auto again = keychainAtStart();
    auto read = again->get("accountDetails");
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->value_or("(none)"), "the-token");
    EXPECT_EQ(m_service->promptsShown(), 2);
    ASSERT_TRUE(again->set("loginMethod", "1"));
    EXPECT_EQ(m_service->stored("loginMethod").value_or("(none)"), "1") << "the keyring was dropped after the prompt";
    EXPECT_EQ(log.all().find("asked nothing more"), std::string::npos) << log.all();
}

// A value that went to the file because the keyring refused it is newer than the keyring's:
// at the next start, with the keyring open again, it wins.
TEST_F(SystemKeychainWithASecretService, TheNewerValueInTheFileWinsOverTheKeyringsOlderOne)
{
    auto keychain = keychainAtStart();
    ASSERT_TRUE(keychain->set("accountDetails", "older"));
    ASSERT_EQ(m_service->stored("accountDetails").value_or("(none)"), "older");
    // The user dismisses the unlock prompt: the keyring refuses the new value.
    m_service->lock(FakeSecretService::PromptAnswer::Dismiss);
    ASSERT_TRUE(keychain->set("accountDetails", "newer"));
    ASSERT_EQ(m_service->stored("accountDetails").value_or("(none)"), "older");
    ASSERT_NE(fileText().find("newer"), std::string::npos) << fileText();

    m_service->unlock();
    auto read = keychainAtStart()->get("accountDetails");
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->value_or("(none)"), "newer");
}

// Every keychain of the process shares one service and one session with the keyring, however
// many calls they make: each session opened stays in the keyring daemon while the connection
// lives.
TEST_F(SystemKeychainWithASecretService, OpensOneSessionForEveryCallOfTheProcess)
{
    auto accounts = keychainAtStart();
    auto device = systemKeychain("com.kevra.device", fallback());
    ASSERT_EQ(accounts->backendName(), "secret-service");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(accounts->set("accountDetails", "token-" + std::to_string(i)));
        ASSERT_TRUE(device->set("deviceID", "device-" + std::to_string(i)));
        EXPECT_EQ(accounts->get("accountDetails")->value_or("(none)"), "token-" + std::to_string(i));
    }
    ASSERT_TRUE(accounts->remove("accountDetails"));
    auto absent = keychainAtStart()->get("deviceID");
    ASSERT_TRUE(absent) << absent.error().description();
    EXPECT_EQ(*absent, std::nullopt);
    EXPECT_EQ(m_service->sessionsOpened(), 1);
}

// An unlock prompt that nobody answers (behind other windows, on another desktop) does not
// hold the keychain for good: past its limit it is dismissed, the keyring is asked nothing more
// in this run, and what is written meanwhile is kept in the file.
TEST_F(SystemKeychainWithASecretService, APromptNobodyAnswersEndsAtItsLimit)
{
    KeychainLogLines log;
    setSecretServiceLimits({ std::chrono::seconds(3), std::chrono::milliseconds(300) });
    auto keychain = keychainAtStart();
    ASSERT_EQ(keychain->backendName(), "secret-service");
    ASSERT_TRUE(keychain->set("accountDetails", "the-older-token"));
    m_service->lock(FakeSecretService::PromptAnswer::Never);
    auto read = keychain->get("accountDetails");
    EXPECT_FALSE(read && read->has_value());
    EXPECT_EQ(m_service->promptsShown(), 1);
    // The dismissal goes out as the call ends, and is not waited for.
    m_service->waitForDismissals(1);
    EXPECT_EQ(m_service->dismissals(), 1) << "the prompt was dismissed more than once";
    EXPECT_NE(log.all().find("nobody answered the Secret Service's prompt"), std::string::npos) << log.all();

    ASSERT_TRUE(keychain->set("accountDetails", "the-token"));
    EXPECT_EQ(m_service->promptsShown(), 1) << "the keyring was asked again";
    EXPECT_NE(fileText().find("the-token"), std::string::npos) << fileText();
    EXPECT_EQ(keychain->get("accountDetails")->value_or("(none)"), "the-token");
}

// The quit and a termination signal end a prompt that waits on the user, whatever its limit.
TEST_F(SystemKeychainWithASecretService, TheEndOfTheProgramEndsAPromptThatWaits)
{
    auto keychain = keychainAtStart();
    ASSERT_EQ(keychain->backendName(), "secret-service");
    ASSERT_TRUE(keychain->set("accountDetails", "the-older-token"));
    m_service->lock(FakeSecretService::PromptAnswer::Never);
    std::optional<Expected<std::optional<std::string>>> read;
    std::thread reader([&] { read.emplace(keychain->get("accountDetails")); });
    m_service->waitForPrompts(1);
    endSecretServiceCalls();
    reader.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(*read && (*read)->has_value());
    // The dismissal goes out as the call ends, and is not waited for.
    m_service->waitForDismissals(1);
    EXPECT_EQ(m_service->dismissals(), 1) << "the prompt was dismissed more than once";
    // Asked nothing more, and the program is ending: nothing goes to the file either.
    auto stored = keychain->set("loginMethod", "1");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().code(), KeychainErrorEnded);
    EXPECT_EQ(m_service->stored("loginMethod"), std::nullopt);
    EXPECT_EQ(fileText().find("loginMethod"), std::string::npos) << fileText();
}

// How a read's unlock prompt ends without the user's answer.
enum class UnansweredBy { TheUsersDismissal, ItsLimit, TheEndOfTheProgram, NoPrompt };

struct UnansweredReadCase {
    const char* name;
    FakeSecretService::PromptAnswer answer;
    UnansweredBy by;
};

void PrintTo(const UnansweredReadCase& c, std::ostream* out) { *out << c.name; }

class SystemKeychainReadBehindAPrompt : public SystemKeychainWithASecretService, public ::testing::WithParamInterface<UnansweredReadCase> {};

// A read whose keyring stays locked does not know what the keyring holds: it is an error, not
// "none stored", however the prompt ends (libsecret itself says "none" when the unlock prompt
// was dismissed), however the keyring takes the end (it may drop a prompt and never say that
// it completed, not even when it is dismissed), and when the keyring unlocks nothing without a
// prompt (while a prompt of another program's waits).
TEST_P(SystemKeychainReadBehindAPrompt, IsAnErrorWhenThePromptEndsUnanswered)
{
    const auto& c = GetParam();
    if (c.by == UnansweredBy::ItsLimit)
        setSecretServiceLimits({ std::chrono::seconds(3), std::chrono::milliseconds(300) });
    auto keychain = keychainAtStart();
    ASSERT_EQ(keychain->backendName(), "secret-service");
    ASSERT_TRUE(keychain->set("accountDetails", "the-older-token"));
    m_service->lock(c.answer);
    if (c.by == UnansweredBy::NoPrompt)
        m_service->unlockNothing();
    std::optional<Expected<std::optional<std::string>>> read;
    std::thread reader([&] { read.emplace(keychainAtStart()->get("accountDetails")); });
    if (c.by != UnansweredBy::NoPrompt)
        m_service->waitForPrompts(1);
    if (c.by == UnansweredBy::TheEndOfTheProgram)
        endSecretServiceCalls();
    reader.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(*read) << "read as " << ((*read) && (*read)->has_value() ? **(*read) : std::string("none stored"));
    if (c.by != UnansweredBy::TheUsersDismissal && c.by != UnansweredBy::NoPrompt)
        m_service->waitForDismissals(1);
    EXPECT_EQ(m_service->stored("accountDetails").value_or("(none)"), "the-older-token");
}

INSTANTIATE_TEST_SUITE_P(, SystemKeychainReadBehindAPrompt,
    ::testing::Values(UnansweredReadCase { "TheUserDismissesIt", FakeSecretService::PromptAnswer::Dismiss, UnansweredBy::TheUsersDismissal },
        UnansweredReadCase { "NobodyAnswersItWithinItsLimit", FakeSecretService::PromptAnswer::Never, UnansweredBy::ItsLimit },
        UnansweredReadCase { "TheProgramEndsUnderIt", FakeSecretService::PromptAnswer::Never, UnansweredBy::TheEndOfTheProgram },
        UnansweredReadCase { "TheProgramEndsUnderAPromptTheKeyringDropped", FakeSecretService::PromptAnswer::Forgotten, UnansweredBy::TheEndOfTheProgram },
        UnansweredReadCase { "NobodyAnswersAPromptTheKeyringDropped", FakeSecretService::PromptAnswer::Forgotten, UnansweredBy::ItsLimit },
        UnansweredReadCase { "TheKeyringUnlocksNothingWithoutAsking", FakeSecretService::PromptAnswer::Never, UnansweredBy::NoPrompt }),
    [](const ::testing::TestParamInfo<UnansweredReadCase>& info) { return std::string(info.param.name); });

// Who answers the prompt that makes the keyring's first collection, which a store into a keyring
// without one asks for.
enum class KeyringMadeBy { ItsOwnPrompt, AnotherProgramsPrompt };

struct FirstStoreCase {
    const char* name;
    KeyringMadeBy by;
};

void PrintTo(const FirstStoreCase& c, std::ostream* out) { *out << c.name; }

class SystemKeychainFirstStore : public SystemKeychainWithASecretService, public ::testing::WithParamInterface<FirstStoreCase> {};

// The first store into a keyring without a collection waits for the prompt that makes one, and
// ends with the value stored there once the collection is made: by the user's answer to its own
// prompt, taking longer than a call may, or by the answer to another program's prompt (the
// browser's, asking at the same start), after which the keyring drops the store's own prompt
// without a word.
TEST_P(SystemKeychainFirstStore, EndsStoredOnceTheKeyringIsMade)
{
    const auto& c = GetParam();
    m_service.reset();
    m_service.emplace(m_bus->address(), kUserTypesThePassword, FakeSecretService::Items {}, false);
    ASSERT_TRUE(m_service->owned());
    m_service->answerPrompts(c.by == KeyringMadeBy::ItsOwnPrompt ? FakeSecretService::PromptAnswer::Unlock : FakeSecretService::PromptAnswer::Forgotten);
    // Far beyond what the answered prompts take; a store that misses its keyring's making ends
    // here, in the file.
    setSecretServiceLimits({ std::chrono::seconds(3), std::chrono::seconds(30) });
    auto keychain = keychainAtStart();
    ASSERT_EQ(keychain->backendName(), "secret-service");
    std::thread otherProgram([&] {
        m_service->waitForPrompts(1);
        if (c.by == KeyringMadeBy::AnotherProgramsPrompt)
            m_service->makeDefaultCollection();
    });
    auto stored = keychain->set("deviceID", "the-device-id");
    otherProgram.join();
    ASSERT_TRUE(stored) << stored.error().description();
    EXPECT_EQ(m_service->stored("deviceID").value_or("(none)"), "the-device-id");
    EXPECT_EQ(fileText().find("deviceID"), std::string::npos) << "the value went to the file:\n" << fileText();
    EXPECT_EQ(keychainAtStart()->get("deviceID")->value_or("(none)"), "the-device-id");
}

INSTANTIATE_TEST_SUITE_P(, SystemKeychainFirstStore,
    ::testing::Values(FirstStoreCase { "ItsOwnPromptAnswered", KeyringMadeBy::ItsOwnPrompt },
        FirstStoreCase { "AnotherProgramsPromptAnswered", KeyringMadeBy::AnotherProgramsPrompt }),
    [](const ::testing::TestParamInfo<FirstStoreCase>& info) { return std::string(info.param.name); });

// A sign-out while the keyring does not take the removal leaves nothing that signs in: the
// keyring's older value is not read at the next start, and the removal is tried again then.
TEST_F(SystemKeychainWithASecretService, ARemovalTheKeyringDidNotTakeWinsOverItsValueUntilItIsTaken)
{
    setSecretServiceLimits({ std::chrono::milliseconds(300), std::chrono::minutes(5) });
    auto keychain = keychainAtStart();
    ASSERT_TRUE(keychain->set("accountDetails", "the-token"));
    m_service->leaveUnanswered("Delete");
    auto removed = keychain->remove("accountDetails");
    EXPECT_TRUE(removed) << removed.error().description();
    auto afterwards = keychain->get("accountDetails");
    EXPECT_TRUE(afterwards && !afterwards->has_value()) << "the removed value is still read";
    ASSERT_EQ(m_service->stored("accountDetails").value_or("(none)"), "the-token");
    const auto removals = testing::support::fileContents(fallback() / "com.kevra.test.keychain-removals.json");
    EXPECT_NE(removals.find("accountDetails"), std::string::npos) << removals;
    EXPECT_EQ(removals.find("the-token"), std::string::npos) << "a secret went with the removal: " << removals;
    EXPECT_EQ(fileText().find("the-token"), std::string::npos) << fileText();

    restartOnANewBus();
    auto read = keychainAtStart()->get("accountDetails");
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(*read, std::nullopt) << "the signed-out value came back";
    EXPECT_EQ(m_service->stored("accountDetails"), std::nullopt) << "the removal was not tried again";
    EXPECT_EQ(testing::support::fileContents(fallback() / "com.kevra.test.keychain-removals.json").find("accountDetails"), std::string::npos);

    // A later value is read as ever.
    ASSERT_TRUE(keychainAtStart()->set("accountDetails", "a-later-token"));
    EXPECT_EQ(keychainAtStart()->get("accountDetails")->value_or("(none)"), "a-later-token");
    EXPECT_EQ(m_service->stored("accountDetails").value_or("(none)"), "a-later-token");
}

} // namespace

namespace {

// How the keyring is at one start of the program.
enum class Keyring {
    Open,
    // Nothing provides the Secret Service on the bus: a start outside the desktop session, or
    // the keyring not running.
    Absent,
    // Locked; its unlock prompt is answered.
    Locked,
    // Without a collection yet; nobody answers the prompt that makes one, and the program quits
    // under it.
    QuitUnderTheNewKeyringPrompt,
};

enum class Call { Set, SetIfNoneStored, Get, Remove };

constexpr const char* kNone = "(none)";
constexpr const char* kDone = "(done)";
constexpr const char* kFailed = "(failed)";

// One start: a call on a fresh keychain, and what each store holds of the key afterwards.
struct Start {
    Keyring keyring;
    Call call;
    const char* key;
    const char* value; // set: the value; get: what it answers
    const char* inKeyring;
    const char* inFile;
    // Set and remove: kDone or kFailed.
    const char* outcome = kDone;
};

struct StartsCase {
    const char* name;
    std::vector<Start> starts;
};

void PrintTo(const StartsCase& c, std::ostream* out) { *out << c.name; }

class KeychainAcrossStarts : public ::testing::TestWithParam<StartsCase> {
protected:
    void TearDown() override
    {
        endSecretServiceCalls();
        m_service.reset();
        m_bus.reset();
    }

    // The program starts with the keyring as `keyring` says; the keyring daemon kept what it
    // held (its socket and bus may be others).
    void begin(Keyring keyring)
    {
        m_bus = std::make_unique<testing::support::PrivateSessionBus>(m_folder / ("bus-" + std::to_string(++m_starts)));
        ASSERT_TRUE(m_bus->running());
        m_address.emplace(m_bus->address());
        if (keyring == Keyring::Absent)
            return;
        m_service.emplace(m_bus->address(), std::chrono::milliseconds(0), m_items, keyring != Keyring::QuitUnderTheNewKeyringPrompt);
        ASSERT_TRUE(m_service->owned());
        if (keyring == Keyring::Locked) {
            m_service->hideWhileLocked();
            m_service->lock(FakeSecretService::PromptAnswer::Unlock);
        }
        if (keyring == Keyring::QuitUnderTheNewKeyringPrompt)
            m_service->answerPrompts(FakeSecretService::PromptAnswer::Never);
    }

    // The end of the program; what the keyring daemon holds stays for the next start.
    void end()
    {
        endSecretServiceCalls();
        if (m_service)
            m_items = m_service->items();
        m_service.reset();
        m_address.reset();
        m_bus.reset();
    }

    std::string make(const Start& step)
    {
        auto keychain = systemKeychain("com.kevra.test", m_folder / "support");
        EXPECT_EQ(keychain->backendName(), step.keyring == Keyring::Absent ? "file" : "secret-service");
        auto done = [](const Expected<void>& result) { return std::string(result ? kDone : kFailed); };
        switch (step.call) {
        case Call::Set: return done(keychain->set(step.key, step.value));
        case Call::SetIfNoneStored: return done(keychain->setIfNoneStored(step.key, step.value));
        case Call::Remove: return done(keychain->remove(step.key));
        case Call::Get: {
            auto read = keychain->get(step.key);
            return read ? read->value_or(kNone) : std::string(kFailed);
        }
        }
        return kFailed;
    }

    std::string inKeyring(const std::string& key) const
    {
        for (const auto& [path, item] : m_items)
            if (auto found = item.attributes.find("key"); found != item.attributes.end() && found->second == key)
                return item.secret;
        return kNone;
    }

    std::string inFile(const std::string& key) const
    {
        auto read = fileKeychain(m_folder / "support" / "com.kevra.test.keychain.json")->get(key);
        return read ? read->value_or(kNone) : std::string(kFailed);
    }

    testing::support::TempDir m_folder;
    std::unique_ptr<testing::support::PrivateSessionBus> m_bus;
    std::optional<SessionBusAddress> m_address;
    std::optional<FakeSecretService> m_service;
    FakeSecretService::Items m_items;
    int m_starts = 0;
};

// Each item has one store: the keyring where one answers, the file only where none does. What
// the file held moves into the keyring at the next start where it answers, and leaves the file;
// a removal reaches every store the item could later be read from; an id made while only the
// file answered gives way to the keyring's own; and a quit under the keyring's prompt writes
// nothing to the file.
TEST_P(KeychainAcrossStarts, EachItemHasOneStore)
{
    HangGuard guard(std::chrono::seconds(90), [this] { m_bus.reset(); });
    KeychainLogLines log;
    const auto& c = GetParam();
    int number = 0;
    for (const auto& step : c.starts) {
        SCOPED_TRACE("start " + std::to_string(++number));
        begin(step.keyring);
        if (HasFatalFailure())
            return;
        std::string answer;
        if (step.keyring == Keyring::QuitUnderTheNewKeyringPrompt) {
            std::thread call([&] { answer = make(step); });
            m_service->waitForPrompts(1);
            endSecretServiceCalls();
            call.join();
        } else {
            answer = make(step);
        }
        end();
        EXPECT_EQ(answer, step.call == Call::Get ? step.value : step.outcome);
        EXPECT_EQ(inKeyring(step.key), step.inKeyring) << "in the keyring";
        EXPECT_EQ(inFile(step.key), step.inFile) << "in the file";
        if (*step.value && *step.value != '(') {
            EXPECT_EQ(log.all().find(step.value), std::string::npos) << "a secret went to the log:\n" << log.all();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, KeychainAcrossStarts,
    ::testing::Values(
        StartsCase { "TheKeyringAloneHoldsWhatItTakes",
            { { Keyring::Open, Call::Set, "accountDetails", "the-account", "the-account", kNone },
                { Keyring::Locked, Call::Get, "accountDetails", "the-account", "the-account", kNone },
                { Keyring::Open, Call::Remove, "accountDetails", "", kNone, kNone },
                { Keyring::Open, Call::Get, "accountDetails", kNone, kNone, kNone } } },
        StartsCase { "ASignOutReachesALockedKeyring",
            { { Keyring::Open, Call::Set, "accountDetails", "the-account", "the-account", kNone },
                { Keyring::Locked, Call::Remove, "accountDetails", "", kNone, kNone },
                { Keyring::Open, Call::Get, "accountDetails", kNone, kNone, kNone } } },
        StartsCase { "ASignOutWithoutTheKeyringReachesItWhenItAnswers",
            { { Keyring::Open, Call::Set, "accountDetails", "the-account", "the-account", kNone },
                { Keyring::Absent, Call::Remove, "accountDetails", "", "the-account", kNone },
                { Keyring::Absent, Call::Get, "accountDetails", kNone, "the-account", kNone },
                { Keyring::Open, Call::Get, "accountDetails", kNone, kNone, kNone } } },
        StartsCase { "ASignOutWithoutTheKeyringReachesALockedOne",
            { { Keyring::Open, Call::Set, "loginMethod", "the-login-method", "the-login-method", kNone },
                { Keyring::Absent, Call::Remove, "loginMethod", "", "the-login-method", kNone },
                { Keyring::Locked, Call::Get, "loginMethod", kNone, kNone, kNone } } },
        StartsCase { "AnIdMadeWithoutTheKeyringGivesWayToItsOwn",
            { { Keyring::Open, Call::Set, "deviceID", "the-kept-id", "the-kept-id", kNone },
                { Keyring::Absent, Call::Get, "deviceID", kNone, "the-kept-id", kNone },
                { Keyring::Absent, Call::SetIfNoneStored, "deviceID", "an-id-made-meanwhile", "the-kept-id", "an-id-made-meanwhile" },
                { Keyring::Absent, Call::Get, "deviceID", "an-id-made-meanwhile", "the-kept-id", "an-id-made-meanwhile" },
                { Keyring::Open, Call::Get, "deviceID", "the-kept-id", "the-kept-id", kNone },
                { Keyring::Open, Call::Get, "deviceID", "the-kept-id", "the-kept-id", kNone } } },
        StartsCase { "AnIdMadeWithoutTheKeyringMovesIntoOneWithout",
            { { Keyring::Absent, Call::SetIfNoneStored, "deviceID", "an-id-made-meanwhile", kNone, "an-id-made-meanwhile" },
                { Keyring::Locked, Call::Get, "deviceID", "an-id-made-meanwhile", "an-id-made-meanwhile", kNone } } },
        StartsCase { "AValueSetWithoutTheKeyringMovesIntoIt",
            { { Keyring::Open, Call::Set, "accountDetails", "the-older-account", "the-older-account", kNone },
                { Keyring::Absent, Call::Set, "accountDetails", "the-newer-account", "the-older-account", "the-newer-account" },
                { Keyring::Open, Call::Get, "accountDetails", "the-newer-account", "the-newer-account", kNone } } },
        StartsCase { "AValueSetAfterASignOutWithoutTheKeyringMovesIntoIt",
            { { Keyring::Open, Call::Set, "accountDetails", "the-older-account", "the-older-account", kNone },
                { Keyring::Absent, Call::Remove, "accountDetails", "", "the-older-account", kNone },
                { Keyring::Absent, Call::Set, "accountDetails", "the-newer-account", "the-older-account", "the-newer-account" },
                { Keyring::Locked, Call::Get, "accountDetails", "the-newer-account", "the-newer-account", kNone } } },
        StartsCase { "ALockedKeyringTakesWhatTheFileHeldAndWhatIsSet",
            { { Keyring::Absent, Call::Set, "loginMethod", "the-older-method", kNone, "the-older-method" },
                { Keyring::Absent, Call::Set, "accountDetails", "the-account", kNone, "the-account" },
                { Keyring::Locked, Call::Set, "loginMethod", "the-newer-method", "the-newer-method", kNone },
                { Keyring::Absent, Call::Get, "accountDetails", kNone, "the-account", kNone },
                { Keyring::Open, Call::Get, "loginMethod", "the-newer-method", "the-newer-method", kNone } } },
        StartsCase { "AQuitUnderTheNewKeyringPromptWritesNothingToTheFile",
            { { Keyring::QuitUnderTheNewKeyringPrompt, Call::Set, "accountDetails", "the-account", kNone, kNone, kFailed },
                { Keyring::Open, Call::Get, "accountDetails", kNone, kNone, kNone } } }),
    [](const ::testing::TestParamInfo<StartsCase>& info) { return std::string(info.param.name); });

} // namespace
