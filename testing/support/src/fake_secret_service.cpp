/*
 * Serves a keyring on a D-Bus session bus from memory, so that code using the Secret Service can
 * be tested, and lets a test steer how it locks, prompts, fails or hangs. A BusService thread
 * dispatches calls to State::onCall, which answers from the item map; prompts are completed later
 * by a timer on that same thread. The test's own thread changes and reads the state through
 * FakeSecretService, with one mutex between the two. SecretServiceSession puts a private bus under
 * it, points DBUS_SESSION_BUS_ADDRESS there and can restart the service with its items kept.
 */
#include <testing/support/fake_secret_service.h>

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testing::support {

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";

// GDBus checks calls against this description before onCall runs, so the branches there unpack
// arguments by fixed format strings without testing types. A new method needs an entry here and a
// branch in onCall; without the branch it gets the empty reply at the end.
constexpr const char* kSecretServiceXML = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/><arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
    <method name="Unlock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="GetSecrets"><arg type="ao" direction="in"/><arg type="o" direction="in"/><arg type="a{o(oayays)}" direction="out"/></method>
    <method name="CreateCollection"><arg type="a{sv}" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <signal name="CollectionCreated"><arg type="o"/></signal>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/><arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg type="o" direction="out"/></method>
    <method name="GetSecret"><arg type="o" direction="in"/><arg type="(oayays)" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

} // namespace

// What the two threads share. The service's thread enters through onCall, onProperty and
// completePrompt, the test's thread through FakeSecretService; both take m_lock before they touch
// the fields that change while serving.
struct FakeSecretService::State {
    using Item = FakeSecretService::Item;
    using Items = FakeSecretService::Items;
    using PromptAnswer = FakeSecretService::PromptAnswer;

    State(const std::string& address, std::chrono::milliseconds promptDelay, Items items, bool defaultCollection)
        : m_promptDelay(promptDelay)
        , m_node(g_dbus_node_info_new_for_xml(kSecretServiceXML, nullptr))
        , m_hasDefault(defaultCollection)
        , m_items(std::move(items))
    {
        // The number after the last slash seeds m_next, so new paths do not collide with the given
        // ones: with items ending in /3 and /7, m_next becomes 7 and the next object gets 8.
        // std::stoul throws when that last part holds no number.
        for (const auto& [path, item] : m_items)
            m_next = std::max(m_next, unsigned(std::stoul(path.substr(path.rfind('/') + 1))));
        // Comes after the rest is set up, because the callback runs on the new thread and reads
        // m_node and m_items. The alias is registered as a collection beside the real one, and
        // calls by either path reach the same state.
        m_service = std::make_unique<BusService>(address, kSecretsName, [this](GDBusConnection* bus) {
            m_bus = bus;
            registerObject("/org/freedesktop/secrets");
            registerObject(kCollection);
            registerObject("/org/freedesktop/secrets/aliases/default");
            for (const auto& [path, item] : m_items)
                registerObject(path);
        });
    }
    ~State()
    {
        // Ends the service's thread first. After that no callback can touch the kept invocations,
        // the prompts or m_node, so they are released below without the lock.
        m_service.reset();
        for (auto* invocation : m_unanswered)
            g_object_unref(invocation);
        for (auto& [path, prompt] : m_prompts)
            if (prompt.objects)
                g_variant_unref(prompt.objects);
        g_dbus_node_info_unref(m_node);
    }

    // The interface that answers at `path`.
    static const char* interfaceAt(const std::string& path)
    {
        // Cuts the common root off: "/org/freedesktop/secrets/prompt/3" leaves "/prompt/3", a
        // prompt, and the bare root leaves nothing, the service. The path must begin with that
        // root, since it is cut by length and not compared.
        const std::string node = path.substr(std::string("/org/freedesktop/secrets").size());
        if (node.empty())
            return "org.freedesktop.Secret.Service";
        if (node == "/collection/login" || node == "/aliases/default")
            return "org.freedesktop.Secret.Collection";
        if (node.rfind("/collection/login/", 0) == 0)
            return "org.freedesktop.Secret.Item";
        if (node.rfind("/prompt/", 0) == 0)
            return "org.freedesktop.Secret.Prompt";
        return "org.freedesktop.Secret.Session";
    }

