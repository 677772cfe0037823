/*
 * Lets an object publish named properties as signals and others observe them by dotted path. The
 * registry is made on first use, and the first lookup runs exposeProperties once to fill it
 * through expose(). A path is resolved one link at a time, each object on the way observing the
 * remainder.
 */
#include <platform/reactive/observable_object.h>

namespace platform::reactive {

ObservableObject::ObservableObject() = default;

ObservableObject::~ObservableObject() = default;

ObservableObject::Registry& ObservableObject::registry() const
{
    std::call_once(m_registryMade, [this] { m_registry = std::make_shared<Registry>(); });
    return *m_registry;
}

void ObservableObject::expose(const std::string& key, Signal<KeyPathValue> signal)
{
    KEVRA_ASSERT(!key.empty() && key.find('.') == std::string::npos, "a key is one name without dots: \"" + key + "\"");
    auto& keys = registry();
    std::lock_guard guard(keys.lock);
    keys.keys.insert_or_assign(key, std::move(signal));
}

// call_once must not be re-entered on the same flag: exposeProperties may call expose() and
// changesOf(), which defers its lookup, but not isObservable(), signalForKey() or observeValue()
// on this object.
void ObservableObject::exposeOnce() const
{
    std::call_once(registry().exposed, [this] { const_cast<ObservableObject*>(this)->exposeProperties(); });
}

bool ObservableObject::isObservable(const std::string& key) const
{
    exposeOnce();
    std::lock_guard guard(m_registry->lock);
    return m_registry->keys.count(key) > 0;
}

Signal<KeyPathValue> ObservableObject::signalForKey(const std::string& key) const
{
    exposeOnce();
    std::lock_guard guard(m_registry->lock);
    auto it = m_registry->keys.find(key);
    KEVRA_ASSERT(it != m_registry->keys.end(), "the object has no observable key \"" + key + "\"");
    return it->second;
}

Signal<KeyPathValue> ObservableObject::observeValue(const std::string& keyPath) const
{
    auto dot = keyPath.find('.');
    // For "a.b.c" this looks up "a" and leaves "b.c" as the rest; without a dot, substr(0, npos)
    // is the whole path.
    auto first = signalForKey(keyPath.substr(0, dot));
    if (dot == std::string::npos)
        return first;
    auto rest = keyPath.substr(dot + 1);
    // Each new value of the first link replaces the observation of the rest of the path.
    return first
        .map([rest](const KeyPathValue& link) {
            // A null link yields one empty value instead of ending the path, so a later object in
            // that link is observed again.
            if (!link.object)
                return Signal<KeyPathValue>::just(KeyPathValue {});
            return link.object->observeValue(rest);
        })
        .switchToLatest();
}

Signal<Unit> ObservableObject::changesOf(const std::string& keyPath) const
{
    // Resolved when subscribed, so a derived property may name keys exposed after it was made.
    registry();
    // The registry was made just above because a weak pointer taken from a null m_registry would
    // count as expired, and the signal would then always be empty.
    std::weak_ptr<Registry> alive = m_registry;
    // The first value is dropped as the starting one and the rest become bare ticks: the values 3,
    // 5, 5 give two.
    return Signal<KeyPathValue>::defer([this, alive, keyPath] {
        if (!alive.lock())
            return Signal<KeyPathValue>::empty();
        return observeValue(keyPath);
    })
        .skip(1)
        .mapReplace(Unit {});
}

} // namespace platform::reactive
