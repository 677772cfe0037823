#include <platform/keychain/keychain.h>

#include <gio/gio.h>
// The D-Bus path calls (an unlock of the default collection by its path): libsecret's own
// sync calls are built on them.
#define SECRET_API_SUBJECT_TO_CHANGE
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
    std::atomic<bool> ending { false };      // by the end of the program
    std::string whyUnanswering;                // under `lock`

    // The calls under way, so that the end of the program can end them.
    std::set<std::shared_ptr<CallState>> calls; // under `lock`

    std::mutex serviceLock;          // held while the service is opened
    SecretService* service = nullptr; // under `lock`
    // The service's own connection to this bus (under `lock`): the process's shared one is the
    // same object for as long as anything holds it, whatever bus the address names by then, and
    // a wait on a prompt that the keyring never completes holds it for good.
    GDBusConnection* connection = nullptr;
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
    // Under `lock`. Ended by its limit or by the end of the program.
    bool ended = false;
    // A prompt of the call ended without the user's answer: dismissed, ended, or needless.
    bool unanswered = false;
    // A prompt of the call became needless while it waited: the keyring's default collection
    // is there and open (another program's prompt made or unlocked it); the call is made again.
    bool needless = false;
    ~CallState() { g_object_unref(cancellable); }
};

// From any thread: what waits on a prompt of the call hands its end to the call's own thread
// (where libsecret's loop runs), and libsecret dismisses the prompt from there.
void cancelCall(const std::shared_ptr<CallState>& call)
{
    {
        std::lock_guard guard(call->lock);
        call->ended = true;
    }
    g_cancellable_cancel(call->cancellable);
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
GObjectClass* g_secretServiceObjectClass = nullptr;

// The connection the service being opened on this thread is to use.
thread_local GDBusConnection* t_openingConnection = nullptr;

// libsecret's service sets itself on the process's shared session connection as it is made;
// this one takes the connection it is given instead.
GObject* constructOnItsConnection(GType type, guint count, GObjectConstructParam* properties)
{
    GObject* object = g_secretServiceObjectClass->constructor(type, count, properties);
    if (t_openingConnection)
        g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, "g-connection", t_openingConnection, nullptr);
    return object;
}

// One prompt of a call, as libsecret's caller sees it. The call waits on this task, not on
// libsecret's own wait for the prompt's `Completed` signal, which may never come: a keyring
// drops a prompt that another program's prompt made needless (the new default keyring it
// asked for was made by the other one) without a word, and answers its dismissal with an
// error that libsecret takes for "wait on". So the task ends when the prompt completes, when
// the call is ended (its limit, the end of the program) and when the keyring's default
// collection is there and open while the prompt waits; libsecret's wait goes on unattended.
struct PromptWait {
    GTask* task = nullptr; // not owned: the task owns this
    SecretService* service = nullptr;
    GDBusConnection* connection = nullptr;
    std::string serviceName;
    std::shared_ptr<CallState> call;
    GCancellable* outer = nullptr; // the call's
    gulong outerHandler = 0;
    GCancellable* prompt = g_cancellable_new(); // libsecret's prompt and the checks: cancelling it dismisses the prompt
    guint servicesSignal = 0, propertiesSignal = 0;
    bool returned = false;
    bool checking = false;     // whether the prompt became needless
    bool changedAgain = false; // while it was checked
    ~PromptWait()
    {
        g_object_unref(prompt);
        if (outer)
            g_object_unref(outer);
        g_object_unref(connection);
        g_object_unref(service);
    }
};

PromptWait* waitOf(GTask* task) { return static_cast<PromptWait*>(g_task_get_task_data(task)); }

