// Which keychain the system gives on a session bus of the test's own: the Secret Service only
// when something provides it there, else the owner-only file; and what the Secret Service
// refuses to store is kept all the same.
#include <platform/base/log_sink.h>
#include <platform/keychain/keychain.h>
#include <testing/support/private_session_bus.h>
#include <testing/support/temp_dir.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace platform::keychain;

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";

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
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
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
    EXPECT_LT(waited, std::chrono::seconds(20)) << "the keychains waited for the silent bus";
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
