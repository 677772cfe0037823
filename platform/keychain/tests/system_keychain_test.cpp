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

#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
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

// A provider of the Secret Service's name that answers nothing it is asked (its connection
// says of every method that there is no such object), as a keyring daemon that owns the name
// but cannot store does.
class SecretsNameOwner final {
public:
    explicit SecretsNameOwner(const std::string& address)
    {
        m_bus = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, nullptr);
        if (!m_bus)
            return;
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kSecretsName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            m_owned = result == 1;
            g_variant_unref(reply);
        }
    }
    ~SecretsNameOwner()
    {
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }
    bool owned() const { return m_owned; }

private:
    GDBusConnection* m_bus = nullptr;
    bool m_owned = false;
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

enum class KeychainBusProvider { None, OwnsTheName, Activatable };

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
    std::optional<SecretsNameOwner> owner;
    if (c.provider == KeychainBusProvider::OwnsTheName) {
        owner.emplace(bus.address());
        ASSERT_TRUE(owner->owned()) << "the fake provider did not get " << kSecretsName;
    }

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
    if (c.provider == KeychainBusProvider::None) {
        EXPECT_TRUE(removed) << removed.error().description();
    }
    EXPECT_EQ(testing::support::fileContents(file).find("accountDetails"), std::string::npos);
    auto after = systemKeychain("com.kevra.test", fallback)->get("accountDetails");
    EXPECT_FALSE(after && after->has_value());

    secret_service_disconnect();
    owner.reset();
    g_object_unref(shared);
}

INSTANTIATE_TEST_SUITE_P(, SystemKeychainOnABus,
    ::testing::Values(KeychainBusCase { "NothingProvidesTheSecretService", KeychainBusProvider::None, "file" },
        KeychainBusCase { "AProgramOwnsTheSecretServiceName", KeychainBusProvider::OwnsTheName, "secret-service" },
        KeychainBusCase { "TheBusCanStartASecretService", KeychainBusProvider::Activatable, "secret-service" }),
    [](const ::testing::TestParamInfo<KeychainBusCase>& info) { return std::string(info.param.name); });

} // namespace