// Hands libsecret the prompt's outcome, once; what arrives later is dropped. A prompt still
// shown when the call was ended or the prompt became needless is `dismissed` by libsecret (the
// dismissal goes out now; its answer is nobody's concern).
void endPromptWait(GTask* task, GVariant* value, GError* error, bool dismiss = false)
{
    auto* wait = waitOf(task);
    if (wait->returned) {
        if (value)
            g_variant_unref(value);
        g_clear_error(&error);
        return;
    }
    wait->returned = true;
    if (wait->servicesSignal)
        g_dbus_connection_signal_unsubscribe(wait->connection, std::exchange(wait->servicesSignal, 0));
    if (wait->propertiesSignal)
        g_dbus_connection_signal_unsubscribe(wait->connection, std::exchange(wait->propertiesSignal, 0));
    if (wait->outerHandler)
        g_cancellable_disconnect(wait->outer, std::exchange(wait->outerHandler, 0));
    // A dismissed prompt completes with an empty list of objects (libsecret passes it on as
    // the result), or with nothing.
    const bool unanswered = !value || (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH_ARRAY) && g_variant_n_children(value) == 0);
    if (unanswered && wait->call) {
        std::lock_guard guard(wait->call->lock);
        wait->call->unanswered = true;
    }
    promptShown(wait->call, -1);
    if (dismiss)
        g_cancellable_cancel(wait->prompt);
    if (error)
        g_task_return_error(task, error);
    else
        g_task_return_pointer(task, value, value ? GDestroyNotify(g_variant_unref) : nullptr);
}

// Runs `step` with the task in the task's own context (the call's thread), whatever thread
// asks for it.
void inTaskContext(GTask* task, gboolean (*step)(gpointer))
{
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, step, g_object_ref(task), g_object_unref);
    g_source_attach(source, g_task_get_context(task));
    g_source_unref(source);
}

