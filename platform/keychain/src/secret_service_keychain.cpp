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
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

std::mutex g_limitsLock;
SecretServiceLimits g_limits;

SecretServiceLimits limits()
{
    std::lock_guard guard(g_limitsLock);
    return g_limits;
}

std::string inWords(std::chrono::milliseconds span)
{
    if (span.count() % 60000 == 0)
        return std::to_string(span.count() / 60000) + " min";
    return std::to_string(span.count()) + " ms";
}

struct CallState;

// The question about one bus, asked once for the process: every keychain over that bus gets
// the same answer, and nobody waits past the deadline set when it was first asked. The
// Secret Service on it is opened once, with one session, and shared by every keychain of the
// process.
struct BusCheck {
    std::string address;
    std::mutex lock;
    std::condition_variable answered;
    std::optional<bool> provided;
    std::chrono::steady_clock::time_point deadline;
    GCancellable* cancellable = g_cancellable_new(); // cancelled at the deadline; kept for the process
    std::atomic<bool> unanswering { false }; // asked nothing more in this run
    std::string whyUnanswering;                // under `lock`

    // The calls under way, so that the end of the program can end them.
    std::set<std::shared_ptr<CallState>> calls; // under `lock`

    std::mutex serviceLock;          // held while the service is opened
    SecretService* service = nullptr; // under `lock`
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

struct BusChecks {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<BusCheck>> byAddress;
};

BusChecks& busChecks()
{
    static BusChecks checks;
    return checks;
}

std::shared_ptr<BusCheck> busCheck(const std::string& address)
{
    auto& checks = busChecks();
    std::lock_guard guard(checks.lock);
    auto& check = checks.byAddress[address];
    if (check)
        return check;
    check = std::make_shared<BusCheck>();
    check->address = address;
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

// One call to the Secret Service, as its timer sees it: the limit holds while the service is
// asked, not while it waits on the user's answer to one of its prompts (a password that
// unlocks the keyring), which takes as long as the user takes.
struct CallState {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    int prompts = 0;
    GCancellable* cancellable = g_cancellable_new();
    // Where the call waits on a prompt (libsecret's own loop on the caller's thread).
    GMainContext* promptContext = nullptr;
    ~CallState()
    {
        g_object_unref(cancellable);
        if (promptContext)
            g_main_context_unref(promptContext);
    }
};

// Cancelled on the thread that waits on the prompt, in its loop: libsecret then dismisses the
// prompt from there, and the answer to the dismissal arrives where someone takes it.
void cancelCall(const std::shared_ptr<CallState>& call)
{
    GMainContext* context = nullptr;
    {
        std::lock_guard guard(call->lock);
        if (call->promptContext)
            context = g_main_context_ref(call->promptContext);
    }
    if (!context) {
        g_cancellable_cancel(call->cancellable);
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            g_cancellable_cancel(static_cast<std::shared_ptr<CallState>*>(data)->get()->cancellable);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<CallState>(call), [](gpointer data) { delete static_cast<std::shared_ptr<CallState>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
    g_main_context_unref(context);
}

// Asks the service nothing more in this run and ends every call under way: a cancelled prompt
// is dismissed, and the service says so.
void stopAsking(BusCheck& check, const std::string& why)
{
    std::set<std::shared_ptr<CallState>> calls;
    {
        std::lock_guard guard(check.lock);
        if (!check.unanswering.exchange(true)) {
            check.whyUnanswering = why;
            base::logMessage(base::LogLevel::Warning, "Keychain: " + why + "; the Secret Service is asked nothing more in this run");
        }
        calls = check.calls;
    }
    for (const auto& call : calls)
        cancelCall(call);
}

// The call on this thread: libsecret's sync calls run their steps on the caller's thread.
thread_local std::shared_ptr<CallState> t_call;

void promptShown(const std::shared_ptr<CallState>& call, int change)
{
    if (!call)
        return;
    {
        std::lock_guard guard(call->lock);
        call->prompts += change;
    }
    call->changed.notify_all();
}

SecretServiceClass* g_secretServiceClass = nullptr;

struct PromptAnswer {
    GAsyncReadyCallback callback;
    gpointer data;
    std::shared_ptr<CallState> call;
};

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType, GCancellable* cancellable,
    GAsyncReadyCallback callback, gpointer data)
{
    base::logMessage(base::LogLevel::Info, "Keychain: the Secret Service asks the user to unlock it; waiting for the answer");
    auto* answer = new PromptAnswer { callback, data, t_call };
    if (answer->call) {
        std::lock_guard guard(answer->call->lock);
        if (!answer->call->promptContext)
            answer->call->promptContext = g_main_context_ref_thread_default();
    }
    promptShown(answer->call, +1);
    g_secretServiceClass->prompt_async(
        self, prompt, returnType, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PromptAnswer> answer(static_cast<PromptAnswer*>(data));
            promptShown(answer->call, -1);
            answer->callback(source, result, answer->data);
        },
        answer);
}

GVariant* promptSync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable, const GVariantType* returnType, GError** error)
{
    auto call = t_call;
    promptShown(call, +1);
    GVariant* result = g_secretServiceClass->prompt_sync(self, prompt, cancellable, returnType, error);
    promptShown(call, -1);
    return result;
}

// libsecret's own service object, telling the call's timer when a prompt waits on the user.
GType promptAwareServiceType()
{
    static const GType type = g_type_register_static_simple(SECRET_TYPE_SERVICE, "KevraKeychainSecretService", sizeof(SecretServiceClass),
        [](gpointer klass, gpointer) {
            g_secretServiceClass = static_cast<SecretServiceClass*>(g_type_class_peek_parent(klass));
            auto* service = static_cast<SecretServiceClass*>(klass);
            service->prompt_async = promptAsync;
            service->prompt_sync = promptSync;
        },
        sizeof(SecretService), nullptr, GTypeFlags(0));
    return type;
}

// Runs `call` with a cancellable that is cancelled if it has not returned within the call's
// limit, the time that a prompt waits on the user counted against the prompt's limit instead:
// after the user's answer what is left of the call has its limit afresh. A call or a prompt
// that outlives its limit ends the service for this run.
template <typename Call>
auto withinCallLimit(BusCheck& check, Call call)
{
    auto state = std::make_shared<CallState>();
    {
        std::lock_guard guard(check.lock);
        check.calls.insert(state);
    }
    // A call that started as the service was being ended must not wait either.
    if (check.unanswering)
        g_cancellable_cancel(state->cancellable);
    const auto bounds = limits();
    std::thread timer([&check, state, bounds] {
        std::unique_lock guard(state->lock);
        auto deadline = std::chrono::steady_clock::now() + bounds.call;
        while (!state->done) {
            if (state->prompts > 0) {
                const auto promptDeadline = std::chrono::steady_clock::now() + bounds.prompt;
                if (!state->changed.wait_until(guard, promptDeadline, [&] { return state->done || state->prompts == 0; })) {
                    guard.unlock();
                    stopAsking(check, "nobody answered the Secret Service's prompt within " + inWords(bounds.prompt));
                    break;
                }
                deadline = std::chrono::steady_clock::now() + bounds.call;
            } else if (!state->changed.wait_until(guard, deadline, [&] { return state->done || state->prompts > 0; })) {
                guard.unlock();
                stopAsking(check, "the Secret Service did not answer within " + inWords(bounds.call));
                break;
            }
        }
    });
    auto outer = std::exchange(t_call, state);
    auto result = call(state->cancellable);
    t_call = std::move(outer);
    {
        std::lock_guard guard(state->lock);
        state->done = true;
    }
    state->changed.notify_all();
    timer.join();
    {
        std::lock_guard guard(check.lock);
        check.calls.erase(state);
    }
    return result;
}

// The service of this bus, opened at the first call (with its session) and kept for the
// process: libsecret expects one service object for all, and each session opened stays in the
// keyring daemon while the connection lives.
SecretService* sharedService(BusCheck& check, GCancellable* cancellable, GError** error)
{
    std::lock_guard opening(check.serviceLock);
    {
        std::lock_guard guard(check.lock);
        if (check.service)
            return SECRET_SERVICE(g_object_ref(check.service));
    }
    SecretService* service = secret_service_open_sync(promptAwareServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, error);
    if (!service)
        return nullptr;
    std::lock_guard guard(check.lock);
    if (!check.unanswering)
        check.service = SECRET_SERVICE(g_object_ref(service));
    return service;
}

// Runs `operation` on the shared service, within the call's limit.
template <typename Operation>
auto onTheService(BusCheck& check, GError** error, Operation operation)
{
    return withinCallLimit(check, [&](GCancellable* cancellable) {
        using Result = decltype(operation(nullptr, cancellable));
        SecretService* service = sharedService(check, cancellable, error);
        if (!service)
            return Result {};
        Result result = operation(service, cancellable);
        g_object_unref(service);
        return result;
    });
}

Error unanswering(BusCheck& check)
{
    std::lock_guard guard(check.lock);
    return Error(kKeychainErrorDomain, KeychainErrorUnavailable,
        { { platform::base::kLocalizedDescriptionKey, check.whyUnanswering + "; it is not asked again in this run" } });
}

class SecretServiceKeychain final : public Keychain {
public:
    SecretServiceKeychain(std::string service, std::shared_ptr<BusCheck> check) : m_service(std::move(service)), m_check(std::move(check)) {}