    // Items, prompts and sessions get their objects as they are made (on the service's thread,
    // or before it serves).
    void registerObject(const std::string& path)
    {
        static const GDBusInterfaceVTable vtable { &State::onCall, &State::onProperty, nullptr, {} };
        // GDBus runs the callbacks in the thread-default context of the thread that registers, so
        // registering from the service's thread is what keeps onCall and onProperty there.
        g_dbus_connection_register_object(
            m_bus, path.c_str(), g_dbus_node_info_lookup_interface(m_node, interfaceAt(path)), &vtable, this, nullptr, nullptr);
    }

    static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property, GError**, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        std::lock_guard guard(self->m_lock);
        if (g_strcmp0(property, "Collections") == 0) {
            const gchar* paths[] = { kCollection, nullptr };
            return g_variant_new_objv(paths, -1);
        }
        (void)path;
        // One flag stands for the collection and its items alike, so the path makes no difference.
        return g_variant_new_boolean(self->m_locked);
    }

    // Builds the (oayays) struct of session, parameters, value and content type. A plain session
    // has no parameters, hence the empty array. The bytes are copied, and the floating result is
    // taken over by the container it is put into.
    GVariant* secretFor(const Item& item, const char* session) const
    {
        return g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1), "text/plain");
    }

    static void onCall(GDBusConnection* bus, const gchar*, const gchar* path, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        // Held for the whole call, replies included. std::mutex is not recursive, so nothing
        // called from here may take m_lock again; registerObject and secretFor rely on the
        // caller's hold.
        std::unique_lock guard(self->m_lock);
        const std::string name = method;
        // Looked up before the failing methods, so a name in both sets hangs. Both checks go by
        // the bare method name and come before the counters: a Prompt that hangs or fails is not
        // counted as shown.
        if (self->m_hangingMethods.count(name)) {
            // Kept without a reply, so the caller waits until its own timeout or the end of the
            // connection.
            self->m_unanswered.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
            return;
        }
        if (self->m_failingMethods.count(name))
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "the keyring failed");
        if (name == "OpenSession") {
            const gchar* algorithm = nullptr;
            g_variant_get_child(parameters, 0, "&s", &algorithm);
            // A client that offers an encrypted algorithm first is told so and can ask again for
            // "plain". Such refusals do not count as opened sessions.
            if (g_strcmp0(algorithm, "plain") != 0)
                return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", "plain only");
            ++self->m_sessionsOpened;
            // Sessions, prompts and items draw on one counter, so a number is not used twice
            // within a run.
            const std::string session = "/org/freedesktop/secrets/session/" + std::to_string(++self->m_next);
            self->registerObject(session);
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), session.c_str()));
        }
        if (name == "SearchItems") {
            GVariant* wanted = g_variant_get_child_value(parameters, 0);
            std::vector<const gchar*> found;
            for (const auto& [itemPath, item] : self->m_items) {
                // An item matches when it has every wanted pair; further attributes of its own do
                // not matter. Wanting {a: 1} finds an item with {a: 1, b: 2}, and an empty request
                // finds all items.
                bool matches = true;
                GVariantIter iter;
                const gchar* key = nullptr;
                const gchar* value = nullptr;
                g_variant_iter_init(&iter, wanted);
                while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
                    auto at = item.attributes.find(key);
                    matches = matches && at != item.attributes.end() && at->second == value;
                }
                if (matches)
                    found.push_back(itemPath.c_str());
            }
            g_variant_unref(wanted);
            // Hides the matches altogether, where a locked keyring otherwise still lists them as
            // locked.
            if (self->m_locked && self->m_hideWhileLocked)
                found.clear();
            // The length of -1 below makes g_variant_new_objv read up to this null. The pointers
            // refer to keys of m_items, which stay put while the lock is held.
            found.push_back(nullptr);
            const gchar* none[] = { nullptr };
            GVariant* all = g_variant_new_objv(found.data(), -1);
            GVariant* empty = g_variant_new_objv(none, -1);
            // The first list is for unlocked items, the second for locked ones. With a single lock
            // state the matches all go to one side.
            return g_dbus_method_invocation_return_value(
                invocation, self->m_locked ? g_variant_new("(@ao@ao)", empty, all) : g_variant_new("(@ao@ao)", all, empty));
        }
        if (name == "Unlock") {
            GVariant* objects = g_variant_get_child_value(parameters, 0);
            // The prompt path "/" means that no prompt is needed, and the objects count as
            // unlocked at once.
            if (!self->m_locked) {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", objects, g_variant_new_object_path("/")));
                return;
            }
            // Reports success with nothing unlocked and no prompt to wait for, while m_locked
            // stays true.
            if (self->m_unlockNothing) {
                g_variant_unref(objects);
                const gchar* none[] = { nullptr };
                return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", g_variant_new_objv(none, -1), g_variant_new_object_path("/")));
            }
            const std::string prompt = "/org/freedesktop/secrets/prompt/" + std::to_string(++self->m_next);
            // The entry takes over the reference to `objects`, which completePrompt, Dismiss or
            // the destructor gives back. The keyring stays locked until the prompt is completed.
            self->m_prompts[prompt] = { objects, false };
            self->registerObject(prompt);
            const gchar* none[] = { nullptr };
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", g_variant_new_objv(none, -1), g_variant_new_object_path(prompt.c_str())));
        }
        // Both methods collect their secrets in the same dictionary. GetSecret puts in the one
        // path it was called on, then takes its single entry out again.
        if (name == "GetSecrets" || name == "GetSecret") {
            const gchar* session = nullptr;
            GVariantBuilder secrets;
            g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
            std::vector<std::string> paths;
            if (name == "GetSecret") {
                g_variant_get(parameters, "(&o)", &session);
                paths.push_back(path);
            } else {
                GVariantIter* iter = nullptr;
                g_variant_get(parameters, "(ao&o)", &iter, &session);
                const gchar* itemPath = nullptr;
                while (g_variant_iter_next(iter, "&o", &itemPath))
                    paths.push_back(itemPath);
                g_variant_iter_free(iter);
            }
            // Unknown items, and all items while locked, are left out without an error, so
            // GetSecrets may return fewer entries than were asked for.
            for (const auto& itemPath : paths)
                if (auto item = self->m_items.find(itemPath); item != self->m_items.end() && !self->m_locked)
                    g_variant_builder_add(&secrets, "{o@(oayays)}", itemPath.c_str(), self->secretFor(item->second, session));
            GVariant* all = g_variant_builder_end(&secrets);
            if (name == "GetSecrets")
                return g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&all, 1));
            // An entry is a pair of path and secret, so child 1 of entry 0 is the secret. An empty
            // dictionary leaves null, which becomes the IsLocked error below.
            GVariant* one = g_variant_n_children(all) ? g_variant_get_child_value(g_variant_get_child_value(all, 0), 1) : nullptr;
            // No reply took the dictionary over on this way, so it is still floating: it is sunk
            // first and then released.
            g_variant_unref(g_variant_ref_sink(all));
            if (!one)
                return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked", "locked");
            return g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&one, 1));
        }
        // The alias name is not looked at, so any alias gives the login collection, or "/" when
        // there is none.
        if (name == "ReadAlias")
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", self->m_hasDefault ? kCollection : "/"));
        if (name == "CreateCollection") {
            // Nothing is created yet: the reply has "/" for the collection and a prompt, and
            // completePrompt sets m_hasDefault. The requested properties and alias are not read.
            const std::string prompt = "/org/freedesktop/secrets/prompt/" + std::to_string(++self->m_next);
            self->m_prompts[prompt] = { nullptr, true };
            self->registerObject(prompt);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
        }
        if (name == "CreateItem") {
            // A missing collection is reported before a locked one, so a keyring that is both
            // gives NoSuchObject.
            if (!self->m_hasDefault)
                return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.NoSuchObject", "no such collection");
            if (self->m_locked)
                return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked", "the collection is locked");
            GVariant* properties = g_variant_get_child_value(parameters, 0);
            GVariant* secret = g_variant_get_child_value(parameters, 1);
            Item item;
            if (GVariant* attributes = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
                GVariantIter iter;
                const gchar* key = nullptr;
                const gchar* value = nullptr;
                g_variant_iter_init(&iter, attributes);
                while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
                    item.attributes[key] = value;
                g_variant_unref(attributes);
            }
            GVariant* bytes = g_variant_get_child_value(secret, 2);
            gsize length = 0;
            // `data` points into `bytes`, so the secret is copied out before the unref. The copy
            // goes by length, which keeps zero bytes inside a secret.
            const void* data = g_variant_get_fixed_array(bytes, &length, 1);
            item.secret.assign(static_cast<const char*>(data), length);
            g_variant_unref(bytes);
            g_variant_unref(secret);
            g_variant_unref(properties);
            std::string itemPath;
            // An item is replaced when its attributes are equal as a whole, not just a subset as
            // in SearchItems. The call's replace argument is not read.
            for (const auto& [existing, stored] : self->m_items)
                if (stored.attributes == item.attributes)
                    itemPath = existing;
            // Only a new item gets a number and an object. A replaced one keeps its path, where an
            // object is already registered.
            if (itemPath.empty()) {
                itemPath = "/org/freedesktop/secrets/collection/login/" + std::to_string(++self->m_next);
                self->registerObject(itemPath);
            }
            self->m_items[itemPath] = item;
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", itemPath.c_str(), "/"));
        }
        if (name == "Delete") {
            // Drops the item from the map but leaves its object registered. An item stored later
            // gets a fresh number, so it does not run into the old object.
            self->m_items.erase(path);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
        }
        if (name == "Prompt") {
            ++self->m_promptsShown;
            // A woken waiter needs m_lock to go on, and this call holds it until it returns. By
            // then the reply is handed to GDBus and any timer is set.
            self->m_prompted.notify_all();
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // The prompt counts as shown, but Completed does not follow by itself; its entry stays
            // until a Dismiss or the destructor.
            if (self->m_answer == PromptAnswer::Never || self->m_answer == PromptAnswer::Forgotten)
                return;
            auto* completion = new std::pair<State*, std::string>(self, path);
            // Completion is put off to a timer so that the client has its reply to Prompt before
            // the signal. A dismissing answer comes without the delay.
            GSource* source = g_timeout_source_new(self->m_answer == PromptAnswer::Dismiss ? 0 : guint(self->m_promptDelay.count()));
            // The source owns the pair and deletes it when it is destroyed, whether it fired or
            // went away with its context.
            g_source_set_callback(source, &State::completePrompt, completion,
                [](gpointer p) { delete static_cast<std::pair<State*, std::string>*>(p); });
            // This runs on the service's thread, whose thread-default context is the one
            // BusService loops on, so completePrompt runs there too.
            g_source_attach(source, g_main_context_get_thread_default());
            g_source_unref(source);
            (void)bus;
            return;
        }
        if (name == "Dismiss") {
            // Counted before the answer is chosen, so a Dismiss that gets the error below still
            // wakes waitForDismissals.
            ++self->m_dismissals;
            self->m_prompted.notify_all();
            // As a keyring answers for a prompt it dropped without completing it.
            if (self->m_answer == PromptAnswer::Forgotten)
                return g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.UnknownMethod", ("Object does not exist at path " + std::string(path)).c_str());
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // As a keyring does: the dismissed prompt says it completed.
            if (auto prompt = self->m_prompts.find(path); prompt != self->m_prompts.end()) {
                // Prompts from CreateCollection have no objects.
                if (prompt->second.objects)
                    g_variant_unref(prompt->second.objects);
                // With the entry gone, a timer still pending for this prompt finds nothing in
                // completePrompt and sends no second Completed.
                self->m_prompts.erase(prompt);
                const gchar* none[] = { nullptr };
                g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.Secret.Prompt", "Completed",
                    g_variant_new("(bv)", TRUE, g_variant_new_objv(none, -1)), nullptr);
            }
            return;
        }
        // Close
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Carries out what the prompt stood for and then tells the clients. The state changes under
    // the lock; the signals go out after it is released, when a client that reacts to them finds
    // the new state.
    static gboolean completePrompt(gpointer data)
    {
        auto* completion = static_cast<std::pair<State*, std::string>*>(data);
        State* self = completion->first;
        GVariant* completed = nullptr;
        bool created = false;
        {
            std::lock_guard guard(self->m_lock);
            auto found = self->m_prompts.find(completion->second);
            // Dismissed in the meantime, and Dismiss has already sent the signal.
            if (found == self->m_prompts.end())
                return G_SOURCE_REMOVE;
            auto prompt = found->second;
            self->m_prompts.erase(found);
            // Read anew here, so a change through answerPrompts between the Prompt call and the
            // timer still decides the outcome.
            if (self->m_answer == PromptAnswer::Dismiss) {
                const gchar* none[] = { nullptr };
                completed = g_variant_new("(bv)", TRUE, g_variant_new_objv(none, -1));
            } else if (prompt.create) {
                // Only the first creation is announced; a prompt completed when the collection
                // already exists just unlocks it.
                created = !self->m_hasDefault;
                self->m_hasDefault = true;
                self->m_locked = false;
                completed = g_variant_new("(bv)", FALSE, g_variant_new_object_path(kCollection));
            } else {
                self->m_locked = false;
                // The variant takes its own reference to the objects, so the prompt's can be
                // dropped right after.
                completed = g_variant_new("(bv)", FALSE, prompt.objects);
            }
            if (prompt.objects)
                g_variant_unref(prompt.objects);
        }
        // As a keyring does: the new collection is told before the prompt's end.
        if (created)
            self->collectionCreated();
        g_dbus_connection_emit_signal(
            self->m_bus, nullptr, completion->second.c_str(), "org.freedesktop.Secret.Prompt", "Completed", completed, nullptr);
        return G_SOURCE_REMOVE;
    }

    // Tells clients of the collection and that it is unlocked. It takes no lock itself and is
    // called with none held, from the service's thread by completePrompt and from the test's by
    // makeDefaultCollection.
    void collectionCreated()
    {
        g_dbus_connection_emit_signal(
            m_bus, nullptr, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "CollectionCreated", g_variant_new("(o)", kCollection), nullptr);
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "Locked", g_variant_new_boolean(FALSE));
        const gchar* none[] = { nullptr };
        g_dbus_connection_emit_signal(m_bus, nullptr, kCollection, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(s@a{sv}@as)", "org.freedesktop.Secret.Collection", g_variant_builder_end(&changed), g_variant_new_strv(none, -1)), nullptr);
    }

    // What a prompt does once completed: `objects` is set for an unlock, `create` for a new
    // collection, not both.
    struct Prompt {
        GVariant* objects = nullptr; // those an unlock unlocks
        bool create = false;         // makes the default collection
    };

    std::chrono::milliseconds m_promptDelay;
    GDBusNodeInfo* m_node = nullptr;
    // Set on the service's thread before it serves.
    GDBusConnection* m_bus = nullptr;
    // Guards the fields below that change while serving. The delay, the node and the connection
    // are fixed once serving starts and are read without it.
    mutable std::mutex m_lock;
    bool m_locked = false;
    bool m_hasDefault = true;
    bool m_unlockNothing = false;
    bool m_hideWhileLocked = false;
    PromptAnswer m_answer = PromptAnswer::Unlock;
    int m_promptsShown = 0;
    // Shared by those who wait for prompts and those who wait for dismissals, hence notify_all:
    // waking just one could pick a waiter whose count has not changed.
    mutable std::condition_variable m_prompted;
    int m_sessionsOpened = 0;
    int m_dismissals = 0;
    // The last number given out; it is raised before use.
    unsigned m_next = 0;
    Items m_items;
    std::set<std::string> m_hangingMethods;
    std::set<std::string> m_failingMethods;
    std::vector<GDBusMethodInvocation*> m_unanswered;
    std::map<std::string, Prompt> m_prompts;
    std::unique_ptr<BusService> m_service;
};


