#include <platform/keychain/keychain.h>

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
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secrets) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    g_object_unref(secrets);
    return std::make_shared<SecretServiceKeychain>(service);
}

} // namespace platform::keychain