    std::string backendName() const override { return "secret-service"; }

    Expected<void> set(const std::string& key, const std::string& value) override
    {
        if (m_check->unanswering)
            return unanswering(*m_check);
        GError* error = nullptr;
        auto label = m_service + " " + key;
        GHashTable* attributes = attributesOf(key);
        SecretValue* secret = secret_value_new(value.c_str(), -1, "text/plain");
        const bool stored = onTheService(*m_check, &error, [&](SecretService* service, GCancellable* cancellable) {
            return secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret, cancellable, &error);
        });
        secret_value_unref(secret);
        g_hash_table_unref(attributes);
        if (!stored)
            return failure(KeychainErrorWrite, error);
        return {};
    }

    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        if (m_check->unanswering)
            return unanswering(*m_check);
        GError* error = nullptr;
        GHashTable* attributes = attributesOf(key);
        SecretValue* value = onTheService(*m_check, &error, [&](SecretService* service, GCancellable* cancellable) {
            return secret_service_lookup_sync(service, schema(), attributes, cancellable, &error);
        });
        g_hash_table_unref(attributes);
        if (error) {
            if (value)
                secret_value_unref(value);
            return failure(KeychainErrorRead, error);
        }
        if (!value)
            return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string text(bytes, length);
        secret_value_unref(value);
        return std::optional<std::string>(text);
    }

    Expected<void> remove(const std::string& key) override
    {
        if (m_check->unanswering)
            return unanswering(*m_check);
        GError* error = nullptr;
        GHashTable* attributes = attributesOf(key);
        onTheService(*m_check, &error, [&](SecretService* service, GCancellable* cancellable) {
            return secret_service_clear_sync(service, schema(), attributes, cancellable, &error);
        });
        g_hash_table_unref(attributes);
        if (error)
            return failure(KeychainErrorWrite, error);
        return {};
    }

private:
    GHashTable* attributesOf(const std::string& key) const
    {
        return secret_attributes_build(schema(), "service", m_service.c_str(), "key", key.c_str(), nullptr);
    }

    std::string m_service;
    std::shared_ptr<BusCheck> m_check;
};

} // namespace

void setSecretServiceLimits(SecretServiceLimits bounds)
{
    std::lock_guard guard(g_limitsLock);
    g_limits = bounds;
}

void endSecretServiceCalls()
{
    std::vector<std::shared_ptr<BusCheck>> all;
    {
        auto& checks = busChecks();
        std::lock_guard guard(checks.lock);
        for (const auto& [address, check] : checks.byAddress)
            all.push_back(check);
    }
    for (const auto& check : all) {
        stopAsking(*check, "the program is ending");
        // What a call under way still uses it keeps a reference of its own.
        SecretService* service = nullptr;
        {
            std::lock_guard guard(check->lock);
            service = std::exchange(check->service, nullptr);
        }
        if (service)
            g_object_unref(service);
    }
}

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