FakeSecretService::FakeSecretService(const std::string& address, std::chrono::milliseconds promptDelay, Items items, bool defaultCollection)
    : m_state(std::make_unique<State>(address, promptDelay, std::move(items), defaultCollection))
{
}

FakeSecretService::~FakeSecretService() = default;

// False when the bus could not be reached or another connection holds the name.
bool FakeSecretService::owned() const { return m_state->m_service->owned(); }

// Matches the bare D-Bus method name, such as "SearchItems", on whichever interface it is called,
// and holds for calls that arrive from now on.
void FakeSecretService::leaveUnanswered(const std::string& method)
{
    std::lock_guard guard(m_state->m_lock);
    m_state->m_hangingMethods.insert(method);
}

void FakeSecretService::fail(const std::string& method)
{
    std::lock_guard guard(m_state->m_lock);
    m_state->m_failingMethods.insert(method);
}

// Sets both under one hold of the lock, so no call sees the keyring locked with the previous
// answer still in place.
void FakeSecretService::lock(PromptAnswer answer)
{
    std::lock_guard guard(m_state->m_lock);
    m_state->m_locked = true;
    m_state->m_answer = answer;
}

// Sends no signal; clients see the change at their next call or property read. Prompts already
// made stay pending.
void FakeSecretService::unlock()
{
    std::lock_guard guard(m_state->m_lock);
    m_state->m_locked = false;
}

