/*
 * Asks the desktop's file chooser over D-Bus and turns its reply into a ChooserAnswer.
 * ChooserCall::start builds a PortalCall, whose detached thread connects to the session bus,
 * subscribes to the response signal, sends the request and runs a private GLib loop until the
 * signal or a cancel ends it. The answer then goes to the main queue. The thread owns the bus
 * connection and the answer fields, while cancel() reaches it through an atomic flag, a
 * GCancellable and a source posted to its loop.
 */
#include "file_chooser_portal.h"

#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>

#include <gio/gio.h>

#include <SDL_syswm.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform::ui::portal {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

void logLine(const std::string& line) { platform::base::logMessage(platform::base::LogLevel::Info, line); }

std::string errorText(GError* error) { return error && error->message ? error->message : "unknown error"; }

// The request object's path the portal makes for our token: the caller's unique name without
// its colon, dots turned to underscores.
std::string requestPath(const char* uniqueName, const std::string& token)
{
    // With ":1.42" and token "kevra900_1" the result is
    // "/org/freedesktop/portal/desktop/request/1_42/kevra900_1". A null name counts as empty.
    std::string sender = uniqueName ? uniqueName : "";
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    for (auto& c : sender)
        if (c == '.')
            c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Builds an array holding a single filter, whose label joins the patterns: "png" and "jpg" give
// the label "*.png, *.jpg" and the patterns *.png, *.PNG, *.jpg and *.JPG. The result is a
// floating variant, which the builder it is added to takes over.
GVariant* filtersOf(const std::vector<std::string>& types)
{
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    std::string name;
    for (const auto& type : types) {
        // Glob patterns, matched as written: the lower and upper case forms both.
        std::string lower, upper;
        // The cast to unsigned char matters: tolower and toupper are undefined for negative values
        // other than EOF, which a plain char may hold for non-ASCII bytes.
        for (char c : type) {
            lower += char(std::tolower(static_cast<unsigned char>(c)));
            upper += char(std::toupper(static_cast<unsigned char>(c)));
        }
        g_variant_builder_add(&patterns, "(us)", 0u, ("*." + lower).c_str());
        // A type without letters, such as "7", has equal forms and is listed once.
        if (upper != lower)
            g_variant_builder_add(&patterns, "(us)", 0u, ("*." + upper).c_str());
        name += (name.empty() ? "" : ", ") + std::string("*.") + lower;
    }
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    g_variant_builder_add(&filters, "(s@a(us))", name.c_str(), g_variant_builder_end(&patterns));
    return g_variant_builder_end(&filters);
}

// Returns a floating tuple that the D-Bus call consumes, so the caller must not unref it. Optional
// strings are left out when empty rather than sent as "".
GVariant* parametersOf(const ChooserRequest& request, const std::string& token)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // This must be the same token that requestPath was given, or the portal's request object would
    // not sit at the path already subscribed to.
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(request.modal));
    if (!request.acceptLabel.empty())
        g_variant_builder_add(&options, "{sv}", "accept_label", g_variant_new_string(request.acceptLabel.c_str()));
    if (!request.types.empty()) {
        GVariant* filters = filtersOf(request.types);
        // Adding the variant sinks its floating reference; the pointer stays usable below because
        // the builder now holds it.
        g_variant_builder_add(&options, "{sv}", "filters", filters);
        // The filters' first (and only) entry, as the chosen one.
        GVariant* first = g_variant_get_child_value(filters, 0);
        g_variant_builder_add(&options, "{sv}", "current_filter", first);
    }
    if (request.save) {
        if (!request.currentName.empty())
            g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.currentName.c_str()));
        // Sent as a byte string because a file path need not be valid UTF-8, which a D-Bus string
        // must be.
        if (!request.currentFolder.empty())
            g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(request.currentFolder.c_str()));
    } else {
        g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(request.multiple));
        if (request.directory)
            g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
        if (!request.currentFolder.empty())
            g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(request.currentFolder.c_str()));
    }
    return g_variant_new("(ss@a{sv})", request.parentWindow.c_str(), request.title.c_str(), g_variant_builder_end(&options));
}

// Atomic because each call increments it on its own thread. Together with the process id it makes
// a different token for each call.
std::atomic<unsigned> g_tokens { 0 };

