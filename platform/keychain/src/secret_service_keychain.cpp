#include <platform/keychain/keychain.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <platform/base/log_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::keychain {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = { "com.kevra.Keychain", SECRET_SCHEMA_NONE,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "key", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SecretSchemaAttributeType(0) } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &s;
}

Error failure(long code, GError* error)
{
    std::string message = error ? error->message : "Secret Service failure";
    if (error)
        g_error_free(error);
    return Error(kKeychainErrorDomain, code, { { platform::base::kLocalizedDescriptionKey, message } });
}

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
// The whole question to the bus, connecting and its Hello included: the first window waits
// for the answer, and a bus that does not answer in time has no Secret Service for this run.
constexpr std::chrono::milliseconds kCheckLimit { 2000 };
// One call to the Secret Service; after one that did not answer in time the process asks it
// nothing more and keeps to the file.
constexpr std::chrono::milliseconds kCallLimit { 3000 };

// The question about one bus, asked once for the process: every keychain over that bus gets
// the same answer, and nobody waits past the deadline set when it was first asked.
struct BusCheck {
    std::mutex lock;
    std::condition_variable answered;
    std::optional<bool> provided;
    std::chrono::steady_clock::time_point deadline;
    GCancellable* cancellable = g_cancellable_new(); // cancelled at the deadline; kept for the process
    std::atomic<bool> unanswering { false }; // a call to the Secret Service went unanswered
};

int millisecondsLeft(const BusCheck& check)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(check.deadline - std::chrono::steady_clock::now()).count();
    return int(std::clamp<long long>(left, 1, kCheckLimit.count()));
}