gboolean endCancelledPrompt(gpointer data)
{
    auto* task = G_TASK(data);
    endPromptWait(task, nullptr, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The Secret Service's prompt was ended"), true);
    return G_SOURCE_REMOVE;
}

void checkWhetherNeedless(GTask* task);

// The keyring changed again while it was being asked.
void checkAgainIfChanged(GTask* task)
{
    auto* wait = waitOf(task);
    if (!wait->returned && !wait->checking && std::exchange(wait->changedAgain, false))
        checkWhetherNeedless(task);
}

void onDefaultCollectionLocked(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* task = G_TASK(data);
    auto* wait = waitOf(task);
    wait->checking = false;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (answer) {
        GVariant* locked = nullptr;
        g_variant_get(answer, "(v)", &locked);
        const bool open = g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(locked);
        g_variant_unref(locked);
        g_variant_unref(answer);
        if (open && !wait->returned) {
            if (wait->call) {
                std::lock_guard guard(wait->call->lock);
                wait->call->needless = true;
            }
            base::logMessage(base::LogLevel::Info, "Keychain: the keyring's default collection is there and open; the Secret Service's prompt is no longer needed");
            endPromptWait(task, nullptr, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The Secret Service's prompt is no longer needed"), true);
        }
    }
    checkAgainIfChanged(task);
    g_object_unref(task);
}

void onDefaultAlias(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* task = G_TASK(data);
    auto* wait = waitOf(task);
    GVariant* alias = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    const gchar* path = nullptr;
    if (alias)
        g_variant_get(alias, "(&o)", &path);
    if (path && g_strcmp0(path, "/") != 0 && !wait->returned) {
        g_dbus_connection_call(wait->connection, wait->serviceName.c_str(), path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
            wait->prompt, onDefaultCollectionLocked, g_object_ref(task));
    } else {
        wait->checking = false;
        checkAgainIfChanged(task);
    }
    if (alias)
        g_variant_unref(alias);
    g_object_unref(task);
}

// The keyring changed while the prompt waits (a collection made, unlocked, its properties):
// what the prompt asks for may be done already.
void onKeyringChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data)
{
    auto* task = G_TASK(data);
    auto* wait = waitOf(task);
    if (wait->returned)
        return;
    if (wait->checking) {
        wait->changedAgain = true;
        return;
    }
    checkWhetherNeedless(task);
}

// Asks the keyring whether its default collection is there and open.
void checkWhetherNeedless(GTask* task)
{
    auto* wait = waitOf(task);
    wait->checking = true;
    g_dbus_connection_call(wait->connection, wait->serviceName.c_str(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
        g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, wait->prompt, onDefaultAlias, g_object_ref(task));
}

void onPromptCompleted(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* task = G_TASK(data);
    GError* error = nullptr;
    GVariant* value = g_secretServiceClass->prompt_finish(SECRET_SERVICE(source), result, &error);
    endPromptWait(task, value, error);
    g_object_unref(task);
}

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType, GCancellable* cancellable,
    GAsyncReadyCallback callback, gpointer data)
{
    base::logMessage(base::LogLevel::Info, "Keychain: the Secret Service asks the user to unlock it; waiting for the answer");
    GTask* task = g_task_new(self, nullptr, callback, data);
    g_task_set_source_tag(task, reinterpret_cast<gpointer>(promptAsync));
    auto* wait = new PromptWait;
    wait->task = task;
    wait->service = SECRET_SERVICE(g_object_ref(self));
    wait->connection = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(G_DBUS_PROXY(self))));
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(self));
    wait->serviceName = owner ? owner : (g_dbus_proxy_get_name(G_DBUS_PROXY(self)) ? g_dbus_proxy_get_name(G_DBUS_PROXY(self)) : kSecretServiceName);
    g_free(owner);
    wait->call = t_call;
    g_task_set_task_data(task, wait, [](gpointer p) { delete static_cast<PromptWait*>(p); });
    promptShown(wait->call, +1);
    // Heard in this thread's context, where the call waits.
    wait->servicesSignal = g_dbus_connection_signal_subscribe(wait->connection, wait->serviceName.c_str(), "org.freedesktop.Secret.Service",
        nullptr, "/org/freedesktop/secrets", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onKeyringChanged, g_object_ref(task), g_object_unref);
    wait->propertiesSignal = g_dbus_connection_signal_subscribe(wait->connection, wait->serviceName.c_str(), "org.freedesktop.DBus.Properties",
        "PropertiesChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onKeyringChanged, g_object_ref(task), g_object_unref);
    if (cancellable) {
        wait->outer = G_CANCELLABLE(g_object_ref(cancellable));
        // On whichever thread cancels (at once when it is cancelled already); the end is
        // handed to the call's thread.
        wait->outerHandler = g_cancellable_connect(
            cancellable, G_CALLBACK(+[](GCancellable*, gpointer task) { inTaskContext(G_TASK(task), endCancelledPrompt); }), g_object_ref(task),
            g_object_unref);
    }
    g_secretServiceClass->prompt_async(self, prompt, returnType, wait->prompt, onPromptCompleted, g_object_ref(task));
    g_object_unref(task);
}

GVariant* promptFinish(SecretService*, GAsyncResult* result, GError** error)
{
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GVariant* promptSync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable, const GVariantType* returnType, GError** error)
{
    auto call = t_call;
    promptShown(call, +1);
    GVariant* result = g_secretServiceClass->prompt_sync(self, prompt, cancellable, returnType, error);
    if (!result && call) {
        std::lock_guard guard(call->lock);
        call->unanswered = true;
    }
    promptShown(call, -1);
    return result;
}

// libsecret's own service object, telling the call's timer when a prompt waits on the user, and
// ending the wait on a prompt that the keyring will not complete.
GType promptAwareServiceType()
{
    static const GType type = g_type_register_static_simple(SECRET_TYPE_SERVICE, "KevraKeychainSecretService", sizeof(SecretServiceClass),
        [](gpointer klass, gpointer) {
            g_secretServiceClass = static_cast<SecretServiceClass*>(g_type_class_peek_parent(klass));
            g_secretServiceObjectClass = G_OBJECT_CLASS(g_secretServiceClass);
            G_OBJECT_CLASS(klass)->constructor = constructOnItsConnection;
            auto* service = static_cast<SecretServiceClass*>(klass);
            service->prompt_async = promptAsync;
            service->prompt_finish = promptFinish;
            service->prompt_sync = promptSync;
        },
        sizeof(SecretService), nullptr, GTypeFlags(0));
    return type;
}