void FakeSecretService::answerPrompts(PromptAnswer answer)
{
    std::lock_guard guard(m_state->m_lock);
    m_state->m_answer = answer;
}

void FakeSecretService::unlockNothing()
{
    std::lock_guard guard(m_state->m_lock);
    m_state->m_unlockNothing = true;
}

void FakeSecretService::hideWhileLocked()
{
    std::lock_guard guard(m_state->m_lock);
    m_state->m_hideWhileLocked = true;
}

// The lock is released before the signals are sent. Unlike a completed prompt, this announces the
// collection even if there was one already.
void FakeSecretService::makeDefaultCollection()
{
    {
        std::lock_guard guard(m_state->m_lock);
        m_state->m_hasDefault = true;
        m_state->m_locked = false;
    }
    m_state->collectionCreated();
}

// Returns a copy, which stays as it is when later calls change the keyring.
FakeSecretService::Items FakeSecretService::items() const
{
    std::lock_guard guard(m_state->m_lock);
    return m_state->m_items;
}

int FakeSecretService::sessionsOpened() const
{
    std::lock_guard guard(m_state->m_lock);
    return m_state->m_sessionsOpened;
}

int FakeSecretService::dismissals() const
{
    std::lock_guard guard(m_state->m_lock);
    return m_state->m_dismissals;
}