// Kept alive by the shared pointer in its thread as well as by the caller's, so a caller that
// won't cancel may drop the returned call at once.
class PortalCall final : public ChooserCall, public std::enable_shared_from_this<PortalCall> {
public:
    PortalCall(ChooserRequest request, std::chrono::milliseconds answerTime, std::function<void(const ChooserAnswer&)> done)
        : m_request(std::move(request))
        , m_answerTime(answerTime)
        , m_done(std::move(done))
        , m_context(g_main_context_new())
        , m_loop(g_main_loop_new(m_context, FALSE))
        , m_cancellable(g_cancellable_new())
    {
    }

    ~PortalCall() override
    {
        g_object_unref(m_cancellable);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void begin()
    {
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    // Meant for a thread other than the call's own. It covers both places where ask() can block:
    // the cancellable ends a synchronous bus call, the posted source ends the loop.
    void cancel() override
    {
        // Set before the cancellable fires, so that when the bus call fails ask() already sees the
        // flag and reports Cancelled instead of Unavailable.
        m_cancelled = true;
        g_cancellable_cancel(m_cancellable);
        // Wakes the loop on its own thread, which closes the portal's dialog.
        GSource* source = g_idle_source_new();
        // The quit is posted, not called directly: g_main_loop_quit before g_main_loop_run has no
        // lasting effect, whereas a waiting source is dispatched as soon as the loop starts.
        g_source_set_callback(
            source, [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop, nullptr);
        g_source_attach(source, m_context);
        // The context holds its own reference after the attach.
        g_source_unref(source);
    }

private:
    void run()
    {
        // GIO delivers signals to the context that is the thread's default at the time of
        // subscribing, so this has to come before ask().
        g_main_context_push_thread_default(m_context);
        ChooserAnswer answer = ask();
        g_main_context_pop_thread_default(m_context);
        auto done = std::move(m_done);
        platform::dispatch::mainQueue()->async([done, answer] {
            if (done)
                done(answer);
        });
    }

    ChooserAnswer ask()
    {
        // Its outcome is Unavailable by default, which tells the presenter to use the fallback
        // panel.
        ChooserAnswer unavailable;
        const std::string address = sessionBusAddress();
        if (address.empty()) {
            logLine("File panel: no session bus; the application's own panel is shown");
            return unavailable;
        }
        GError* error = nullptr;
        // A private connection, so it can be closed at the end without affecting other users of
        // the bus. The message bus flag makes GIO register with the bus, which yields the unique
        // name needed below.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            m_cancellable, &error);
        if (!bus) {
            logLine("File panel: the session bus cannot be reached (" + errorText(error) + "); the application's own panel is shown");
            g_clear_error(&error);
            return unavailable;
        }
        const std::string token = "kevra" + std::to_string(::getpid()) + "_" + std::to_string(++g_tokens);
        m_handle = requestPath(g_dbus_connection_get_unique_name(bus), token);
        // Listening before asking: the answer may come before the call's own reply is read.
        guint subscription = subscribe(bus, m_handle);
        // The time limit covers only the portal's reply with the request handle. The user's
        // choosing is awaited in the loop below, without a limit.
        GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kChooserInterface,
            m_request.save ? "SaveFile" : "OpenFile", parametersOf(m_request, token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
            int(m_answerTime.count()), m_cancellable, &error);
        ChooserAnswer answer;
        if (!reply) {
            if (m_cancelled) {
                answer.outcome = ChooserOutcome::Cancelled;
            } else {
                logLine("File panel: the desktop's file chooser did not answer (" + errorText(error) + "); the application's own panel is shown");
            }
            g_clear_error(&error);
        } else {
            const gchar* handle = nullptr;
            // The "&o" format borrows the string from the reply, so it is copied into m_handle
            // before the reply is released.
            g_variant_get(reply, "(&o)", &handle);
            // Older portals choose the path themselves.
            if (handle && m_handle != handle) {
                g_dbus_connection_signal_unsubscribe(bus, subscription);
                m_handle = handle;
                subscription = subscribe(bus, m_handle);
            }
            g_variant_unref(reply);
            // A response that arrived during the call waits in m_context and is handled once the
            // loop runs. A cancel between this check and the loop's start is caught by its posted
            // source.
            if (!m_answered && !m_cancelled)
                g_main_loop_run(m_loop);
            // An answer already received wins over a cancel made at the same moment.
            if (m_answered) {
                answer = m_answer;
            } else {
                // Cancelled: the portal's dialog goes too.
                answer.outcome = ChooserOutcome::Cancelled;
                // Passes no cancellable, since m_cancellable is already cancelled and would make
                // this call fail at once. The wait is held to 1000 ms and a failure is ignored.
                GVariant* closed = g_dbus_connection_call_sync(bus, kPortalName, m_handle.c_str(), kRequestInterface, "Close", nullptr,
                    nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
                if (closed)
                    g_variant_unref(closed);
            }
        }
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return answer;
    }

    guint subscribe(GDBusConnection* bus, const std::string& path)
    {
        // Hands over a plain `this`; the thread's shared pointer keeps the object alive until
        // ask() has unsubscribed.
        return g_dbus_connection_signal_subscribe(bus, nullptr, kRequestInterface, "Response", path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onResponse, this, nullptr);
    }

    static void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<PortalCall*>(data);
        // Only the first well-formed response counts. The type check must precede g_variant_get,
        // which requires a matching format.
        if (self->m_answered || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            return;
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        ChooserAnswer answer;
        if (response == 0) {
            answer.outcome = ChooserOutcome::Chosen;
            const gchar** uris = nullptr;
            // The "^a&s" format allocates only the array; its strings belong to results. Hence
            // g_free rather than g_strfreev below, and results is released last.
            if (results && g_variant_lookup(results, "uris", "^a&s", &uris)) {
                for (const gchar** uri = uris; *uri; ++uri) {
                    gchar* file = g_filename_from_uri(*uri, nullptr, nullptr);
                    if (file) {
                        answer.files.emplace_back(file);
                        g_free(file);
                    }
                }
                g_free(uris);
            }
            // Keeps the rule that Chosen comes with at least one file.
            if (answer.files.empty())
                answer.outcome = ChooserOutcome::Cancelled;
        } else if (response == 1) {
            answer.outcome = ChooserOutcome::Cancelled;
        } else {
            // Ended some other way (the portal's own failure): the application's panel instead.
            logLine("File panel: the desktop's file chooser ended without an answer; the application's own panel is shown");
            answer.outcome = ChooserOutcome::Unavailable;
        }
        if (results)
            g_variant_unref(results);
        self->m_answer = std::move(answer);
        self->m_answered = true;
        g_main_loop_quit(self->m_loop);
    }

    ChooserRequest m_request;
    std::chrono::milliseconds m_answerTime;
    std::function<void(const ChooserAnswer&)> m_done;
    // Must stay declared before m_loop: members are initialised in declaration order and the loop
    // is created from this context.
    GMainContext* m_context;
    GMainLoop* m_loop;
    GCancellable* m_cancellable;
    // Path of the current request object, used for the subscription and for Close.
    std::string m_handle;
    std::atomic<bool> m_cancelled { false };
    // Like m_answer, touched only on the call's thread, so it needs no lock.
    bool m_answered = false;
    ChooserAnswer m_answer;
};

} // namespace

std::shared_ptr<ChooserCall> ChooserCall::start(ChooserRequest request, std::chrono::milliseconds answerTime,
    std::function<void(const ChooserAnswer&)> done)
{
    auto call = std::make_shared<PortalCall>(std::move(request), answerTime, std::move(done));
    call->begin();
    return call;
}

std::string sessionBusAddress()
{
    // A variable that is set but empty counts as unset, here and below.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        // With "/run/user/1000" this gives "unix:path=/run/user/1000/bus", but only if a socket is
        // there; a plain file or a missing entry gives an empty address.
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + socket;
    }
    return {};
}

std::string parentWindowHandle(std::uint32_t sdlWindowId)
{
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    SDL_SysWMinfo info;
    // SDL reads this version to learn the layout of the caller's struct, so it must be filled in
    // before SDL_GetWindowWMInfo.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || info.info.x11.window == 0)
        return {};
    char text[32];
    // Hexadecimal without "0x": window 0x3a00007 becomes "x11:3a00007". At most 16 digits follow
    // the prefix, so 32 bytes are enough.
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(info.info.x11.window));
    return text;
}

} // namespace platform::ui::portal
