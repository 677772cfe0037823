#include <platform/keychain/keychain.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdlib>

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
constexpr int kBusTimeoutMs = 2000;

// Asks the bus itself (org.freedesktop.DBus) on a connection of this call's own, so that
// nothing of it outlives the question.
bool secretServiceProvided()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return false;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr,
        &error);
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    auto ask = [bus](const char* method, GVariant* arguments, const char* replyType) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, arguments,
            G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
    };
    bool provided = false;
    if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", kSecretServiceName), "(b)")) {
        gboolean hasOwner = FALSE;
        g_variant_get(owned, "(b)", &hasOwner);
        provided = hasOwner;
        g_variant_unref(owned);
    }
    if (!provided) {
        if (GVariant* activatable = ask("ListActivatableNames", nullptr, "(as)")) {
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

class SecretServiceKeychain final : public Keychain {
public:
    explicit SecretServiceKeychain(std::string service) : m_service(std::move(service)) {}

    std::string backendName() const override { return "secret-service"; }

    Expected<void> set(const std::string& key, const std::string& value) override
    {
        GError* error = nullptr;
        auto label = m_service + " " + key;
        if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
                "service", m_service.c_str(), "key", key.c_str(), nullptr))
            return failure(KeychainErrorWrite, error);
        return {};
    }

    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", m_service.c_str(), "key", key.c_str(), nullptr);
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
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", m_service.c_str(), "key", key.c_str(), nullptr);
        if (error)
            return failure(KeychainErrorWrite, error);
        return {};
    }

private:
    std::string m_service;
};

} // namespace

std::shared_ptr<Keychain> secretServiceKeychain(const std::string& service)
{
    // Without a session bus there is no Secret Service, and asking would only wait.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return nullptr;
    // libsecret connects to a bus where nothing provides the service just as well, and every
    // write fails afterwards: only a name that is owned, or that the bus can start a program
    // for, is a Secret Service.
    if (!secretServiceProvided())
        return nullptr;
    return std::make_shared<SecretServiceKeychain>(service);
}

} // namespace platform::keychain