// Runs `call` with a cancellable that is cancelled if it has not returned within the call's
// limit, the time that a prompt waits on the user counted against the prompt's limit instead:
// after the user's answer what is left of the call has its limit afresh. A call or a prompt
// that outlives its limit ends the service for this run.
struct CallOutcome {
    bool ended = false;      // by its limit or the end of the program
    bool unanswered = false; // a prompt ended without the user's answer
    bool needless = false;   // a prompt became needless while it waited
};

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
    std::lock_guard guard(state->lock);
    return std::pair { result, CallOutcome { state->ended, state->unanswered, state->needless } };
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
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(check.address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, cancellable,
        error);
    if (!connection)
        return nullptr;
    // A bus that goes away ends the keyring's calls, not the program.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    t_openingConnection = connection;
    auto* service = static_cast<SecretService*>(g_initable_new(promptAwareServiceType(), cancellable, error, "flags", SECRET_SERVICE_OPEN_SESSION, nullptr));
    t_openingConnection = nullptr;
    if (!service) {
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(connection);
        return nullptr;
    }
    std::lock_guard guard(check.lock);
    if (!check.unanswering) {
        check.service = SECRET_SERVICE(g_object_ref(service));
        check.connection = connection;
    } else {
        g_object_unref(connection); // the service holds it for this one call
    }
    return service;
}

// Runs `operation` on the shared service, within the call's limit. A call that failed on a
// prompt that became needless (another program's prompt made or opened the default keyring
// meanwhile) is made once more: the keyring now takes it without asking.
template <typename Operation>
auto onTheService(BusCheck& check, GError** error, Operation operation)
{
    for (int attempt = 1;; ++attempt) {
        auto outcome = withinCallLimit(check, [&](GCancellable* cancellable) {
            using Result = decltype(operation(nullptr, cancellable));
            SecretService* service = sharedService(check, cancellable, error);
            if (!service)
                return Result {};
            Result result = operation(service, cancellable);
            g_object_unref(service);
            return result;
        });
        if (!outcome.second.needless || !*error || attempt == 2 || check.unanswering)
            return outcome;
        g_clear_error(error);
    }
}