int FakeSecretService::promptsShown() const
{
    std::lock_guard guard(m_state->m_lock);
    return m_state->m_promptsShown;
}

// Counts from the construction of the service, not from this call: after one earlier prompt,
// waiting for 2 waits for one more. It has no time limit and returns at once when the count is
// already reached.
void FakeSecretService::waitForPrompts(int count) const
{
    std::unique_lock guard(m_state->m_lock);
    m_state->m_prompted.wait(guard, [&] { return m_state->m_promptsShown >= count; });
}

void FakeSecretService::waitForDismissals(int count) const
{
    std::unique_lock guard(m_state->m_lock);
    m_state->m_prompted.wait(guard, [&] { return m_state->m_dismissals >= count; });
}

// Looks for an item whose attribute named "key" has this value and ignores the lock state. An item
// with an empty secret gives an empty string, not nullopt.
std::optional<std::string> FakeSecretService::stored(const std::string& key) const
{
    std::lock_guard guard(m_state->m_lock);
    for (const auto& [path, item] : m_state->m_items)
        if (auto found = item.attributes.find("key"); found != item.attributes.end() && found->second == key)
            return item.secret;
    return std::nullopt;
}

SecretServiceSession::SecretServiceSession(std::filesystem::path folder, std::chrono::milliseconds promptDelay, FakeSecretService::Items items,
    bool defaultCollection)
    : m_folder(std::move(folder))
    , m_promptDelay(promptDelay)
{
    // Remembered before start() overwrites the variable, for the destructor to put back.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        m_savedAddress = old;
    start(m_folder / "bus", std::move(items), defaultCollection);
}

