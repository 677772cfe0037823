/*
 * Lets callers watch named values of an Object and be told before or after a change. observe()
 * files a callback under its key and returns a token whose reset() removes it;
 * willChangeValueForKey() calls the callbacks marked prior and didChangeValueForKey() the rest,
 * both from a copied list.
 */
#include <platform/ui/observation.h>

#include <algorithm>
#include <map>
#include <vector>

namespace platform::ui {

ObservationToken& ObservationToken::operator=(ObservationToken&& other) noexcept
{
    if (this != &other) {
        // Ends the observation this token already holds before taking over the other's; it would
        // otherwise stay registered with no token left to remove it.
        reset();
        m_remove = std::move(other.m_remove);
        other.m_remove = nullptr;
    }
    return *this;
}

void ObservationToken::reset()
{
    if (m_remove) {
        // Emptied before the call, so a reset() that comes back in while the removal runs finds
        // nothing to do.
        auto remove = std::move(m_remove);
        m_remove = nullptr;
        remove();
    }
}

struct Object::Observers {
    struct Entry {
        std::uint64_t id;
        bool prior;
        std::shared_ptr<std::function<void(const std::string&)>> callback;
    };
    std::map<std::string, std::vector<Entry>> byKey;
    std::uint64_t next = 1;
};

Object::Object() = default;
Object::~Object() = default;

ObservationToken Object::observe(const std::string& key, std::function<void(const std::string&)> callback, bool prior)
{
    if (!m_observers)
        m_observers = std::make_shared<Observers>();
    auto id = m_observers->next++;
    m_observers->byKey[key].push_back({ id, prior, std::make_shared<std::function<void(const std::string&)>>(std::move(callback)) });
    // A weak reference lets a token outlive its Object: removal then finds no table and does
    // nothing.
    std::weak_ptr<Observers> weak = m_observers;
    return ObservationToken([weak, key, id] {
        if (auto observers = weak.lock()) {
            auto it = observers->byKey.find(key);
            if (it == observers->byKey.end())
                return;
            auto& list = it->second;
            list.erase(std::remove_if(list.begin(), list.end(), [id](auto& e) { return e.id == id; }), list.end());
        }
    });
}

namespace {
// Callbacks may add or remove observers, since this walks a copy. One removed during the pass is
// still called in it; one added waits for the next change.
void notify(const std::shared_ptr<void>& keepAlive, std::vector<std::shared_ptr<std::function<void(const std::string&)>>> callbacks,
    const std::string& key)
{
    (void)keepAlive;
    for (auto& callback : callbacks)
        (*callback)(key);
}
} // namespace

void Object::willChangeValueForKey(const std::string& key)
{
    if (!m_observers)
        return;
    auto it = m_observers->byKey.find(key);
    if (it == m_observers->byKey.end())
        return;
    std::vector<std::shared_ptr<std::function<void(const std::string&)>>> callbacks;
    for (auto& e : it->second)
        if (e.prior)
            callbacks.push_back(e.callback);
    notify(m_observers, std::move(callbacks), key);
}

void Object::didChangeValueForKey(const std::string& key)
{
    if (!m_observers)
        return;
    auto it = m_observers->byKey.find(key);
    if (it == m_observers->byKey.end())
        return;
    std::vector<std::shared_ptr<std::function<void(const std::string&)>>> callbacks;
    for (auto& e : it->second)
        if (!e.prior)
            callbacks.push_back(e.callback);
    notify(m_observers, std::move(callbacks), key);
}

} // namespace platform::ui