// Asks the bus itself (org.freedesktop.DBus) on a connection of this question's own, so that
// nothing of it outlives the question; an owner of the name must answer a ping too.
bool askTheBus(const std::string& address, BusCheck& check)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
        check.cancellable, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    auto ask = [&](const char* destination, const char* interface, const char* method, GVariant* arguments, const char* replyType) {
        const char* path = g_strcmp0(destination, kSecretServiceName) == 0 ? "/org/freedesktop/secrets" : "/org/freedesktop/DBus";
        return g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, millisecondsLeft(check), check.cancellable, nullptr);
    };
    bool provided = false;
    if (GVariant* owned = ask("org.freedesktop.DBus", "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kSecretServiceName), "(b)")) {
        gboolean hasOwner = FALSE;
        g_variant_get(owned, "(b)", &hasOwner);
        g_variant_unref(owned);
        if (hasOwner) {
            // A keyring that owns the name but answers nothing would hold every read for the
            // bus's own timeout.
            if (GVariant* pong = ask(kSecretServiceName, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr)) {
                provided = true;
                g_variant_unref(pong);
            } else {
                base::logMessage(base::LogLevel::Warning, "Keychain: the owner of org.freedesktop.secrets on the session bus does not answer");
            }
        } else if (GVariant* activatable = ask("org.freedesktop.DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr, "(as)")) {
            GVariant* names = g_variant_get_child_value(activatable, 0);
            gsize count = 0;
            const gchar** list = g_variant_get_strv(names, &count);
            for (gsize i = 0; i < count && !provided; ++i)
                provided = g_strcmp0(list[i], kSecretServiceName) == 0;
            g_free(list);
            g_variant_unref(names);
            g_variant_unref(activatable);
        }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return provided;
}

std::shared_ptr<BusCheck> busCheck(const std::string& address)
{
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<BusCheck>> checks;
    std::lock_guard guard(lock);
    auto& check = checks[address];
    if (check)
        return check;
    check = std::make_shared<BusCheck>();
    check->deadline = std::chrono::steady_clock::now() + kCheckLimit;
    // On a thread of its own, so that what waits for it stops waiting at the deadline.
    std::thread([check, address] {
        const bool provided = askTheBus(address, *check);
        std::lock_guard answerGuard(check->lock);
        if (!check->provided)
            check->provided = provided;
        check->answered.notify_all();
    }).detach();
    return check;
}

const char* sessionBusAddress()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address ? address : nullptr;
}

bool secretServiceProvided(BusCheck& check)
{
    std::unique_lock guard(check.lock);
    if (!check.answered.wait_until(guard, check.deadline, [&] { return check.provided.has_value(); })) {
        check.provided = false;
        g_cancellable_cancel(check.cancellable);
        base::logMessage(base::LogLevel::Warning,
            "Keychain: the session bus did not answer within " + std::to_string(kCheckLimit.count()) + " ms; no Secret Service for this run");
    }
    return *check.provided;
}

// Runs `call` with a cancellable that is cancelled if it has not returned within the limit.
template <typename Call>
auto withinCallLimit(BusCheck& check, Call call)
{
    GCancellable* cancellable = g_cancellable_new();
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    std::thread timer([&] {
        std::unique_lock guard(lock);
        if (!returned.wait_for(guard, kCallLimit, [&] { return done; })) {
            if (!check.unanswering.exchange(true))
                base::logMessage(base::LogLevel::Warning,
                    "Keychain: the Secret Service did not answer within " + std::to_string(kCallLimit.count()) + " ms; it is asked nothing more in this run");
            g_cancellable_cancel(cancellable);
        }
    });
    auto result = call(cancellable);
    {
        std::lock_guard guard(lock);
        done = true;
    }
    returned.notify_all();
    timer.join();
    g_object_unref(cancellable);
    return result;
}

Error unanswering()
{
    return Error(kKeychainErrorDomain, KeychainErrorUnavailable,
        { { platform::base::kLocalizedDescriptionKey,
            "the Secret Service did not answer within " + std::to_string(kCallLimit.count()) + " ms; it is not asked again in this run" } });
}

class SecretServiceKeychain final : public Keychain {
public:
    SecretServiceKeychain(std::string service, std::shared_ptr<BusCheck> check) : m_service(std::move(service)), m_check(std::move(check)) {}

    std::string backendName() const override { return "secret-service"; }

    Expected<void> set(const std::string& key, const std::string& value) override
    {
        if (m_check->unanswering)
            return unanswering();
        GError* error = nullptr;
        auto label = m_service + " " + key;
        const bool stored = withinCallLimit(*m_check, [&](GCancellable* cancellable) {
            return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), cancellable, &error,
                "service", m_service.c_str(), "key", key.c_str(), nullptr);
        });
        if (!stored)
            return failure(KeychainErrorWrite, error);
        return {};
    }

    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        if (m_check->unanswering)
            return unanswering();
        GError* error = nullptr;
        gchar* value = withinCallLimit(*m_check, [&](GCancellable* cancellable) {
            return secret_password_lookup_sync(schema(), cancellable, &error, "service", m_service.c_str(), "key", key.c_str(), nullptr);
        });
        if (error)
            return failure(KeychainErrorRead, error);
        if (!value)
            return std::optional<std::string>();
        std::string text(value);
        secret_password_free(value);
        return std::optional<std::string>(text);
    }

    Expected<void> remove(const std::string& key) override
    {
        if (m_check->unanswering)
            return unanswering();
        GError* error = nullptr;
        withinCallLimit(*m_check, [&](GCancellable* cancellable) {
            return secret_password_clear_sync(schema(), cancellable, &error, "service", m_service.c_str(), "key", key.c_str(), nullptr);
        });
        if (error)
            return failure(KeychainErrorWrite, error);
        return {};
    }

private:
    std::string m_service;
    std::shared_ptr<BusCheck> m_check;
};

} // namespace

void startSecretServiceCheck()
{
    if (const char* address = sessionBusAddress())
        busCheck(address);
}

std::shared_ptr<Keychain> secretServiceKeychain(const std::string& service)
{
    // Without a session bus there is no Secret Service, and asking would only wait.
    const char* address = sessionBusAddress();
    if (!address)
        return nullptr;
    // libsecret connects to a bus where nothing provides the service just as well, and every
    // write fails afterwards: only a name that is owned by a program that answers, or that the
    // bus can start a program for, is a Secret Service.
    auto check = busCheck(address);
    if (!secretServiceProvided(*check))
        return nullptr;
    return std::make_shared<SecretServiceKeychain>(service, std::move(check));
}

} // namespace platform::keychain