// Lets go of the service and the shared connection while the daemon still runs; the bus itself
// ends after this body, with the members.
SecretServiceSession::~SecretServiceSession()
{
    stop();
    if (m_savedAddress)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress->c_str(), 1);
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
}

bool SecretServiceSession::running() const { return m_service && m_service->owned(); }

void SecretServiceSession::start(const std::filesystem::path& busFolder, FakeSecretService::Items items, bool defaultCollection)
{
    m_bus = std::make_unique<PrivateSessionBus>(busFolder);
    // m_service stays empty then, so running() is false and the environment is left as it was.
    if (!m_bus->running())
        return;
    // Has to be in the environment before g_bus_get_sync, which takes the session bus's address
    // from there.
    m_address = m_bus->address();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    // libsecret talks over the process's shared connection to the bus, which by default ends
    // the process when the bus goes; this bus goes at the end of the test.
    m_shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (m_shared)
        g_dbus_connection_set_exit_on_close(m_shared, FALSE);
    // Returns once the service's thread has asked for the name, or after BusService's time limit,
    // so clients started afterwards normally find the service there.
    m_service.emplace(m_address, m_promptDelay, std::move(items), defaultCollection);
}

void SecretServiceSession::stop()
{
    m_service.reset();
    g_clear_object(&m_shared);
}