Error unanswering(BusCheck& check)
{
    std::lock_guard guard(check.lock);
    return Error(kKeychainErrorDomain, check.ending ? KeychainErrorEnded : KeychainErrorUnavailable,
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
            return bool(secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret, cancellable, &error));
        }).first;
        secret_value_unref(secret);
        g_hash_table_unref(attributes);
        if (!stored)
            return failure(m_check->ending ? KeychainErrorEnded : KeychainErrorWrite, error);
        return {};
    }

    Expected<std::optional<std::string>> get(const std::string& key) override
    {
        if (m_check->unanswering)
            return unanswering(*m_check);
        GError* error = nullptr;
        GHashTable* attributes = attributesOf(key);
        bool locked = false;
        auto [value, outcome] = onTheService(*m_check, &error, [&](SecretService* service, GCancellable* cancellable) {
            SecretValue* found = secret_service_lookup_sync(service, schema(), attributes, cancellable, &error);
            // A keyring lists nothing of a locked collection: the default one is unlocked (its
            // prompt, as a store into it asks), and asked again.
            if (!found && !error) {
                if (auto path = lockedDefaultCollection(service, cancellable)) {
                    const gchar* paths[] = { path->c_str(), nullptr };
                    gchar** unlocked = nullptr;
                    if (secret_service_unlock_dbus_paths_sync(service, paths, cancellable, &unlocked, &error) > 0)
                        found = secret_service_lookup_sync(service, schema(), attributes, cancellable, &error);
                    else if (!error)
                        locked = true;
                    g_strfreev(unlocked);
                }
            }
            locked = locked || (!found && !error && stillLocked(service, attributes, cancellable));
            return found;
        });
        g_hash_table_unref(attributes);
        if (error) {
            if (value)
                secret_value_unref(value);
            return failure(m_check->ending ? KeychainErrorEnded : KeychainErrorRead, error);
        }
        // libsecret answers "none" when the item's keyring stayed locked: its unlock prompt was
        // dismissed or ended, or the keyring unlocked nothing without asking (it does so while
        // another prompt of it waits). The item may well be there, behind the lock.
        if (!value && (locked || outcome.unanswered || outcome.ended))
            return Error(kKeychainErrorDomain, m_check->ending ? KeychainErrorEnded : KeychainErrorRead,
                { { platform::base::kLocalizedDescriptionKey,
                    std::string(outcome.ended ? "the Secret Service's call was ended before its keyring answered"
                                              : "the keyring stayed locked: its prompt was not answered") } });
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
        bool locked = false;
        auto outcome = onTheService(*m_check, &error, [&](SecretService* service, GCancellable* cancellable) {
            bool cleared = secret_service_clear_sync(service, schema(), attributes, cancellable, &error);
            // A keyring lists nothing of a locked collection, so nothing was removed there: it
            // is unlocked (its prompt) and cleared again.
            if (!error) {
                if (auto path = lockedDefaultCollection(service, cancellable)) {
                    const gchar* paths[] = { path->c_str(), nullptr };
                    gchar** unlocked = nullptr;
                    if (secret_service_unlock_dbus_paths_sync(service, paths, cancellable, &unlocked, &error) > 0)
                        cleared = secret_service_clear_sync(service, schema(), attributes, cancellable, &error) || cleared;
                    else if (!error)
                        locked = true;
                    g_strfreev(unlocked);
                }
            }
            return cleared;
        }).second;
        g_hash_table_unref(attributes);
        if (error)
            return failure(m_check->ending ? KeychainErrorEnded : KeychainErrorWrite, error);
        // The item may well be there still, behind the lock.
        if (locked || outcome.unanswered || outcome.ended)
            return Error(kKeychainErrorDomain, m_check->ending ? KeychainErrorEnded : KeychainErrorWrite,
                { { platform::base::kLocalizedDescriptionKey, std::string("the keyring stayed locked: nothing was removed there") } });
        return {};
    }

private:
    // The path of the keyring's default collection when it is there and locked.
    static std::optional<std::string> lockedDefaultCollection(SecretService* service, GCancellable* cancellable)
    {
        GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
        const gchar* name = g_dbus_proxy_get_name(G_DBUS_PROXY(service));
        GVariant* alias = g_dbus_connection_call_sync(bus, name, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
            g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, nullptr);
        if (!alias)
            return std::nullopt;
        const gchar* path = nullptr;
        g_variant_get(alias, "(&o)", &path);
        std::optional<std::string> found;
        if (g_strcmp0(path, "/") != 0) {
            GVariant* answer = g_dbus_connection_call_sync(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                cancellable, nullptr);
            if (answer) {
                GVariant* locked = nullptr;
                g_variant_get(answer, "(v)", &locked);
                if (g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(locked))
                    found = path;
                g_variant_unref(locked);
                g_variant_unref(answer);
            }
        }
        g_variant_unref(alias);
        return found;
    }

    // Whether an item of `attributes` is there but locked (asked without unlocking anything).
    static bool stillLocked(SecretService* service, GHashTable* attributes, GCancellable* cancellable)
    {
        GList* items = secret_service_search_sync(service, schema(), attributes, SECRET_SEARCH_ALL, cancellable, nullptr);
        bool locked = false;
        for (GList* item = items; item; item = item->next)
            locked = locked || secret_item_get_locked(SECRET_ITEM(item->data));
        g_list_free_full(items, g_object_unref);
        return locked;
    }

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
        check->ending = true;
        stopAsking(*check, "the program is ending");
        // What a call under way still uses it keeps a reference of its own.
        SecretService* service = nullptr;
        GDBusConnection* connection = nullptr;
        {
            std::lock_guard guard(check->lock);
            service = std::exchange(check->service, nullptr);
            connection = std::exchange(check->connection, nullptr);
        }
        if (service)
            g_object_unref(service);
        // Not closed: a call that is being ended may still send its prompt's dismissal on it.
        if (connection)
            g_object_unref(connection);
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