// Needs a bus that started, as its address is taken apart below. Items survive; the lock state,
// counters and steered failures start afresh.
void SecretServiceSession::restart(const std::function<void()>& ending)
{
    // Copied before `ending` runs, so what `ending` stores is not carried over. The old service
    // still answers during `ending` and is gone before the new one asks for its name.
    auto items = m_service ? m_service->items() : FakeSecretService::Items {};
    ending();
    m_service.reset();
    // The same bus, with the same socket, named anew: what the process learnt of the bus by its
    // name (that its Secret Service is asked nothing more) is the last run's, and what it
    // still holds of its connection to it (a prompt that libsecret waits on) stays usable.
    const std::string prefix = "unix:path=";
    const std::filesystem::path socket = m_bus->address().substr(prefix.size());
    ++m_restarts;
    // Each restart adds one more "/.", which gives a new string for the same file: /t/bus/bus
    // becomes /t/bus/./bus, then /t/bus/././bus. m_bus keeps the first spelling, so the dots are
    // counted from there.
    m_address = prefix + socket.parent_path().string();
    for (int i = 0; i < m_restarts; ++i)
        m_address += "/.";
    m_address += "/" + socket.filename().string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    // The default collection is there after a restart, whatever start() was given.
    m_service.emplace(m_address, m_promptDelay, std::move(items), true);
}

} // namespace testing::support
